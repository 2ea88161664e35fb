// Textured geometry with depth, transparency and the normals that lighting reads.
#define DEPTH
#define WITH_NORMAL
#include "Draw3D.hlsli"
#include "Texture3D.hlsli"

float4 main(TexturedNormalVertex input, bool front : SV_IsFrontFace) : SV_Target {
    float4 s = sampleFootprint(input.uv);
    int2 p = int2(input.position.xy);
    return depthTest(composite(s, input.alpha, p), input.position.z, p, facingNormal(input.normal, front));
}
