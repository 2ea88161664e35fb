// The way back from the exponential curve after a blur: (ln s - 1) / base, never below 0, since
// transparent texels blurred in from outside are 0 there and would give a negative colour; alpha
// kept. Channels at or below 0 read as 1e-30, so no infinity reaches the target.
Texture2D texture0 : register(t0);
cbuffer constant0 : register(b0) {
    float baseInverse;
};

float4 main(float4 position : SV_Position) : SV_Target {
    float4 s = texture0.Load(int3(position.xy, 0));
    return float4(max((log(max(s.rgb, 1.0e-30)) - 1.0) * baseInverse, 0.0), s.a);
}
