// "シャープ": each channel pushed away from the blurred image by `level`, kept within 0 and alpha.
Texture2D texture0 : register(t0);
Texture2D blurBuffer : register(t1);
cbuffer constant0 : register(b0) {
    float level;
};

float4 main(float4 position : SV_Position) : SV_Target {
    int3 at = int3(int2(position.xy), 0);
    float4 s = texture0.Load(at);
    float4 b = blurBuffer.Load(at);
    return float4(clamp(s.rgb + (s.rgb - b.rgb) * level, 0.0, s.a), s.a);
}
