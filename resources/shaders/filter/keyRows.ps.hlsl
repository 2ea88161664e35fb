// A key mask with the mean of its keep factor (w) along 2 range + 1 texels of the row in w, zero
// outside; x and y pass.
#include "../FilterTexel.hlsli"

cbuffer constant0 : register(b0) {
    int range;
    float inverse;
};

float4 main(float4 position : SV_Position) : SV_Target {
    int2 at = int2(position.xy);
    float sum = 0;
    for (int i = -range; i <= range; ++i)
        sum += texelAt(at + int2(i, 0)).w;
    float4 m = texelAt(at);
    return float4(m.x, m.y, 0, sum * inverse);
}
