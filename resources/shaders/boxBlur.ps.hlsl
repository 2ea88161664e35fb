// The box blur's pass as a draw: 2r + 1 loads per pixel, bounded by the input.
#include "BoxBlur.hlsli"

float4 main(float4 position : SV_Position) : SV_Target {
    int2 at = int2(position.xy);
    int2 extent = inputExtent();
    int along = BOX_VERTICAL != 0 ? at.y : at.x;
    int across = BOX_VERTICAL != 0 ? at.x : at.y;
    if (across >= extent.y || extent.x <= 0)
        return float4(0, 0, 0, 0);
    int2 origin = at - kAxis * along;
    int lo = windowStart(along);
    int hi = lo + 2 * range;
    float4 sum = float4(0, 0, 0, 0);
    for (int i = max(lo, 0); i <= min(hi, extent.x - 1); ++i)
        sum += texture0.Load(int3(origin + kAxis * i, 0));
    if (BOX_MODE == 2) {
        // The positions before the first texel and past the last repeat the edge texels.
        int before = max(0, min(hi, -1) - lo + 1);
        int after = max(0, hi - max(lo, extent.x) + 1);
        sum += texture0.Load(int3(origin, 0)) * float(before);
        sum += texture0.Load(int3(origin + kAxis * (extent.x - 1), 0)) * float(after);
    }
    return sum * divive;
}
