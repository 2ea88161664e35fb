// Straight colour from premultiplied; transparent pixels have no colour to recover and stay 0.
Texture2D texture0 : register(t0);

float4 main(float4 position : SV_Position) : SV_Target {
    float4 s = texture0.Load(int3(position.xy, 0));
    return s.a > 0.0 ? float4(s.rgb / s.a, s.a) : float4(0, 0, 0, 0);
}
