// "リサイズ" without interpolation: target pixel p shows the source texel under p x inverseRatio,
// clamped to the source.
#include "../FilterTexel.hlsli"

cbuffer constant0 : register(b0) {
    float2 inverseRatio;
};

float4 main(float4 position : SV_Position) : SV_Target {
    uint w, h;
    texture0.GetDimensions(w, h);
    int2 at = int2(floor(min(position.xy * inverseRatio, float2(1.0e8, 1.0e8))));
    return texture0.Load(int3(clamp(at, int2(0, 0), int2(w, h) - 1), 0));
}
