/*
 * Wraps one SDL window per object and keeps a process-wide list of the live ones, which the
 * constructor and destructor maintain. The keyboard is handed along through that list: show()
 * remembers which window had it, and hide() or the destructor gives it back if that window is
 * still listed and visible. Drawing goes through present(), which copies changed rectangles of a
 * cairo image into SDL's window surface and then has SDL show just those. The list and the focus
 * record have no lock.
 */
#include "platform/NativeWindow.h"
#include "platform/KeyboardFocus.h"
#include "platform/X11Connection.h"

#include "core/log/Exception.h"

#include <SDL.h>
#include <algorithm>
#include <cstring>
#include <vector>

namespace Platform {
namespace {

constexpr const char* kPresentPlace = "Platform::NativeWindow::present";

std::vector<NativeWindow*>& windows() {
    // Lives to the end of the process: a window a static holds (a tooltip) closes after static
    // destructors ran.
    static auto* list = new std::vector<NativeWindow*>;
    return *list;
}

// The keyboard to the window `id`, when it is still one of ours and shown.
void focusShownWindow(uint32_t id) {
    // The id is looked up rather than trusted, since the remembered window may have been destroyed
    // or hidden meanwhile. Id 0, meaning no window had the keyboard, matches nothing.
    for (NativeWindow* window : windows())
        if (window->id() == id && window->isVisible()) {
            setKeyboardFocusWindow(id);
            return;
        }
}

} // namespace

NativeWindow::NativeWindow(const std::string& title, int32_t x, int32_t y, int32_t width, int32_t height,
                           uint32_t flags) {
    // Each window starts hidden, so it passes through show(), which is where the earlier focus is
    // recorded.
    Uint32 sdlFlags = SDL_WINDOW_HIDDEN;
    if (flags & WindowResizable)
        sdlFlags |= SDL_WINDOW_RESIZABLE;
    if (flags & WindowBorderless)
        sdlFlags |= SDL_WINDOW_BORDERLESS;
    if (flags & WindowSkipTaskbar)
        sdlFlags |= SDL_WINDOW_SKIP_TASKBAR;
    if (flags & WindowTooltip)
        sdlFlags |= SDL_WINDOW_TOOLTIP;
    if (flags & WindowPopupMenu)
        sdlFlags |= SDL_WINDOW_POPUP_MENU;
    // A width or height of zero or less is raised to 1.
    window_ = SDL_CreateWindow(title.c_str(), x, y, std::max(width, 1), std::max(height, 1), sdlFlags);
    if (window_ == nullptr)
        throw System::Exception::fromMessage("Platform::NativeWindow::NativeWindow",
                                             "SDL_CreateWindow() failed.", SDL_GetError());
    id_ = SDL_GetWindowID(window_);
    // Added only after creation succeeded. A constructor that throws above gets no destructor
    // call, so an entry made earlier would be left dangling.
    windows().push_back(this);
    // A tooltip lies over what the user points at: a press there is meant for the window beneath.
    if (flags & WindowTooltip)
        makeInputTransparent(*this);
}

NativeWindow::~NativeWindow() {
    // Leaves the list first, so the focus search at the end cannot pick the window being
    // destroyed.
    std::erase(windows(), this);
    // Must be read before the window is hidden or destroyed, because SDL drops its focus then.
    const bool hadFocus = SDL_GetKeyboardFocus() == window_;
    // A press can close its window (a box's button acts on the press) while the release the desktop
    // already sent to that window is still unread. SDL drops events of a window it no longer knows, so
    // it would count the button as held and take the next press anywhere as no change, dropping it too.
    // Hiding reads in everything sent to the window so far; SDL takes it while the window still exists.
    if (SDL_GetMouseState(nullptr, nullptr) != 0) {
        SDL_HideWindow(window_);
        SDL_PumpEvents();
    }
    SDL_DestroyWindow(window_);
    if (hadFocus)
        focusShownWindow(focusBefore_);
}

// This is the live list, not a copy: creating or destroying a window while looping over it
// invalidates the iterators.
const std::vector<NativeWindow*>& NativeWindow::all() {
    return windows();
}

void NativeWindow::setTitle(const std::string& title) {
    SDL_SetWindowTitle(window_, title.c_str());
}

// Converts cairo's premultiplied pixels to straight alpha in a temporary buffer and passes that to
// SDL. When the bitmap has no pixel data or the surface cannot be made, the old icon stays.
void NativeWindow::setIcon(const Media::Bitmap& bitmap) {
    cairo_surface_t* surface = bitmap.surface();
    // Cairo may hold back drawing, so it is flushed before the pixels are read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (data == nullptr)
        return;
    int stride = cairo_image_surface_get_stride(surface);
    int width = bitmap.width();
    int height = bitmap.height();
    // SDL wants straight alpha for an icon.
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by cairo's stride, which can be wider than width * 4.
        const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            uint32_t value;
            std::memcpy(&value, row + x * 4, 4);
            uint32_t a = value >> 24;
            uint32_t out = 0;
            // A fully transparent pixel stays 0, which also avoids dividing by zero.
            if (a != 0) {
                auto channel = [&](int shift) {
                    // Undoes the premultiplication: with alpha 128, a stored 64 becomes 64 * 255 /
                    // 128 = 127. The cap keeps a channel larger than its alpha from spilling into
                    // the next one.
                    return std::min<uint32_t>(((value >> shift) & 0xFF) * 255 / a, 255);
                };
                out = (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
            }
            pixels[static_cast<std::size_t>(y) * width + x] = out;
        }
    }
    // The surface borrows the buffer without copying it, so pixels must outlive it.
    // SDL_SetWindowIcon makes its own copy, so both can go afterwards.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), width, height, 32, width * 4,
                                                           SDL_PIXELFORMAT_ARGB8888);
    if (icon == nullptr)
        return;
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
}

void NativeWindow::setPosition(int32_t x, int32_t y) {
    SDL_SetWindowPosition(window_, x, y);
}

void NativeWindow::setSize(int32_t width, int32_t height) {
    SDL_SetWindowSize(window_, width, height);
}

WindowPoint NativeWindow::position() const {
    WindowPoint point;
    windowOrigin(window_, point.x, point.y);
    return point;
}

WindowSize NativeWindow::size() const {
    WindowSize size;
    SDL_GetWindowSize(window_, &size.width, &size.height);
    return size;
}

NativeWindow::FrameExtents NativeWindow::frameExtents() const {
    // SDL learns the extents only from events it has not read yet right after a show.
    int32_t sides[4] = {};
    // The array runs left, right, top, bottom, while the result runs top, left, bottom, right: {1,
    // 2, 30, 4} means top 30, left 1, bottom 4, right 2.
    if (frameExtentsOf(const_cast<NativeWindow&>(*this), sides))
        return {sides[2], sides[0], sides[3], sides[1]};
    FrameExtents frame;
    // The fallback is what SDL knows, or all zeros when SDL cannot tell either.
    if (SDL_GetWindowBordersSize(window_, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0)
        return {};
    return frame;
}

// True once SDL's own border sizes agree with those frameExtentsOf reads. False while either
// source has no answer.
bool NativeWindow::frameSettled() const {
    int32_t sides[4] = {};
    if (!frameExtentsOf(const_cast<NativeWindow&>(*this), sides))
        return false;
    FrameExtents known;
    if (SDL_GetWindowBordersSize(window_, &known.top, &known.left, &known.bottom, &known.right) != 0)
        return false;
    return known.top == sides[2] && known.left == sides[0] && known.bottom == sides[3] &&
           known.right == sides[1];
}

void NativeWindow::setMinimumSize(int32_t width, int32_t height) {
    SDL_SetWindowMinimumSize(window_, width, height);
}

WindowSize NativeWindow::minimumSize() const {
    WindowSize size;
    SDL_GetWindowMinimumSize(window_, &size.width, &size.height);
    return size;
}

void NativeWindow::maximize() {
    // Recorded at once, because SDL's own flag may change only after the desktop has answered.
    maximized_ = true;
    SDL_MaximizeWindow(window_);
}

void NativeWindow::restore() {
    maximized_ = false;
    SDL_RestoreWindow(window_);
}

bool NativeWindow::isMaximized() const {
    return maximized_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0;
}

bool NativeWindow::isMinimized() const {
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0;
}

void NativeWindow::show() {
    // Only a window going from hidden to shown records the focus; showing a visible one again
    // keeps the first record. The window never records itself, or hide() would have nobody to give
    // the keyboard back to.
    if (!isVisible())
        if (const uint32_t focus = keyboardFocusWindow(); focus != id_)
            focusBefore_ = focus;
    SDL_ShowWindow(window_);
}

void NativeWindow::hide() {
    const bool hadFocus = SDL_GetKeyboardFocus() == window_;
    SDL_HideWindow(window_);
    // A window without the keyboard hands nothing back, so hiding it does not pull the focus away
    // from where the user is working.
    if (hadFocus)
        focusShownWindow(focusBefore_);
}

bool NativeWindow::isVisible() const {
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) != 0;
}

void NativeWindow::raise() {
    SDL_RaiseWindow(window_);
}

void NativeWindow::setOwner(NativeWindow* owner) {
    SDL_SetWindowModalFor(window_, owner != nullptr ? owner->window_ : nullptr);
}

// Copies the given rectangles from the source image to the same place in the window, without
// scaling. A source without a surface or pixels leaves the window as it is.
void NativeWindow::present(const Media::DrawTarget& source, std::span<const Media::DirtyRect> rects) {
    if (source.surface() == nullptr)
        return;
    // Fetched anew at each call, because SDL invalidates the window surface when the window is
    // resized.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr)
        throw System::Exception::fromMessage(kPresentPlace, "SDL_GetWindowSurface() failed.", SDL_GetError());
    cairo_surface_t* image = source.surface();
    cairo_surface_flush(image);
    const unsigned char* pixels = cairo_image_surface_get_data(image);
    if (pixels == nullptr)
        return;
    const int pitch = cairo_image_surface_get_stride(image);
    // Limits the copy to the area both surfaces have, since their sizes can differ, for instance
    // around a resize.
    const int width = std::min(source.width(), surface->w);
    const int height = std::min(source.height(), surface->h);
    const Uint32 format = surface->format->format;
    // Cairo's ARGB32 is ARGB8888 in memory order on this machine; XRGB ignores the top byte.
    const bool direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;

    // At most a handful of rectangles a draw; the array lives on the stack.
    constexpr std::size_t kMaxRects = 32;
    SDL_Rect shown[kMaxRects];
    std::size_t count = 0;
    // With 33 or more rectangles the whole area is copied once instead. This also keeps `shown`
    // from overflowing, as the loop below adds at most one entry per rectangle.
    bool whole = rects.size() > kMaxRects;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        throw System::Exception::fromMessage(kPresentPlace, "SDL_LockSurface() failed.", SDL_GetError());
    // Expects edges already clipped to both surfaces, with right and bottom exclusive. For 10, 20,
    // 110, 70 it starts 20 rows down and 40 bytes in, and in the direct case copies 50 rows of 400
    // bytes.
    auto copy = [&](int left, int top, int right, int bottom) {
        const unsigned char* from = pixels + static_cast<std::ptrdiff_t>(top) * pitch + left * 4;
        unsigned char* to = static_cast<unsigned char*>(surface->pixels) +
                            static_cast<std::ptrdiff_t>(top) * surface->pitch +
                            left * surface->format->BytesPerPixel;
        if (direct) {
            const std::size_t bytes = static_cast<std::size_t>(right - left) * 4;
            // Goes row by row, because the two surfaces may have different pitches.
            for (int y = top; y < bottom; ++y, from += pitch, to += surface->pitch)
                std::memcpy(to, from, bytes);
        } else {
            SDL_ConvertPixels(right - left, bottom - top, SDL_PIXELFORMAT_ARGB8888, from, pitch, format, to,
                              surface->pitch);
        }
    };
    if (whole) {
        copy(0, 0, width, height);
        shown[0] = {0, 0, width, height};
        count = 1;
    } else {
        for (const Media::DirtyRect& rect : rects) {
            // Clipping turns a span of -5 to 20 into 0 to 20. A rectangle wholly outside ends with
            // left >= right or top >= bottom and is skipped.
            int left = std::max(rect.left, 0);
            int top = std::max(rect.top, 0);
            int right = std::min(rect.right, width);
            int bottom = std::min(rect.bottom, height);
            if (left >= right || top >= bottom)
                continue;
            copy(left, top, right, bottom);
            shown[count++] = {left, top, right - left, bottom - top};
        }
    }
    // The lock ends before SDL is asked to put the surface on the screen.
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    if (count == 0)
        return;
    if (SDL_UpdateWindowSurfaceRects(window_, shown, static_cast<int>(count)) != 0)
        throw System::Exception::fromMessage(kPresentPlace, "SDL_UpdateWindowSurfaceRects() failed.",
                                             SDL_GetError());
}

void NativeWindow::present(const Media::DrawTarget& source) {
    // One rectangle the size of the source; the clipping in the other overload trims it to the
    // window.
    const Media::DirtyRect all{0, 0, source.width(), source.height()};
    present(source, std::span<const Media::DirtyRect>(&all, 1));
}

uint32_t keyboardFocusWindow() {
    SDL_Window* focused = SDL_GetKeyboardFocus();
    return focused != nullptr ? SDL_GetWindowID(focused) : 0;
}

void setKeyboardFocusWindow(uint32_t windowId) {
    // An id SDL does not know is ignored, so a window destroyed in the meantime does no harm here.
    if (SDL_Window* window = SDL_GetWindowFromID(windowId))
        SDL_SetWindowInputFocus(window);
}

} // namespace Platform
