// Textured geometry for lighting: also the world normal with the shine.
#include "Object.hlsli"

TexturedNormalVertex main(float3 position : POSITION, float3 normal : NORMAL, float2 uv : TEXUV,
                          float vertexAlpha : COLOR) {
    TexturedNormalVertex output;
    output.position = mul(float4(position, 1.0), projection);
    output.uv = uv;
    output.alpha = vertexAlpha * alpha;
    output.normal = worldNormal(normal);
    return output;
}
