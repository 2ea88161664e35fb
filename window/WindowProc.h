#pragma once

// The one window class of the program's top-level windows ("tavrin2Manager") and the global input
// state its procedure applies before anything else:
//
// 1. A window without user data (still being made) goes to the default procedure.
// 2. The export input lock: while input is disabled, the lock's hook sees every message first and
//    may take it; otherwise closes, keys, menu commands, mouse input and drops are dropped. The
//    innermost modal window (a box shown during the lock) is spared: it takes its input as usual.
// 3. While the list box is open a left press only closes it; right presses and context menus reach
//    no control; keys go to the list first, and losing the keyboard focus closes it.
// 4. The input router's hook may take the message.
// 5. Otherwise the window object's procWindowMessage answers.
//
// The router's hooks stay empty until the input router exists; empty, they take nothing.
// Main thread only.

#include "window/WindowMessage.h"

#include <cstdint>
#include <functional>

namespace Window {

// The window object behind a handle: the one operation its messages reach.
class WindowProcHook {
public:
    virtual LRESULT procWindowMessage(WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) = 0;

protected:
    WindowProcHook() = default;
    ~WindowProcHook() = default;
};

using MessageHook = std::function<bool(WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam)>;

// Set by the output service while an export runs.
struct InputLock {
    static inline bool inputEnabled = true;
    // Sees every message while input is disabled; true takes it.
    static inline MessageHook messageHook;
};

// The shared list box.
struct ListBoxLock {
    static inline bool open = false;
    // Closes it; called for the left press that ends it and when the window loses the focus.
    static inline std::function<void()> close;
    // A key of the window; true when the list took it.
    static inline std::function<bool(int32_t virtualKey)> key;
};

// What the input router adds to the window layer.
struct RouterHooks {
    // Takes a message meant for a control: true answers it with 0.
    static inline MessageHook dispatch;
    // True when the press under the pointer hits the target that had the last left press: the
    // activating click is then eaten.
    static inline std::function<bool(WindowHandle* hwnd)> mouseActivate;
    // The current cursor becomes the wait cursor (true) or the arrow (false).
    static inline std::function<void(bool wait)> setWaitCursor;
};

// The class procedure of "tavrin2Manager".
LRESULT managerProcedure(WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
// What a window's own hook leaves: drop targets (registered on WM_CREATE, revoked on WM_DESTROY),
// quitting with the main window, mouse activation and the smallest sizes (256 x 256 for the main
// window, 128 x 128 for the others).
LRESULT defaultProcedure(WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
// The desktop's default: a close destroys the window, a press activates, a right release sends
// WM_CONTEXTMENU; everything else answers 0.
LRESULT DefWindowProc(WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);

} // namespace Window
