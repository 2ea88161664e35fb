#pragma once

// Requests on windows of other programs (which may be gone) on one of the program's own X connections:
// the server's refusals of that connection's requests are caught, any other display's go on to the
// handler found. Main thread only.

#include <X11/Xlib.h>

namespace Platform::X11 {

inline Display* trappedDisplay = nullptr;
inline bool trappedError = false;
inline int (*outerHandler)(Display*, XErrorEvent*) = nullptr;

inline int trapError(Display* display, XErrorEvent* error) {
    if (display == trappedDisplay) {
        trappedError = true;
        return 0;
    }
    return outerHandler != nullptr ? outerHandler(display, error) : 0;
}

// Runs `requests` and waits for the server's answer; false when it refused any of them.
template <class F> bool trapped(Display* display, F&& requests) {
    trappedDisplay = display;
    trappedError = false;
    outerHandler = XSetErrorHandler(trapError);
    requests();
    XSync(display, False);
    XSetErrorHandler(outerHandler);
    trappedDisplay = nullptr;
    return !trappedError;
}

} // namespace Platform::X11
