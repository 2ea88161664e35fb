// The blur level of each pixel from its distance to the focus: 65 where nothing was drawn, at most 64.
Texture2D<float> depthBuffer : register(t0);
Texture2D<float> transparentDepthBuffer : register(t1);
Texture2D transparentBuffer : register(t2);
cbuffer constant0 : register(b0) {
    float focusDepth;
    float level;
};

float main(float4 position : SV_Position) : SV_Target {
    int3 at = int3(position.xy, 0);
    float z = depthBuffer.Load(at);
    float t = transparentDepthBuffer.Load(at);
    // A transparent layer in front counts where nothing opaque is there or where it mostly covers it.
    if (z < t && (z <= 0.0 || transparentBuffer.Load(at).a > 0.5))
        z = t;
    if (z <= 0.0)
        return 65.0;
    float distance = 51.2 / z;
    return min(abs(distance - focusDepth) / distance * level, 64.0);
}
