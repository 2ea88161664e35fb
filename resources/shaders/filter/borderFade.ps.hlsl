// "境界ぼかし": the image fading out within range of its edges, smoothly per axis, the corners along
// quarter circles. An axis of range 0 does not fade (tested, not divided by).
#include "BorderBlur.hlsli"

float4 main(float4 position : SV_Position) : SV_Target {
    uint w, h;
    texture0.GetDimensions(w, h);
    float2 size = float2(w, h);
    float2 d = min(position.xy, size - position.xy);
    float2 t = float2(range.x > 0 ? saturate(d.x / float(range.x)) : 1.0,
                      range.y > 0 ? saturate(d.y / float(range.y)) : 1.0);
    float2 s = 1.0 - t * t * (3.0 - 2.0 * t);
    float f = max(0.0, 1.0 - sqrt(dot(s, s)));
    return texelAt(int2(position.xy)) * f;
}
