/*
 * Keeps the live locks as a stack linked through outer_, with innermost as its top. Locks must end
 * in the reverse order of their making, because the destructor simply puts its outer_ back on top.
 * Windows are stored by id and looked up again when needed, so no pointer is kept across the modal
 * loop.
 */
#include "window/ModalLock.h"

#include "window/WindowHandle.h"
#include "window/WindowMouseService.h"
#include "window/WindowService.h"

namespace Window {
namespace {

ModalLock* innermost = nullptr;

} // namespace

void ModalLock::setWindow(WindowHandle* hwnd) {
    window_ = hwnd != nullptr && !hwnd->isDestroyed() ? hwnd->native().id() : 0;
}

WindowHandle* ModalLock::innermostWindow() {
    // A lock with no window yet, or whose window has closed, is passed over for the next one
    // outwards.
    for (ModalLock* lock = innermost; lock != nullptr; lock = lock->outer_)
        if (WindowHandle* hwnd = lock->window_ != 0 ? WindowHandle::find(lock->window_) : nullptr)
            return hwnd;
    return nullptr;
}

ModalLock::ModalLock() : outer_(innermost) {
    ++held_;
    if (stopPlayback)
        stopPlayback();
    if (WindowMouseService* router = WindowMouseService::Get())
        outerDispatching_ = router->beginModalLoop();
    auto record = [this](WindowHandle* hwnd) {
        if (hwnd != nullptr && !hwnd->isDestroyed())
            windows_.emplace_back(hwnd->native().id(), hwnd->native().isEnabled());
    };
    // The main window is recorded first, so the destructor's reverse walk enables it last and
    // raises it after the floating windows are back.
    if (WindowService* service = WindowService::Get())
        record(service->getWindowHandle());
    if (floatingWindows)
        for (WindowHandle* hwnd : floatingWindows())
            record(hwnd);
    for (auto& [id, enabled] : windows_)
        if (enabled)
            WindowHandle::find(id)->native().setEnabled(false);
    innermost = this;
    // Stays installed after the last lock ends; innermost is null then, so it answers null.
    WindowHandle::modalWindow = innermostWindow;
}

ModalLock::~ModalLock() {
    --held_;
    innermost = outer_;
    if (WindowMouseService* router = WindowMouseService::Get())
        router->endModalLoop(outerDispatching_);
    WindowService* service = WindowService::Get();
    WindowHandle* main = service ? service->getWindowHandle() : nullptr;
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        // A window closed while the lock ran is gone from the handles; it gets nothing.
        WindowHandle* hwnd = WindowHandle::find(it->first);
        if (!it->second || hwnd == nullptr)
            continue;
        hwnd->native().setEnabled(true);
        if (hwnd == main)
            hwnd->native().raise();
    }
}

} // namespace Window
