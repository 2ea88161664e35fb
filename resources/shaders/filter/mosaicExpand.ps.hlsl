// "モザイク": each pixel takes its block's mean (texture0 holds one texel per block, with one extra
// block on every side). MOSAIC_TILED 1: lit and shaded edges, 0.75 where the block ends to the right
// or below, else 1.25 where it starts to the left or above.
#include "../FilterTexel.hlsli"

cbuffer constant0 : register(b0) {
    float2 offset;
    float length;
};

int2 blockOf(int2 at) {
    return int2((float2(at) + offset) / length);
}

float4 main(float4 position : SV_Position) : SV_Target {
    int2 at = int2(position.xy);
    int2 block = blockOf(at);
    float4 c = texelAt(block);
#if MOSAIC_TILED
    float k = 1.0;
    if (any(blockOf(at + int2(1, 0)) != block) || any(blockOf(at + int2(0, 1)) != block))
        k = 0.75;
    else if (any(blockOf(at - int2(1, 0)) != block) || any(blockOf(at - int2(0, 1)) != block))
        k = 1.25;
    c.rgb *= k;
#endif
    return c;
}
