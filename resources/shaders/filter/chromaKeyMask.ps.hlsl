// "クロマキー"'s mask: x the pixel's distance from the key (relative saturation, or hue beyond the range),
// y the keep factor, 0 inside the key range and rising to 1 within 1/8 beyond it (w too, for a target of
// four channels).
#include "ChromaKey.hlsli"

// atan2(uv.y, uv.x) / pi within 1e-6: an odd polynomial on the octant, where the driver's own atan2
// takes more arithmetic than the rest of the pass.
float hueAngle(float2 uv) {
    float2 a = abs(uv);
    float t = min(a.x, a.y) / max(max(a.x, a.y), 1.0e-30);
    float s = t * t;
    float r = ((((((-0.0117212 * s + 0.05265332) * s - 0.11643287) * s + 0.19354346) * s - 0.33262347) * s +
                0.99997726) *
               t);
    r = a.y > a.x ? 1.57079633 - r : r;
    r = uv.x < 0.0 ? 3.14159265 - r : r;
    return (uv.y < 0.0 ? -r : r) / 3.14159265;
}

float4 main(float4 position : SV_Position) : SV_Target {
    // The target is the image's size: the pixel's own texel is inside.
    float4 c = texture0.Load(int3(int2(position.xy), 0));
    // U and V are linear: those of the premultiplied colour over alpha, one division for both.
    float2 uv = chromaOf(c.rgb) / max(c.a, 0.001);
    float sat = length(uv);
    // No hue without chroma: atan2 of two zeros is not defined everywhere.
    float hue = sat > 1.0e-7 ? hueAngle(uv) : 0.0;
    float hd = abs(hue - keyH);
    hd = hd >= 1.0 ? 2.0 - hd : hd;
    float hx = max(hd - lenH, 0.0);
    float sx = max(abs(sat - keyS) - lenS, 0.0);
    float keep = min(8.0 * (hx + sx), 1.0);
    // Transparent pixels are keyed out; a select rather than an early return, which the software
    // driver's lanes take together anyway.
    return c.a < 0.001 ? float4(0, 0, 0, 0) : float4(max(abs(keyS - sat) / keyS, 8.0 * hx), keep, 0, keep);
}
