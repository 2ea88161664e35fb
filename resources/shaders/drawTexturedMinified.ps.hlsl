// drawTextured where the caller knows every pixel takes the same n x n samples (`samples`).
#include "Draw3D.hlsli"
#include "Texture3D.hlsli"

float4 main(TexturedVertex input) : SV_Target {
    float4 s = sampleFootprint(input.uv, samples);
    return composite(s, input.alpha, int2(input.position.xy));
}
