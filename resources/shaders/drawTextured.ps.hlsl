// Textured geometry composited by blend mode.
#include "Draw3D.hlsli"
#include "Texture3D.hlsli"

float4 main(TexturedVertex input) : SV_Target {
    float4 s = sampleFootprint(input.uv);
    return composite(s, input.alpha, int2(input.position.xy));
}
