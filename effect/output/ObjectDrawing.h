#pragma once

// The GPU side of drawing one object image: the 160 bytes of object constants, the matrix helpers the
// draw paths need beyond the draw parameters' own (normals of flattened objects, billboards, screen
// bounds), and what each drawing context keeps between draws (the destination copy of the blend modes
// and the transparent stand-in for a missing image).
//
// Threads: every function acts on the calling thread's context of the device; the kept textures are
// that context's own, so two drawing threads never share one.

#include "media/draw/PixelRect.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/VertexList.h"

#include <array>
#include <cstdint>
#include <optional>

namespace Effect::ObjectDrawing {

using Media::Matrix4;

// The object constants as the 3D shaders read them (b0 of both stages).
struct ObjectConstants {
    Matrix4 projection{}; // world x view-projection, transposed
    float alpha = 1;
    int32_t blend = 0;
    int32_t samples[2] = {}; // per axis, for the shader of uniformly minified draws

    Matrix4 normalWorld{}; // inverse world, not transposed
    float shine = 0;
    float texelOffset[2] = {}; // per axis, for the texel-reading shader of minified draws
    float reserved1 = 0;
};
static_assert(sizeof(ObjectConstants) == 160);

Matrix4 identity();
Matrix4 multiply(const Matrix4& a, const Matrix4& b);
Matrix4 transposed(const Matrix4& m);
bool allFinite(const Matrix4& m);
// The inverse by Gauss-Jordan elimination with partial pivoting, in double (transforms mix large pixel
// offsets with small perspective terms); none when a pivot falls to 1e-12 or below.
std::optional<Matrix4> inverse(const Matrix4& m);

// The inverse of a world matrix for turning normals. Where the matrix flattens the object (a zero
// scale on some axis) it has no inverse; the result is then the limit as that scale goes to zero,
// which turns every normal to the direction it tends to, so it stays finite.
Matrix4 normalInverse(const Matrix4& world);

// The rotation that turns an object at the origin to face a viewer looking along `direction` (up is
// +y); the identity when the direction is zero, not finite or straight up or down.
Matrix4 billboardRotation(float dx, float dy, float dz);

// The left-handed view from `eye` looking along `direction` with `up` as the upward hint (x right, y the
// hint's side, z ahead). A zero direction looks along +z and a zero up is +y. A direction along the up
// vector gives no sideways axis: the up vector is then turned a little towards +z (towards +x when the
// view runs along z), so a view straight up or down stays finite.
Matrix4 lookTo(const std::array<float, 3>& eye, const std::array<float, 3>& direction,
               const std::array<float, 3>& up);

// A pixel rectangle [left, right) x [top, bottom) of a target.
using PixelRect = Media::PixelRect;

// The pixels of a w x h target that `vertices` may cover through `wvp`, a pixel wider on each side for
// filtering; the whole target when a vertex lies at or behind the eye (clip w not positive) or the
// list is not one of the known vertex formats.
PixelRect screenBounds(const Media::VertexList& vertices, const Matrix4& wvp, uint32_t width,
                       uint32_t height);

// True when `wvp` maps the shared quad of a w x h image onto a target of that size without perspective
// and no pixel covers 1.04 texels or more on either axis: the general textured shader would take one
// sample at every pixel, so the single-sample one gives the same picture.
bool takesSingleSample(const Matrix4& wvp, float imageWidth, float imageHeight, uint32_t width,
                       uint32_t height);

// The same for a textured vertex list (quads or triangles) drawn with a w x h image, judged triangle by
// triangle: false for a list that is not textured, or when any triangle that covers pixels has a
// footprint of 1.04 texels or more or lies at different depths under perspective.
bool listTakesSingleSample(const Media::VertexList& vertices, const Matrix4& wvp, float imageWidth,
                           float imageHeight, uint32_t width, uint32_t height);

// True when `wvp` maps the shared quad of a w x h image onto a target of that size texel for pixel
// (either way round on each axis) with texel centres on pixel centres: bilinear filtering then reads
// each pixel's own texel alone, and a point sampler gives the same picture for far less work.
bool texelAligned(const Matrix4& wvp, float imageWidth, float imageHeight, uint32_t width, uint32_t height);

// How the general textured shader samples a minified affine draw, the same at every pixel.
struct UniformSamples {
    int32_t counts[2] = {}; // samples per axis
    // Set where the samples lie along the image's axes (U across the target, V down it, either way
    // round) and reach at most 3 x 3 texels: one sample or two at most a texel apart on each axis.
    // `texelOffset` is then how many texels the samples lie either side of the pixel's centre (0 for one).
    bool threeTexels = false;
    float texelOffset[2] = {};
};

// When `wvp` maps the shared quad of a w x h image onto a target of that size without perspective and
// minifies it (a pixel covers 1.06 texels or more on an axis), how the general textured shader samples
// it at every pixel, in `samples`. False elsewhere, and where a footprint lies so near a step of the
// count that the pixels' own derivatives might round to the other side.
bool uniformSamples(const Matrix4& wvp, float imageWidth, float imageHeight, uint32_t width, uint32_t height,
                    UniformSamples& samples);

// What the calling thread's context keeps.
// A 1 x 1 transparent texture to bind where no image is given: GL samples an empty unit as opaque black.
GLuint emptyTexture(Media::Direct3DService& device);
// The destination copy of the blend modes: `rect` of the source copied into a kept texture at least
// the source's size, in its format, at the same place. Multisampled frames resolve whole. Returns the
// texture to bind as t1.
GLuint copyDestination(Media::Direct3DService& device, Media::RenderBuffer& frame, const PixelRect& rect);
GLuint copyDestination(Media::Direct3DService& device, Media::ResourceBuffer& target, const PixelRect& rect);

// The destination of a blend-mode draw bound as t1, with the target already attached: the target
// itself where the draw covers each pixel at most once (`coversOnce`), the target is single-sampled
// and the device reads targets in place; else the copy of `rect`. Reading in place spares the copy and
// the wait for the draws before it that the copy costs. True when the target itself is bound: the
// caller empties t1 after the draw.
bool bindDestination(Media::Direct3DService& device, Media::RenderBuffer& frame, const PixelRect& rect,
                     bool coversOnce);
bool bindDestination(Media::Direct3DService& device, Media::ResourceBuffer& target, const PixelRect& rect,
                     bool coversOnce);

} // namespace Effect::ObjectDrawing
