// A key mask (x the distance, y the keep factor) with the mean of its keep factor along 2 range + 1
// texels of the row in w, zero outside; x and y pass. KEY_BOUNDARY 1: the window of range 1 as straight code, 2: any range.
#include "../FilterTexel.hlsli"

#ifndef KEY_BOUNDARY
#define KEY_BOUNDARY 2
#endif

cbuffer constant0 : register(b0) {
    int range;
    float inverse;
};

float4 main(float4 position : SV_Position) : SV_Target {
    // The target is the mask's size: the pixel's own texel is inside, and the other loads stay inside
    // rather than test each one.
    int2 at = int2(position.xy);
    uint w, h;
    texture0.GetDimensions(w, h);
    float4 m = texture0.Load(int3(at, 0));
    float sum = m.y;
#if KEY_BOUNDARY == 1
    // A loop costs the software driver more than these loads.
    float left = texture0.Load(int3(max(at.x - 1, 0), at.y, 0)).y;
    float right = texture0.Load(int3(min(at.x + 1, int(w) - 1), at.y, 0)).y;
    sum += (at.x > 0 ? left : 0.0) + (at.x + 1 < int(w) ? right : 0.0);
#else
    for (int x = max(at.x - range, 0); x < at.x; ++x)
        sum += texture0.Load(int3(x, at.y, 0)).y;
    for (int x = at.x + 1; x <= min(at.x + range, int(w) - 1); ++x)
        sum += texture0.Load(int3(x, at.y, 0)).y;
#endif
    return float4(m.x, m.y, 0, sum * inverse);
}
