#pragma once

// The second base of every effect that draws an object image on the GPU. It owns no GPU objects: it
// reaches the device, the shared sampler, blend and rasterizer state lists and the built-in shader set
// as they were published when the effect was built, and the drawing of object images into frames and
// buffers is done through them on the render thread that owns the context.
//
// Threads: built on the main thread; used on render threads. The services it reaches outlive every
// effect.

#include "media/gpu/Direct3DService.h"
#include "media/gpu/PipelineState.h"

namespace Media {
class RenderBuffer;
class ResourceBuffer;
} // namespace Media

namespace Render {
class RenderVideoTarget;
} // namespace Render

namespace Effect {

class OutputShaderEffect : public Media::Direct3DInstance,
                           public Resource::ShaderStateResource,
                           public Resource::ShaderResource {
public:
    // The current object of the context into the frame with its full transform (group, camera, lights
    // and shadows). `image` may be null.
    void drawObject(Render::RenderVideoTarget& context, Media::RenderBuffer& frame,
                    Media::ResourceBuffer* image);
    // An image that already holds the object in frame coordinates, placed by the context's position
    // and centre.
    void drawScreenSpaceImage(Render::RenderVideoTarget& context, Media::RenderBuffer& frame,
                              Media::ResourceBuffer* image);

protected:
    OutputShaderEffect() = default;
};

} // namespace Effect
