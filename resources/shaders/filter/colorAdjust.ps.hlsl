// "色調補正": hue turned, luminance and saturation scaled in Y, U, V (when any differs from neutral),
// then brightness and contrast, saturated unless off. Transparent pixels pass.
#include "ColorSpace.hlsli"

cbuffer constant0 : register(b0) {
    float brightness;
    float contrast;
    float hue;
    float luminance;
    float chroma;
    int processSaturate;
    int processYUV;
};

float4 main(float4 position : SV_Position) : SV_Target {
    float4 c = texelAt(int2(position.xy));
    if (c.a < 0.001)
        return c;
    float3 rgb = c.rgb / c.a;
    if (processYUV != 0) {
        float2 uv = chromaOf(rgb);
        float s = sin(hue), k = cos(hue);
        uv = float2(uv.x * k - uv.y * s, uv.x * s + uv.y * k) * chroma;
        rgb = rgbOfYuv(lumaOf(rgb) * luminance, uv);
    }
    rgb = rgb * contrast + brightness;
    if (processSaturate != 0)
        rgb = saturate(rgb);
    return float4(rgb * c.a, c.a);
}
