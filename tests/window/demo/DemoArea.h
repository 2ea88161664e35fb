#pragma once

// The demo control, the button row and the ranges over the main window's main area, for tests that
// drive controls on the main window: the control at (16, 16), 320 x 120, the row and the ranges below
// it. Painted once when made; each control repaints itself as its state changes.
//
// Main thread only; made after the window service, destroyed before it.

#include "tests/window/demo/DemoButtons.h"
#include "tests/window/demo/DemoControl.h"
#include "tests/window/demo/DemoRanges.h"

namespace Window {
class WindowService;
} // namespace Window

namespace Test {

class DemoArea {
public:
    explicit DemoArea(Window::WindowService& service);

    void procPaint();

    Window::Rect area;
    Window::ControlContainer container;
    Window::DemoControl control;
    Window::DemoButtons buttons;
    Window::DemoRanges ranges;
};

} // namespace Test
