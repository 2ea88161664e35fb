#pragma once

// The one drop-down list that controls open below themselves to let the user choose one of several
// texts; each entry carries its own callback. A borderless popup window above the main window with a
// scroll bar of its own, made on first use. It never takes the keyboard: while it is open the owner
// window's keys reach it (Escape closes, the arrows move the selection and choose at once, Enter
// chooses and closes). The pointer selects what it moves over; a click chooses and closes, Ctrl+click
// chooses and stays open; the wheel scrolls two entries; a press anywhere else in the program, or the
// program losing the focus, closes it without a choice.
//
// Each use: initialize, addItem for every entry, show; it ends with a choice or a close.
//
// Main thread only; needs the drawing services and SDL video.

#include "window/WindowMouse.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace Window {

class ListBox {
public:
    // Makes the window on first use, closes the list and clears the selection to show. Throws
    // "CreateWindowExW" in "Window::ListBox::initialize".
    static void initialize();
    // Appends an entry; a selected one is the entry selected when the list opens. Returns its index.
    static int32_t addItem(std::string_view text, std::function<void()> callback, bool selected = false);
    // Opens the list at (x, y + yOffset) of `window`'s client area with that width, or above (x, y) when
    // it would pass the bottom of the screen. Nothing while already open. `owner` tells controls whose
    // list it is.
    static void show(WindowHandle* window, int32_t x, int32_t y, int32_t width, int32_t yOffset,
                     const void* owner);
    static void close();
    // Runs the selected entry's callback.
    static void choose();
    // Moves the selection (kept at none when there is none) within the entries and chooses.
    static void moveSelection(int32_t delta);
    // A key of the owner window while the list is open; true when the list took it.
    static bool procKey(int32_t virtualKey);
    // Closes and removes the window (tests, the end of the program).
    static void destroy();

    static bool isOpen();
    static const void* owner();
    static int32_t count();
    static int32_t selection();
    static int32_t topIndex();
    // The window's place and size on the screen.
    static Rect windowRect();
    static WindowHandle* handle();

    // Pixels per entry: the "Control" font's line height at first use; a caller may set it.
    static inline int32_t itemHeight = 0;
    static constexpr int32_t kScrollBarWidth = 16;
};

} // namespace Window
