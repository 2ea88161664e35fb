/*
 * Asks about desktop windows through Xlib and changes how a window takes input, each time getting
 * the X window from SDL and giving up when the subsystem is not X11. Frame extents and input
 * transparency go over SDL's own connection, while windowOrigin asks over the separate one from
 * layerDisplay, inside the trap. The trap swaps Xlib's process-wide error handler, notes a refusal
 * in the variables below, and puts the former handler back.
 */
#include "platform/X11Connection.h"

#include "platform/NativeWindow.h"
#include "platform/Video.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cstring>

namespace Platform {
namespace {

// There is one set of these variables, so traps must not nest: a second begin would save trapError
// itself as the outer handler.
Display* trappedDisplay = nullptr;
bool trappedError = false;
int (*outerHandler)(Display*, XErrorEvent*) = nullptr;

// Errors of the trapped connection are expected (a window that went away); any other display's go on
// to the handler found.
int trapError(Display* display, XErrorEvent* error) {
    if (display == trappedDisplay) {
        trappedError = true;
        return 0;
    }
    return outerHandler != nullptr ? outerHandler(display, error) : 0;
}

} // namespace

Display* layerDisplay() {
    // The first call decides for good: a null result is kept too, so SDL's video driver must be
    // running before anyone calls this.
    static Display* display = std::strcmp(Video::driverName(), "x11") == 0 ? XOpenDisplay(nullptr) : nullptr;
    return display;
}

uint64_t xWindowOf(NativeWindow& window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window.sdlWindow(), &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return static_cast<uint64_t>(info.info.x11.window);
}

bool frameExtentsOf(NativeWindow& window, int32_t (&sides)[4]) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window.sdlWindow(), &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return false;
    Display* display = info.info.x11.display;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    // The length counts 32-bit units, so 4 covers the four sides. The caller's array stays
    // untouched unless type, format and count all match.
    const bool read = XGetWindowProperty(display, info.info.x11.window, extents, 0, 4, False, XA_CARDINAL,
                                         &type, &format, &count, &after, &data) == Success &&
                      type == XA_CARDINAL && format == 32 && count == 4;
    if (read) {
        // Format 32 comes as longs.
        const auto* values = reinterpret_cast<const long*>(data);
        for (int i = 0; i < 4; ++i)
            sides[i] = static_cast<int32_t>(values[i]);
    }
    if (data != nullptr)
        XFree(data);
    return read;
}

void windowOrigin(SDL_Window* window, int32_t& x, int32_t& y) {
    x = y = 0;
    if (window == nullptr)
        return;
    // SDL's position is the fallback: it stands for a hidden window, without an X11 connection, or
    // when the translation fails.
    SDL_GetWindowPosition(window, &x, &y);
    Display* display = layerDisplay();
    if (display == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) == 0)
        return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return;
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    bool translated = false;
    if (trapped(display,
                [&] {
                    translated =
                        XTranslateCoordinates(display, info.info.x11.window, DefaultRootWindow(display), 0, 0,
                                              &rootX, &rootY, &child) != 0;
                }) &&
        translated) {
        x = rootX;
        y = rootY;
    }
}

void makeInputTransparent(NativeWindow& window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window.sdlWindow(), &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return;
    Display* display = info.info.x11.display;
    const ::Window xWindow = info.info.x11.window;
    int eventBase = 0, errorBase = 0;
    if (XShapeQueryExtension(display, &eventBase, &errorBase))
        XShapeCombineRectangles(display, xWindow, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    if (XWMHints* hints = XGetWMHints(display, xWindow)) {
        // The hints are read, changed and written back so that the window's other hints survive.
        hints->flags |= InputHint;
        hints->input = False;
        XSetWMHints(display, xWindow, hints);
        XFree(hints);
    }
    XFlush(display);
}

void X11Trap::begin(Display* display) {
    trappedDisplay = display;
    trappedError = false;
    outerHandler = XSetErrorHandler(trapError);
}

bool X11Trap::end(Display* display) {
    // Errors arrive asynchronously, so this round trip must come before the handler is restored; a
    // late refusal would otherwise reach the outer handler.
    XSync(display, False);
    XSetErrorHandler(outerHandler);
    trappedDisplay = nullptr;
    return !trappedError;
}

} // namespace Platform
