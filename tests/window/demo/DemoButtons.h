#pragma once

// A test row of every button kind, each with a tooltip, and a drop-down button that opens the shared
// list. What a button does shows in the tooltip beside it.
//
// Main thread only.

#include "window/control/ButtonControl.h"

#include <memory>
#include <vector>

namespace Window {

class DemoButtons {
public:
    DemoButtons(ControlContainer& container, int32_t x, int32_t y);
    ~DemoButtons();

    void procPaint();

    // In the order of the row.
    std::vector<Control::ButtonControl*> buttons;
    Control::TextButtonControl* dropDown = nullptr;

private:
    std::vector<std::unique_ptr<WindowControl>> controls_;
    int32_t repeats_ = 0;
};

} // namespace Window
