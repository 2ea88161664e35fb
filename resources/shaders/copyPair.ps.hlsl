// Two inputs into two targets at once.
Texture2D texture0 : register(t0);
Texture2D texture1 : register(t1);

struct Output {
    float4 target0 : SV_Target0;
    float4 target1 : SV_Target1;
};

Output main(float4 position : SV_Position) {
    int3 at = int3(position.xy, 0);
    Output output;
    output.target0 = texture0.Load(at);
    output.target1 = texture1.Load(at);
    return output;
}
