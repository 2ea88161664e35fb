// A weighted line of samples from the pixel (moved by offset) along step, and back along step x
// stepRatio; STREAK_WEIGHT(k, n) gives the weight of the k-th sample of n and STREAK_SUM(n) the sum of
// the weights of samples 0 .. n - 1. Fewer than one sample is taken as one, so the weights never add
// up to 0. Only the samples that can fall inside the texture are loaded: the rest add 0.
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
    float2 back = -(step * stepRatio);
    int2 ahead = lineInside(base, step, n);
    int2 behind = lineInside(base, back, n);
    behind.x = min(max(behind.x, 1), behind.y);
    int2 aheadInside = lineWellInside(base, step, n, ahead);
    int2 behindInside = lineWellInside(base, back, n, behind);
    float4 sum = float4(0, 0, 0, 0);
    for (int k = ahead.x; k < aheadInside.x; ++k)
        sum += STREAK_WEIGHT(float(k), fn) * texelAtPosition(base + float(k) * step);
    for (int k = aheadInside.x; k < aheadInside.y; ++k)
        sum += STREAK_WEIGHT(float(k), fn) * texelInside(base + float(k) * step);
    for (int k = aheadInside.y; k < ahead.y; ++k)
        sum += STREAK_WEIGHT(float(k), fn) * texelAtPosition(base + float(k) * step);
    for (int j = behind.x; j < behindInside.x; ++j)
        sum += STREAK_WEIGHT(float(j), fn) * texelAtPosition(base + float(j) * back);
    for (int j = behindInside.x; j < behindInside.y; ++j)
        sum += STREAK_WEIGHT(float(j), fn) * texelInside(base + float(j) * back);
    for (int j = behindInside.y; j < behind.y; ++j)
        sum += STREAK_WEIGHT(float(j), fn) * texelAtPosition(base + float(j) * back);
    // Sample 0 is taken once, every other on both sides.
    float total = 2.0 * STREAK_SUM(fn) - STREAK_WEIGHT(0.0, fn);
    return total > 0 ? sum / total : float4(0, 0, 0, 0);
}
