#pragma once

// Waiting until a program on the X server has handled the input sent so far, from a connection of the
// test's own (another process, or another thread of this one). Two round trips: a window manager that
// holds a click for its own bindings answers a request sent after the click only once it has let the
// click go on; then a numbered mark sent to one of the program's windows behind the input comes back as
// that window's property once the program has taken it from its queue and run the work posted before
// it (the program answers marks when TAVRIN2_TEST_MARKS is set, see platform/TestMarks.h).
// Include after every other header: Xlib's macros clash with them.

#include "tests/core/Slowdown.h"

#include <chrono>
#include <functional>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace Test::X11Settle {

// Polls `done` until it holds or the guard's time passes (a minute, scaled for sanitizer builds: only a
// bound against a hang).
inline bool pollUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + ::Test::scaledBound(std::chrono::seconds(60));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What one connection keeps between round trips.
struct State {
    ::Window probe = 0;
    bool managerAnswers = true;
    long marks = 0;
};

// Once a running window manager has answered a frame-extents request sent now, it has handled every
// event sent before. Nothing without a manager, or with one that does not answer.
inline void managerRoundTrip(Display* display, State& state) {
    const ::Window root = DefaultRootWindow(display);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool managed = XGetWindowProperty(display, root, check, 0, 1, False, XA_WINDOW, &type, &format,
                                            &count, &after, &data) == Success &&
                         data != nullptr && count == 1;
    if (data != nullptr)
        XFree(data);
    if (!managed || !state.managerAnswers)
        return;
    if (state.probe == 0) {
        state.probe = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(display, state.probe, PropertyChangeMask);
    }
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = state.probe;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(display);
    bool answered = false;
    state.managerAnswers = pollUntil([&] {
        XEvent event;
        while (XCheckTypedWindowEvent(display, state.probe, PropertyNotify, &event))
            answered = answered || event.xproperty.atom == extents;
        return answered;
    });
}

// The number of the last mark the program wrote on `window`, or 0.
inline long markOf(Display* display, ::Window window) {
    const Atom mark = XInternAtom(display, "_TAVRIN2_TEST_MARK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long number = 0;
    if (XGetWindowProperty(display, window, mark, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && count == 1 && format == 32)
        number = *reinterpret_cast<long*>(data);
    if (data != nullptr)
        XFree(data);
    return number;
}

// Both round trips through `window`, a window of the program; false when `alive` turns false first or
// the guard's time passed.
inline bool settle(Display* display, State& state, ::Window window, const std::function<bool()>& alive) {
    XSync(display, False);
    managerRoundTrip(display, state);
    // The server writes to every client before it reads its next request: once this is answered, what
    // it sent before is in the program's connection.
    XSync(display, False);
    const long number = ++state.marks;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display, "_TAVRIN2_TEST_MARK", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = number;
    XSendEvent(display, window, False, NoEventMask, &message);
    XFlush(display);
    bool ended = false;
    const bool answered = pollUntil([&] {
        ended = !alive();
        return ended || markOf(display, window) == number;
    });
    return answered && !ended;
}

} // namespace Test::X11Settle
