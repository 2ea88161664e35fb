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

// The key mask of texture1 at a pixel: x the distance from the key, y the keep factor; with a
// boundary (KEY_BOUNDARY) the keep factor weighed by its mean over the (2 range + 1)^2 window, the
// rows' means of which the mask holds in w.
float boundaryKeep(int2 at, float keep, int range) {
#if KEY_BOUNDARY
    float sum = 0;
    for (int j = -range; j <= range; ++j)
        sum += secondAt(at + int2(0, j)).w;
    return max(0.0, float(range) * (sum / float(2 * range + 1) * keep - 1.0) + 1.0);
#else
    return keep;
#endif
}
