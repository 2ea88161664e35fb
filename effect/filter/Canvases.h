#pragma once

// The buffers the filters draw their passes into, kept by the calling thread's drawing context and
// shared by every filter: a canvas nobody holds any more is handed out again, so a frame makes no
// buffer after the first. Enough are kept for a chain of passes (a blur has its input and two
// outputs in flight, a filter after it its own).
//
// Threads: the render thread that owns the context; a canvas handed to another thread is fenced by
// its user as every buffer is.
// Ownership: the keep holds one reference to each canvas; a canvas is free again once that reference
// is the only one.

#include <cstdint>
#include <memory>

namespace Media {
class Direct3DService;
class ResourceBuffer;
} // namespace Media

namespace Effect {

// A free kept canvas of width x height (each side cropped to the largest texture), else a new one in
// place of the least recently made; its contents are whatever was drawn last. `format` 0 is the
// render pixel format; another (a key mask's two float channels) is kept apart from it.
std::shared_ptr<Media::ResourceBuffer> takeCanvas(Media::Direct3DService& device, uint32_t width,
                                                  uint32_t height, uint32_t format = 0);

// A copy of `image` in a kept canvas of its size (cropped as every canvas is), in the render pixel
// format; null when it cannot be made.
std::shared_ptr<Media::ResourceBuffer> copyToCanvas(Media::Direct3DService& device,
                                                    Media::ResourceBuffer& image);

// An image the caller may draw into: `image` itself when the caller holds it alone (the image cache
// and the other objects showing the same file hold theirs) in the render pixel format, else a copy in
// a kept canvas. Null for
// null, or when the copy cannot be made.
std::shared_ptr<Media::ResourceBuffer> writableImage(Media::Direct3DService& device,
                                                     std::shared_ptr<Media::ResourceBuffer> image);

} // namespace Effect
