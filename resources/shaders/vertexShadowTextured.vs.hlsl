// Textured geometry seen from a light.
#include "Shadow.hlsli"

TexturedVertex main(float3 position : POSITION, float2 uv : TEXUV, float vertexAlpha : COLOR) {
    TexturedVertex output;
    output.position = mul(float4(position, 1.0), lightProjection);
    output.uv = uv;
    output.alpha = vertexAlpha * alpha;
    return output;
}
