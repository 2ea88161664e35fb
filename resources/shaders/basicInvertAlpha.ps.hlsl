// "反転"'s transparency: alpha becomes 1 - alpha over the same colour; a transparent texel becomes
// opaque white.
#include "FilterTexel.hlsli"

float4 main(float4 position : SV_Position) : SV_Target {
    float4 c = texelAt(int2(position.xy));
    if (c.a < 0.001)
        return float4(1, 1, 1, 1);
    float a = 1.0 - c.a;
    return float4(c.rgb / c.a * a, a);
}
