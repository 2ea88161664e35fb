// Shadow maps keep depth and squared depth of the nearest surface (smaller is nearer here).
#include "Object.hlsli"
#include "Texture3D.hlsli"

RWTexture2D<float2> depthBuffer : register(u0);

void main(TexturedVertex input) {
    float4 s = texture0.Sample(sampler0, input.uv);
    int2 p = int2(input.position.xy);
    float z = input.position.z;
    if (s.a * input.alpha < 0.5 || !(z < depthBuffer[p].x))
        discard;
    depthBuffer[p] = float2(z, z * z);
}
