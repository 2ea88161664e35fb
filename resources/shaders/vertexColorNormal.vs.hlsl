// Coloured geometry for lighting: also the world normal with the shine.
#include "Object.hlsli"

ColorNormalVertex main(float3 position : POSITION, float3 normal : NORMAL, float4 color : COLOR) {
    ColorNormalVertex output;
    output.position = mul(float4(position, 1.0), projection);
    output.color = premultiplied(color) * alpha;
    output.normal = worldNormal(normal);
    return output;
}
