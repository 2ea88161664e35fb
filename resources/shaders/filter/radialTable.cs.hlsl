// The long radial smear's table: for each angle around the centre, the integral of the image along
// the ray from radius0 outwards, cell by cell (each cell one load at its middle, floored as the direct
// shader loads, transparent outside). Row a is the ray at angle0 + (a + 0.5) x angleStep from axis;
// texel 2j holds red and green, 2j + 1 blue and alpha, of the integral to the end of cell j.
#include "../FilterTexel.hlsli"

RWTexture2D<float2> table : register(u0);

cbuffer constant0 : register(b0) {
    float2 center;
    float2 axis;
    float angle0;
    float angleStep;
    float radius0;
    float cellLength;
    int angles;
    int cells;
};

[numthreads(64, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    int a = int(id.x);
    if (a >= angles)
        return;
    float theta = angle0 + (float(a) + 0.5) * angleStep;
    float2 across = float2(-axis.y, axis.x);
    float2 u = axis * cos(theta) + across * sin(theta);
    float4 sum = float4(0, 0, 0, 0);
    for (int j = 0; j < cells; ++j) {
        sum += texelAtPosition(center + (radius0 + (float(j) + 0.5) * cellLength) * u) * cellLength;
        table[int2(2 * j, a)] = sum.xy;
        table[int2(2 * j + 1, a)] = sum.zw;
    }
}
