// "放射ブラー" for long smears: the line's average from the table of integrals along rays
// (radialTable), the difference of the integral at the line's two ends over its length, interpolated
// between the two nearest rays. A line shorter than nearLength is summed texel by texel instead, as
// the ends' interpolation within a cell would weigh too much in it.
#include "RadialBlur.hlsli"

Texture2D<float2> table : register(t1);

cbuffer constant0 : register(b0) {
    int sampleNum;
    float sampleStep;
    float2 center;
    float2 offset;
    float2 axis;
    float angle0;
    float angleStep;
    float radius0;
    float cellLength;
    int angles;
    int cells;
    int fullTurn;
    float nearLength;
};

// The integral along ray a to the end of cell j: 0 before the first cell, the whole ray past the last.
float4 integralTo(int j, int a) {
    if (j < 0)
        return float4(0, 0, 0, 0);
    if (fullTurn != 0)
        a = (a % angles + angles) % angles;
    else if (a < 0 || a >= angles)
        return float4(0, 0, 0, 0);
    j = min(j, cells - 1);
    return float4(table.Load(int3(2 * j, a, 0)), table.Load(int3(2 * j + 1, a, 0)));
}

// The integral along ray a to radius r, linear within a cell.
float4 integralAt(float r, int a) {
    float u = (r - radius0) / cellLength;
    if (u <= 0)
        return float4(0, 0, 0, 0);
    float whole = floor(min(u, float(cells) + 1.0));
    int j = int(whole);
    return lerp(integralTo(j - 1, a), integralTo(j, a), u - whole);
}

float4 main(float4 position : SV_Position) : SV_Target {
    int n = clamp(sampleNum, 1, 23171);
    float2 p = position.xy + offset;
    float2 q = p - center;
    float rho = length(q);
    // Sample i stands for the stretch of sampleStep around it: the line runs from rho x (1 + step / 2)
    // in to rho x (1 - (n - 1/2) x step).
    float span = rho * float(n) * sampleStep;
    if (span < nearLength)
        return radialAverage(p, center, sampleStep, n);
    float outer = rho * (1.0 + 0.5 * sampleStep);
    float inner = outer - span;
    float theta = atan2(dot(q, float2(-axis.y, axis.x)), dot(q, axis));
    float along = (theta - angle0) / angleStep - 0.5;
    float first = floor(along);
    int a = int(first);
    float4 near = integralAt(outer, a) - integralAt(inner, a);
    float4 far = integralAt(outer, a + 1) - integralAt(inner, a + 1);
    return lerp(near, far, along - first) / span;
}
