// The position quad: corners pass through, the pixel shader addresses its inputs by pixel position.
float4 main(float3 position : POSITION) : SV_Position {
    return float4(position, 1.0);
}
