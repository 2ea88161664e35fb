// The box blur's pass as one thread per row (or column) keeping a running sum: the cost per pixel
// does not grow with the radius.
#include "BoxBlur.hlsli"

RWTexture2D<float4> target : register(u0);

[numthreads(64, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    int lane = int(id.x);
    int lanes = BOX_VERTICAL != 0 ? width : height;
    int outLength = BOX_VERTICAL != 0 ? height : width;
    if (lane >= lanes)
        return;
    int2 extent = inputExtent();
    int2 origin = BOX_VERTICAL != 0 ? int2(lane, 0) : int2(0, lane);
    if (lane >= extent.y || extent.x <= 0) {
        for (int i = 0; i < outLength; ++i)
            target[origin + kAxis * i] = float4(0, 0, 0, 0);
        return;
    }
    int count = extent.x;
    float4 sum = float4(0, 0, 0, 0);
    if (BOX_MODE != 0) {
        // The window of position 0 without its last texel: -r .. r - 1.
        int last = min(range - 1, count - 1);
        for (int k = 0; k <= last; ++k)
            sum += texture0.Load(int3(origin + kAxis * k, 0));
        if (BOX_MODE == 2) {
            sum += lineTexel(origin, 0, count) * float(range);
            sum += lineTexel(origin, count - 1, count) * float(max(0, range - count));
        }
    }
    int lead = BOX_MODE == 0 ? 0 : range;
    for (int i = 0; i < outLength; ++i) {
        sum += lineTexel(origin, i + lead, count);
        target[origin + kAxis * i] = sum * divive;
        sum -= lineTexel(origin, windowStart(i), count);
    }
}
