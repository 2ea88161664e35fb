/*
 * Finds a window by its title among the root window's direct children and asks it to close with a
 * WM_DELETE_WINDOW message. The search is repeated every 20 ms until it succeeds or the time is
 * up. The connection is opened and closed within the one call, so nothing is shared between
 * threads.
 */
#include "BoxWatchKit.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <thread>

namespace Test::BoxWatch {
namespace {

// The title's bytes as stored, whatever their encoding says: an ASCII title reads the same in each.
std::string titleOf(Display* display, ::Window window, Atom property) {
    XTextProperty text{};
    if (!XGetTextProperty(display, window, &text, property) || text.value == nullptr)
        return {};
    std::string title(reinterpret_cast<const char*>(text.value), text.nitems);
    XFree(text.value);
    return title;
}

::Window findTitled(Display* display, ::Window parent, const std::string& title) {
    ::Window root = 0, up = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    ::Window found = 0;
    // Either title property may match. A window without a title reads as empty, so an empty search
    // title would match the first of those.
    for (unsigned int i = 0; i < count && found == 0; ++i)
        if (titleOf(display, children[i], XA_WM_NAME) == title ||
            titleOf(display, children[i], XInternAtom(display, "_NET_WM_NAME", False)) == title)
            found = children[i];
    if (children != nullptr)
        XFree(children);
    return found;
}

} // namespace

bool closeWindowTitled(const std::string& title, std::chrono::milliseconds timeout) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const auto end = std::chrono::steady_clock::now() + timeout;
    ::Window box = 0;
    // The clock is checked before the search, so a timeout of 0 does not look even once.
    while (box == 0 && std::chrono::steady_clock::now() < end) {
        box = findTitled(display, DefaultRootWindow(display), title);
        if (box == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (box != 0) {
        // Shown for a moment first, as a person would see it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = box;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        // Format 32 data is passed in longs, whatever their size on the platform; the first names
        // the protocol and the second carries the time.
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the message to the client that created the
        // window, whatever events it has selected.
        XSendEvent(display, box, False, NoEventMask, &event);
        XSync(display, False);
    }
    XCloseDisplay(display);
    // Tells that the window was found and the message sent, not that it has closed.
    return box != 0;
}

} // namespace Test::BoxWatch
