// "反転"'s luminance and hue: Y becomes offset + step x Y, U and V are multiplied by invert, in the
// colour divided by alpha; nearly transparent texels stay as they are.
#include "FilterTexel.hlsli"

cbuffer constant0 : register(b0) {
    float offset;
    float step;
    float invert;
};

float4 main(float4 position : SV_Position) : SV_Target {
    float4 c = texelAt(int2(position.xy));
    if (c.a < 0.001)
        return c;
    float3 rgb = c.rgb / c.a;
    float y = 0.299 * rgb.r + 0.587 * rgb.g + 0.114 * rgb.b;
    float u = -0.169 * rgb.r - 0.331 * rgb.g + 0.5 * rgb.b;
    float v = 0.5 * rgb.r - 0.419 * rgb.g - 0.081 * rgb.b;
    y = offset + step * y;
    u *= invert;
    v *= invert;
    float3 back = float3(y + 1.402 * v, y - 0.344 * u - 0.714 * v, y + 1.772 * u);
    return float4(back * c.a, c.a);
}
