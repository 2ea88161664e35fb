#pragma once

// A top-level window of the program: the desktop window (Platform::NativeWindow), the procedure that
// answers its messages, and the object behind it (user data). Messages are sent (the procedure runs
// at once) or posted (it runs later from the main loop, unless the window is gone by then).
//
// dispatchInput turns one desktop event into the messages of its window: close, size, move, window
// state, show, focus, and pointer and key input. Input to a disabled window is dropped, and a press on
// one raises the innermost modal window instead. A press that activated its window is first offered as
// WM_MOUSEACTIVATE; an answer ending in "eat" drops it. Text typed with its key becomes that key's
// WM_CHARs; any other text is an input method's result (WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION
// with GCS_RESULTSTR, WM_IME_ENDCOMPOSITION).
//
// Main thread only. The owner keeps the handle; destroy (or the destructor) sends WM_DESTROY and closes
// the desktop window, after which the handle stays valid as an object but receives nothing.

#include "platform/InputEvent.h"
#include "platform/NativeWindow.h"
#include "window/WindowMessage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Media {
class RenderTargetWindow;
}

namespace Window {

class WindowProcHook;

using WindowProcedure = LRESULT (*)(WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
// A procedure on a window's subclass chain, with the id and the data it was attached with.
using SubclassProcedure = LRESULT (*)(WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam,
                                      uintptr_t id, uintptr_t data);

class WindowHandle {
public:
    // Makes the desktop window hidden, asks the procedure for its smallest size (WM_GETMINMAXINFO) and
    // sends WM_CREATE. Throws the desktop window's failure.
    WindowHandle(WindowProcedure procedure, const std::string& title, int32_t x, int32_t y, int32_t width,
                 int32_t height, uint32_t flags);
    ~WindowHandle();
    WindowHandle(const WindowHandle&) = delete;
    WindowHandle& operator=(const WindowHandle&) = delete;

    // The window that desktop id belongs to; null when none (or it is destroyed).
    static WindowHandle* find(uint32_t nativeId);
    // The messages of one desktop event, sent to its window.
    static void dispatchInput(const Platform::InputEvent& event);
    // The message being handled (its time and screen point), as the loop last set it.
    static const Message& currentMessage();
    // The input method's result string while its WM_IME_COMPOSITION is handled.
    static inline std::u32string compositionResult;
    // Where a press on a disabled window goes: the innermost modal window, raised; null when none.
    static inline std::function<WindowHandle*()> modalWindow;
    // Set while a key is handled: its characters are not sent (a control acted on the key itself).
    static inline bool discardKeyText = false;

    // Through the subclass chain, newest first, then the window's procedure.
    LRESULT send(uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Attaches (or, for the same procedure and id, updates) a subclass; false once destroyed. The
    // subclasses see WM_DESTROY and then go.
    bool setSubclass(SubclassProcedure procedure, uintptr_t id, uintptr_t data);
    // False when that procedure and id are not attached.
    bool removeSubclass(SubclassProcedure procedure, uintptr_t id);
    // From inside a subclass procedure: the message goes on down the chain.
    LRESULT defSubclassProc(uint32_t message, WPARAM wParam, LPARAM lParam);
    // False when no main loop takes it.
    bool post(uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0);
    // WM_DESTROY, then the desktop window goes. Nothing happens the second time.
    void destroy();
    bool isDestroyed() const { return !native_; }

    // Only while not destroyed.
    Platform::NativeWindow& native() const { return *native_; }

    // The object whose procWindowMessage answers; null while the window is being made.
    WindowProcHook* userData = nullptr;
    // The window's drawing, shown again without painting when the desktop exposes the window.
    Media::RenderTargetWindow* renderTarget = nullptr;
    // Set by fitFrameIntoWorkArea while the manager's frame is not settled: the fit runs again as the
    // manager places the window, until it has or the user first uses the window.
    bool fitFramePending = false;

private:
    struct SubclassEntry {
        SubclassProcedure procedure;
        uintptr_t id;
        uintptr_t data;
    };
    LRESULT sendFrom(std::size_t level, uint32_t message, WPARAM wParam, LPARAM lParam);

    WindowProcedure procedure_;
    std::vector<SubclassEntry> subclasses_; // oldest first
    std::size_t level_ = 0;                 // the chain entries below the running subclass
    std::unique_ptr<Platform::NativeWindow> native_;
    uint32_t id_ = 0;
};

// Moves a window whose rectangle lies wholly outside the virtual screen back onto it; one that
// touches the screen stays. Returns the new top-left.
Platform::WindowPoint fitIntoScreen(int32_t x, int32_t y, int32_t width, int32_t height, int32_t screenX,
                                    int32_t screenY, int32_t screenWidth, int32_t screenHeight);
// The same for a window, against the settings service's virtual screen; a window that moves gets
// WM_WINDOWPOSCHANGED (SWP_NOSIZE).
void fitWindowIntoScreen(WindowHandle& hwnd);
// A shown window whose window manager frame runs past the work area of its screen (a stored size as
// large as the screen) is made smaller and moved so that the whole frame fits: its bottom edge and
// corners stay within reach. A maximized window is the manager's to place. A manager may frame the
// window after it shows: the fit then runs again as the manager moves or sizes it.
void fitFrameIntoWorkArea(WindowHandle& hwnd);

} // namespace Window
