// The colour filters' conversions between R, G, B and Y, U, V, and integer loads of a second texture
// (transparent black outside).
#include "../FilterTexel.hlsli"

#ifndef KEY_BOUNDARY
#define KEY_BOUNDARY 0
#endif

Texture2D texture1 : register(t1);

float lumaOf(float3 c) {
    return dot(c, float3(0.299, 0.587, 0.114));
}

float2 chromaOf(float3 c) {
    return float2(dot(c, float3(-0.169, -0.331, 0.5)), dot(c, float3(0.5, -0.419, -0.081)));
}

float3 rgbOfYuv(float y, float2 uv) {
    return float3(y + 1.402 * uv.y, y - 0.344 * uv.x - 0.714 * uv.y, y + 1.772 * uv.x);
}

float4 secondAt(int2 at) {
    uint w, h;
    texture1.GetDimensions(w, h);
    if (any(uint2(at) >= uint2(w, h)))
        return float4(0, 0, 0, 0);
    return texture1.Load(int3(at, 0));
}

// The key mask of texture1 at a pixel (`centre`, its texel there): x the distance from the key, y the
// keep factor; with a boundary (KEY_BOUNDARY 1 for range 1 as straight code, 2 for any range) the keep
// factor weighed by its mean over the (2 range + 1)^2 window, the rows' means of which the mask holds
// in w. The mask is the target's size, so the column's loads stay inside rather than test each one.
float boundaryKeep(int2 at, float4 centre, int range) {
#if KEY_BOUNDARY
    uint w, h;
    texture1.GetDimensions(w, h);
    float sum = centre.w;
#if KEY_BOUNDARY == 1
    // A loop costs the software driver more than these loads.
    float above = texture1.Load(int3(at.x, max(at.y - 1, 0), 0)).w;
    float below = texture1.Load(int3(at.x, min(at.y + 1, int(h) - 1), 0)).w;
    sum += (at.y > 0 ? above : 0.0) + (at.y + 1 < int(h) ? below : 0.0);
#else
    for (int y = max(at.y - range, 0); y < at.y; ++y)
        sum += texture1.Load(int3(at.x, y, 0)).w;
    for (int y = at.y + 1; y <= min(at.y + range, int(h) - 1); ++y)
        sum += texture1.Load(int3(at.x, y, 0)).w;
#endif
    return max(0.0, float(range) * (sum / float(2 * range + 1) * centre.y - 1.0) + 1.0);
#else
    return centre.y;
#endif
}
