// Resampling over a target pixel's footprint in the source, for texture0 through sampler0 (both
// declared by the includer): one bilinear sample where neither axis reduces by 1.05 or more, else per
// axis trunc(min(ratio / 2 + 1.5, 16)) samples spread evenly over the footprint, averaged.

// Samples per axis for `ratio` source texels per target pixel along each axis.
int2 footprintSamples(float2 ratio) {
    ratio = abs(ratio);
    if (all(ratio < 1.05))
        return int2(1, 1);
    return int2(min(ratio * 0.5 + 1.5, 16.0));
}

// The mean of n.x x n.y samples over the footprint around uv whose sides are spanX and spanY
// (texture-coordinate vectors); n of 1 x 1 is the one sample at uv.
float4 footprintMean(float2 uv, float2 spanX, float2 spanY, int2 n) {
    float4 sum = float4(0, 0, 0, 0);
    for (int j = 0; j < n.y; ++j) {
        for (int i = 0; i < n.x; ++i) {
            float2 at = float2((i + 0.5) / n.x - 0.5, (j + 0.5) / n.y - 0.5);
            sum += texture0.SampleLevel(sampler0, uv + spanX * at.x + spanY * at.y, 0);
        }
    }
    return sum / float(n.x * n.y);
}
