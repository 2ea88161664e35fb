#pragma once

// The copy of the frame composed so far that the frame controls filter. The calling thread's context
// keeps the buffer (its texture from the thread's pool) and hands it out again while nobody else holds
// it, so a frame makes no new one after the first.
//
// Threads: the render object thread that owns the context.

#include <memory>

namespace Media {
class Direct3DService;
class RenderBuffer;
class ResourceBuffer;
} // namespace Media

namespace Effect {

// A copy of `frame` in the buffer kept under `key` (one per caller); null when the frame has no
// texture.
std::shared_ptr<Media::ResourceBuffer> copyFrame(Media::Direct3DService& device, Media::RenderBuffer& frame,
                                                 const void* key);

} // namespace Effect
