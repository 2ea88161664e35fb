// A pattern picture (t1) tiled from the top-left corner: its texel under a pixel position.
Texture2D pattern : register(t1);

float4 tiledPattern(float2 p) {
    uint w, h;
    pattern.GetDimensions(w, h);
    uint2 at = uint2(p) % uint2(max(w, 1u), max(h, 1u));
    return pattern.Load(int3(int2(at), 0));
}
