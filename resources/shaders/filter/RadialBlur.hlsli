// The radial smear's exact average, shared by its two shaders: sampleNum texels on the line from p
// towards center, each sampleStep of the way further, floored to the texel that holds them and
// transparent outside. Only the samples that can fall inside the image are loaded: the rest add 0.
#include "../FilterTexel.hlsli"

// The first and one past the last index i < n whose position start + i x d may lie in [0, extent)
// on one axis, widened by a sample on each side against rounding.
int2 insideSpan(float start, float d, float extent, int n) {
    if (abs(d) < 1.0e-20)
        return start >= 0 && start < extent ? int2(0, n) : int2(0, 0);
    float a = (0 - start) / d, b = (extent - start) / d;
    float lo = min(a, b), hi = max(a, b);
    if (hi < -1.0 || lo > float(n) + 1.0)
        return int2(0, 0);
    return int2(clamp(int(floor(lo)) - 1, 0, n), clamp(int(ceil(hi)) + 2, 0, n));
}

float4 radialAverage(float2 p, float2 center, float sampleStep, int n) {
    float2 d = (center - p) * sampleStep;
    uint w, h;
    texture0.GetDimensions(w, h);
    int2 sx = insideSpan(p.x, d.x, float(w), n);
    int2 sy = insideSpan(p.y, d.y, float(h), n);
    int first = max(sx.x, sy.x), last = min(sx.y, sy.y);
    float4 sum = float4(0, 0, 0, 0);
    for (int i = first; i < last; ++i)
        sum += texelAtPosition(p + float(i) * d);
    return sum / float(n);
}
