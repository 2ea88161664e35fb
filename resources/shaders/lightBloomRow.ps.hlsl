// The sum of the row's texels from x - range to x + range times divive; texels past the edges count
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
    int first = max(at.x - range, 0);
    int last = min(at.x + range, int(width) - 1);
    float4 sum = float4(0, 0, 0, 0);
    for (int x = first; x <= last; ++x)
        sum += texture0.Load(int3(x, at.y, 0));
    return sum * divive;
}
