#pragma once

// Tool windows and drawing controls.
//
// WindowClient: a tool window's input part, depth 100, hit-tested over its client rectangle. A tool
// window of the docking layout keeps its arrangement (DockParameters) in its own section of the state
// file, read when it is made and written when it goes; it either docks in the main window or floats in a
// window of its own (WindowFloating), and a docked member of a group shows a tab strip above it
// (WindowGroupTab). Switching between docked and floating makes the tool window again (recreateClient),
// after the message that asked for it has been handled.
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
#include "window/dock/DockLayout.h"

#include <functional>
#include <memory>
#include <string>

namespace Window {

class BaseMenu;
class WindowFloating;
class WindowGroupTab;
class WindowService;

class WindowClient : public WindowMouse {
public:
    // What a tool window allows: 0 it stays docked, 1 it may float, 2 it floats without a caption.
    enum : int32_t { DockOnly = 0, CanFloat = 1, FloatWithoutCaption = 2 };

    // A tool window outside the docking layout, drawn in `host`.
    explicit WindowClient(WindowHandle* host);
    // A tool window of the docking layout: reads `section` of the state file over `layout`, floats in a
    // window of its own when "floating" is 1, and joins the window service. Throws when the floating
    // window cannot be made.
    WindowClient(std::string title, std::string section, const DockDefault& layout, int32_t flags);
    // Leaves the window service, saves the section, destroys the tab strip and the floating window.
    ~WindowClient() override;

    virtual void procPaint() = 0;
    virtual void procMove() {}
    // Adds the window-arrangement submenu and the close item; overrides call it after their own.
    virtual void appendContextMenu(BaseMenu& menu);
    // The title, translated while a language is loaded.
    virtual std::string getWindowTitle() const;
    virtual std::string getTabTitle() const { return getWindowTitle(); }
    // Shows or hides the window and places it again.
    virtual void setVisible(bool show);
    // Destroys and makes the tool window again (switching between docked and floating).
    virtual void recreateClient() = 0;

    // Builds the popup menu, fills it through appendContextMenu and shows it at the cursor.
    void procContextMenu(int32_t x, int32_t y) override;

    // Places the window: hidden far away, floating over its window's client area, docked at its
    // fractions of the main area below its tab strip. A changed place (or `force`) moves and paints it.
    void updateClientRect(bool force);
    // Detaches (true) or docks the window: it leaves its group, keeps its screen place or gets room in
    // its area, and is made again once the current message is handled. False when nothing changes.
    bool setFloating(bool floating);
    // Moves the window to area 0-4; a grouped one joins the group there.
    void moveToArea(int32_t area);

    bool isHidden() const { return layout.hide != 0; }
    bool isFloating() const { return layout.floating != 0; }
    // True for a tool window of the docking layout.
    bool isManaged() const { return service != nullptr; }

    Rect clientRect;   // the hit rectangle, in the host's client pixels
    std::string title; // the built-in title text
    int32_t flags = DockOnly;
    DockParameters layout;
    WindowService* service = nullptr;
    std::unique_ptr<WindowFloating> floatingWindow;
    std::unique_ptr<WindowGroupTab> groupTab;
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
    WindowClientRenderTarget(std::string title, std::string section, const DockDefault& layout,
                             int32_t flags);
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
