// The constants of "境界ぼかし"'s passes: the radii per axis and 1 / (2 r + 1) for each.
#include "../FilterTexel.hlsli"

cbuffer constant0 : register(b0) {
    int2 range;
    float2 divive;
};
