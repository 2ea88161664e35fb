// "インターレース解除": type 0 rebuilds odd rows, 1 even rows, from the rows above and below; 2 blends
// every row with its neighbours (1, 2, 1). Neighbour rows are clamped to the image.
#include "../FilterTexel.hlsli"

cbuffer constant0 : register(b0) {
    int type;
};

float4 main(float4 position : SV_Position) : SV_Target {
    uint w, h;
    texture0.GetDimensions(w, h);
    int2 at = int2(position.xy);
    float4 above = texture0.Load(int3(at.x, max(at.y - 1, 0), 0));
    float4 below = texture0.Load(int3(at.x, min(at.y + 1, int(h) - 1), 0));
    float4 c = texture0.Load(int3(at, 0));
    if (type == 2)
        return (above + 2.0 * c + below) * 0.25;
    if ((at.y & 1) != type)
        return (above + below) * 0.5;
    return c;
}
