#include "effect/control/FrameCopy.h"

#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"

namespace Effect {

std::shared_ptr<Media::ResourceBuffer> copyFrame(Media::Direct3DService& device, Media::RenderBuffer& frame,
                                                 const void* key) {
    if (frame.texture() == 0)
        return nullptr;
    std::shared_ptr<void>& slot = device.contextScratch(key);
    if (!slot)
        slot = std::make_shared<std::shared_ptr<Media::ResourceBuffer>>();
    auto& kept = *static_cast<std::shared_ptr<Media::ResourceBuffer>*>(slot.get());
    // A filter that held on to last frame's copy keeps it; this frame takes a new one.
    if (kept == nullptr || kept.use_count() > 1)
        kept = std::make_shared<Media::ResourceBuffer>(frame.getWidth(), frame.getHeight());
    frame.copyInto(*kept);
    if (kept->texture() == 0)
        return nullptr;
    return kept;
}

} // namespace Effect
