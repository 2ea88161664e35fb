/*
 * Keeps the little state that pointer and text input need beyond SDL's events, and answers
 * questions about the screen by asking SDL or the X server. Pointer positions come from the server
 * on x11 and are built from SDL's window-relative state on other drivers. A pixel colour is looked
 * for in the replacement reader, then in the program's own windows, then on the root window. The
 * capture id and the last text input rectangle are plain variables without locks, so the calls
 * belong on one thread.
 */
#include "platform/Pointer.h"

#include "platform/KeyMap.h"
#include "platform/NativeWindow.h"
#include "platform/Video.h"
#include "platform/X11Connection.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace Platform {
namespace {

// SDL window id of the capture holder, 0 for none. Setting it makes no SDL or X call: whoever
// routes mouse events has to ask mouseCaptureWindow.
uint32_t captureWindow = 0;

bool onX11() {
    return std::strcmp(Video::driverName(), "x11") == 0;
}

// The layer's connection reads the screen.
Display* screenDisplay() {
    return layerDisplay();
}

// Finds the topmost visible window under the point by creation order, not by the real stacking
// order. No value makes ScreenPixel::read go on to the X server.
std::optional<Rgb> ownPixel(int32_t x, int32_t y) {
    // Newest first: a later window (a dialog, a popup) lies above the earlier ones.
    const std::vector<NativeWindow*>& windows = NativeWindow::all();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        NativeWindow* window = *it;
        if (!window->isVisible())
            continue;
        const WindowPoint origin = window->position();
        const WindowSize size = window->size();
        // For a window at (100, 50), screen point (120, 80) becomes (20, 30) in the window, the
        // coordinates its surface is indexed by.
        const int32_t px = x - origin.x, py = y - origin.y;
        if (px < 0 || py < 0 || px >= size.width || py >= size.height)
            continue;
        SDL_Surface* surface = SDL_GetWindowSurface(window->sdlWindow());
        // The surface may be smaller than the size just read, so the point is checked again before
        // its memory is touched.
        if (surface == nullptr || px >= surface->w || py >= surface->h)
            return std::nullopt;
        uint32_t value = 0;
        // Rows are pitch bytes apart, which may be more than width times pixel size. Copying
        // avoids an unaligned read, and no more than one pixel's bytes are taken, so the last
        // pixel does not read past the end.
        std::memcpy(&value,
                    static_cast<const uint8_t*>(surface->pixels) +
                        static_cast<std::ptrdiff_t>(py) * surface->pitch +
                        px * surface->format->BytesPerPixel,
                    std::min<int>(4, surface->format->BytesPerPixel));
        Rgb rgb{};
        SDL_GetRGB(value, surface->format, &rgb[0], &rgb[1], &rgb[2]);
        return rgb;
    }
    return std::nullopt;
}

} // namespace

void setMouseCapture(uint32_t windowId) {
    captureWindow = windowId;
}

uint32_t mouseCaptureWindow() {
    return captureWindow;
}

ScreenPoint pointerPosition() {
    ScreenPoint point;
    if (onX11()) {
        // Asked of the server: SDL's global state is a copy it renews only when its input extension
        // reports a raw event, and raw moves need not come, so the copy may still hold the last press.
        if (Display* display = screenDisplay()) {
            ::Window root = 0, child = 0;
            int rootX = 0, rootY = 0, x = 0, y = 0;
            unsigned int mask = 0;
            if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y,
                              &mask))
                return {rootX, rootY};
        }
        SDL_GetGlobalMouseState(&point.x, &point.y);
        return point;
    }
    // SDL gives this position relative to the window with mouse focus, so that window's origin is
    // added. Without a focus window the point stays as it is.
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    point = {x, y};
    if (SDL_Window* focus = SDL_GetMouseFocus()) {
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(focus, &wx, &wy);
        point.x += wx;
        point.y += wy;
    }
    return point;
}

void warpPointer(uint32_t windowId, int32_t screenX, int32_t screenY) {
    SDL_Window* window = SDL_GetWindowFromID(windowId);
    if (window == nullptr)
        return;
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(window, &wx, &wy);
    // SDL warps in window coordinates: for a window at (420, 260), screen point (500, 300) becomes
    // (80, 40).
    SDL_WarpMouseInWindow(window, screenX - wx, screenY - wy);
}

void grabPointer(bool grab) {
    SDL_CaptureMouse(grab ? SDL_TRUE : SDL_FALSE);
}

bool isVirtualKeyDown(int32_t virtualKey) {
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    const bool numLock = (SDL_GetModState() & KMOD_NUM) != 0;
    // The state array is indexed by physical key, so each held key is translated through the
    // current layout and Num Lock before it is compared.
    for (int scancode = 0; scancode < count; ++scancode) {
        if (state[scancode] == 0)
            continue;
        const SDL_Keycode key = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
        const int32_t code = KeyMap::virtualKey(key, scancode, numLock);
        // Either side of a modifier counts as the modifier.
        if (code == virtualKey || (virtualKey == VK_SHIFT && (key == SDLK_LSHIFT || key == SDLK_RSHIFT)) ||
            (virtualKey == VK_CONTROL && (key == SDLK_LCTRL || key == SDLK_RCTRL)) ||
            (virtualKey == VK_MENU && (key == SDLK_LALT || key == SDLK_RALT)))
            return true;
    }
    return false;
}

void setTextInput(bool on) {
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

bool isTextInputOn() {
    return SDL_IsTextInputActive() == SDL_TRUE;
}

namespace {
std::optional<TextInputRect> lastRect;
}

void setTextInputRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    SDL_Rect rect{x, y, width, height};
    SDL_SetTextInputRect(&rect);
    lastRect = TextInputRect{x, y, width, height};
}

std::optional<TextInputRect> lastTextInputRect() {
    return lastRect;
}

std::optional<Rgb> ScreenPixel::read(int32_t x, int32_t y) {
    if (reader)
        return reader(x, y);
    if (std::optional<Rgb> own = ownPixel(x, y))
        return own;
    Display* display = screenDisplay();
    if (display == nullptr)
        return std::nullopt;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    // XGetImage on a point outside the root is an X error, not just a null result, so the bounds
    // are checked first.
    if (!XGetWindowAttributes(display, root, &attributes) || x < 0 || y < 0 || x >= attributes.width ||
        y >= attributes.height)
        return std::nullopt;
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    XColor colour{};
    colour.pixel = pixel;
    XQueryColor(display, attributes.colormap, &colour);
    // X colour channels have 16 bits; the high byte is kept, so 0xABCD becomes 0xAB.
    return Rgb{static_cast<uint8_t>(colour.red >> 8), static_cast<uint8_t>(colour.green >> 8),
               static_cast<uint8_t>(colour.blue >> 8)};
}

} // namespace Platform
