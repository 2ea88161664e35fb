// "画像合成": texture0 (the picture) scaled by `scale` and moved by `offset` onto the target. A
// reduced picture averages a grid of samples over each pixel's footprint (at most 16 x 16); types 3
// and 4 give the luminance in every channel, for the blend states that take it as alpha.
Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);
cbuffer constant0 : register(b0) {
    float2 scale;
    float2 offset;
    int type;
};

float4 main(float4 position : SV_Position) : SV_Target {
    uint w, h;
    texture0.GetDimensions(w, h);
    float2 size = float2(max(w, 1u), max(h, 1u));
    float2 u = (position.xy * scale + offset) / size;
    float2 a = abs(scale);
    int2 n = (a.x < 1.05 && a.y < 1.05) ? int2(1, 1) : int2(min(a * 0.5 + 1.5, 16.0));
    float2 footprint = scale / size;
    float4 sum = float4(0, 0, 0, 0);
    for (int j = 0; j < n.y; ++j)
        for (int i = 0; i < n.x; ++i) {
            float2 at = n.x * n.y == 1 ? u : u + ((float2(i, j) + 0.5) / float2(n) - 0.5) * footprint;
            sum += texture0.SampleLevel(sampler0, at, 0);
        }
    float4 c = sum / float(n.x * n.y);
    if (type >= 3) {
        float l = dot(c.rgb, float3(0.299, 0.587, 0.114));
        c = float4(l, l, l, l);
    }
    return c;
}
