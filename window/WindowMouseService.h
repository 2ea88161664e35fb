#pragma once

// The input router: turns the mouse, key and drop messages of the program's windows into calls of
// their targets (WindowMouse). It hit-tests the targets of the window, keeps the pressed, hovered,
// focused and drop-hovered target, recognises double clicks and the start of a drag, keeps the wheel
// on its first target until it rests, and hands keys to the focused target or the shortcut table.
//
// The dispatch flag: while a target handles a message, a hit test finds nobody, so messages from a
// loop nested in the handler (a popup menu, a modal box) reach no target, not even the pressed one.
//
// Capture is the router's own: a press takes it, a release gives it back and WM_CAPTURECHANGED follows,
// as does a modal loop that starts (releaseCapture).
//
// Main thread only.

#include "core/Singleton.h"
#include "window/WindowMouse.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace System {
class Timer;
}

namespace Window {

class WindowMouseService final : public System::SingletonAccess<WindowMouseService> {
public:
    static constexpr const char* kSingletonName = "Window::WindowMouseService";

    // Fills the window class's router hooks; the destructor empties them.
    WindowMouseService();
    ~WindowMouseService();
    WindowMouseService(const WindowMouseService&) = delete;
    WindowMouseService& operator=(const WindowMouseService&) = delete;

    // True takes the message (the window answers 0).
    bool dispatcher(WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);

    void addMouse(WindowMouse* target);
    // Drops the target and every reference to it.
    void removeMouse(WindowMouse* target);

    // From the pressed target's press handler: (x, y) relative to it.
    void beginDrag(int32_t x, int32_t y);
    // From outside the pressed target.
    void stopDrag();
    // The target takes the keyboard focus.
    void setFocus(WindowMouse* target);
    // Ends the capture as a modal loop that starts does: the pressed target gets procDragCancel.
    void releaseCapture();

    // The top target at (x, y) of hwnd for a message kind; null when none.
    enum class Filter { None, ContextMenu, RightButton, MiddleButton, Wheel, Drop };
    WindowMouse* hitTest(WindowHandle* hwnd, int32_t x, int32_t y, Filter filter = Filter::None);

    // Read by targets.
    bool doubleClick = false;
    bool dragMode = false;
    bool dragStarted = false;
    POINT dragOrigin;
    LPARAM lastMouseMove = -1;

    WindowMouse* focusTarget = nullptr;
    WindowMouse* pressedTarget = nullptr;
    WindowMouse* hoverTarget = nullptr;
    WindowMouse* dropTarget = nullptr;
    WindowMouse* lastLeftPressTarget = nullptr;
    WindowMouse* lastWheelTarget = nullptr;
    WindowHandle* captureWindow = nullptr;

    // The desktop's values; the settings service's at start.
    int32_t dragWidth = 4;
    int32_t dragHeight = 4;
    uint32_t doubleClickTime = 500;
    bool altLeftClickToRightClick = false;

    // Hooks onto the rest of the program and the desktop; empty ones do nothing.
    std::function<uint32_t()> tickCount;                       // ms; the current message's time by default
    std::function<bool(int32_t virtualKey)> keyQueued;         // another press of the key waits in the queue
    std::function<bool(int32_t virtualKey)> keyDown;           // the key is held now
    std::function<bool(WindowHandle*, int32_t)> shortcut;      // the shortcut table's execute
    std::function<POINT(WindowHandle*, POINT)> screenToClient; // the window's position by default
    static inline bool dispatching = false;
    // The pointer rests this long on the hover target before it gets procMouseHover.
    static constexpr uint32_t kHoverTime = 400;

    // Arms the hover timer for the hover target (once per arming); nothing without a main loop.
    void trackHover();

private:
    bool focusChange(WindowMouse* target);
    void pressedChange(WindowMouse* target);
    void pressBookkeeping(WindowHandle* hwnd, uint32_t message, LPARAM lParam);
    void leaveHover();
    bool mouseMove(WindowHandle* hwnd, LPARAM lParam);
    bool keyDownMessage(WindowHandle* hwnd, WPARAM wParam, LPARAM lParam, bool system);
    bool buttonDown(WindowHandle* hwnd, uint32_t message, LPARAM lParam);
    bool buttonUp(WindowHandle* hwnd, uint32_t message, LPARAM lParam);
    uint32_t now() const;
    void capture(WindowHandle* hwnd);
    bool endCapture();

    std::unique_ptr<System::Timer> hoverTimer_;
    std::vector<WindowMouse*> targets_;
    std::vector<WindowMouse*> candidates_; // kept between hit tests
    uint32_t lastButtonMessage_ = 0;
    uint32_t lastButtonTime_ = 0;
    LPARAM lastButtonLParam_ = 0;
    uint32_t lastWheelTime_ = 0;
    bool rightPressMovedFocus_ = false;
    bool systemKeyResult_ = false;
};

} // namespace Window
