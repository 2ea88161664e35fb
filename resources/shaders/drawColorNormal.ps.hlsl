// Coloured geometry with depth, transparency and the normals that lighting reads.
#define DEPTH
#define WITH_NORMAL
#include "Draw3D.hlsli"

float4 main(ColorNormalVertex input, bool front : SV_IsFrontFace) : SV_Target {
    int2 p = int2(input.position.xy);
    return depthTest(composite(input.color, 1.0, p), input.position.z, p, facingNormal(input.normal, front));
}
