#pragma once

// The CPU copy of the last rendered frame that a preview window or the movie player draws: 8-bit
// RGBA (R8G8B8A8_UNORM, premultiplied as the frame is, clamped to 0..1), its pitch the read-back's.
// Made for B8G8R8A8_UNORM, the same pass writes Cairo's byte order (B, G, R, A) instead, so that the
// preview copies rows without touching pixels.
//
// Threads: update runs on whichever thread finishes a frame (the video render worker, the movie
// player), one at a time; readers on the main thread hold `lock` while they use `image`, which is
// held only while the image is resized and copied, never during the GPU work.
// Ownership: the read-back keeps its GPU buffers (for one size) until the next size or its end, so
// a steady stream of frames allocates nothing.

#include "media/gpu/GpuBuffer.h"
#include "media/gpu/PipelineState.h"
#include "media/image/ImageBuffer.h"

#include <memory>
#include <mutex>

namespace Media {

class ReadbackImage : public Resource::ShaderResource,
                      public Resource::ShaderStateResource,
                      public Direct3DInstance {
public:
    // R8G8B8A8_UNORM or B8G8R8A8_UNORM.
    explicit ReadbackImage(uint32_t format = PixelFormat::R8G8B8A8_UNORM);
    ~ReadbackImage();
    ReadbackImage(const ReadbackImage&) = delete;
    ReadbackImage& operator=(const ReadbackImage&) = delete;

    // Copies a rendered frame; a multisampled one is resolved first. On a failure the image keeps its
    // previous contents.
    void update(RenderBuffer& frame);
    // The copy itself, from a texture of the given size.
    void readBack(GLuint view, uint32_t width, uint32_t height);

    std::mutex lock;
    ImageBuffer image;

private:
    std::mutex gpu_; // one update at a time
    std::unique_ptr<RenderBuffer> converted_;
    std::unique_ptr<CpuAccessBuffer> staging_;
};

} // namespace Media
