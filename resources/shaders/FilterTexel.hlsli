// Integer loads of texture0 at a position: floored to the texel that holds it, and transparent black
// outside the texture, tested here rather than left to the driver.
Texture2D texture0 : register(t0);

float4 texelAt(int2 at) {
    uint w, h;
    texture0.GetDimensions(w, h);
    // A negative position is a large unsigned one: two tests cover both edges.
    if (any(uint2(at) >= uint2(w, h)))
        return float4(0, 0, 0, 0);
    return texture0.Load(int3(at, 0));
}

float4 texelAtPosition(float2 position) {
    // Positions far outside give a texel far outside, not an overflowed integer.
    return texelAt(int2(floor(clamp(position, -1.0e8, 1.0e8))));
}

// The first and one past the last index i < n whose position start + i x d may lie in [0, extent),
// widened by one on each side against rounding: a line's loads outside that range would add 0.
int2 axisInside(float start, float d, float extent, int n) {
    if (abs(d) < 1.0e-20)
        return start >= 0 && start < extent ? int2(0, n) : int2(0, 0);
    float a = (0 - start) / d, b = (extent - start) / d;
    float lo = max(min(a, b), -2.0), hi = min(max(a, b), float(n) + 2.0);
    if (hi < lo)
        return int2(0, 0);
    return int2(clamp(int(floor(lo)) - 1, 0, n), clamp(int(ceil(hi)) + 2, 0, n));
}

int2 lineInside(float2 start, float2 d, int n) {
    uint w, h;
    texture0.GetDimensions(w, h);
    int2 x = axisInside(start.x, d.x, float(w), n), y = axisInside(start.y, d.y, float(h), n);
    return int2(max(x.x, y.x), min(x.y, y.y));
}

// Within `outer` (from lineInside), the indices whose positions lie a pixel or more inside the
// texture: their loads need no test.
int2 lineWellInside(float2 start, float2 d, int n, int2 outer) {
    uint w, h;
    texture0.GetDimensions(w, h);
    int2 x = axisInside(start.x - 1.0, d.x, float(w) - 2.0, n);
    int2 y = axisInside(start.y - 1.0, d.y, float(h) - 2.0, n);
    int first = clamp(max(x.x, y.x) + 2, outer.x, outer.y);
    return int2(first, clamp(min(x.y, y.y) - 3, first, outer.y));
}

// The texel holding a position known to lie inside the texture.
float4 texelInside(float2 position) {
    return texture0.Load(int3(int2(floor(position)), 0));
}
