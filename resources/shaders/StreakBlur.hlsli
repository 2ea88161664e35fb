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
    float4 sum = float4(0, 0, 0, 0);
    float total = 0;
    for (int k = 0; k < n; ++k) {
        float w = STREAK_WEIGHT(float(k), fn);
        sum += w * texelAtPosition(base + float(k) * step);
        total += w;
    }
    for (int b = 1; b < n; ++b) {
        float w = STREAK_WEIGHT(float(b), fn);
        sum += w * texelAtPosition(base - float(b) * step * stepRatio);
        total += w;
    }
    return total > 0 ? sum / total : float4(0, 0, 0, 0);
}
