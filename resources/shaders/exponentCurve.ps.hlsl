// Colour mapped to e^(saturate(s) x base + 1); alpha kept.
Texture2D texture0 : register(t0);
cbuffer constant0 : register(b0) {
    float base;
};

float4 main(float4 position : SV_Position) : SV_Target {
    float4 s = texture0.Load(int3(position.xy, 0));
    return float4(exp(saturate(s.rgb) * base + 1.0), s.a);
}
