// Textured geometry: position through the projection, alpha times the vertex alpha.
#include "Object.hlsli"

TexturedVertex main(float3 position : POSITION, float2 uv : TEXUV, float vertexAlpha : COLOR) {
    TexturedVertex output;
    output.position = mul(float4(position, 1.0), projection);
    output.uv = uv;
    output.alpha = vertexAlpha * alpha;
    return output;
}
