#pragma once

// What the Display menu asks of the windows and the player: the main preview's zoom, which previews
// are shown, playback, the level meters and the timeline's options, zoom steps and layer height. The
// program installs one built on its windows (ProgramDisplayAccess); tests install a recording one.
//
// Threads: main thread only.

#include <cstdint>

namespace Menu {

class DisplayAccess {
public:
    enum class Preview { Main, Scene };
    enum class TimelineOption { TempoGrid, Waveform };

    virtual ~DisplayAccess() = default;

    // The main preview's "DisplayZoom" (0 fits the window) and its fitting zoom (100 without a picture).
    virtual int32_t previewZoom() = 0;
    virtual int32_t previewFitZoom() = 0;
    // Stores the zoom and redraws the preview.
    virtual void setPreviewZoom(int32_t zoom) = 0;

    // Whether the preview's window exists and is not hidden.
    virtual bool previewShown(Preview preview) = 0;
    // The main preview's "ShortcutScenePlaybackPriority".
    virtual bool scenePlaybackPriority() = 0;
    // Whether that preview's playback runs.
    virtual bool playing(Preview preview) = 0;
    // Starts that preview's playback, after filling the buffer to its maximum with `fill`.
    virtual void play(Preview preview, bool fill) = 0;
    // Stops playback; `backToStart` leaves the cursor where playback began, else at the frame reached.
    virtual void stop(bool backToStart) = 0;

    // The player's "VisibleLevelMeter".
    virtual bool levelMeterVisible() = 0;
    // Stores `visible` into "VisibleLevelMeter" and "VisibleLevelMeterScene" and lays out and redraws
    // the main preview, then the scene preview.
    virtual void setLevelMeterVisible(bool visible) = 0;

    // The timeline's option and its switch, which redraws the timeline.
    virtual bool timelineOption(TimelineOption option) = 0;
    virtual void setTimelineOption(TimelineOption option, bool on) = 0;
    // One step of the timeline's zoom table (+1 in, -1 out), keeping the cursor frame in place.
    virtual void stepTimelineZoom(int32_t step) = 0;
    // The layer height one step larger (+1) or smaller (-1).
    virtual void changeLayerHeight(int32_t step) = 0;
};

} // namespace Menu
