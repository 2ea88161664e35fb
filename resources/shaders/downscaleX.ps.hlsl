// The mean of `step` texels of the row from x x step + offset, each clamped to the row.
Texture2D texture0 : register(t0);
cbuffer constant0 : register(b0) {
    int step;
    int offset;
};

float4 main(float4 position : SV_Position) : SV_Target {
    uint width, height;
    texture0.GetDimensions(width, height);
    int2 at = int2(position.xy);
    int first = at.x * step + offset;
    float4 sum = float4(0, 0, 0, 0);
    for (int i = 0; i < step; ++i)
        sum += texture0.Load(int3(clamp(first + i, 0, int(width) - 1), at.y, 0));
    return sum / float(max(step, 1));
}
