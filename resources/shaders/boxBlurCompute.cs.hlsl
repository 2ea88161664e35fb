// The box blur's pass as one thread per row (or column) keeping a running sum: the cost per pixel
// does not grow with the radius.
#include "BoxBlur.hlsli"

RWTexture2D<float4> target : register(u0);

// A vertical pass walks down columns, each step a row apart in memory: a thread takes four columns,
// 8 apart, so that each row visited gives eight neighbouring threads four times as many texels.
// Thread t of a group of 64 takes lines t / 8 x 32 + t % 8 + 8 j; the dispatch counts 256 lines a
// group (64 for the rows of a horizontal pass).
#define LINES (BOX_VERTICAL != 0 ? 4 : 1)
#define NEIGHBOURS 8

[numthreads(64, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    int lanes = BOX_VERTICAL != 0 ? width : height;
    int outLength = BOX_VERTICAL != 0 ? height : width;
    int first = int(id.x) / NEIGHBOURS * (NEIGHBOURS * LINES) + int(id.x) % NEIGHBOURS;
    if (first >= lanes)
        return;
    int2 extent = inputExtent();
    int count = extent.x;
    int2 source[LINES];   // where the line is read: lines past the input read its last one
    int2 dest[LINES];     // where it is written
    bool inside[LINES];   // the line is in the target
    bool readable[LINES]; // and in the input; else it is written transparent
    float4 sum[LINES];
    [unroll] for (int j = 0; j < LINES; ++j) {
        int lane = first + j * NEIGHBOURS;
        inside[j] = lane < lanes;
        readable[j] = lane < extent.y && count > 0;
        int at = clamp(lane, 0, max(extent.y - 1, 0));
        source[j] = BOX_VERTICAL != 0 ? int2(at, 0) : int2(0, at);
        dest[j] = BOX_VERTICAL != 0 ? int2(lane, 0) : int2(0, lane);
        sum[j] = float4(0, 0, 0, 0);
    }
    if (count <= 0 || extent.y <= 0) {
        for (int i = 0; i < outLength; ++i) {
            [unroll] for (int j = 0; j < LINES; ++j)
                if (inside[j])
                    target[dest[j] + kAxis * i] = float4(0, 0, 0, 0);
        }
        return;
    }
    if (BOX_MODE != 0) {
        // The window of position 0 without its last texel: -r .. r - 1.
        int last = min(range - 1, count - 1);
        for (int k = 0; k <= last; ++k) {
            [unroll] for (int j = 0; j < LINES; ++j)
                sum[j] += texture0.Load(int3(source[j] + kAxis * k, 0));
        }
        if (BOX_MODE == 2) {
            [unroll] for (int j = 0; j < LINES; ++j) {
                sum[j] += lineTexel(source[j], 0, count) * float(range);
                sum[j] += lineTexel(source[j], count - 1, count) * float(max(0, range - count));
            }
        }
    }
    // Position i adds texel i + lead and drops texel i + lead - 2r. Between inner0 and inner1 both lie
    // inside the line, so the loop there loads without tests; the same for every lane of the group.
    int lead = BOX_MODE == 0 ? 0 : range;
    int inner0 = clamp(2 * range - lead, 0, outLength);
    int inner1 = clamp(count - lead, inner0, outLength);
    int i = 0;
    for (; i < inner0; ++i) {
        [unroll] for (int j = 0; j < LINES; ++j) {
            sum[j] += lineTexel(source[j], i + lead, count);
            if (inside[j])
                target[dest[j] + kAxis * i] = readable[j] ? sum[j] * divive : float4(0, 0, 0, 0);
            sum[j] -= lineTexel(source[j], windowStart(i), count);
        }
    }
    int2 added = kAxis * (inner0 + lead);
    int2 span = kAxis * (2 * range);
    for (; i < inner1; ++i) {
        [unroll] for (int j = 0; j < LINES; ++j) {
            sum[j] += texture0.Load(int3(source[j] + added, 0));
            if (inside[j])
                target[dest[j] + kAxis * i] = readable[j] ? sum[j] * divive : float4(0, 0, 0, 0);
            sum[j] -= texture0.Load(int3(source[j] + added - span, 0));
        }
        added += kAxis;
    }
    for (; i < outLength; ++i) {
        [unroll] for (int j = 0; j < LINES; ++j) {
            sum[j] += lineTexel(source[j], i + lead, count);
            if (inside[j])
                target[dest[j] + kAxis * i] = readable[j] ? sum[j] * divive : float4(0, 0, 0, 0);
            sum[j] -= lineTexel(source[j], windowStart(i), count);
        }
    }
}
