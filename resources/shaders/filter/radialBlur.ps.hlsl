// "放射ブラー": the average of sampleNum texels on the line from the pixel towards center, each
// sampleStep of the way further. Output pixel v reads the image at v + offset.
#include "../FilterTexel.hlsli"

cbuffer constant0 : register(b0) {
    int sampleNum;
    float sampleStep;
    float2 center;
    float2 offset;
};

float4 main(float4 position : SV_Position) : SV_Target {
    int n = clamp(sampleNum, 1, 23171);
    float2 p = position.xy + offset;
    float2 d = (center - p) * sampleStep;
    float4 sum = float4(0, 0, 0, 0);
    for (int i = 0; i < n; ++i)
        sum += texelAtPosition(p + float(i) * d);
    return sum / float(n);
}
