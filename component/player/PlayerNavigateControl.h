#pragma once

// The playback bar under the preview picture: from left to right the time of the edit position (the
// playing frame while playback runs), a seek bar over the current scene with the timeline's visible
// range and the frame range as bands, eight buttons (play or pause, stop, previous and next frame,
// previous and next section, frame range start and end), and the volume and zoom buttons. It drives
// the movie player with playback of the current scene (type 3); its context menu offers the playback
// commands, going to a given time and clearing the frame range.
//
// The bar keeps no playback state: the play icon follows the playback-state notifications, everything
// else is read from the current scene at each update.
//
// Main thread only. The preview control and the window outlive the bar.

#include "component/player/TimeCounterControl.h"
#include "component/player/VolulmeButtonControl.h"
#include "component/player/ZoomButtonControl.h"
#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "render/MoviePlayer.h"
#include "window/WindowClient.h"
#include "window/control/ButtonControl.h"
#include "window/control/LayoutControl.h"
#include "window/control/RangeControl.h"

#include <array>
#include <cstdint>
#include <utility>

namespace Edit {
class Scene;
}

namespace Component {

class PreviewControl;

// The frame range after setting its start or its end at the scene's cursor frame: {start, end}.
std::pair<int32_t, int32_t> frameRangeFromStart(const Edit::Scene& scene);
std::pair<int32_t, int32_t> frameRangeFromEnd(const Edit::Scene& scene);

class PlayerNavigateControl : public Window::WindowControlRenderTarget,
                              public Edit::EditInstance,
                              public Event::EventInstance,
                              public Render::MoviePlayerInstance {
public:
    enum Button : std::size_t {
        Play,
        Stop,
        PreviousFrame,
        NextFrame,
        PreviousSection,
        NextSection,
        RangeStart,
        RangeEnd,
        ButtonCount,
    };

    // The bar at (0, y, 0, height) in the window's container.
    PlayerNavigateControl(Window::ControlContainer& container, PreviewControl& preview, int32_t y,
                          int32_t height);
    ~PlayerNavigateControl() override;

    // The seek bar and the time from the current scene; repaints what changed.
    void updatePosition();
    // The enabled state of the frame and section buttons; repaints those that changed.
    void updateButtons();

    // The button actions.
    void clickPlay();
    void setFrameRangeStart();
    void setFrameRangeEnd();
    void clearFrameRange();

    void procContextMenu(int32_t x, int32_t y) override;
    void procPaint() override;
    void procMove() override {}

    // Seconds of the frame the time counter shows.
    double shownTime() const;
    // The button's control.
    Control::IconButtonControl& button(Button which) { return *buttons_[which]; }

    PreviewControl& preview;
    // The window that holds the bar: play does nothing while it is hidden. May stay null.
    const Window::WindowClient* window = nullptr;

    Control::LayoutControl inner;
    TimeCounterControl timeCounter;
    Control::TrackBarControl seekBar;
    Control::LayoutControl buttonArea;
    Control::IconButtonControl playButton;
    Control::IconButtonControl stopButton;
    Control::RepeatClickButtonControl previousFrameButton;
    Control::RepeatClickButtonControl nextFrameButton;
    Control::IconButtonControl previousSectionButton;
    Control::IconButtonControl nextSectionButton;
    Control::IconButtonControl rangeStartButton;
    Control::IconButtonControl rangeEndButton;
    Control::LayoutControl rightArea;
    VolulmeButtonControl volumeButton;
    ZoomButtonControl zoomButton;

private:
    // The values last given to the seek bar: cursor, band V0..V1, range R0..R1, end frame.
    struct SeekValues {
        int32_t cursor = -1, first = -1, last = -1, rangeStart = -2, rangeEnd = -2, end = -1;
        bool operator==(const SeekValues&) const = default;
    };

    void setUpButtons();
    void setPlayIcon(bool playing);
    void storeFrameRange(std::pair<int32_t, int32_t> range);

    std::array<Control::IconButtonControl*, ButtonCount> buttons_;
    SeekValues shown_;
};

} // namespace Component
