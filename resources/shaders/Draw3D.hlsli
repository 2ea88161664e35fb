// The 3D pixel shaders: the object's colour composited with the frame buffer by blend mode, and, with
// DEPTH defined, the depth test and the transparency layer kept in the work buffers (larger depth is
// nearer, 0 means nothing yet); WITH_NORMAL adds the normal buffers for lighting.
#include "Object.hlsli"
#include "Blend.hlsli"

Texture2D frameBuffer : register(t1);

#ifdef DEPTH
RWTexture2D<float> depthBuffer : register(u1);
RWTexture2D<float4> transparentBuffer : register(u2);
RWTexture2D<float> transparentDepthBuffer : register(u3);
#endif
#ifdef WITH_NORMAL
RWTexture2D<float4> normalBuffer : register(u4);
RWTexture2D<float4> normalTransparentBuffer : register(u5);
#endif

// s times a with blend 0, else s composited with the frame buffer at the pixel.
float4 composite(float4 s, float a, int2 pixel) {
    if (blend == 0)
        return s * a;
    float4 d = frameBuffer.Load(int3(pixel, 0));
#ifdef DEPTH
    // A transparent layer lying behind the opaque surface still shows through it.
    if (transparentDepthBuffer[pixel] < depthBuffer[pixel])
        d += transparentBuffer[pixel] * (1.0 - d.a);
#endif
    return blendPixel(s, d, blend, a);
}

#ifdef DEPTH
// What the pixel gives the frame after the depth test; translucent pixels go to the transparency
// layer and give nothing.
#ifdef WITH_NORMAL
float4 depthTest(float4 color, float z, int2 p, float4 normal) {
#else
float4 depthTest(float4 color, float z, int2 p) {
#endif
    float d0 = depthBuffer[p];
    if (d0 > 0.0) {
        // How many pixels this one lies in front of the stored surface, plus one half.
        float t = ((z - d0) * 51.2 + 0.5 * d0 * z) / (d0 * z);
        if (!(t > 0.0))
            discard;
        if (t < 1.0)
            return color * t; // the soft edge where surfaces meet
    }
    if (color.a < 0.99) {
        if (color.a < 0.001)
            discard;
        float4 old = transparentBuffer[p];
        if (z >= transparentDepthBuffer[p]) {
            transparentDepthBuffer[p] = z;
            transparentBuffer[p] = old * (1.0 - color.a) + color;
#ifdef WITH_NORMAL
            if (color.a >= (1.0 - color.a) * old.a)
                normalTransparentBuffer[p] = normal;
#endif
        } else {
            transparentBuffer[p] = color * (1.0 - old.a) + old;
#ifdef WITH_NORMAL
            if (old.a < (1.0 - old.a) * color.a)
                normalTransparentBuffer[p] = normal;
#endif
        }
        discard;
    }
    if (transparentDepthBuffer[p] < z) {
        transparentDepthBuffer[p] = z;
        transparentBuffer[p] = float4(0, 0, 0, 0);
#ifdef WITH_NORMAL
        normalTransparentBuffer[p] = float4(0, 0, 0, -1);
#endif
    }
    depthBuffer[p] = z;
#ifdef WITH_NORMAL
    normalBuffer[p] = normal;
#endif
    return color;
}
#endif

#ifdef WITH_NORMAL
// The normal of the side seen, with the shine.
float4 facingNormal(float4 normal, bool front) {
    return float4(front ? normal.xyz : -normal.xyz, normal.w);
}
#endif
