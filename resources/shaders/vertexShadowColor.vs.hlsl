// Coloured geometry seen from a light.
#include "Shadow.hlsli"

ColorVertex main(float3 position : POSITION, float4 color : COLOR) {
    ColorVertex output;
    output.position = mul(float4(position, 1.0), lightProjection);
    output.color = premultiplied(color) * alpha;
    return output;
}
