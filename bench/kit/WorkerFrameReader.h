#pragma once

// One-shot frames of frame 0 requested from a video render worker and read back in its callback, the
// requester waiting for the hand-over. The callback captures one pointer, so a request allocates
// nothing.

#include "AllocationCount.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/GpuFormat.h"
#include "render/RenderVideoWorker.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Bench {

class WorkerFrameReader {
public:
    WorkerFrameReader(Render::RenderVideoWorker& worker, uint32_t width, uint32_t height)
        : worker_(worker), width_(width), height_(height), readBack(std::size_t(width) * height * 16) {}

    // Renders and reads one frame; the frame task ends after the hand-over (its log line), which the
    // call waits for too.
    void renderOne(int32_t frame = 0) {
        const int expected = frames_.load() + 1;
        worker_.requestRenderingFrame(
            Render::OneShot, 0, frame, [to = this](int32_t, Media::RenderBuffer& buffer, Anchor::AnchorList*) {
                const Media::GpuFormat& format = *Media::findGpuFormat(buffer.getFormat());
                Media::readPixels(buffer.texture(), format, 0, 0, to->width_, to->height_,
                                  to->readBack.data(), to->width_ * format.readBytesPerPixel);
                to->frames_.fetch_add(1);
                to->frames_.notify_all();
            });
        for (int seen = frames_.load(); seen < expected; seen = frames_.load())
            frames_.wait(seen);
        handedOver = Test::allocationCount();
        worker_.frameThread().flush();
    }

private:
    Render::RenderVideoWorker& worker_;
    uint32_t width_, height_;
    std::atomic<int> frames_{0};

public:
    std::vector<uint8_t> readBack;
    // The allocation count when the frame reached the requester.
    uint64_t handedOver = 0;
};

} // namespace Bench
