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
    int2 last = int2(w, h) - 1;
    int2 at = clamp(int2(position.xy), int2(0, 0), last);
    int2 lo = max(at - 1, int2(0, 0));
    int2 hi = min(at + 1, last);
    // Nine loads named, not indexed: the software driver keeps them in registers.
    float4 centre = texture0.Load(int3(at, 0));
    float4 nw = texture0.Load(int3(lo.x, lo.y, 0)), n = texture0.Load(int3(at.x, lo.y, 0));
    float4 ne = texture0.Load(int3(hi.x, lo.y, 0)), west = texture0.Load(int3(lo.x, at.y, 0));
    float4 east = texture0.Load(int3(hi.x, at.y, 0)), sw = texture0.Load(int3(lo.x, hi.y, 0));
    float4 s = texture0.Load(int3(at.x, hi.y, 0)), se = texture0.Load(int3(hi.x, hi.y, 0));
#if EDGE_MODE == 0
    float3 gx = value(ne) + value(east) + value(se) - value(nw) - value(west) - value(sw);
    float3 gy = value(sw) + value(s) + value(se) - value(nw) - value(n) - value(ne);
    float m = length(float2(gx.x, gy.x)) + length(float2(gx.y, gy.y)) + length(float2(gx.z, gy.z));
#else
    float gx = value(ne) + value(east) + value(se) - value(nw) - value(west) - value(sw);
    float gy = value(sw) + value(s) + value(se) - value(nw) - value(n) - value(ne);
    float m = length(float2(gx, gy));
#endif
    return color * (saturate((m - limit) * ratio) * centre.a);
}
