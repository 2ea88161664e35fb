// Blends one pixel of a buffer onto another pixel of the same buffer.
#include "Pixel.hlsli"

RWTexture2D<float4> dst : register(u0);
cbuffer constant0 : register(b0) {
    int2 dstPos;
    int2 srcPos;
    int blend;
};

[numthreads(1, 1, 1)]
void main() {
    float4 c = dst[srcPos];
    dst[dstPos] = blendPixelWrite(c, dst[dstPos], blend);
}
