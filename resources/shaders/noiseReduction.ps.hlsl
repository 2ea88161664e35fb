// "ノイズ除去": each colour channel pulled toward its neighbours within range, by differences up to
// limit (fading out at 2 x limit), each bounded by the smaller alpha of the two texels.
Texture2D texture0 : register(t0);
cbuffer constant0 : register(b0) {
    int range;
    float level;
    float limit;
};

float4 main(float4 position : SV_Position) : SV_Target {
    uint w, h;
    texture0.GetDimensions(w, h);
    int2 at = int2(position.xy);
    if (at.x >= int(w) || at.y >= int(h))
        return float4(0, 0, 0, 0);
    float4 c = texture0.Load(int3(at, 0));
    if (c.a < 0.001)
        return c;
    int r = clamp(range, 0, 64);
    // Texels outside are transparent and pull by nothing (their alpha bounds the pull at 0), so the
    // window is cut to the texture rather than each load tested.
    int2 lo = max(at - r, int2(0, 0));
    int2 hi = min(at + r, int2(w, h) - 1);
    float3 sum = float3(0, 0, 0);
    for (int y = lo.y; y <= hi.y; ++y) {
        for (int x = lo.x; x <= hi.x; ++x) {
            float4 n = texture0.Load(int3(x, y, 0));
            float3 d = n.rgb - c.rgb;
            // The pull is d up to limit, 2 x limit - |d| beyond (none past 2 x limit), at most the
            // smaller alpha: d clamped to that bound.
            float3 bound = min(max(2.0 * limit - abs(d), 0.0), min(c.a, n.a));
            sum += clamp(d, -bound, bound);
        }
    }
    return float4(c.rgb + sum * level, c.a);
}
