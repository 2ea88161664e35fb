#pragma once

// Tool windows and drawing controls.
//
// WindowClient: a tool window's input part, depth 100, hit-tested over its client rectangle. Its
// docking (layout keys, floating window, group tabs) comes with the docking layout; here it keeps its
// rectangle, its title and its context menu, which the popup menus fill through `contextMenu`.
//
// WindowControlRenderTarget and WindowClientRenderTarget bind a control or a tool window to the drawing
// of the top-level window that hosts it: they draw on the host's target with the host's brushes and
// bitmaps, in a section over their own rectangle.
//
// Subclass attaches the program's shared subclass procedure to a window, with itself as the subclass
// id: its function sees every message first, and one it leaves (false) goes on down the chain.
//
// Main thread only.

#include "media/draw/RenderTargetWindow.h"
#include "window/WindowControl.h"
#include "window/WindowHandle.h"

#include <functional>
#include <string>

namespace Window {

class PopupMenu;

class WindowClient : public WindowMouse {
public:
    explicit WindowClient(WindowHandle* host);
    ~WindowClient() override = default;

    virtual void procPaint() = 0;
    virtual void procMove() {}
    // Adds the window-arrangement items.
    virtual void appendContextMenu(PopupMenu&) {}
    // The title, translated while a language is loaded.
    virtual std::string getWindowTitle() const;
    virtual std::string getTabTitle() const { return getWindowTitle(); }
    virtual void setVisible(bool show) { visible = show; }
    // Destroys and makes the tool window again (switching between docked and floating).
    virtual void recreateClient() = 0;

    // Builds the popup menu, fills it through appendContextMenu and shows it at the cursor.
    void procContextMenu(int32_t x, int32_t y) override;
    // The popup menus' part of procContextMenu; nothing happens while empty.
    static inline std::function<void(WindowClient& client, int32_t x, int32_t y)> contextMenu;

    Rect clientRect; // the hit rectangle, in the host's client pixels
    std::string title; // the built-in title text
};

// The drawing part shared by the two render-target variants.
class HostDrawing : public Media::RenderTarget {
public:
    // Throws "host window has no render target" in `place` for a host that draws nothing.
    HostDrawing(WindowHandle* host, const char* place);

    Resource::ColorBrushList* brushList = nullptr;
    Resource::BitmapList* bitmapList = nullptr;
};

class WindowControlRenderTarget : public WindowControl, public HostDrawing {
public:
    WindowControlRenderTarget(ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h);
    WindowControlRenderTarget(WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h);
};

class WindowClientRenderTarget : public WindowClient, public HostDrawing {
public:
    explicit WindowClientRenderTarget(WindowHandle* host);
};

class Subclass {
public:
    // True answers the message with 0; false passes it on down the chain.
    using Function = std::function<bool(WindowHandle*, uint32_t, WPARAM, LPARAM)>;

    Subclass() = default;
    // Detaches; a failure here is dropped.
    ~Subclass();
    Subclass(const Subclass&) = delete;
    Subclass& operator=(const Subclass&) = delete;

    // Throws "SetWindowSubclass" in "Window::Subclass::registerProc" for a window that is gone.
    void registerProc(WindowHandle* hwnd, Function function);
    // Nothing without a window; throws "RemoveWindowSubclass" in "Window::Subclass::removeProc" when the
    // window no longer has it. The window is cleared.
    void removeProc();

    WindowHandle* hwnd = nullptr;
    Function function;
};

} // namespace Window
