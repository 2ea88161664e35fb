// The sum of the column's texels from y - range to y + range times divive; texels past the edges count
// as transparent black.
Texture2D texture0 : register(t0);
cbuffer constant0 : register(b0) {
    int range;
    float divive;
};

float4 main(float4 position : SV_Position) : SV_Target {
    uint width, height;
    texture0.GetDimensions(width, height);
    int2 at = int2(position.xy);
    int first = max(at.y - range, 0);
    int last = min(at.y + range, int(height) - 1);
    float4 sum = float4(0, 0, 0, 0);
    for (int y = first; y <= last; ++y)
        sum += texture0.Load(int3(at.x, y, 0));
    return sum * divive;
}
