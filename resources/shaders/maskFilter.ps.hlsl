// "マスク": the brightness of the turned, scaled mask under each pixel as alpha, the weight that the
// multiplying blend states give the image under it. Outside the mask the border reads 0.
Texture2D mask : register(t0);
SamplerState sampler0 : register(s0);
cbuffer constant0 : register(b0) {
    float2 offset;
    float2 inverseMaskSize;
    float angleS;
    float angleC;
};

float4 main(float4 position : SV_Position) : SV_Target {
    float2 q = float2(int2(position.xy)) + offset;
    float2 uv = float2(q.x * angleC + q.y * angleS, -q.x * angleS + q.y * angleC) * inverseMaskSize + 0.5;
    return float4(0, 0, 0, dot(mask.Sample(sampler0, uv).rgb, float3(0.299, 0.587, 0.114)));
}
