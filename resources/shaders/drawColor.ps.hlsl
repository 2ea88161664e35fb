// Coloured geometry composited by blend mode.
#include "Draw3D.hlsli"

float4 main(ColorVertex input) : SV_Target {
    return composite(input.color, 1.0, int2(input.position.xy));
}
