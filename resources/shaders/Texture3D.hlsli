// The object image read at a pixel's footprint: one sample while a pixel covers less than 1.05 texels
// on both axes, else the mean of up to 16 x 16 samples spread evenly over the footprint.
Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);

float4 sampleFootprint(float2 uv) {
    float2 dx = ddx(uv);
    float2 dy = ddy(uv);
    float width, height;
    texture0.GetDimensions(width, height);
    float2 footprint = float2(width, height) * (abs(dx) + abs(dy));
    if (footprint.x < 1.05 && footprint.y < 1.05)
        return texture0.Sample(sampler0, uv);
    int2 n = clamp(int2(footprint * 0.5 + 1.5), 1, 16);
    float2 stepX = dx / n.x;
    float2 stepY = dy / n.y;
    float2 corner = uv - 0.5 * (dx + dy) + 0.5 * (stepX + stepY);
    float4 sum = float4(0, 0, 0, 0);
    for (int j = 0; j < n.y; ++j) {
        for (int i = 0; i < n.x; ++i)
            sum += texture0.SampleGrad(sampler0, corner + stepX * i + stepY * j, stepX, stepY);
    }
    return sum / (n.x * n.y);
}
