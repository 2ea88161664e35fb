#pragma once

// The timeline's time ruler, above the object area: time labels and ticks for the frames in view, the
// frame selection range in its lower half and the frame cursor. Its menu clears the range; presses and
// the wheel go on to the object area, which takes a press above its rows as one in the ruler.
//
// Threads: main thread only. Ownership: owned by the timeline window.

#include "edit/EditService.h"
#include "media/draw/ResourceService.h"
#include "window/WindowClient.h"

#include <array>
#include <cstdint>

namespace Component {

class EditComponent;

class TimeGaugeControl : public Edit::EditInstance, public Window::WindowControlRenderTarget {
public:
    TimeGaugeControl(EditComponent& owner, Window::WindowControl& parent, std::int32_t x, std::int32_t y,
                     std::int32_t w, std::int32_t h);

    void procLButtonDown(int32_t x, int32_t y) override;
    void procRButtonDown(int32_t x, int32_t y) override;
    void procMouseMove(int32_t x, int32_t y) override;
    void procMouseWheel(int32_t x, int32_t y, int32_t delta) override;
    void procContextMenu(int32_t x, int32_t y) override;
    void procPaint() override;

    // Frames between two ticks at a zoom and a DPI scale (labels come every tenth tick); at least 1.
    static std::int64_t tickStep(std::int32_t zoom, double dpiScale);
    // "hh:mm:ss.cc" of a frame at rate / scale frames per second into `text`; false (and no text) when
    // the rate or the scale is not positive.
    using TimeText = std::array<char, 48>;
    static bool formatTime(std::int64_t frame, std::int32_t rate, std::int32_t scale, TimeText& text);

private:
    EditComponent& owner_;
    TimeText label_{};
    // A view's labels, kept so a repaint of a view drawn before lays nothing out.
    Resource::TextLayoutCache labels_{64};
};

} // namespace Component
