// The filtered frame moved by an offset as the colour, and the brightness of the turned, scaled mask
// as the second output's alpha: the weight the dual-source blend states give the colour.
Texture2D texture0 : register(t0);
Texture2D mask : register(t1);
SamplerState sampler0 : register(s0);
cbuffer constant0 : register(b0) {
    int2 offset;
    float2 offsetMask;
    float2 inverseMaskSize;
    float angleS;
    float angleC;
};

struct Output {
    float4 color : SV_Target0;
    float4 weight : SV_Target1;
};

Output main(float4 position : SV_Position) {
    uint width, height;
    texture0.GetDimensions(width, height);
    int2 p = int2(position.xy);
    int2 at = p + offset;
    Output output;
    output.color = (at.x < 0 || at.y < 0 || at.x >= int(width) || at.y >= int(height))
                       ? float4(0, 0, 0, 0)
                       : texture0.Load(int3(at, 0));
    float2 q = float2(p) + offsetMask;
    float2 uv = float2(q.x * angleC + q.y * angleS, -q.x * angleS + q.y * angleC) * inverseMaskSize + 0.5;
    float m = dot(mask.Sample(sampler0, uv).rgb, float3(0.299, 0.587, 0.114));
    output.weight = float4(0, 0, 0, m);
    return output;
}
