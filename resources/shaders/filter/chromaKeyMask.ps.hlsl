// "クロマキー"'s mask: x the pixel's distance from the key (relative saturation, or hue beyond the range),
// y and w the keep factor, 0 inside the key range and rising to 1 within 1/8 beyond it.
#include "ChromaKey.hlsli"

float4 main(float4 position : SV_Position) : SV_Target {
    float4 c = texelAt(int2(position.xy));
    if (c.a < 0.001)
        return float4(0, 0, 0, 0);
    float2 uv = chromaOf(c.rgb / c.a);
    float sat = length(uv);
    // No hue without chroma: atan2 of two zeros is not defined everywhere.
    float hue = sat > 1.0e-7 ? atan2(uv.y, uv.x) / 3.14159265 : 0.0;
    float hd = abs(hue - keyH);
    if (hd >= 1.0)
        hd = 2.0 - hd;
    float hx = max(hd - lenH, 0.0);
    float sx = max(abs(sat - keyS) - lenS, 0.0);
    float keep = min(8.0 * (hx + sx), 1.0);
    return float4(max(abs(keyS - sat) / keyS, 8.0 * hx), keep, 0, keep);
}
