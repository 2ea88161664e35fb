#pragma once

// The levels of an open popup menu on a real X server, as a person sees them: the popup-menu windows
// shown on the root, their place, the row drawn hot, and the pointer led along a path one pixel at a
// time through XTest.
//
// Include after the window layer's headers: Xlib's macros (None, Bool) would break them.

#include "tests/core/Slowdown.h"
#include "tests/window/BoxScreenKit.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

namespace Test::PopupLevels {

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
};

inline bool isPopupMenu(Display* display, ::Window window) {
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom menu = XInternAtom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, window, type, 0, 8, False, XA_ATOM, &actual, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        found = std::find(atoms, atoms + count, menu) != atoms + count;
    }
    if (data != nullptr)
        XFree(data);
    return found;
}

// The shown popup-menu windows on the root, in stacking order: the deepest level last.
inline std::vector<::Window> levels(Display* display) {
    std::vector<::Window> found;
    ::Window rootReturn = 0, parentReturn = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parentReturn, &children, &count))
        return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.override_redirect && isPopupMenu(display, children[i]))
            found.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// XTest: a pointer button (1 left, 3 right) pressed and released where the pointer is.
inline void click(Display* display, int button = 1) {
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), True, CurrentTime);
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), False, CurrentTime);
    XFlush(display);
}

// The one level of a menu a click has just opened, once it shows; 0 when none did in time.
inline ::Window waitForMenu(Display* display) {
    const auto deadline = std::chrono::steady_clock::now() + ::Test::scaledBound(std::chrono::seconds(30));
    for (;;) {
        const std::vector<::Window> now = levels(display);
        if (now.size() == 1)
            return now.front();
        if (std::chrono::steady_clock::now() > deadline)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

inline bool shown(Display* display, ::Window window) {
    const std::vector<::Window> now = levels(display);
    return std::find(now.begin(), now.end(), window) != now.end();
}

// The window's place on the root.
inline Box box(Display* display, ::Window window) {
    XWindowAttributes attributes{};
    Box result;
    if (!XGetWindowAttributes(display, window, &attributes))
        return result;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &result.x, &result.y, &child);
    result.width = attributes.width;
    result.height = attributes.height;
    return result;
}

// The first and last pixel of the window's column `x` drawn in the hover fill of a hot item;
// {-1, -1} while none is.
inline std::pair<int, int> hotSpan(Display* display, ::Window window, int x = 5) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
        x >= attributes.width)
        return {-1, -1};
    XImage* image =
        XGetImage(display, window, x, 0, 1, static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {-1, -1};
    std::pair<int, int> span{-1, -1};
    for (int y = 0; y < attributes.height; ++y)
        if ((XGetPixel(image, 0, y) & 0xFFFFFFu) == ::Test::BoxScreen::kButtonFills[1]) {
            span.first = span.first < 0 ? y : span.first;
            span.second = y;
        }
    XDestroyImage(image);
    return span;
}

// How the pointer is moved: through XTest, as a device of the server moves it, or warped, as a pointer
// whose moves come from elsewhere reaches the server (Xwayland's, from the compositor), with no raw
// device events beside the pointer's own.
enum class Mover { Device, Warp };

// The pointer from one root point to another one pixel at a time (the larger of the two distances in
// steps, the other spread over them), each step sent on its own.
inline void glide(Display* display, int fromX, int fromY, int toX, int toY, Mover mover = Mover::Device) {
    const int steps = std::max(std::abs(toX - fromX), std::abs(toY - fromY));
    for (int i = 0; i <= steps; ++i) {
        const int x = steps == 0 ? toX : fromX + (toX - fromX) * i / steps;
        const int y = steps == 0 ? toY : fromY + (toY - fromY) * i / steps;
        if (mover == Mover::Device)
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        else
            XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace Test::PopupLevels
