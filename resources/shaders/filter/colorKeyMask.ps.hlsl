// "カラーキー"'s mask: keep factor 1 (in y and w) where the pixel's Y, U or V lies at least its range
// from the key's, 0 where all three lie within.
#include "ColorSpace.hlsli"

cbuffer constant0 : register(b0) {
    float3 key;
    int range;
    float3 len;
    float divie;
};

float4 main(float4 position : SV_Position) : SV_Target {
    float4 c = texelAt(int2(position.xy));
    if (c.a < 0.001)
        return float4(0, 0, 0, 0);
    float3 rgb = c.rgb / c.a;
    float3 d = abs(float3(lumaOf(rgb), chromaOf(rgb)) - key);
    float keep = any(d >= len) ? 1.0 : 0.0;
    return float4(0, keep, 0, keep);
}
