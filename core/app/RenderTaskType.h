#pragma once

// Who asked for a frame: the key of a render request on the frame thread, and the preview that the
// preview-frame, audio-level and playback events name. Kept here, below the render workers, so that the
// event service names the same values.

#include <cstdint>

namespace Render {

enum RenderTaskType : int32_t {
    // The main preview: only the newest queued request renders.
    EditPreview = 1,
    // The scene preview: only the newest queued request renders.
    ScenePreview = 2,
    // Playback of the edited scene and of the scene preview's: skipped once playback has passed them.
    Playback = 3,
    ScenePreviewPlayback = 4,
    // Copies, saves and export frames: never dropped.
    OneShot = 5,
};

} // namespace Render
