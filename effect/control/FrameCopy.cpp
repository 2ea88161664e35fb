#include "effect/control/FrameCopy.h"

#include "media/gpu/GpuBuffer.h"

namespace Effect {

std::shared_ptr<Media::ResourceBuffer> copyFrame(Media::Direct3DService& device, Media::RenderBuffer& frame,
                                                 const void* key) {
    if (frame.texture() == 0)
        return nullptr;
    auto& kept = keptInContext<std::shared_ptr<Media::ResourceBuffer>>(device, key);
    // A filter that held on to last frame's copy keeps it; this frame takes a new one.
    if (kept == nullptr || kept.use_count() > 1)
        kept = std::make_shared<Media::ResourceBuffer>(frame.getWidth(), frame.getHeight());
    frame.copyInto(*kept);
    if (kept->texture() == 0)
        return nullptr;
    return kept;
}

} // namespace Effect
