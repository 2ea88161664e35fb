Texture2D texture0 : register(t0);

float4 main(float4 position : SV_Position) : SV_Target {
    float4 s = texture0.Load(int3(position.xy, 0));
    return float4(s.rgb * s.a, s.a);
}
