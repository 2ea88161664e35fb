/*
 * Places windows of other X clients inside a host window by sending plain X requests on the window
 * layer's connection. Each operation on a foreign window goes through one helper, which checks the
 * connection and the id and runs the requests in an error trap whose verdict is the answer. The
 * expected order is adopt, show, then move or hide as needed, and detach at the end.
 */
#include "platform/ForeignWindow.h"

#include "platform/X11Connection.h"

#include <algorithm>

namespace Platform {
namespace {

// X refuses a window of no size.
unsigned int side(int32_t value) {
    // A width of 0 or -5 becomes 1, also keeping a negative number from turning into a huge
    // unsigned one.
    return static_cast<unsigned int>(std::max(value, 1));
}

template <class F> bool onWindow(uint64_t window, F&& requests) {
    Display* display = layerDisplay();
    if (display == nullptr || window == 0)
        return false;
    return trapped(display, [&] { requests(display, static_cast<::Window>(window)); });
}

} // namespace

bool foreignWindowsAvailable() {
    return layerDisplay() != nullptr;
}

uint64_t nativeWindowId(NativeWindow& window) {
    return layerDisplay() != nullptr ? xWindowOf(window) : 0;
}

bool adoptForeignWindow(uint64_t window, NativeWindow& host) {
    const uint64_t parent = nativeWindowId(host);
    if (parent == 0)
        return false;
    return onWindow(window, [&](Display* display, ::Window id) {
        // Unmapping comes first because X maps a window again after reparenting if it was mapped
        // before, which would make it appear in the host before it has been given its rectangle.
        XUnmapWindow(display, id);
        XReparentWindow(display, id, static_cast<::Window>(parent), 0, 0);
    });
}

bool showForeignWindow(uint64_t window, int32_t x, int32_t y, int32_t width, int32_t height) {
    return onWindow(window, [&](Display* display, ::Window id) {
        // Placed before it is mapped, so it does not appear at its old rectangle first.
        XMoveResizeWindow(display, id, x, y, side(width), side(height));
        XMapWindow(display, id);
    });
}

// Leaves the mapping alone: a hidden window stays hidden at its new place.
bool moveForeignWindow(uint64_t window, int32_t x, int32_t y, int32_t width, int32_t height) {
    return onWindow(window, [&](Display* display, ::Window id) {
        XMoveResizeWindow(display, id, x, y, side(width), side(height));
    });
}

bool hideForeignWindow(uint64_t window) {
    return onWindow(window, [](Display* display, ::Window id) { XUnmapWindow(display, id); });
}

bool detachForeignWindow(uint64_t window) {
    return onWindow(window, [](Display* display, ::Window id) {
        XUnmapWindow(display, id);
        XReparentWindow(display, id, DefaultRootWindow(display), 0, 0);
    });
}

} // namespace Platform
