// A layer composited with the frame buffer by blend mode; both read at the pixel.
#include "Blend.hlsli"

Texture2D texture0 : register(t0);
Texture2D frameBuffer : register(t1);
cbuffer constant0 : register(b0) {
    int blend;
    float alpha;
};

float4 main(float4 position : SV_Position) : SV_Target {
    int3 at = int3(position.xy, 0);
    return blendPixel(texture0.Load(at), frameBuffer.Load(at), blend, alpha);
}
