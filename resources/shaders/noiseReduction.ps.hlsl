// "ノイズ除去": each colour channel pulled toward its neighbours within range, by differences up to
// limit (fading out at 2 x limit), each bounded by the smaller alpha of the two texels.
#include "FilterTexel.hlsli"

cbuffer constant0 : register(b0) {
    int range;
    float level;
    float limit;
};

float4 main(float4 position : SV_Position) : SV_Target {
    int2 at = int2(position.xy);
    float4 c = texelAt(at);
    if (c.a < 0.001)
        return c;
    int r = clamp(range, 0, 64);
    float3 sum = float3(0, 0, 0);
    for (int y = -r; y <= r; ++y) {
        for (int x = -r; x <= r; ++x) {
            float4 n = texelAt(at + int2(x, y));
            float3 d = n.rgb - c.rgb;
            float3 e = max(abs(d) - 2.0 * max(abs(d) - limit, 0.0), 0.0);
            e = min(e, min(c.a, n.a));
            sum += sign(d) * e;
        }
    }
    return float4(c.rgb + sum * level, c.a);
}
