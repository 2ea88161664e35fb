#pragma once

// The second base of every effect that draws an object image on the GPU. It owns no GPU objects: it
// reaches the device, the shared sampler, blend and rasterizer state lists and the built-in shader set
// as they were published when the effect was built, and draws object images into frames and buffers
// through them on the render thread that owns the context.
//
// Drawing paths: into the frame (flat; under a camera with the depth and transparency buffers; lit,
// with the normal buffers and shadow maps), into a buffer by the buffer's own projection, as a
// screen-space image, and with explicit parameters. Blend modes other than 0 read the destination in
// place where the driver can: the single-sample shaders by framebuffer fetch, other image quads and
// screen-space images through a texture barrier (each covers a pixel once). Otherwise (a vertex list
// of the caller's, a camera, a multisampled frame, or a driver with neither) they read a copy of the
// destination, taken only over the object's screen rectangle into a texture the drawing context keeps.
// Constants go through the context's constant ring, and a missing image samples as transparent black.
// An object whose placement is not finite is skipped, with a warning the first time for the effect. After the
// first draws of a size, drawing allocates nothing.
//
// Threads: built on the main thread; draws run on render threads, each in its own GPU context. The
// services it reaches outlive every effect.

#include "effect/output/DrawParam.h"
#include "media/draw/PixelRect.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/PipelineState.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace Media {
class RenderBuffer;
class ResourceBuffer;
class VertexList;
struct LightRecord;
} // namespace Media

namespace Render {
class RenderVideoTarget;
} // namespace Render

namespace Effect {

namespace ObjectDrawing {
struct ObjectConstants;
} // namespace ObjectDrawing

class OutputShaderEffect : public Media::Direct3DInstance,
                           public Resource::ShaderStateResource,
                           public Resource::ShaderResource {
public:
    // Shadow maps are drawn for at most this many lights.
    static constexpr std::size_t kMaxShadowLights = 8;

    // The current object of the context into the frame with its full transform (group, camera, lights
    // and shadows). `image` may be null.
    void drawObject(Render::RenderVideoTarget& context, Media::RenderBuffer& frame,
                    Media::ResourceBuffer* image);
    // An image into a buffer with the object matrix and the buffer's own projection; the blend mode
    // is used as it is (20 to 23 replace the destination). Nothing is skipped for alpha 0.
    void drawObjectToBuffer(const Render::DrawParam& param, Media::ResourceBuffer& target,
                            Media::ResourceBuffer* image, Media::VertexList* vertices);
    // The current object with its full transform into a frame-sized buffer, opaque and unblended.
    void drawObjectToScreenImage(Render::RenderVideoTarget& context, Media::ResourceBuffer& target,
                                 Media::ResourceBuffer* image);
    // An image with the object matrix and the target's projection; without `blendOver` it replaces the
    // destination.
    void drawImageWithParam(const Render::DrawParam& param, Media::RenderBuffer& target,
                            Media::ResourceBuffer* image, bool blendOver);
    // An image that already holds the object in frame coordinates, placed by the context's position
    // and centre.
    void drawScreenSpaceImage(Render::RenderVideoTarget& context, Media::RenderBuffer& frame,
                              Media::ResourceBuffer* image);
    // The object into the shadow map of one light; the texels it may have written.
    Media::PixelRect drawShadow(const Media::LightRecord& light, const Render::DrawParam& param,
                                Media::ResourceBuffer& shadowMap, Media::ResourceBuffer* image,
                                Media::VertexList& vertices);

    // ---- the camera's frame passes (the context carries the camera) ----
    // Shades the opaque and the transparent layer with the frame's lights; nothing without lights.
    // `corners`: unit vectors from the view-plane corners to the eye, top-left, top-right,
    // bottom-right, bottom-left.
    void drawLighting(Render::RenderVideoTarget& context, Media::RenderBuffer& frame,
                      const std::array<std::array<float, 3>, 4>& corners);
    // Lays the transparency layer over the frame where it lies in front of the opaque surface.
    void composeTransparent(Media::RenderBuffer& frame);
    // Blurs the frame by each pixel's distance from the depth of `focus` (a world point); nothing for
    // an amount at or below 0.
    void drawDepthBlur(Render::RenderVideoTarget& context, float amount, const std::array<float, 3>& focus);

protected:
    OutputShaderEffect() = default;

    // The draw parameters as the output effect leaves them: its getOutputView when this is an effect,
    // else the context's own.
    virtual Render::DrawParam drawView(Render::RenderVideoTarget& context);

    void setDrawStates(const Media::SamplerState* sampler, bool culling, bool customList);
    void updateObjectConstants(const ObjectDrawing::ObjectConstants& constants);
    // Binds the image (the transparent stand-in without one) to t0 and draws the list.
    void drawImage(Media::ResourceBuffer* image, Media::VertexList& vertices, bool withNormal = false);

private:
    // Binds the plain shader pair of the list; a single-sample pixel shader where it draws the same,
    // one that reads the destination by framebuffer fetch where `fetch` allows and the device can.
    // A minified image quad takes a shader with the samples per axis fixed for the draw (blend 0 its
    // own builds): they go into `constants`, uploaded again; with no `sampler` of the caller's (the
    // transparent-border entry bound) the clamping entry replaces it for that shader, and a plain draw
    // whose samples lie along the image's axes within 3 x 3 texels loads the texels instead. True when
    // the bound shader reads the destination itself (t1 is not read).
    bool setPlainShader(Media::VertexList& vertices, bool customList, const Media::SamplerState* sampler,
                        ObjectDrawing::ObjectConstants& constants, const Media::Matrix4& wvp,
                        Media::ResourceBuffer* image, uint32_t width, uint32_t height, bool fetch);
    // False when the parameters are not finite; the first time for this effect also writes a warning.
    bool checkFinite(const Render::DrawParam& param, const char* place);
    // One warning per effect for a placement that cannot be drawn (a movement keeps giving the same
    // values frame after frame).
    void reportNotFinite(const char* place, const char* text);

    std::atomic<bool> notFiniteReported_{false};
};

} // namespace Effect
