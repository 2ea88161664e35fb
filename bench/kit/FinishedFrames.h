#pragma once

// One-shot frames from a video render worker whose hand-over waits for the GPU: no read-back, so the
// frame's own work is timed. The callback captures one pointer, so a request allocates nothing.

#include "render/RenderVideoWorker.h"

#include <atomic>
#include <cstdint>
#include <epoxy/gl.h>

namespace Bench {

class FinishedFrames {
public:
    explicit FinishedFrames(Render::RenderVideoWorker& worker) : worker_(worker) {}
    void renderOne(int32_t frame) {
        const int expected = frames_.load() + 1;
        worker_.requestRenderingFrame(Render::OneShot, 0, frame,
                                      [to = this](int32_t, Media::RenderBuffer&, Anchor::AnchorList*) {
                                          glFinish();
                                          to->frames_.fetch_add(1);
                                          to->frames_.notify_all();
                                      });
        for (int seen = frames_.load(); seen < expected; seen = frames_.load())
            frames_.wait(seen);
        worker_.frameThread().flush();
    }

private:
    Render::RenderVideoWorker& worker_;
    std::atomic<int> frames_{0};
};

} // namespace Bench
