// The mean of `step` texels of the column from y x step + offset, each clamped to the column.
Texture2D texture0 : register(t0);
cbuffer constant0 : register(b0) {
    int step;
    int offset;
};

float4 main(float4 position : SV_Position) : SV_Target {
    uint width, height;
    texture0.GetDimensions(width, height);
    int2 at = int2(position.xy);
    int first = at.y * step + offset;
    float4 sum = float4(0, 0, 0, 0);
    for (int i = 0; i < step; ++i)
        sum += texture0.Load(int3(at.x, clamp(first + i, 0, int(height) - 1), 0));
    return sum / float(max(step, 1));
}
