#pragma once

// The render side of the frame copy: the edited scene's frame, rendered as a one-shot request and
// converted to a CPU image on the worker's thread. The image goes to the callback, which posts it to
// the main thread; nothing waits here, since the main thread may be waiting for the edit lock.

#include "edit/ScenePrompts.h"

namespace Render {

class RenderVideoWorker;

class FrameImageCopy final : public Edit::FrameImageAccess {
public:
    explicit FrameImageCopy(RenderVideoWorker& video) : video_(video) {}

    // Format 87 (BGRA) with `alpha`, else 88 (BGRX, placed as a 24-bit bitmap). False without a
    // current scene.
    bool requestFrame(int32_t frame, bool alpha, Done done) override;

private:
    RenderVideoWorker& video_;
};

} // namespace Render
