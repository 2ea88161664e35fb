// Textured geometry drawn plainly (blend 0) where no pixel covers 1.05 texels or more on either axis.
#include "Object.hlsli"

Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);

float4 main(TexturedVertex input) : SV_Target {
    return texture0.Sample(sampler0, input.uv) * input.alpha;
}
