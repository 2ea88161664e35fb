// "枠線": a frame with rounded corners around the image moved to the centre of a larger buffer. e is
// how far inside the outer edge a pixel lies; the band is the first `len` pixels of it, each edge
// softened over one pixel. FRAME_PATTERN 0 fills the band with `color`, 1 with texture1 tiled from
// the top-left corner.
#include "FilterTexel.hlsli"

#if FRAME_PATTERN
#include "PatternTile.hlsli"
#endif
cbuffer constant0 : register(b0) {
    float4 color;
    float2 center;
    float2 offset;
    float2 dist;
    float radius;
    float len;
};

float4 frameColor(float2 p) {
#if FRAME_PATTERN
    return tiledPattern(p);
#else
    return color;
#endif
}

float4 main(float4 position : SV_Position) : SV_Target {
    float2 p = position.xy;
    float2 d = dist - abs(p - center);
    float e = min(d.x, d.y);
    float2 q = d - radius;
    if (q.x < 0 && q.y < 0)
        e = min(radius - length(q), e);
    // One read of each texture for every pixel: weights decide what shows.
    float4 frame = frameColor(p);
    // The offset is whole: (w - W) / 2 = -mx.
    float4 s = texelAt(int2(position.xy) + int2(offset));
    float t = e - len;
    float k = clamp(t, 0.0, 1.0);
    float4 band = frame * clamp(e, 0.0, 1.0);
    float4 inner = s * k + frame * (min(len, 1.0) * (1.0 - k));
    return e < 0 ? float4(0, 0, 0, 0) : (t < 0 ? band : inner);
}
