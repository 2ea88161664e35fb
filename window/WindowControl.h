#pragma once

// A control: an input target laid out inside a container (or inside a parent control) of a tool
// window, drawn by the program into its host window. Its layout values place it in a reference
// rectangle: a negative x or y counts from the right or bottom edge, a width or height of 0 or less
// stretches to that edge minus its size. The visible rectangle, clipped to the clip rectangle, is the
// rectangle the router hit-tests; a control outside its clip rectangle is never hit.
//
// ControlContainer holds a tool window's controls, in construction order, with a scroll offset that
// moves them inside its outer rectangle.
//
// Main thread only.

#include "window/WindowMouse.h"

#include <vector>

namespace Window {

class WindowControl;

class ControlContainer {
public:
    ControlContainer(WindowHandle* host, int32_t depth, Rect* clip, Rect* outer)
        : hostWindow(host), depth(depth), clipRect(clip), outerRect(outer) {}

    // Inner rectangle = outer moved by minus the scroll offset; then every control, in list order, is
    // laid out again and told it moved.
    void updateLayout();

    WindowHandle* hostWindow = nullptr; // the main window, or the owner's floating window
    int32_t scrollX = 0;
    int32_t scrollY = 0;
    int32_t depth = 0;
    Rect* clipRect = nullptr;
    Rect* outerRect = nullptr;
    Rect innerRect;
    std::vector<WindowControl*> controls;
};

// The placement rule: the full rectangle of layout values in `reference`, and its part inside `clip`.
void placeControl(const Rect& reference, const Rect& clip, int32_t x, int32_t y, int32_t w, int32_t h,
                  Rect& full, Rect& visible);

class WindowControl : public WindowMouse {
public:
    WindowControl(ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h);
    WindowControl(WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h);
    ~WindowControl() override;

    virtual void procPaint() = 0;
    virtual void procMove() {}
    virtual void updateLayout();

    ControlContainer* container = nullptr;
    Rect visibleRect; // the hit rectangle
    Rect fullRect;
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    Rect* clipRect = nullptr;
    Rect* referenceRect = nullptr;
};

} // namespace Window
