// "縁取り": the alpha of the image around each pixel weighted by a cone of radius `range`, then a
// smooth step of the sum against `limit` as the border's coverage. BORDER_MODE 0 and 1 load the
// image's texels (0 filled with `color`, 1 with the pattern); 2 and 3 take filtered samples of the
// image reduced for wide borders (2 colour, 3 pattern). The pattern tiles from the top-left corner.
#include "../FilterTexel.hlsli"

#if BORDER_MODE == 1 || BORDER_MODE == 3
#include "../PatternTile.hlsli"
#endif
#if BORDER_MODE >= 2
SamplerState sampler0 : register(s0);
#endif
cbuffer constant0 : register(b0) {
    float4 color;
    float2 offset;
    float2 step;
    float2 ratio;
    int range;
    float inverseRange;
    float limit;
};

float4 fill(float2 v) {
#if BORDER_MODE == 1 || BORDER_MODE == 3
    return tiledPattern(v);
#else
    return color;
#endif
}

float4 main(float4 position : SV_Position) : SV_Target {
    int r = clamp(range, 0, 81);
    float sum = 0.0;
#if BORDER_MODE >= 2
    float2 u = position.xy * ratio + offset;
    for (int j = -r; j <= r; ++j) {
        for (int i = -r; i <= r; ++i) {
            float w = 1.0 - min((sqrt(float(i * i + j * j)) - 0.5) * inverseRange, 1.0);
            float2 at = u + float2(float(i + r) * step.x, float(j + r) * step.y);
            sum += w * texture0.SampleLevel(sampler0, at, 0).a;
        }
    }
#else
    uint tw, th;
    texture0.GetDimensions(tw, th);
    int2 q = int2(position.xy) + int2(offset);
    // Texels outside are transparent and add nothing: the window is cut to the texture.
    int2 lo = max(q - r, int2(0, 0)) - q;
    int2 hi = min(q + r, int2(tw, th) - 1) - q;
    for (int j = lo.y; j <= hi.y; ++j) {
        for (int i = lo.x; i <= hi.x; ++i) {
            float w = 1.0 - min((sqrt(float(i * i + j * j)) - 1.0) * inverseRange, 1.0);
            sum += w * texture0.Load(int3(q + int2(i, j), 0)).a;
        }
    }
#endif
    float t = saturate(sum / limit);
    return fill(position.xy) * (t * t * (3.0 - 2.0 * t));
}
