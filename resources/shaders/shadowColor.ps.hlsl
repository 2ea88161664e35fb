// Shadow maps keep depth and squared depth of the nearest surface (smaller is nearer here).
#include "Object.hlsli"

RWTexture2D<float2> depthBuffer : register(u0);

void main(ColorVertex input) {
    int2 p = int2(input.position.xy);
    float z = input.position.z;
    if (input.color.a < 0.5 || !(z < depthBuffer[p].x))
        discard;
    depthBuffer[p] = float2(z, z * z);
}
