// Area-averaged resize: the source footprint of the pixel (its texture-coordinate derivatives) is
// sampled on an n x n grid, n the source texels per target pixel along each axis, at most 16, so a
// reduction averages every texel it covers and an enlargement samples once.
Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);
cbuffer constant0 : register(b0) {
    float2 inverseRatio;
};

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD) : SV_Target {
    float2 dx = ddx(uv);
    float2 dy = ddy(uv);
    int2 count = clamp(int2(ceil(inverseRatio - 0.001)), int2(1, 1), int2(16, 16));
    float4 sum = float4(0, 0, 0, 0);
    for (int j = 0; j < count.y; ++j) {
        for (int i = 0; i < count.x; ++i) {
            float2 at = float2((i + 0.5) / count.x - 0.5, (j + 0.5) / count.y - 0.5);
            sum += texture0.SampleLevel(sampler0, uv + dx * at.x + dy * at.y, 0);
        }
    }
    return sum / float(count.x * count.y);
}
