// "カラーキー"'s mask for the boundary: the keep factor in y and w.
#include "ColorKey.hlsli"

float4 main(float4 position : SV_Position) : SV_Target {
    float keep = keepOf(texelAt(int2(position.xy)));
    return float4(0, keep, 0, keep);
}
