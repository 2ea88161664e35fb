// "カラーキー"'s constants and keep factor: 1 where the pixel's Y, U or V lies at least its range from
// the key's, 0 where all three lie within (and for transparent pixels).
#include "ColorSpace.hlsli"

cbuffer constant0 : register(b0) {
    float3 key;
    int range;
    float3 len;
    float divie;
};

float keepOf(float4 c) {
    float3 rgb = c.rgb / max(c.a, 0.001);
    float3 d = abs(float3(lumaOf(rgb), chromaOf(rgb)) - key);
    return c.a >= 0.001 && any(d >= len) ? 1.0 : 0.0;
}
