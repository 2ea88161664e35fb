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
