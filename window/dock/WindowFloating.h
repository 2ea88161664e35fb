#pragma once

// The window of a floating tool window: a top-level window of the program's class, owned by the main
// window (it stays above it and leaves the taskbar to it), resizable down to 128 x 128 and placed
// inside the screen at the tool window's saved "x", "y", "w", "h". It draws the tool window on its own
// target and keeps the tool window's geometry and "zoom" up to date as the user moves and resizes it.
// Tool windows with flags 2 get no caption.
//
// Its system menu is the program's own: "ウィンドウを統合" (docks the window again) and a separator;
// command ids from 50000 reach the window as WM_SYSCOMMAND.
//
// Main thread only; owned by its tool window and destroyed with it (the main window is raised first).

#include "media/draw/RenderTargetWindow.h"
#include "window/popup/Menu.h"
#include "window/WindowHandle.h"
#include "window/WindowProc.h"

#include <functional>
#include <map>
#include <memory>

namespace Window {

class WindowClient;

class WindowFloating final : public WindowProcHook, public Media::RenderTargetWindow {
public:
    static constexpr int32_t kFirstSystemCommand = 50000;
    static constexpr int32_t kMinimumSize = 128;

    explicit WindowFloating(WindowClient& owner);
    ~WindowFloating();
    WindowFloating(const WindowFloating&) = delete;
    WindowFloating& operator=(const WindowFloating&) = delete;

    // Makes the window (hidden; the window service shows it) and its drawing. Throws the desktop's
    // failure.
    void createWindow();
    // Opens the system menu at a screen point and sends the chosen command.
    void showSystemMenu(POINT at);
    // The next system command id for `callback`.
    int32_t registerSystemCommand(std::function<void()> callback);

    LRESULT procWindowMessage(WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) override;

    WindowClient& owner;
    std::unique_ptr<WindowHandle> hwnd;
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    MenuHandle systemMenu;
    std::map<int32_t, std::function<void()>> systemCommands;
};

} // namespace Window
