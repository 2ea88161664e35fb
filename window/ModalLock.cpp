#include "window/ModalLock.h"

#include "window/WindowHandle.h"
#include "window/WindowMouseService.h"
#include "window/WindowService.h"

namespace Window {

ModalLock::ModalLock() {
    if (stopPlayback)
        stopPlayback();
    if (WindowMouseService* router = WindowMouseService::Get(); router && router->captureWindow != nullptr)
        router->releaseCapture();
    auto record = [this](WindowHandle* hwnd) {
        if (hwnd != nullptr && !hwnd->isDestroyed())
            windows_.emplace_back(hwnd->native().id(), hwnd->native().isEnabled());
    };
    if (WindowService* service = WindowService::Get())
        record(service->getWindowHandle());
    if (floatingWindows)
        for (WindowHandle* hwnd : floatingWindows())
            record(hwnd);
    for (auto& [id, enabled] : windows_)
        if (enabled)
            WindowHandle::find(id)->native().setEnabled(false);
}

ModalLock::~ModalLock() {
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
