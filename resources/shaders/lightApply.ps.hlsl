// "ライト" from the box sums of the shape's alpha that the blur's compute passes leave in t0's alpha.
// LIGHT_GLOW 0: the inner light to add inside the object, color x the sum, or with `back` color x the
// sum of 1 - alpha over the window's texels inside the image (each weighing `divive`); 1: the glow,
// color x the sum, with the object (t1) drawn over it moved by `range`.
#include "FilterTexel.hlsli"

#if LIGHT_GLOW
Texture2D image : register(t1);
#endif
cbuffer constant0 : register(b0) {
    float4 color;
    int range;
    float divive;
    int back;
};

float4 main(float4 position : SV_Position) : SV_Target {
    int2 at = int2(position.xy);
    float sum = texelAt(at).a;
#if LIGHT_GLOW
    uint w, h;
    image.GetDimensions(w, h);
    int2 from = at - int2(range, range);
    float4 o = any(uint2(from) >= uint2(w, h)) ? float4(0, 0, 0, 0) : image.Load(int3(from, 0));
    return o + color * sum * (1.0 - o.a);
#else
    uint w, h;
    texture0.GetDimensions(w, h);
    float inside = float(min(at.x + range, int(w) - 1) - max(at.x - range, 0) + 1);
    return color * (back != 0 ? divive * inside - sum : sum);
#endif
}
