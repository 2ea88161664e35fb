// Area-averaged resize: target pixel p shows the source around p x inverseRatio (source texels per
// target pixel), averaged over its footprint by the rule of Resampling.hlsli. The target may be
// cropped: coordinates come from the ratio, not from the target's size.
Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);
cbuffer constant0 : register(b0) {
    float2 inverseRatio;
};

#include "Resampling.hlsli"

float4 main(float4 position : SV_Position) : SV_Target {
    uint w, h;
    texture0.GetDimensions(w, h);
    float2 size = float2(max(w, 1u), max(h, 1u));
    float2 span = inverseRatio / size;
    return footprintMean(position.xy * span, float2(span.x, 0), float2(0, span.y),
                         footprintSamples(inverseRatio));
}
