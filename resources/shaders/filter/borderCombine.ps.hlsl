// "境界ぼかし" at the alpha boundaries: the image scaled by saturate(2 m a - 1), m the boxed alpha
// around the pixel (t1), a its own.
#include "BorderBlur.hlsli"

Texture2D boxed : register(t1);

float4 main(float4 position : SV_Position) : SV_Target {
    int2 at = int2(position.xy);
    float4 c = texelAt(at);
    float m = boxed.Load(int3(at, 0)).a;
    return c * saturate(2.0 * m * c.a - 1.0);
}
