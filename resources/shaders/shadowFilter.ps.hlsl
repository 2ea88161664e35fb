// One axis of the binomial (1, 4, 6, 4, 1) / 16 filter of a shadow map's moments, so that the lighting
// pass reads the 5 x 5 filtered moments with one bilinear read. The result runs 2 texels past the map
// on each side (texel t is map texel t - 2 on the filtered axis); texels outside the map count as 1.
//
// SHADOW_FILTER_COLUMNS 0: along rows, from the map into the row-filtered image (target texel
// (t, y) from map row y). 1: along columns, from the row-filtered image into the filtered map, where
// rows outside rowsWritten (top, bottom) hold nothing drawn and count as 1.
cbuffer Constant : register(b0) {
    int2 rowsWritten;
    int2 unused;
};

Texture2D source : register(t0);

float2 moments(int2 at, int2 size) {
    if (any(at < 0) || any(at >= size))
        return float2(1.0, 1.0);
#if SHADOW_FILTER_COLUMNS
    if (at.y < rowsWritten.x || at.y >= rowsWritten.y)
        return float2(1.0, 1.0);
#endif
    return source.Load(int3(at, 0)).xy;
}

float4 main(float4 position : SV_Position) : SV_Target {
    uint w, h;
    source.GetDimensions(w, h);
    int2 size = int2(w, h);
#if SHADOW_FILTER_COLUMNS
    int2 step = int2(0, 1);
    int2 at = int2(position.xy) - int2(0, 4);
#else
    int2 step = int2(1, 0);
    int2 at = int2(position.xy) - int2(4, 0);
#endif
    float2 sum = moments(at, size) + 4.0 * moments(at + step, size) + 6.0 * moments(at + 2 * step, size) +
                 4.0 * moments(at + 3 * step, size) + moments(at + 4 * step, size);
    return float4(sum / 16.0, 0.0, 0.0);
}
