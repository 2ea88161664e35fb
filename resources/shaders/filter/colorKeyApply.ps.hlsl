// "カラーキー": the image (t0) times its keep factor; KEY_BOUNDARY 1: the factor of the mask (t1)
// weighed by its (2 range + 1)^2 window's mean.
#include "ColorKey.hlsli"

float4 main(float4 position : SV_Position) : SV_Target {
    int2 at = int2(position.xy);
    float4 c = texelAt(at);
#if KEY_BOUNDARY
    float4 m = secondAt(at);
    if (m.y < 0.001)
        return float4(0, 0, 0, 0);
    return c * boundaryKeep(at, m, range);
#else
    return c * keepOf(c);
#endif
}
