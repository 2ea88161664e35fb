// RGB to YUV: the transform times the texel clamped to 0..1, plus the offset; Y, Cb and Cr land in the
// first three channels.
Texture2D texture0 : register(t0);
cbuffer Constant : register(b0) {
    row_major float4x4 transform;
    float4 offset;
};

float4 main(float4 position : SV_Position) : SV_Target {
    return mul(transform, saturate(texture0.Load(int3(position.xy, 0)))) + offset;
}
