// The texture-coordinate quad: corners and (u, v) pass through.
struct Output {
    float4 position : SV_Position;
    float2 uv : TEXCOORD;
};

Output main(float3 position : POSITION, float2 uv : TEXCOORD) {
    Output output;
    output.position = float4(position, 1.0);
    output.uv = uv;
    return output;
}
