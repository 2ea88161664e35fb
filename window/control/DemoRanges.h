#pragma once

// A scroll bar, a track bar and a zoom gauge below the demo buttons, each owner-driven as the real
// windows drive them: the callbacks' requests are set straight back. Stands in the empty main area
// until the tool windows come.
//
// Main thread only.

#include "window/control/RangeControl.h"

namespace Window {

class DemoRanges {
public:
    DemoRanges(ControlContainer& container, int32_t x, int32_t y);

    void procPaint();

    Control::ScrollBarControl scrollBar;
    Control::TrackBarControl trackBar;
    Control::ZoomGaugeControl zoomGauge;
};

} // namespace Window
