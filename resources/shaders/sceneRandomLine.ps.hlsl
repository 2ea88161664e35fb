// The image in lines (divideY rows or divideX columns); a line whose noise value lies below the ratio
// is not written, so more lines open as the ratio grows.
Texture2D texture0 : register(t0);
Texture2D random : register(t1);
cbuffer constant0 : register(b0) {
    float ratio;
    uint divideX;
    uint divideY;
};

float4 main(float4 position : SV_Position) : SV_Target {
    uint width, height;
    texture0.GetDimensions(width, height);
    int2 p = int2(position.xy);
    uint k = uint(p.x) * divideX / width + uint(p.y) * divideY / height;
    float r = random.Load(int3(int(k % 256u), int(k / 256u), 0)).r;
    if (r < ratio)
        discard;
    return texture0.Load(int3(p, 0));
}
