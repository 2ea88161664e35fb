// "特定色域変換": pixels inside the key of "変換前の色" (mask t1 of "クロマキー") take "変換後の色",
// keeping their luminance relative to the before colour's. KEY_BOUNDARY 1 and 2: with the boundary
// window (1: range 1 as straight code, 2: any range).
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
    // The target is the image's size: the pixel's own texels are inside.
    int2 at = int2(position.xy);
    float4 s = texture0.Load(int3(at, 0));
    // Y, U and V are linear: those of the premultiplied colour over alpha, one division for all.
    float inverse = 1.0 / max(s.a, 0.001);
    float y = lumaOf(s.rgb) * inverse;
    float2 uv = chromaOf(s.rgb) * inverse;
    float4 m = texture1.Load(int3(at, 0));
    float keep = boundaryKeep(at, m, range);
    float c = m.x * correct;
    float2 before = float2(beforeU, beforeV);
    uv = c > 0.0 && c < 1.0 ? clamp(before + (uv - before) / c, -0.5, 0.5) : uv;
    float yk = y * afterY / max(y, beforeY);
    float2 after = float2(afterU, afterV);
    float3 outRgb = rgbOfYuv(yk + keep * (y - yk), after + keep * (uv - after));
    // Transparent pixels stay so; a select rather than an early return, which the software driver's
    // lanes take together anyway.
    return s.a < 0.001 ? float4(0, 0, 0, 0) : float4(outRgb * s.a, s.a);
}
