// "ルミナンスキー": the image kept by a factor of its luminance, by type (the options of "モード").
// A range of 0 acts as the limit of a vanishing range: a hard step at offset.
#include "FilterTexel.hlsli"

cbuffer constant0 : register(b0) {
    int type;
    float offset;
    float range;
};

float4 main(float4 position : SV_Position) : SV_Target {
    float4 c = texelAt(int2(position.xy));
    if (c.a < 0.001)
        return c;
    float3 rgb = c.rgb / c.a;
    float y = dot(rgb, float3(0.299, 0.587, 0.114));
    float r = max(range, 1.0e-30);
    float d = y - offset;
    float k = 0;
    if (type == 0)
        k = d / r + 1.0;
    else if (type == 1)
        k = -d / r + 1.0;
    else if (type == 2)
        k = 1.0 - abs(d) / r;
    else if (type == 3)
        k = 1.0 - abs(d) / r >= 0.0 ? 1.0 : 0.0;
    else if (type == 4)
        k = abs(d) / r;
    else if (type == 5)
        k = abs(d) / r >= 1.0 ? 1.0 : 0.0;
    return c * clamp(k, 0.0, 1.0);
}
