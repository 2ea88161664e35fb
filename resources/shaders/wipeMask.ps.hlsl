// A wipe's mask from its pattern: dark parts of the pattern open first, smoothed at the edge.
Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);
cbuffer constant0 : register(b0) {
    float limitMin;
    float limitMax;
    float2 scale;
};

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD) : SV_Target {
    float3 p = texture0.Sample(sampler0, (uv - 0.5) * scale + 0.5).rgb;
    float level = 1.0 - dot(p, float3(0.299, 0.587, 0.114));
    float range = limitMax - limitMin;
    // An empty range is a hard edge instead of a division by 0.
    float t = range > 0.0 ? saturate((level - limitMin) / range) : (level >= limitMin ? 1.0 : 0.0);
    return float4(0, 0, 0, t * t * (3.0 - 2.0 * t));
}
