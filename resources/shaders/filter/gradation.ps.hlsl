// "グラデーション": col0 at the centre (or on the side the direction points to, linear) turning to col1
// outside, smoothly over range. A range of 0 is its limit: a hard edge, never 0 / 0.
cbuffer constant0 : register(b0) {
    float4 col0;
    float4 col1;
    float2 offset;
    float2 direction;
    float range;
    int type;
};

// saturate(a / range) for a >= 0, and its limit as range goes to 0.
float ratio(float a) {
    return range > 0.0 ? saturate(a / range) : (a > 0.0 ? 1.0 : 0.0);
}

float smoothCurve(float t) {
    return t * t * (3.0 - 2.0 * t);
}

float4 main(float4 position : SV_Position) : SV_Target {
    float2 p = position.xy + offset;
    float along = dot(p, direction);
    float across = dot(p, float2(-direction.y, direction.x));
    float weight = 0.0;
    if (type == 0)
        weight = 1.0 - smoothCurve(saturate((along + range * 0.5) / range));
    else if (type == 1)
        weight = smoothCurve(ratio(length(p)));
    else if (type == 2)
        weight = 1.0 - smoothCurve(1.0 - ratio(abs(along) + abs(across)));
    else if (type == 3)
        weight = 1.0 - smoothCurve(1.0 - ratio(abs(along)));
    return col0 + weight * (col1 - col0);
}
