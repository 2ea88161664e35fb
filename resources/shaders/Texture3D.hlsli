// The object image read at a pixel's footprint: one sample while a pixel covers less than 1.05 texels
// on both axes, else the mean of up to 16 x 16 samples spread evenly over the footprint.
Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);

// One read of the uniform footprint below. With CLEAR_BORDER, sampler0 clamps to the edge and the
// read is scaled by the share of its bilinear weight on texels inside the image: the same as a
// border-addressing sampler with a transparent border, which costs the software driver far more.
// Object images have one level, so the level read does not depend on the gradients.
float4 footprintTap(float2 p, float2 size, float2 stepX, float2 stepY) {
#ifdef CLEAR_BORDER
    float2 t = p * size - 0.5;
    float2 inside = saturate(min(t + 1.0, size - t));
    return texture0.SampleLevel(sampler0, p, 0) * (inside.x * inside.y);
#else
    return texture0.SampleGrad(sampler0, p, stepX, stepY);
#endif
}

// The mean of n.x x n.y samples over the footprint, n the same at every pixel of the draw: a loop all
// pixels run alike, which the software driver runs several times faster than one whose count varies;
// 2 x 2, the count from 1.06 to 3 texels, written out.
float4 sampleFootprint(float2 uv, int2 n) {
    float2 dx = ddx(uv);
    float2 dy = ddy(uv);
    float2 stepX = dx / n.x;
    float2 stepY = dy / n.y;
    float2 corner = uv - 0.5 * (dx + dy) + 0.5 * (stepX + stepY);
    float width, height;
    texture0.GetDimensions(width, height);
    float2 size = float2(width, height);
    if (n.x == 2 && n.y == 2) {
        return 0.25 * (footprintTap(corner, size, stepX, stepY) + footprintTap(corner + stepX, size, stepX, stepY) +
                       footprintTap(corner + stepY, size, stepX, stepY) +
                       footprintTap(corner + stepX + stepY, size, stepX, stepY));
    }
    float4 sum = float4(0, 0, 0, 0);
    for (int j = 0; j < n.y; ++j) {
        for (int i = 0; i < n.x; ++i)
            sum += footprintTap(corner + stepX * i + stepY * j, size, stepX, stepY);
    }
    return sum / (n.x * n.y);
}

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
