#pragma once

// The window layer's own X connection and what the X11 sources of this folder share: the desktop
// window of a NativeWindow, and an error trap that turns the server's refusal of a request into false
// instead of the default handler's exit. Included by platform/ sources only (Xlib's names clash with
// the window layer's).
//
// Main thread only.

#include <X11/Xlib.h>

#include <cstdint>

namespace Platform {

class NativeWindow;

// Opened on first use when SDL runs on x11; null otherwise. Lives until the process ends.
Display* layerDisplay();

// The X window of `window`; 0 when SDL does not run on x11.
uint64_t xWindowOf(NativeWindow& window);

// Makes `window` take no pointer input (an empty input shape: presses and moves reach the window
// beneath) and ask for no keyboard focus. Nothing when SDL does not run on x11.
void makeInputTransparent(NativeWindow& window);

// The window manager's frame around `window` as it says (_NET_FRAME_EXTENTS: left, right, top,
// bottom); false when it says nothing or SDL does not run on x11.
bool frameExtentsOf(NativeWindow& window, int32_t (&sides)[4]);

namespace X11Trap {
void begin(Display* display);
// Waits for the server's answer to everything sent since begin; false when it refused any of it.
bool end(Display* display);
} // namespace X11Trap

// Runs `requests` inside the trap; false when the server refused any of them.
template <class F> bool trapped(Display* display, F&& requests) {
    X11Trap::begin(display);
    requests();
    return X11Trap::end(display);
}

} // namespace Platform
