// "カラーキー" at the key's boundary: the keep factor of the row-averaged mask (t1) weighed by its
// window's mean, in alpha, for a blend that multiplies the image by it.
#define KEY_BOUNDARY 1
#include "ColorSpace.hlsli"

cbuffer constant0 : register(b0) {
    int range;
    float inverse;
};

float4 main(float4 position : SV_Position) : SV_Target {
    int2 at = int2(position.xy);
    float keep = secondAt(at).y;
    if (keep < 0.001)
        return float4(0, 0, 0, 0);
    return float4(0, 0, 0, keepOf(at, keep, range));
}
