// blendLayer with the layer read at the pixel plus an offset.
#include "Blend.hlsli"

Texture2D texture0 : register(t0);
Texture2D frameBuffer : register(t1);
cbuffer constant0 : register(b0) {
    int blend;
    float alpha;
    int2 offset;
};

float4 main(float4 position : SV_Position) : SV_Target {
    int2 at = int2(position.xy);
    return blendPixel(texture0.Load(int3(at + offset, 0)), frameBuffer.Load(int3(at, 0)), blend, alpha);
}
