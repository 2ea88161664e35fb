// Makes a texel valid premultiplied colour: alpha not negative, each channel within 0..alpha.
Texture2D texture0 : register(t0);

float4 main(float4 position : SV_Position) : SV_Target {
    float4 s = texture0.Load(int3(position.xy, 0));
    float a = max(s.a, 0.0);
    return float4(clamp(s.rgb, 0.0, a), a);
}
