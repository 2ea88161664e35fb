// "画像合成": texture0 (the picture) scaled by `scale` and moved by `offset` onto the target, through
// the bound sampler (`wrap` tells the loads how it addresses). COMPOSITE_GRID 0 samples once; 1
// averages a grid of samples over each pixel's footprint where the picture is reduced (at most
// 16 x 16), 2 the same unrolled for two by two; 3 and 4 are 0 and 2 where every sample falls on a texel
// centre (scale 1 or 2, whole offsets): loads give the same values as the sampler for less. Types 3
// and 4 give the luminance in every channel, for the blend states that take it as alpha.
Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);
cbuffer constant0 : register(b0) {
    float2 scale;
    float2 offset;
    int type;
    int wrap;
};

#include "Resampling.hlsli"

// The texel whose centre is at t (texel units), repeated or transparent outside.
float4 texelAtCentre(float2 t, float2 size) {
    float2 at = floor(t);
    if (wrap != 0)
        at -= size * floor(at / size);
    else if (any(at < 0) || any(at >= size))
        return float4(0, 0, 0, 0);
    return texture0.Load(int3(int2(at), 0));
}

float4 main(float4 position : SV_Position) : SV_Target {
    uint w, h;
    texture0.GetDimensions(w, h);
    float2 size = float2(max(w, 1u), max(h, 1u));
    float2 t = position.xy * scale + offset;
    float2 u = t / size;
#if COMPOSITE_GRID == 4
    float2 quarter = scale * 0.25;
    float4 c = (texelAtCentre(t - quarter, size) + texelAtCentre(t + quarter, size) +
                texelAtCentre(t + float2(quarter.x, -quarter.y), size) +
                texelAtCentre(t + float2(-quarter.x, quarter.y), size)) *
               0.25;
#elif COMPOSITE_GRID == 3
    float4 c = texelAtCentre(t, size);
#elif COMPOSITE_GRID == 2
    float2 quarter = scale / size * 0.25;
    float4 c = (texture0.SampleLevel(sampler0, u - quarter, 0) + texture0.SampleLevel(sampler0, u + quarter, 0) +
                texture0.SampleLevel(sampler0, u + float2(quarter.x, -quarter.y), 0) +
                texture0.SampleLevel(sampler0, u + float2(-quarter.x, quarter.y), 0)) *
               0.25;
#elif COMPOSITE_GRID == 1
    float4 c = footprintMean(u, float2(scale.x / size.x, 0), float2(0, scale.y / size.y), footprintSamples(scale));
#else
    float4 c = texture0.SampleLevel(sampler0, u, 0);
#endif
    if (type >= 3) {
        float l = dot(c.rgb, float3(0.299, 0.587, 0.114));
        c = float4(l, l, l, l);
    }
    return c;
}
