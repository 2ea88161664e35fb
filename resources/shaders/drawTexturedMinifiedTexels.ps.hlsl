// drawTexturedMinifiedPlainBorder where the samples lie along the image's axes and a pixel's samples
// reach at most 3 x 3 texels: one or two samples per axis, two at most a texel apart, `texelOffset`
// texels either side of the pixel's centre (0 for one). The texels are loaded and weighted here as the
// filtered reads would weight them; the software driver loads nine texels faster than it filters four
// reads, and the weights need no sampler, so the transparent border costs nothing extra.
#include "Object.hlsli"

Texture2D texture0 : register(t0);

float4 main(TexturedVertex input) : SV_Target {
    float width, height;
    texture0.GetDimensions(width, height);
    float2 size = float2(width, height);
    // Per axis: the first sample lies a texels past the centre of texel k, the second b, both in [0, 2).
    float2 t = input.uv * size - 0.5 - texelOffset;
    float2 k = floor(t);
    float2 a = t - k;
    float2 b = a + 2.0 * texelOffset;
    // Each sample's linear weights on the two texels either side of it, halved for the mean.
    float2 w0 = 0.5 * (1.0 - a + max(1.0 - b, 0.0));
    float2 w2 = 0.5 * max(b - 1.0, 0.0);
    float2 w1 = 1.0 - w0 - w2;
    // Texels outside the image are the transparent border: they weigh nothing.
    w0 *= step(0.0, k) * step(k, size - 1.0);
    w1 *= step(-1.0, k) * step(k, size - 2.0);
    w2 *= step(-2.0, k) * step(k, size - 3.0);
    int2 last = int2(size) - 1;
    int2 c0 = clamp(int2(k), 0, last);
    int2 c1 = clamp(int2(k) + 1, 0, last);
    int2 c2 = clamp(int2(k) + 2, 0, last);
    float4 row0 = w0.x * texture0.Load(int3(c0.x, c0.y, 0)) + w1.x * texture0.Load(int3(c1.x, c0.y, 0)) +
                  w2.x * texture0.Load(int3(c2.x, c0.y, 0));
    float4 row1 = w0.x * texture0.Load(int3(c0.x, c1.y, 0)) + w1.x * texture0.Load(int3(c1.x, c1.y, 0)) +
                  w2.x * texture0.Load(int3(c2.x, c1.y, 0));
    float4 row2 = w0.x * texture0.Load(int3(c0.x, c2.y, 0)) + w1.x * texture0.Load(int3(c1.x, c2.y, 0)) +
                  w2.x * texture0.Load(int3(c2.x, c2.y, 0));
    return (w0.y * row0 + w1.y * row1 + w2.y * row2) * input.alpha;
}
