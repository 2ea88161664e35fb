#pragma once

// The input router: turns the mouse, key and drop messages of the program's windows into calls of
// their targets (WindowMouse). It hit-tests the targets of the window, keeps the pressed, hovered,
// focused and drop-hovered target, recognises double clicks and the start of a drag, keeps the wheel
// on its first target until it rests, and hands keys to the focused target or, in the main window and
// the tool windows only, the shortcut table.
//
// The dispatch flag: while a target handles a message, a hit test finds nobody, so messages from a
// loop nested in the handler (a popup menu) reach no target, not even the pressed one. A modal window
// is the exception: its loop (beginModalLoop) clears the flag, so that its own controls take the mouse
// and keys whatever handler opened it.
//
// Capture is the router's own: a press takes it, a release gives it back and WM_CAPTURECHANGED follows,
// as does a modal loop that starts (releaseCapture) and the capturing window's loss of focus. While it
// is held the desktop layer hands every mouse event to the capturing window.
//
// The cursor: targets set the current cursor record; updateWindowCursor shows it in every window of
// the program, loading the record on first use.
//
// Main thread only.

#include "core/app/Singleton.h"
#include "platform/Cursor.h"
#include "window/WindowMouse.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace System {
class Timer;
}

namespace Window {

// The cursor records, in the router's order.
enum class Cursor : uint8_t {
    Hidden,
    Arrow,
    SizeWE,
    SizeNS,
    SizeAll,
    Hand,
    IBeam,
    No,
    Wait,
    AppStarting,
    Program129,
    Program143,
    Program130,
    Exchange32652, // across a horizontal separator
    Exchange32653, // across a vertical separator, a tab drag
    Count,
};

class WindowMouseService final : public System::SingletonAccess<WindowMouseService> {
public:
    static constexpr const char* kSingletonName = "Window::WindowMouseService";
    // A key hold that ends when the focus target changes.
    static constexpr int32_t kHoldUntilFocusChange = 0x10000;

    class MouseCursor {
    public:
        // {resource id or name; system flag; loaded handle}.
        struct Record {
            int32_t id = 0;
            bool system = false;
            Platform::CursorHandle handle = nullptr;
        };
        MouseCursor();
        // Shows the current record when it is not the one applied last. Throws "LoadCursor" in
        // "Window::WindowMouseService::MouseCursor::updateWindowCursor" when it cannot be loaded.
        void updateWindowCursor();

        Cursor current = Cursor::Arrow;
        Cursor defaultCursor = Cursor::Arrow;
        std::optional<Cursor> lastApplied;
        std::array<Record, static_cast<std::size_t>(Cursor::Count)> records;
        // The desktop's side; a test replaces them.
        std::function<Platform::CursorHandle(const Record&)> load;
        std::function<void(Platform::CursorHandle)> show;
    };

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

    // From the pressed target's press handler: (x, y) relative to it, and the cursor of the drag. With
    // the hidden cursor the pointer stays where it is and only horizontal movement adds up.
    void beginDrag(int32_t x, int32_t y, Cursor cursor = Cursor::Arrow);
    // From outside the pressed target.
    void stopDrag();
    // From the pressed target's press handler: the press (capture, release, drags) goes on as a press of
    // `target`, which must live in the same window; the caller then hands it the press itself. The old
    // target's hold ends without procDragCancel. False, changing nothing, without a pressed target or
    // for a target of another window.
    bool handOverPress(WindowMouse* target);
    // The target takes the keyboard focus.
    void setFocus(WindowMouse* target);
    // Ends the capture as a modal loop that starts does: the pressed target gets procDragCancel.
    void releaseCapture();
    // A modal window's loop starts, perhaps inside a target's handler: the press, its capture and the
    // hover end as for a window that loses the mouse, and the loop's messages reach targets again.
    // Returns the dispatch flag for endModalLoop to put back; nothing of the outer gesture resumes.
    bool beginModalLoop();
    void endModalLoop(bool outerDispatching);
    // A file drag inside the program, from the pressed target's handler: WM_DRAGOVER or WM_DROP for
    // the program's window under `record.point` (a screen point), or WM_DRAGLEAVE. The drop targets get
    // it as a drag from another program; the pressed target is not one of them.
    void sendDrop(uint32_t message, DropRecord& record);
    // The program's window whose client area holds the screen point, floating ones first; the main
    // window when none does.
    WindowHandle* windowAt(POINT screen) const;

    // The current cursor, applied by the next updateWindowCursor.
    void setCursor(Cursor cursor) { mouseCursor.current = cursor; }
    void updateWindowCursor() { mouseCursor.updateWindowCursor(); }

    // `target` gets procKeyRelease once the key goes up (or, for kHoldUntilFocusChange, the focus
    // target changes).
    void setKeyHold(WindowMouse* target, int32_t virtualKey);
    // The pending key release check: on activation and after a popup menu closes.
    void checkKeyRelease();

    // `target` picks a colour: the next left press (or the window's deactivation) outside its rectangle
    // reads the screen there; inside, or on any other press, key or context menu, the pick is cancelled.
    void beginColorPick(WindowMouse* target, Cursor cursor);

    // The top target at (x, y) of hwnd for a message kind; null when none.
    enum class Filter { None, ContextMenu, RightButton, MiddleButton, Wheel, Drop };
    WindowMouse* hitTest(WindowHandle* hwnd, int32_t x, int32_t y, Filter filter = Filter::None);

    // The main window, told by the window service.
    WindowHandle* window = nullptr;

    // Read by targets.
    bool doubleClick = false;
    bool dragMode = false;
    bool dragStarted = false;
    POINT dragOrigin;
    LPARAM lastMouseMove = -1;

    WindowMouse* focusTarget = nullptr;
    // What had the keyboard when its window last lost it to another window, for that window to give
    // back on regaining it (dialogs do); null once that target goes.
    WindowMouse* focusLostTarget = nullptr;
    WindowMouse* pressedTarget = nullptr;
    WindowMouse* hoverTarget = nullptr;
    // The hover target while its procMouseHover runs: the owner of a tooltip shown from there.
    WindowMouse* hovering = nullptr;
    WindowMouse* dropTarget = nullptr;
    WindowMouse* lastLeftPressTarget = nullptr;
    WindowMouse* lastWheelTarget = nullptr;
    WindowMouse* keyHoldTarget = nullptr;
    int32_t heldKey = 0;
    // An activation during a press checks the key hold when the press ends: a release reported then
    // would end the drag under way (a click's Ctrl watch stays set while Ctrl was never down).
    bool keyReleaseCheckAfterPress = false;
    WindowMouse* colorPickTarget = nullptr;
    WindowHandle* captureWindow = nullptr;
    ImeState ime;
    MouseCursor mouseCursor;

    // The desktop's values; the settings service's at start.
    int32_t dragWidth = 4;
    int32_t dragHeight = 4;
    uint32_t doubleClickTime = 500;
    bool altLeftClickToRightClick = false;

    // Hooks onto the rest of the program and the desktop; empty ones do nothing.
    std::function<uint32_t()> tickCount;                  // ms; the current message's time by default
    std::function<bool(int32_t virtualKey)> keyQueued;    // another press of the key waits in the queue
    std::function<bool(int32_t virtualKey)> keyDown;      // the key is held now
    std::function<bool(WindowHandle*, int32_t)> shortcut; // the shortcut table's execute
    // Hides the tooltip: only one shown in hide-on-move mode (true), or any shown one (false).
    std::function<void(bool onMoveOnly)> hideTooltip;
    // The pointer left the target or the target went: a tooltip it owns goes.
    std::function<void(WindowMouse* target)> tooltipOwnerGone;
    std::function<POINT(WindowHandle*, POINT)> screenToClient; // the window's position by default
    std::function<void(WindowHandle*)> setCapture;             // null releases
    std::function<POINT()> cursorPos;                          // the pointer on the screen
    std::function<void(WindowHandle*, POINT)> setCursorPos;    // warps it
    std::function<std::optional<std::array<uint8_t, 3>>(POINT)> screenPixel;
    std::function<void(bool)> grabPointer;         // for a colour pick
    std::function<void(bool)> textInput;           // on while a target has the focus
    std::function<void(WindowHandle*)> foreground; // raises a window under a file drag
    // The input method's result string of the current WM_IME_COMPOSITION.
    std::function<std::u32string()> compositionString;
    // The windows whose keys no control took go to `shortcut`: the main window and the floating tool
    // windows (docked ones live in the main window). Empty: none does.
    std::function<bool(WindowHandle*)> shortcutWindow;
    // The window whose menu bar Alt or F10 made active: its keys go to the bar before any control or
    // shortcut, and a press in it or the loss of its keyboard ends that (`leaveMenuBar`). Empty: none.
    std::function<bool(WindowHandle*)> menuBarActive;
    std::function<void()> leaveMenuBar;
    static inline bool dispatching = false;
    // The pointer rests this long on a hover target without a time of its own before procMouseHover.
    static constexpr uint32_t kHoverTime = 400;

    // Arms the hover timer for the hover target (once per arming) with the target's hover time; nothing
    // without a main loop.
    void trackHover();
    // The wait of the armed hover timer in ms; 0 while none is armed.
    uint32_t pendingHoverTime() const;

    // A key no control took, to the shortcut table when the window routes keys there. A focused
    // control that is no text field hands on the keys it has no use for.
    bool toShortcut(WindowHandle* hwnd, int32_t key);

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
    void endColorPick(bool cancel);
    bool dropMessage(WindowHandle* hwnd, uint32_t message, LPARAM lParam);
    bool imeMessage(uint32_t message, LPARAM lParam);
    void releaseKeyHold();

    std::unique_ptr<System::Timer> hoverTimer_;
    uint32_t hoverTimeArmed_ = 0;
    std::vector<WindowMouse*> targets_;
    std::vector<WindowMouse*> candidates_; // kept between hit tests
    uint32_t lastButtonMessage_ = 0;
    uint32_t lastButtonTime_ = 0;
    LPARAM lastButtonLParam_ = 0;
    uint32_t lastWheelTime_ = 0;
    bool rightPressMovedFocus_ = false;
    bool systemKeyResult_ = false;
    POINT savedCursor_;
};

} // namespace Window
