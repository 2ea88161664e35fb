// "色ずれ": the channels sampled at their own offsets (s0, transparent outside), alpha their mean;
// mode 0 weighs the colour by it. Mixed with the unshifted pixel by alpha. SHIFT_LOADS 1: offsets of
// whole pixels, where every sample falls on a texel centre and loads give the same for less.
#include "ColorSpace.hlsli"

SamplerState sampler0 : register(s0);

cbuffer constant0 : register(b0) {
    float2 inverseSize;
    float2 offset;
    float2 offsetR;
    float2 offsetG;
    float2 offsetB;
    float alpha;
    int mode;
};

float4 main(float4 position : SV_Position) : SV_Target {
    float2 q = position.xy + offset;
#if SHIFT_LOADS
    int2 at = int2(floor(q));
    float2 r = texelAt(at + int2(round(offsetR / inverseSize))).ra;
    float2 g = texelAt(at + int2(round(offsetG / inverseSize))).ga;
    float2 b = texelAt(at + int2(round(offsetB / inverseSize))).ba;
#else
    float2 uv = q * inverseSize;
    float2 r = texture0.SampleLevel(sampler0, uv + offsetR, 0).ra;
    float2 g = texture0.SampleLevel(sampler0, uv + offsetG, 0).ga;
    float2 b = texture0.SampleLevel(sampler0, uv + offsetB, 0).ba;
#endif
    float a = (r.y + g.y + b.y) / 3.0;
    float4 shifted = float4(r.x, g.x, b.x, a);
    if (mode == 0)
        shifted.rgb *= a;
    float4 original = texelAtPosition(q);
    return original + (shifted - original) * alpha;
}
