// The bloom's blur along the row.
#include "LightBloom.hlsli"

float4 main(float4 position : SV_Position) : SV_Target {
    return boxSum(int2(position.xy), int2(1, 0));
}
