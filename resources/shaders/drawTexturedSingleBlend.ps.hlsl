// drawTextured's blend modes other than 0 where no pixel covers 1.05 texels or more on either axis.
// Built once with the mode from the constants and once per compositing mode with BLEND_MODE defined,
// so a draw in one mode runs that mode's code alone.
#include "Object.hlsli"
#include "Blend.hlsli"

Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);
Texture2D frameBuffer : register(t1);

float4 main(TexturedVertex input) : SV_Target {
    float4 s = texture0.Sample(sampler0, input.uv);
#ifdef BLEND_MODE
    return blendPixel(s, frameBuffer.Load(int3(int2(input.position.xy), 0)), BLEND_MODE, input.alpha);
#else
    return blendPixel(s, frameBuffer.Load(int3(int2(input.position.xy), 0)), blend, input.alpha);
#endif
}
