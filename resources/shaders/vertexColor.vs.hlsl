// Coloured geometry: position through the projection, the colour premultiplied and times alpha.
#include "Object.hlsli"

ColorVertex main(float3 position : POSITION, float4 color : COLOR) {
    ColorVertex output;
    output.position = mul(float4(position, 1.0), projection);
    output.color = premultiplied(color) * alpha;
    return output;
}
