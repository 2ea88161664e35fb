// Full-frame passes over 40-byte vertices: the position and the normal (a corner vector) pass through.
struct Output {
    float4 position : SV_Position;
    float3 normal : NORMAL;
};

Output main(float3 position : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD, float vertexAlpha : COLOR) {
    Output output;
    output.position = float4(position, 1.0);
    output.normal = normal;
    return output;
}
