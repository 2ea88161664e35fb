// The bloom's box sum along one axis: the texels of texture0 from range before to range after the
// pixel, times divive; texels past the edges count as transparent black.
Texture2D texture0 : register(t0);
cbuffer constant0 : register(b0) {
    int range;
    float divive;
};

float4 boxSum(int2 at, int2 axis) {
    uint width, height;
    texture0.GetDimensions(width, height);
    int position = at.x * axis.x + at.y * axis.y;
    int size = axis.x != 0 ? int(width) : int(height);
    int first = max(position - range, 0);
    int last = min(position + range, size - 1);
    int2 origin = at - axis * position;
    float4 sum = float4(0, 0, 0, 0);
    for (int i = first; i <= last; ++i)
        sum += texture0.Load(int3(origin + axis * i, 0));
    return sum * divive;
}
