#pragma once

// The Display menu's access in the running program: the main and scene previews, the movie player and
// the timeline window, each found when an item runs (a window made again is found again). A missing
// window or service makes its items do nothing.
//
// Threads: main thread only.

#include "dialog/menu/DisplayAccess.h"

namespace Menu {

class ProgramDisplayAccess final : public DisplayAccess {
public:
    int32_t previewZoom() override;
    int32_t previewFitZoom() override;
    void setPreviewZoom(int32_t zoom) override;
    bool previewShown(Preview preview) override;
    bool scenePlaybackPriority() override;
    bool playing(Preview preview) override;
    void play(Preview preview, bool fill) override;
    void stop(bool backToStart) override;
    bool levelMeterVisible() override;
    void setLevelMeterVisible(bool visible) override;
    bool timelineOption(TimelineOption option) override;
    void setTimelineOption(TimelineOption option, bool on) override;
    void stepTimelineZoom(int32_t step) override;
    void changeLayerHeight(int32_t step) override;
};

} // namespace Menu
