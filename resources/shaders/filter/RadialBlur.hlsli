// The radial smear's exact average, shared by its two shaders: sampleNum texels on the line from p
// towards center, each sampleStep of the way further, floored to the texel that holds them and
// transparent outside. Only the samples that can fall inside the image are loaded: the rest add 0.
#include "../FilterTexel.hlsli"

float4 radialAverage(float2 p, float2 center, float sampleStep, int n) {
    float2 d = (center - p) * sampleStep;
    int2 inside = lineInside(p, d, n);
    int2 wellInside = lineWellInside(p, d, n, inside);
    float4 sum = float4(0, 0, 0, 0);
    for (int i = inside.x; i < wellInside.x; ++i)
        sum += texelAtPosition(p + float(i) * d);
    for (int j = wellInside.x; j < wellInside.y; ++j)
        sum += texelInside(p + float(j) * d);
    for (int k = wellInside.y; k < inside.y; ++k)
        sum += texelAtPosition(p + float(k) * d);
    return sum / float(n);
}
