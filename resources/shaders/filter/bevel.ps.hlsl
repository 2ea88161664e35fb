// "凸エッジ": the colour of each opaque pixel raised by the alpha ahead of it along `step` and lowered
// by the alpha behind it, over `sampleNum` steps; loads outside the image are transparent.
#include "../FilterTexel.hlsli"

cbuffer constant0 : register(b0) {
    float2 step;
    float depth;
    int sampleNum;
};

float4 main(float4 position : SV_Position) : SV_Target {
    float4 c = texelAt(int2(position.xy));
    if (c.a < 0.001)
        return c;
    float2 v = position.xy;
    int n = clamp(sampleNum, 0, 100);
    float s = 0.0;
    for (int k = 1; k <= n; ++k) {
        float2 d = float(k) * step;
        s += texelAt(int2(trunc(clamp(v + d, -1.0e8, 1.0e8)))).a -
             texelAt(int2(trunc(clamp(v - d, -1.0e8, 1.0e8)))).a;
    }
    float3 rgb = saturate(c.rgb / c.a + s * depth);
    return float4(rgb * c.a, c.a);
}
