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
    // Position i adds texel i + lead and drops texel i + lead - 2r. Between inner0 and inner1 both lie
    // inside the line, so the loop there loads without tests; the same for every lane of the group.
    int lead = BOX_MODE == 0 ? 0 : range;
    int inner0 = clamp(2 * range - lead, 0, outLength);
    int inner1 = clamp(count - lead, inner0, outLength);
    int i = 0;
    for (; i < inner0; ++i) {
        sum += lineTexel(origin, i + lead, count);
        target[origin + kAxis * i] = sum * divive;
        sum -= lineTexel(origin, windowStart(i), count);
    }
    int2 added = origin + kAxis * (inner0 + lead);
    int2 span = kAxis * (2 * range);
    for (; i < inner1; ++i) {
        sum += texture0.Load(int3(added, 0));
        target[origin + kAxis * i] = sum * divive;
        sum -= texture0.Load(int3(added - span, 0));
        added += kAxis;
    }
    for (; i < outLength; ++i) {
        sum += lineTexel(origin, i + lead, count);
        target[origin + kAxis * i] = sum * divive;
        sum -= lineTexel(origin, windowStart(i), count);
    }
}
