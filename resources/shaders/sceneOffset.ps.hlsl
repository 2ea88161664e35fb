// The texel at the pixel plus an offset; a pixel whose source lies outside the image is not written.
Texture2D texture0 : register(t0);
cbuffer constant0 : register(b0) {
    int2 offset;
};

float4 main(float4 position : SV_Position) : SV_Target {
    uint width, height;
    texture0.GetDimensions(width, height);
    int2 at = int2(position.xy) + offset;
    if (at.x < 0 || at.y < 0 || at.x >= int(width) || at.y >= int(height))
        discard;
    return texture0.Load(int3(at, 0));
}
