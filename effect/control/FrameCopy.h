#pragma once

// What the controls that filter the frame composed so far keep in the calling thread's drawing
// context: the copy of the frame they filter (its texture from the thread's pool, handed out again
// while nobody else holds it) and their own drawing objects, so a frame makes none after the first.
//
// Threads: the render object thread that owns the context.

#include "media/gpu/Direct3DService.h"

#include <memory>

namespace Media {
class RenderBuffer;
class ResourceBuffer;
} // namespace Media

namespace Effect {

// The T the calling thread's context keeps under `key`, made on first use.
template <class T> T& keptInContext(Media::Direct3DService& device, const void* key) {
    std::shared_ptr<void>& slot = device.contextScratch(key);
    if (!slot)
        slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
}

// A copy of `frame` in the buffer kept under `key` (one per caller); null when the frame has no
// texture.
std::shared_ptr<Media::ResourceBuffer> copyFrame(Media::Direct3DService& device, Media::RenderBuffer& frame,
                                                 const void* key);

} // namespace Effect
