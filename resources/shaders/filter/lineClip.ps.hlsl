// "斜めクリッピング": black with the mask as alpha, which the caller's blend multiplies the object by.
// LINE_BAND 0 keeps the side the direction points to, with a soft edge `length` pixels wide; 1 keeps a
// band of width 2 x range across the direction (a negative range removes one).
cbuffer constant0 : register(b0) {
    float2 offset;
    float2 direction;
    float length;
    float range;
};

float smoothCurve(float t) {
    t = saturate(t);
    return t * t * (3.0 - 2.0 * t);
}

float4 main(float4 position : SV_Position) : SV_Target {
    float along = dot(position.xy + offset, direction);
#if LINE_BAND
    float mask = smoothCurve((range - abs(along) * sign(range)) / length);
#else
    float mask = smoothCurve((along + length * 0.5) / length);
#endif
    return float4(0.0, 0.0, 0.0, mask);
}
