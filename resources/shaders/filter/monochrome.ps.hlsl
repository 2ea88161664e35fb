// "単色化": Y, U and V of the premultiplied pixel moved towards the colour's (times alpha) by level.
#include "ColorSpace.hlsli"

cbuffer constant0 : register(b0) {
    float4 level;
    float3 yuv;
};

float4 main(float4 position : SV_Position) : SV_Target {
    float4 c = texelAt(int2(position.xy));
    float3 p = float3(lumaOf(c.rgb), chromaOf(c.rgb));
    p += (yuv * c.a - p) * level.xyz;
    return float4(rgbOfYuv(p.x, p.yz), c.a);
}
