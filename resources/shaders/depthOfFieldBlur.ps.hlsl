// The frame blurred by each pixel's level: a weighted disc of up to 16 x 16 samples across a square as
// wide as the level, the centre weighted most; samples from pixels past the limit count as this one.
SamplerState ss : register(s0);
Texture2D tex : register(t0);
Texture2D<float> blur : register(t1);

float4 main(float4 position : SV_Position) : SV_Target {
    int3 at = int3(position.xy, 0);
    float4 own = tex.Load(at);
    float r = blur.Load(at);
    if (r < 1.05)
        return own;
    float width, height;
    tex.GetDimensions(width, height);
    float2 inverseSize = 1.0 / float2(width, height);
    int n = clamp(int(r * 0.5 + 1.5), 1, 16);
    float half = n * 0.5;
    float limit = r <= 64.0 ? 66.0 : 64.0;
    float4 sum = own * half;
    float total = half;
    float centre = (n - 1) * 0.5;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            float2 offset = (float2(i + 0.5, j + 0.5) / n - 0.5) * r;
            float2 uv = (position.xy + offset) * inverseSize;
            float rs = blur.SampleLevel(ss, uv, 0);
            float weight = max(half - length(float2(i, j) - centre), 0.0) * min(r, rs);
            sum += (rs > limit ? own : tex.SampleLevel(ss, uv, 0)) * weight;
            total += weight;
        }
    }
    return sum / total;
}
