#pragma once

// The one tracking tooltip that every control shows: a borderless popup window above the main window
// that never takes the keyboard, made on first use. It shows one text (at most 1023 characters, laid
// out in the "Control" font) at a screen point, for a display time:
//   0         until hidden;
//   positive  hidden after that many milliseconds;
//   negative  hidden at the next pointer move or press (the input router asks, through its hook).
// Showing the text it already shows only moves the window. A tooltip that would pass the right edge of
// the virtual screen moves left; other edges stay. The application's end hides and removes it.
//
// A tooltip may speak for an input target, its owner: the one given to show, else the target whose
// procMouseHover shows it. It goes when the pointer leaves that target or the target goes (the input
// router tells), and on any edit of the project (objects, layers or the scene changed), which can
// change or remove what it describes. A tooltip without an owner (a file drag's, a hint after a click)
// keeps to its display time.
//
// Main thread only; needs the drawing services and SDL video.

#include "window/WindowMouse.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Window {

class WindowControl;

class ToolTips {
public:
    static constexpr std::size_t kMaxLength = 1023; // characters

    // Makes the window on first use. Throws "CreateWindowExW" in "Window::ToolTips::initialize".
    static void initialize();
    static void show(POINT screen, std::string_view text, int32_t time, const WindowMouse* owner = nullptr);
    // At the cursor moved down by the cursor's height.
    static void showAtCursor(std::string_view text, int32_t time, const WindowMouse* owner = nullptr);
    // The translated label, a blank and the text, one pixel below the rectangle's bottom-left (screen
    // pixels), for 3000 ms.
    static void showBelow(const Rect& screenRect, std::string_view label, std::string_view text);
    // Two pixels right of the control, level with its top, until hidden.
    static void showBeside(const WindowControl& control, std::string_view text);
    static void hide();
    // Hides the tooltip while `owner` speaks through it.
    static void hideOwnedBy(const WindowMouse* owner);
    // The shown tooltip's owner; null without one or while hidden.
    static const WindowMouse* owner();
    // The input router's hook: with `onMoveOnly` only a tooltip in hide-on-move mode goes.
    static void hideFromRouter(bool onMoveOnly);
    // Hides it and removes the window (the application's end; tests).
    static void destroy();

    // The cursor's height: 32 pixels at 96 DPI, scaled by the screen's DPI.
    static int32_t cursorHeight();

    static bool isShown();
    static int32_t displayTime();
    static const std::string& text();
    // The window's place and size on the screen; zero before first use.
    static Rect windowRect();
    // Times the text was laid out (a move alone does not lay it out).
    static int32_t layoutCount();
    static WindowHandle* handle();
};

} // namespace Window
