// drawTextured where the caller knows every pixel takes the same n x n samples (`samples`). With
// PLAIN, blend 0 only: the software driver runs every branch of a shader, so the compositing of the
// other modes would cost each pixel of a plain draw about a third more.
#include "Draw3D.hlsli"
#include "Texture3D.hlsli"

float4 main(TexturedVertex input) : SV_Target {
    float4 s = sampleFootprint(input.uv, samples);
#ifdef PLAIN
    return s * input.alpha;
#else
    return composite(s, input.alpha, int2(input.position.xy));
#endif
}
