#pragma once

// The mouse over the gaps between docked tool windows: the window service's input target, below every
// control and tool window of the main window, so that it only sees the separators. Hovering a separator
// shows the sizing cursor; a press starts a drag of the separator and its whole line, which lays the
// windows out again at every step and shows the exchange cursor near the far edge of a two-window
// stack.
//
// Main thread only; owned by the window service.

#include "window/WindowMouse.h"

namespace Window {

class WindowService;

class DockSeparatorInput final : public WindowMouse {
public:
    explicit DockSeparatorInput(WindowService& service);

    void procMouseMove(int32_t x, int32_t y) override;
    void procLButtonDown(int32_t x, int32_t y) override;
    void procMouseDrag(int32_t dx, int32_t dy) override;
    void procDragCancel() override;
    void procDragStop() override;

    // The docking area in the main window: its coordinates are the target's.
    Rect area;

private:
    WindowService& service_;
};

} // namespace Window
