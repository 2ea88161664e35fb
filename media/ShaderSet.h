#pragma once

// The built-in shader set: the pixel shaders that conversions, copies, fills, alpha operations,
// resampling, curves, wipe masks and layer compositing draw with, the full-screen quads they draw on,
// and the shared constant buffers.
//
// Conventions: colours are premultiplied; a shader with SV_Position alone reads its inputs with
// integer loads at the target's pixel, one with a TEXCOORD samples with sampler s0. Constants are
// HLSL-packed bytes uploaded through the shader's own copy plan (ShaderBase::uploadConstants), so a
// shared buffer such as colorConstants is rewritten through the shader about to draw with it.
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

#include "media/GlObject.h"
#include "media/Shader.h"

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

    // Shared scratch constants (16 bytes) for shaders whose constants fit; users rewrite it before a draw.
    Media::GlBuffer colorConstants;
    // The 3D shaders' object constants (160 bytes) and the shadow pass's light projection (64 bytes).
    Media::GlBuffer objectConstants;
    Media::GlBuffer lightConstants;
};

} // namespace Shader
