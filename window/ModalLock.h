#pragma once

// Held by every modal box and dialog while it runs: stops playback, ends a held mouse capture and the
// press under way (a dialog opened from a control's handler takes the mouse and keys as any other), and
// disables the main window and every floating tool window, so that only the modal window takes input.
// The end enables again, in reverse order, exactly the windows that were enabled at the start, and
// raises the main window. Nested locks find the windows disabled and so restore nothing; the outer
// lock does.
//
// Needs the window service. Main thread only.

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Window {

class WindowHandle;

class ModalLock {
public:
    ModalLock();
    ~ModalLock();
    ModalLock(const ModalLock&) = delete;
    ModalLock& operator=(const ModalLock&) = delete;

    // Stops playback while the render service runs; empty until it does.
    static inline std::function<void()> stopPlayback;
    // The floating windows of the tool windows; empty until docking exists.
    static inline std::function<std::vector<WindowHandle*>()> floatingWindows;

    // The modal window this lock serves: a press on a disabled window raises the innermost one.
    void setWindow(WindowHandle* hwnd);
    // The innermost lock's window that still exists, or null.
    static WindowHandle* innermostWindow();
    // Any thread: whether a lock is held, that is a box or dialog waits for the user.
    static bool isHeld() { return held_.load() > 0; }

private:
    static inline std::atomic<int> held_{0};
    ModalLock* outer_ = nullptr;
    uint32_t window_ = 0;
    bool outerDispatching_ = false;
    // Each window by its desktop id, found again at the end (it may have closed meanwhile), and whether
    // it was enabled.
    std::vector<std::pair<uint32_t, bool>> windows_;
};

} // namespace Window
