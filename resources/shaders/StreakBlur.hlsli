// A weighted line of samples from the pixel (moved by offset) along step, and back along step x
// stepRatio; STREAK_WEIGHT(k, n) gives the weight of the k-th sample of n. Fewer than one sample is
// taken as one, so the weights never add up to 0.
#include "FilterTexel.hlsli"

cbuffer constant0 : register(b0) {
    float2 offset;
    float2 step;
    float stepRatio;
    int sampleNum;
};

float4 streak(float2 position) {
    int n = clamp(sampleNum, 1, 16384);
    float fn = float(n);
    float2 base = position + offset;
    float2 back = step * stepRatio;
    // The k-th sample on each side has the same weight: one loop takes both.
    float w0 = STREAK_WEIGHT(0.0, fn);
    float4 sum = w0 * texelAtPosition(base);
    float total = w0;
    for (int k = 1; k < n; ++k) {
        float w = STREAK_WEIGHT(float(k), fn);
        sum += w * (texelAtPosition(base + float(k) * step) + texelAtPosition(base - float(k) * back));
        total += 2.0 * w;
    }
    return total > 0 ? sum / total : float4(0, 0, 0, 0);
}
