// Blends one colour into one pixel (reads outside the buffer give 0, writes there are dropped).
#include "Pixel.hlsli"

RWTexture2D<float4> dst : register(u0);
cbuffer constant0 : register(b0) {
    float4 color;
    int2 pos;
    int blend;
};

[numthreads(1, 1, 1)]
void main() {
    float4 d = blend < 0 ? float4(0, 0, 0, 0) : dst[pos];
    dst[pos] = blendPixelWrite(color, d, blend);
}
