// Coloured geometry with the depth test and the transparency layer.
#define DEPTH
#include "Draw3D.hlsli"

float4 main(ColorVertex input) : SV_Target {
    int2 p = int2(input.position.xy);
    return depthTest(composite(input.color, 1.0, p), input.position.z, p);
}
