// "エッジ抽出": the Prewitt gradients of the 3 x 3 neighbourhood (coordinates clamped into the image)
// as coverage of `color` within the centre's alpha. EDGE_MODE 0 adds the gradient lengths of Y, U and
// V, 1 takes the luma's, 2 the alpha's.
Texture2D texture0 : register(t0);
cbuffer constant0 : register(b0) {
    float4 color;
    float limit;
    float ratio;
};

#if EDGE_MODE == 0
float3 value(float4 c) {
    return float3(dot(c.rgb, float3(0.299, 0.587, 0.114)), dot(c.rgb, float3(-0.169, -0.331, 0.5)),
                  dot(c.rgb, float3(0.5, -0.419, -0.081)));
}
#elif EDGE_MODE == 1
float value(float4 c) {
    return dot(c.rgb, float3(0.299, 0.587, 0.114));
}
#else
float value(float4 c) {
    return c.a;
}
#endif

float4 main(float4 position : SV_Position) : SV_Target {
    uint w, h;
    texture0.GetDimensions(w, h);
    int2 at = int2(position.xy);
    int2 last = int2(w, h) - 1;
    int2 lo = max(at - 1, int2(0, 0));
    int2 hi = min(at + 1, last);
    float4 centre = texture0.Load(int3(clamp(at, int2(0, 0), last), 0));
#if EDGE_MODE == 0
    float3 gx = float3(0, 0, 0), gy = float3(0, 0, 0);
#else
    float gx = 0.0, gy = 0.0;
#endif
    int xs[3] = {lo.x, at.x, hi.x};
    int ys[3] = {lo.y, at.y, hi.y};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            if (i == 1 && j == 1)
                continue;
            float4 c = texture0.Load(int3(clamp(int2(xs[i], ys[j]), int2(0, 0), last), 0));
            gx += value(c) * float(i - 1);
            gy += value(c) * float(j - 1);
        }
    }
#if EDGE_MODE == 0
    float m = length(float2(gx.x, gy.x)) + length(float2(gx.y, gy.y)) + length(float2(gx.z, gy.z));
#else
    float m = length(float2(gx, gy));
#endif
    return color * (saturate((m - limit) * ratio) * centre.a);
}
