// The camera's preview guide lines and faces: one colour per draw, kept in the transparency layer of
// the 3D work buffers like any translucent surface (larger depth is nearer, 0 means nothing yet), so
// the scene's opaque surfaces hide what lies behind them and the layer's composite lays them over the
// frame in depth order with the translucent objects.
RWTexture2D<float> depthBuffer : register(u1);
RWTexture2D<float4> transparentBuffer : register(u2);
RWTexture2D<float> transparentDepthBuffer : register(u3);

cbuffer Constant : register(b0) {
    float4 color; // straight alpha
};

struct ColorVertex {
    float4 position : SV_Position;
    float4 color : COLOR;
};

float4 main(ColorVertex input) : SV_Target {
    int2 p = int2(input.position.xy);
    float z = input.position.z;
    if (depthBuffer[p] > z)
        discard;
    // The vertex colour (premultiplied by the vertex stage) scales the line's own.
    float4 c = float4(color.rgb * color.a, color.a) * input.color;
    if (c.a < 0.001)
        discard;
    float4 old = transparentBuffer[p];
    if (z >= transparentDepthBuffer[p]) {
        transparentDepthBuffer[p] = z;
        transparentBuffer[p] = old * (1.0 - c.a) + c;
    } else {
        transparentBuffer[p] = c * (1.0 - old.a) + old;
    }
    discard;
    return float4(0, 0, 0, 0);
}
