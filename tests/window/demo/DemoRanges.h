#pragma once

// Test controls: a scroll bar, a track bar and a zoom gauge, each owner-driven as the real windows drive
// them (the callbacks' requests are set straight back); and below them a multi-line text field with its
// linked scroll bar.
//
// Main thread only.

#include "window/control/EditControl.h"
#include "window/control/RangeControl.h"

namespace Window {

class DemoRanges {
public:
    DemoRanges(ControlContainer& container, int32_t x, int32_t y);

    void procPaint();

    // The field's frame: the field and its bar are laid out inside it.
    class Frame : public WindowControl {
    public:
        using WindowControl::WindowControl;
        void procPaint() override {}
    };

    Control::ScrollBarControl scrollBar;
    Control::TrackBarControl trackBar;
    Control::ZoomGaugeControl zoomGauge;
    Frame fieldFrame;
    Control::EditControl field;
    Control::EditScrollBarControl fieldBar;
};

} // namespace Window
