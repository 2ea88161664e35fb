// Blends one pixel of another buffer onto a pixel of this one.
#include "Pixel.hlsli"

RWTexture2D<float4> dst : register(u0);
RWTexture2D<float4> src : register(u1);
cbuffer constant0 : register(b0) {
    int2 dstPos;
    int2 srcPos;
    int blend;
};

[numthreads(1, 1, 1)]
void main() {
    float4 c = src[srcPos];
    dst[dstPos] = blendPixelWrite(c, dst[dstPos], blend);
}
