// The end of a clipping run opened on a frame that held only its clear colour: that colour, one texel
// (t0), stands in for the saved frame, so the run never copied the frame. The mask is t1, read texel
// for texel; the two outputs go to the mask blend as clippingComposite's do.
Texture2D texture0 : register(t0);
Texture2D texture1 : register(t1);

struct Output {
    float4 target0 : SV_Target0;
    float4 target1 : SV_Target1;
};

Output main(float4 position : SV_Position) {
    Output output;
    output.target0 = texture0.Load(int3(0, 0, 0));
    output.target1 = texture1.Load(int3(position.xy, 0));
    return output;
}
