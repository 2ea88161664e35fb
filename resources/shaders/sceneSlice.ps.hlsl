// Alternate strips of the image moved in opposite directions; a pixel whose source lies outside the
// image is not written.
Texture2D texture0 : register(t0);
cbuffer constant0 : register(b0) {
    uint offsetX;
    uint offsetY;
    uint divide;
};

float4 main(float4 position : SV_Position) : SV_Target {
    uint width, height;
    texture0.GetDimensions(width, height);
    int2 p = int2(position.xy);
    int s = int(floor(float(p.y) * float(divide) / float(height)));
    int x = p.x + int(offsetX) * ((s & 1) != 0 ? 1 : -1);
    int t = int(floor(float(x) * float(divide) / float(width)));
    int y = p.y + int(offsetY) * ((t & 1) != 0 ? 1 : -1);
    if (x < 0 || y < 0 || x >= int(width) || y >= int(height))
        discard;
    return texture0.Load(int3(x, y, 0));
}
