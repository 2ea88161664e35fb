#pragma once

// One top-level window of the desktop, on SDL video. The window layer (window/) keeps its own handle
// and messages; this class only makes, places and shows the window and presents its pixels.
//
// Presenting: the window draws into its Media::DrawTarget (a Cairo image); present copies the changed
// rectangles into SDL's window surface and shows them (SDL_UpdateWindowSurfaceRects). The surface is
// asked for at every present, because a resize leaves the old one refusing updates. A surface that is
// not 32-bit XRGB/ARGB is converted on the way.
//
// Geometry is the client area in screen pixels. Offscreen has no window manager: maximising only
// records the state, which isMaximized reports on every driver.
//
// Main thread only, while Platform::Video runs. The window is destroyed with the object.

#include "media/draw/RenderTarget.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct SDL_Window;

namespace Platform {

enum NativeWindowFlag : uint32_t {
    WindowResizable = 1u << 0,
    WindowHidden = 1u << 1, // made hidden; show() maps it
    WindowBorderless = 1u << 2,
    WindowSkipTaskbar = 1u << 3,
    // Popups above the owner that never take the keyboard (override-redirect on X11).
    WindowTooltip = 1u << 4,
    WindowPopupMenu = 1u << 5,
};

struct WindowSize {
    int32_t width = 0;
    int32_t height = 0;
};

struct WindowPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// Where the window's top-left corner is on the screen. On x11 a shown window's place is asked of the
// server: SDL keeps a copy that lags behind a window manager framing or moving a running window without
// telling it. SDL's copy elsewhere, for a hidden window, or when the server refuses.
void windowOrigin(SDL_Window* window, int32_t& x, int32_t& y);

class NativeWindow {
public:
    // Failure: "SDL_CreateWindow() failed." at "Platform::NativeWindow::NativeWindow" with SDL's text.
    NativeWindow(const std::string& title, int32_t x, int32_t y, int32_t width, int32_t height,
                 uint32_t flags);
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // Every window that exists, oldest first.
    static const std::vector<NativeWindow*>& all();

    // SDL's id of the window, which its events carry.
    uint32_t id() const { return id_; }
    SDL_Window* sdlWindow() const { return window_; }

    void setTitle(const std::string& title);
    // Straight-alpha copy of the premultiplied bitmap.
    void setIcon(const Media::Bitmap& bitmap);

    void setPosition(int32_t x, int32_t y);
    void setSize(int32_t width, int32_t height);
    // Where the X server has it, for a shown window on x11 (see windowOrigin).
    WindowPoint position() const;
    WindowSize size() const;
    void setMinimumSize(int32_t width, int32_t height);
    WindowSize minimumSize() const;
    // The window manager's frame around the shown window, each side's width; zeros without one.
    struct FrameExtents {
        int32_t top = 0;
        int32_t left = 0;
        int32_t bottom = 0;
        int32_t right = 0;
    };
    FrameExtents frameExtents() const;
    // Whether the frame is known and SDL places the window by it: the manager has published its
    // extents and SDL has read the same ones. A move made before then places the frame, not the window.
    bool frameSettled() const;

    void maximize();
    void restore();
    bool isMaximized() const;
    bool isMinimized() const;
    // Called with the window events that report the state.
    void setMaximizedState(bool maximized) { maximized_ = maximized; }

    // A window that had the keyboard when it goes gives it back to the window that had it when this
    // one was shown, while that one is still shown: without a window manager nobody else does, and
    // one may hand it to a window under a modal one.
    void show();
    void hide();
    bool isVisible() const;
    void raise();

    // Input to a disabled window is dropped by the window layer; the flag lives here with the window.
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }
    // Keeps the window above `owner` (transient for it); null lets it go.
    void setOwner(NativeWindow* owner);

    // Copies the rectangles of `source` (clipped to both sizes) to the screen. Failure:
    // "SDL_UpdateWindowSurfaceRects() failed." (or "SDL_GetWindowSurface() failed.") at
    // "Platform::NativeWindow::present" with SDL's text.
    void present(const Media::DrawTarget& source, std::span<const Media::DirtyRect> rects);
    // The whole target, as after an expose.
    void present(const Media::DrawTarget& source);

private:
    SDL_Window* window_ = nullptr;
    uint32_t id_ = 0;
    bool maximized_ = false;
    bool enabled_ = true;
    uint32_t focusBefore_ = 0; // the window with the keyboard when this one was shown
};

} // namespace Platform
