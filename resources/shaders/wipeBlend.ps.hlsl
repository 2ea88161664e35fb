// A wipe: the image as the colour and the mask's alpha as the second output, which the dual-source
// blend states use as the weight of the destination.
Texture2D texture0 : register(t0);
Texture2D mask : register(t1);

struct Output {
    float4 color : SV_Target0;
    float4 weight : SV_Target1;
};

Output main(float4 position : SV_Position) {
    int3 at = int3(int2(position.xy), 0);
    Output output;
    output.color = texture0.Load(at);
    output.weight = mask.Load(at).aaaa;
    return output;
}
