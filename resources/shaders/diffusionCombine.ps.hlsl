// "拡散光": the image brightened by the blurred frame (t1, moved by offset) inside its own alpha, all
// four channels scaled by level.
#include "FilterTexel.hlsli"

Texture2D frameBuffer : register(t1);
cbuffer constant0 : register(b0) {
    int2 offset;
    float level;
};

float4 main(float4 position : SV_Position) : SV_Target {
    int2 at = int2(position.xy);
    float4 c = texelAt(at);
    int2 from = at + offset;
    uint w, h;
    frameBuffer.GetDimensions(w, h);
    float4 f = float4(0, 0, 0, 0);
    if (from.x >= 0 && from.y >= 0 && from.x < int(w) && from.y < int(h))
        f = frameBuffer.Load(int3(from, 0));
    return float4(max(c.rgb, f.rgb * c.a), c.a) * level;
}
