// Coloured geometry drawn with depth (the same code as vertexColor): position through the projection, the colour times alpha.
#include "Object.hlsli"

ColorVertex main(float3 position : POSITION, float4 color : COLOR) {
    ColorVertex output;
    output.position = mul(float4(position, 1.0), projection);
    output.color = premultiplied(color) * alpha;
    return output;
}
