// clampPremultiplied with red and blue exchanged: the bytes come back in B, G, R, A order, as Cairo
// keeps its images.
Texture2D texture0 : register(t0);

float4 main(float4 position : SV_Position) : SV_Target {
    float4 s = texture0.Load(int3(position.xy, 0));
    float a = max(s.a, 0.0);
    return float4(clamp(s.bgr, 0.0, a), a);
}
