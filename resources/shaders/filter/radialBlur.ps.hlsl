// "放射ブラー": the average of sampleNum texels on the line from the pixel towards center, each
// sampleStep of the way further. Output pixel v reads the image at v + offset.
#include "RadialBlur.hlsli"

cbuffer constant0 : register(b0) {
    int sampleNum;
    float sampleStep;
    float2 center;
    float2 offset;
};

float4 main(float4 position : SV_Position) : SV_Target {
    return radialAverage(position.xy + offset, center, sampleStep, clamp(sampleNum, 1, 23171));
}
