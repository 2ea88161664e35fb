// "リサイズ" where the resampling rule takes two samples a side: the resample pass unrolled, each
// sample a quarter of the footprint from its centre. RESIZE_LOADS 1: a ratio of exactly 2, where the
// samples fall on texel centres and loads give the same for less.
Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);
cbuffer constant0 : register(b0) {
    float2 inverseRatio;
};

float4 main(float4 position : SV_Position) : SV_Target {
    uint w, h;
    texture0.GetDimensions(w, h);
    float2 size = float2(max(w, 1u), max(h, 1u));
    float2 centre = position.xy * inverseRatio;
    float2 quarter = inverseRatio * 0.25;
#if RESIZE_LOADS
    int2 last = int2(size) - 1;
    int2 a = clamp(int2(floor(centre - quarter)), int2(0, 0), last);
    int2 b = clamp(int2(floor(centre + quarter)), int2(0, 0), last);
    return (texture0.Load(int3(a, 0)) + texture0.Load(int3(b.x, a.y, 0)) + texture0.Load(int3(a.x, b.y, 0)) +
            texture0.Load(int3(b, 0))) *
           0.25;
#else
    float2 uv = centre / size;
    float2 s = quarter / size;
    return (texture0.SampleLevel(sampler0, uv - s, 0) + texture0.SampleLevel(sampler0, uv + s, 0) +
            texture0.SampleLevel(sampler0, uv + float2(s.x, -s.y), 0) +
            texture0.SampleLevel(sampler0, uv + float2(-s.x, s.y), 0)) *
           0.25;
#endif
}
