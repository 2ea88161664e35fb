#pragma once

// The playback bar of the scene preview window: the time, a seek bar over the shown scene, play or
// pause, stop, previous and next frame, and the volume, zoom and scene buttons. It drives the movie
// player with playback of the scene-preview scene (type 4) and moves the scene preview's own frame, not
// the edit position. Its context menu offers the playback commands and going to a given time.
//
// Main thread only. The scene preview window and its preview control outlive the bar.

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

namespace Component {

class PreviewControl;
class ScenePreviewComponent;

class SceneNavigateControl : public Window::WindowControlRenderTarget,
                             public Edit::EditInstance,
                             public Event::EventInstance,
                             public Render::MoviePlayerInstance {
public:
    enum Button : std::size_t { Play, Stop, PreviousFrame, NextFrame, ButtonCount };

    // The bar at (0, y, 0, height) in the window's container.
    SceneNavigateControl(Window::ControlContainer& container, ScenePreviewComponent& window,
                         PreviewControl& preview, int32_t y, int32_t height);
    ~SceneNavigateControl() override;

    // The seek bar, the time and the frame buttons from the shown scene; repaints what changed.
    void updatePosition();

    void clickPlay();
    // The go-to-time dialog for the shown scene, then its frame.
    void moveToSpecifiedTime();

    void procContextMenu(int32_t x, int32_t y) override;
    void procPaint() override;
    void procMove() override {}

    // Seconds of the frame the time counter shows.
    double shownTime() const;
    Control::IconButtonControl& button(Button which) { return *buttons_[which]; }

    ScenePreviewComponent& window;
    PreviewControl& preview;

    Control::LayoutControl inner;
    TimeCounterControl timeCounter;
    Control::TrackBarControl seekBar;
    Control::LayoutControl buttonArea;
    Control::IconButtonControl playButton;
    Control::IconButtonControl stopButton;
    Control::RepeatClickButtonControl previousFrameButton;
    Control::RepeatClickButtonControl nextFrameButton;
    Control::LayoutControl rightArea;
    VolulmeButtonControl volumeButton;
    ZoomButtonControl zoomButton;
    Control::IconButtonControl sceneButton;

private:
    void setPlayIcon(bool playing);
    void updateButtons(int32_t frame, int32_t end);

    std::array<Control::IconButtonControl*, ButtonCount> buttons_;
    int32_t shownFrame_ = -1;
    int32_t shownEnd_ = -1;
};

} // namespace Component
