// The 3D shaders' object constants (b0 of both stages) and the interfaces between their stages.
// Matrices arrive transposed from the host, so positions and normals are row vectors: mul(p, M).
cbuffer Constant : register(b0) {
    float4x4 projection;  // world x view x projection
    float alpha;
    int blend;
    int2 samples;         // samples per axis of a minified affine draw, the same at every pixel
    float4x4 normalWorld; // inverse world, untransposed: normals go through its transpose
    float shine;
    float2 texelOffset;   // texels from a pixel's centre to its samples per axis, for drawTexturedMinifiedTexels
};

struct TexturedVertex {
    float4 position : SV_Position;
    float2 uv : TEXCOORD;
    float alpha : COLOR;
};

struct ColorVertex {
    float4 position : SV_Position;
    float4 color : COLOR;
};

// The lit variants add the normal with the shine in w.
struct TexturedNormalVertex {
    float4 position : SV_Position;
    float2 uv : TEXCOORD;
    float alpha : COLOR;
    float4 normal : NORMAL;
};

struct ColorNormalVertex {
    float4 position : SV_Position;
    float4 color : COLOR;
    float4 normal : NORMAL;
};

// Vertex colours are straight; the shaders work premultiplied.
float4 premultiplied(float4 color) {
    return float4(color.rgb * color.a, color.a);
}

float4 worldNormal(float3 normal) {
    return float4(normalize(mul(float4(normal, 0.0), normalWorld).xyz), shine);
}
