// Textured geometry with the depth test and the transparency layer.
#define DEPTH
#include "Draw3D.hlsli"
#include "Texture3D.hlsli"

float4 main(TexturedVertex input) : SV_Target {
    float4 s = sampleFootprint(input.uv);
    int2 p = int2(input.position.xy);
    return depthTest(composite(s, input.alpha, p), input.position.z, p);
}
