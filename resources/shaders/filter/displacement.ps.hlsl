// "ディスプレイスメントマップ": the map's red and green (less half their alpha, so opaque mid-grey and
// transparent areas move nothing) at the four corners of each pixel move where the pixel reads the
// image from. DISPLACE_TURN 0 shifts (`type` 0) or zooms about the map centre (`type` 1) by `len`;
// 1 turns each corner by `len`.x times its red. Where the corners' sources spread over more than
// about a pixel, a grid of samples over their box is averaged (at most 16 a side).
Texture2D texture0 : register(t0);
Texture2D map : register(t1);
SamplerState sampler0 : register(s0);
cbuffer constant0 : register(b0) {
    float2 offset;
    float2 len;
    float2 inverseMaskSize;
    float angleS;
    float angleC;
    int type;
};

float2 moveAt(float2 uv) {
    float4 m = map.SampleLevel(sampler0, uv, 0);
    return m.rg - m.a * 0.5;
}

float2 turned(float2 q, float s, float c) {
    return float2(q.x * c - q.y * s, q.x * s + q.y * c);
}

float4 main(float4 position : SV_Position) : SV_Target {
    uint w, h;
    texture0.GetDimensions(w, h);
    float2 size = float2(max(w, 1u), max(h, 1u));
    float2 p = float2(int2(position.xy)) + offset;
    float2 q = p + 0.5;
    float2 uv = (float2(q.x * angleC + q.y * angleS, -q.x * angleS + q.y * angleC) - 0.5) * inverseMaskSize + 0.5;
    float2 corners[4] = {float2(0, 0), float2(1, 0), float2(0, 1), float2(1, 1)};
    float2 lo = float2(1.0e30, 1.0e30), hi = float2(-1.0e30, -1.0e30);
    for (int i = 0; i < 4; ++i) {
        float2 d = moveAt(uv + corners[i] * inverseMaskSize);
#if DISPLACE_TURN
        float theta = len.x * d.x;
        float2 r = turned(p + corners[i], sin(theta), cos(theta)) - p - 0.5;
        lo = min(lo, r);
        hi = max(hi, r);
#else
        lo = min(lo, d);
        hi = max(hi, d);
#endif
    }
#if !DISPLACE_TURN
    float2 a = lo * len, b = hi * len;
    if (type == 1) {
        a *= p;
        b *= p;
    }
    lo = min(a, b);
    hi = max(a, b);
#endif
    float2 centre = position.xy + (lo + hi) * 0.5;
    float2 span = hi - lo;
    if (abs(span.x) < 1.05 && abs(span.y) < 1.05)
        return texture0.SampleLevel(sampler0, centre / size, 0);
    int2 n = int2(min(abs(span) * 0.5 + 1.5, float2(16.0, 16.0)));
    float2 step = span / size / float2(n);
    float2 start = (centre - span * 0.5) / size + step * 0.5;
    float4 sum = float4(0, 0, 0, 0);
    for (int y = 0; y < n.y; ++y)
        for (int x = 0; x < n.x; ++x)
            sum += texture0.SampleLevel(sampler0, start + step * float2(x, y), 0);
    return sum / float(n.x * n.y);
}
