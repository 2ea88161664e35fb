// "特定色域変換": pixels inside the key of "変換前の色" (mask t1 of "クロマキー") take "変換後の色",
// keeping their luminance relative to the before colour's. KEY_BOUNDARY 1: with the boundary window.
#include "ColorSpace.hlsli"

cbuffer constant0 : register(b0) {
    float afterY;
    float afterU;
    float afterV;
    float beforeY;
    float beforeU;
    float beforeV;
    int range;
    float divie;
    float correct;
};

float4 main(float4 position : SV_Position) : SV_Target {
    int2 at = int2(position.xy);
    float4 s = texelAt(at);
    if (s.a < 0.001)
        return float4(0, 0, 0, 0);
    float3 rgb = s.rgb / s.a;
    float y = lumaOf(rgb);
    float2 uv = chromaOf(rgb);
    float4 m = secondAt(at);
    float keep = boundaryKeep(at, m, range);
    float c = m.x * correct;
    float2 before = float2(beforeU, beforeV);
    if (c > 0.0 && c < 1.0)
        uv = clamp(before + (uv - before) / c, -0.5, 0.5);
    float yk = y * afterY / max(y, beforeY);
    float2 after = float2(afterU, afterV);
    float3 outRgb = rgbOfYuv(yk + keep * (y - yk), after + keep * (uv - after));
    return float4(outRgb * s.a, s.a);
}
