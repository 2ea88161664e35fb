#pragma once

// The built-in shader set: the pixel shaders that conversions, copies, fills, alpha operations,
// resampling, curves, wipe masks and layer compositing draw with, the full-screen quads they draw on,
// and the shared constant buffers.
//
// Conventions: colours are premultiplied; a shader with SV_Position alone reads its inputs with
// integer loads at the target's pixel, one with a TEXCOORD samples with sampler s0. Constants are
// HLSL-packed bytes put in the shader's block layout by its own copy plan; constants that change per
// draw (the 3D object constants of 160 bytes, the shadow pass's light projection of 64 bytes, the
// small ones of the wipe mask) go through the drawing context's constant ring
// (ShaderBase::streamConstants), never through one buffer that every thread rewrites.
//
// Layer compositing (blendLayer, blendLayerOffset; t0 layer, t1 frame buffer, b0 {int blend at 0,
// float alpha at 4, int2 offset at 8}): modes 1 to 12 output a colour for the caller to composite with
// a blend state, 20 to 23 the final pixel (transparent where the alpha they divide by is 0), any other
// mode the layer times alpha. Layer pixels with alpha below 0.001 are discarded in every mode.
//
// Threads: built once on the main thread by the resource service before any worker exists, then read
// by every GPU thread under the device's context rules.
// Ownership: the set owns every member and publishes its quads for the pixel shaders while it lives;
// the device and the published state lists must outlive it.

#include "media/gpu/GlObject.h"
#include "media/gpu/Shader.h"
#include "media/gpu/VertexBuffer.h"
#include "media/gpu/VertexShader.h"

#include <memory>

namespace Shader {

class ShaderSet {
public:
    // Creates the quads and constant buffers, then loads every shader in declaration order. A failure
    // releases what was built and passes on (Media::PixelShader::loadFromMemory's, or
    // "built-in shader missing" in "Shader::ShaderSet::ShaderSet").
    ShaderSet();
    ~ShaderSet();
    ShaderSet(const ShaderSet&) = delete;
    ShaderSet& operator=(const ShaderSet&) = delete;

private:
    // Publishes the quads before the pixel shaders below are built and withdraws them after they go.
    struct PublishedQuads {
        PublishedQuads();
        ~PublishedQuads();
        std::unique_ptr<Media::FullScreenQuads> quads;
    };
    PublishedQuads published_;

public:
    // The full-screen quads every pixel-shader draw uses.
    const Media::FullScreenQuads& quad;

    Media::PixelShader copyTexel;
    Media::PixelShader fillColor;
    Media::PixelShader fillWhite;
    Media::PixelShader copyOffset;
    Media::PixelShader copyOffsetClamp;
    Media::PixelShader copyPair;
    Media::PixelShader multiplyColor;
    Media::PixelShader multiplyAlpha;
    Media::PixelShader multiplyAlphaOffset;
    Media::PixelShader sampleTexture;
    Media::PixelShader premultiplyAlpha;
    Media::PixelShader unpremultiplyAlpha;
    Media::PixelShader copyOpaque;
    Media::PixelShader clampPremultiplied;
    Media::PixelShader clampPremultipliedBgra;
    Media::PixelShader copySaturate;
    Media::PixelShader downscaleX;
    Media::PixelShader downscaleY;
    Media::PixelShader brightPass;
    Media::PixelShader exponentCurve;
    Media::PixelShader logarithmCurve;
    Media::PixelShader wipeMask;
    Media::PixelShader blendLayer;
    Media::PixelShader blendLayerOffset;
    // YUV conversions (t0; b0 {row-major float4x4 transform, float4 offset}) and the area-averaged
    // resize (s0, t0; b0 {float2 inverseRatio}: source texels per target pixel).
    Media::PixelShader yuvToRgb;
    Media::PixelShader rgbToYuv;
    Media::PixelShader resample;

    // ---- 3D drawing. Vertex and pixel shaders pair up by drawing mode (the vertex lists bind them):
    // plain, with depth (u1 depthBuffer, u2 transparentBuffer, u3 transparentDepthBuffer), lit (also
    // u4 normalBuffer, u5 normalTransparentBuffer) and into a shadow map (u0). The object constants
    // (b0 of both stages): projection float4x4 at 0, alpha at 64, blend int at 68, normalWorld float4x4
    // at 80, shine at 144; the shadow pass adds lightProjection float4x4 at vertex b1. The shaders with
    // depth write the work buffers in primitive order: through fragment-shader interlock where the
    // driver has it, else the device draws their primitives one at a time (Direct3DService).
    Media::VertexShader vertexTextured;
    Media::VertexShader vertexTexturedDepth;
    Media::VertexShader vertexTexturedNormal;
    Media::VertexShader vertexColor;
    Media::VertexShader vertexColorDepth;
    Media::VertexShader vertexColorNormal;
    // The full-frame passes over a quad of 40-byte vertices: position and corner vector (NORMAL) pass
    // through.
    Media::VertexShader vertexNormalPass;
    Media::VertexShader vertexShadowTextured;
    Media::VertexShader vertexShadowColor;

    Media::PixelShader drawTextured;
    // drawTextured for geometry whose texels are not minified anywhere (the caller knows): the one
    // bilinear sample that drawTextured would take, without its other work; blend 0 and the others.
    Media::PixelShader drawTexturedSingle;
    // drawTextured for geometry minified alike at every pixel (an affine quad): the samples per axis
    // come from the caller (`samples` of the constants) instead of each pixel's footprint.
    Media::PixelShader drawTexturedMinified;
    // The same for the transparent-border sampler (list entry 0), drawn with the clamping one (entry 1)
    // bound instead: it gives the border's zeros itself.
    Media::PixelShader drawTexturedMinifiedBorder;
    // The two for blend 0, without the other modes' compositing.
    Media::PixelShader drawTexturedMinifiedPlain;
    Media::PixelShader drawTexturedMinifiedPlainBorder;
    // drawTexturedMinifiedPlainBorder where the samples lie along the image's axes within 3 x 3 texels
    // (`texelOffset` of the constants): the texels loaded and weighted in the shader.
    Media::PixelShader drawTexturedMinifiedTexels;
    Media::PixelShader drawTexturedSingleBlend;
    // drawTexturedSingleBlend built for one mode each, 1 to 12 (index mode - 1): the same results
    // without the branch over every mode per pixel.
    Media::PixelShader drawTexturedSingleBlendMode[12];
    // The single-sample blend shader for a mode: its own build for 1 to 12, else the general one.
    Media::PixelShader& drawTexturedSingleBlendFor(int32_t blend) {
        return blend >= 1 && blend <= 12 ? drawTexturedSingleBlendMode[blend - 1] : drawTexturedSingleBlend;
    }
    // The same shaders reading the destination by framebuffer fetch instead of t1, built where the
    // driver has it (else empty): no copy and no barrier before a draw, whatever its geometry.
    Media::PixelShader drawTexturedSingleBlendFetch;
    Media::PixelShader drawTexturedSingleBlendModeFetch[12];
    // The fetching shader for a mode, or null where there is none.
    Media::PixelShader* drawTexturedSingleBlendFetchFor(int32_t blend) {
        Media::PixelShader& shader = blend >= 1 && blend <= 12 ? drawTexturedSingleBlendModeFetch[blend - 1]
                                                               : drawTexturedSingleBlendFetch;
        return shader.serial() != 0 ? &shader : nullptr;
    }
    Media::PixelShader drawTexturedDepth;
    Media::PixelShader drawTexturedNormal;
    // Deferred lighting (b0: projection float4x4[8] at 0, source[8] at 512 of 48 bytes {type int,
    // pos float3 at 4, col float4 at 16, range, depth, 2 floats}, lightNum int at 896, ambient float3
    // at 900; t0 normals, t1 depth, t2 to t9 shadow maps, s0).
    Media::PixelShader lighting;
    // lighting built for n shadow-casting lights (index n), which the constants list first with their
    // maps at t2 + i; the lights after them cast none. Only the reads a frame's lights need are run.
    Media::PixelShader lightingShadows[9];
    // The transparency layer over the frame (u1 to u3); draws the position quad.
    Media::PixelShader resolveTransparent;
    // Blur levels (t0 depth, t1 transparent depth, t2 transparent; b0 {focusDepth, level}) and the
    // blur by them (t0 tex, t1 blur, s0 ss); both draw the position quad.
    Media::PixelShader depthOfFieldLevel;
    Media::PixelShader depthOfFieldBlur;
    Media::PixelShader drawColor;
    Media::PixelShader drawColorDepth;
    Media::PixelShader drawColorNormal;
    Media::PixelShader shadowTextured;
    Media::PixelShader shadowColor;

    // Single-pixel writes, one thread (b0 {color float4, pos int2 at 16, blend int at 24}; u0 dst), and
    // copies within a buffer (u0) or from another (u1 src) (b0 {dstPos int2, srcPos int2, blend int}).
    // Blend below 0 or from 4 replaces; 0 over, 1 add, 2 subtract, 3 multiply, each with over's alpha.
    Media::ComputeShader putPixel;
    Media::ComputeShader copyPixel;
    Media::ComputeShader copyPixelFrom;
};

} // namespace Shader
