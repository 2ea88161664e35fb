// "波紋": rings around center move the image along the radius by a cosine wave; rippleNum limits the
// number of waves, interval keeps every interval-th, amplifier grows (or fades) them over the first
// waves.
Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);
cbuffer constant0 : register(b0) {
    float2 center;
    float2 multiply;
    float offset;
    int rippleNum;
    int interval;
    int amplifier;
};

float4 main(float4 position : SV_Position) : SV_Target {
    uint w, h;
    texture0.GetDimensions(w, h);
    if (w == 0 || h == 0)
        return float4(0, 0, 0, 0);
    float2 size = float2(w, h);
    float2 p = position.xy;
    float2 d = p - center;
    float r = length(d);
    float phase = clamp((offset - r) * multiply.x, -1.0e8, 1.0e8);
    int n = int(phase) - (phase < 0 ? 1 : 0);
    bool still = r <= 0 || (rippleNum > 0 && (n < 0 || n >= rippleNum));
    // The remainder of a negative operand is left to the driver in GLSL; whether n is a multiple is not.
    if (interval > 0)
        still = still || abs(n) % interval != 0;
    float k = (cos(6.28318530718 * (phase - float(n))) - 1.0) * multiply.y / r;
    if (amplifier > 0) {
        if (n < amplifier)
            k = k * float(n) / float(amplifier);
    } else if (amplifier < 0) {
        k = n < -amplifier ? -k * (1.0 + float(n) / float(amplifier)) : 0.0;
    }
    // One sample for every pixel: an unmoved one samples its own texel's centre, which is that texel,
    // or transparent past the input.
    float4 s = texture0.Sample(sampler0, (p + d * (still ? 0.0 : k)) / size);
    return still && (p.x >= size.x || p.y >= size.y) ? float4(0, 0, 0, 0) : s;
}
