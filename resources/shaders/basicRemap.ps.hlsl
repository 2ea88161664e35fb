// "反転" and "ローテーション": each pixel takes the input texel at offset + step x p (p's components
// swapped when REMAP_TRANSPOSE is 1), unchanged; outside the input is transparent black.
#include "FilterTexel.hlsli"

cbuffer constant0 : register(b0) {
    int2 offset;
    int2 step;
};

float4 main(float4 position : SV_Position) : SV_Target {
    int2 p = int2(position.xy);
    if (REMAP_TRANSPOSE != 0)
        p = p.yx;
    return texelAt(offset + step * p);
}
