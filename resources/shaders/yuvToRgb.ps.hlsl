// YUV to RGB: the texel with its fourth channel set to 1, plus the offset, times the transform. The
// transform's rows are stored one after another, as the colour tables hold them.
Texture2D texture0 : register(t0);
cbuffer Constant : register(b0) {
    row_major float4x4 transform;
    float4 offset;
};

float4 main(float4 position : SV_Position) : SV_Target {
    float4 s = texture0.Load(int3(position.xy, 0));
    return mul(transform, float4(s.rgb, 1.0) + offset);
}
