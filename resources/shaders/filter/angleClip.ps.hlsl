// "扇クリッピング": black with the mask as alpha, which the caller's blend multiplies the object by: the
// sector from directionS spanning the sweep is removed with soft edges. FAN_WIDE 0 for sweeps below half
// a turn (the sector is where both edges agree), 1 from half a turn (kept where both disagree).
cbuffer constant0 : register(b0) {
    float2 offset;
    float2 directionS;
    float2 directionE;
    float2 directionL;
    float range;
    float limit;
};

float smoothCurve(float t) {
    t = saturate(t);
    return t * t * (3.0 - 2.0 * t);
}

float4 main(float4 position : SV_Position) : SV_Target {
    float2 p = position.xy + offset;
    float s = dot(p, directionS);
    float e = dot(p, directionE);
    float l = dot(p, directionL);
#if FAN_WIDE
    float mask = smoothCurve((min(s, e) + range) / (2.0 * range)) * smoothCurve((l + limit) / limit);
#else
    float mask = 1.0 - smoothCurve((range - max(s, e)) / (2.0 * range)) * smoothCurve((limit - l) / limit);
#endif
    return float4(0.0, 0.0, 0.0, mask);
}
