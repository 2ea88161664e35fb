// "色調補正": hue turned, luminance and saturation scaled in Y, U, V (when any differs from neutral),
// then brightness and contrast, saturated unless off. Transparent pixels pass. The host folds the
// turn, the scales and the contrast into `colorMatrix`; being linear, it applies to the premultiplied
// colour directly, the brightness scaled by alpha and saturation clamping to 0 .. alpha.
#include "ColorSpace.hlsli"

cbuffer constant0 : register(b0) {
    float brightness;
    float contrast;
    float hue;
    float luminance;
    float chroma;
    int processSaturate;
    int processYUV;
    float4 colorMatrix[3];
};

float4 main(float4 position : SV_Position) : SV_Target {
    float4 c = texelAt(int2(position.xy));
    if (c.a < 0.001)
        return c;
    float3 rgb = float3(dot(colorMatrix[0].xyz, c.rgb), dot(colorMatrix[1].xyz, c.rgb),
                        dot(colorMatrix[2].xyz, c.rgb));
    rgb += brightness * c.a;
    if (processSaturate != 0)
        rgb = clamp(rgb, 0, c.a);
    return float4(rgb, c.a);
}
