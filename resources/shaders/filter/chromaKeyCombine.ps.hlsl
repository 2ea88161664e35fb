// "クロマキー": the image (t0) kept by its mask (t1), with the spill towards the key colour taken out
// where "色彩補正" asks. KEY_BOUNDARY 1: the keep factor corrected at the key's boundary.
#include "ChromaKey.hlsli"

float4 main(float4 position : SV_Position) : SV_Target {
    int2 at = int2(position.xy);
    float4 m = secondAt(at);
    if (m.y < 0.001)
        return float4(0, 0, 0, 0);
    float4 s = texelAt(at);
    float a = boundaryKeep(at, m, range) * min(max(m.x, transparent), 1.0);
    float c = m.x * correct;
    if (c < 0.001 || c >= 1.0)
        return s * a;
    float3 rgb = s.rgb / s.a;
    float2 key = float2(keyU, keyV);
    float2 uv = clamp((chromaOf(rgb) - key) / c + key, -0.5, 0.5);
    return float4(rgbOfYuv(lumaOf(rgb), uv) * s.a, s.a) * a;
}
