#pragma once

// The time of the playback bars: a time source's seconds as "[-]hh:mm:ss.ff" in the "PreviewTime"
// font, centred in the control over the "Background" fill. The bar that holds it sets the source.
//
// Main thread only. The text and its layout are kept, so a repaint with the same or another time lays
// out nothing new.

#include "window/WindowClient.h"
#include "window/control/ButtonControl.h"

#include <cstdint>
#include <functional>

namespace Component {

class TimeCounterControl : public Window::WindowControlRenderTarget {
public:
    // Laid out at (x, 0), as wide as "00:00:00.00" in the font plus 2, the parent's full height.
    TimeCounterControl(Window::WindowControl& parent, int32_t x);

    void procPaint() override;

    // Seconds to show; empty shows 0.
    std::function<double()> timeSource;

private:
    Control::ButtonText measured_;
};

// The "PreviewTime" and "LevelMeter" formats of the shared resources; null while the service does not
// run.
Resource::TextFormat* previewTimeFont();
Resource::TextFormat* levelMeterFont();

} // namespace Component
