/*
 * Answers click questions from live input state, storing nothing itself: Ctrl comes from the
 * window message being handled, the rest from the mouse service, fetched anew on each call.
 */
#include "component/MouseClickInput.h"

#include "platform/KeyMap.h"
#include "window/WindowHandle.h"
#include "window/WindowMouseService.h"

namespace Component {

bool MouseClickInput::isControlDown() {
    // Masks out the Ctrl bit, so other modifiers held with it don't matter.
    return (Window::WindowHandle::currentMessage().modifiers & Platform::ModControl) != 0;
}

bool MouseClickInput::isDoubleClick() {
    const Window::WindowMouseService* router = Window::WindowMouseService::Get();
    return router != nullptr && router->doubleClick;
}

bool MouseClickInput::isDragMoved() {
    const Window::WindowMouseService* router = Window::WindowMouseService::Get();
    return router != nullptr && router->dragStarted;
}

bool MouseClickInput::hasKeyboardFocus() {
    const Window::WindowMouseService* router = Window::WindowMouseService::Get();
    return router != nullptr && router->focusTarget != nullptr;
}

std::int32_t MouseClickInput::getWatchedKey() {
    const Window::WindowMouseService* router = Window::WindowMouseService::Get();
    // The key counts only while a hold target exists: with heldKey 65 and no target the answer is
    // 0.
    return router != nullptr && router->keyHoldTarget != nullptr ? router->heldKey : 0;
}

void MouseClickInput::setKeyWatcher(Window::WindowMouse* control, std::int32_t key) {
    // The router's focus-change hold has the same code as the watcher's focus loss.
    static_assert(Window::WindowMouseService::kHoldUntilFocusChange == Edit::ClickInputAccess::kFocusLoss);
    // Without a router the request is dropped, not kept for later.
    if (Window::WindowMouseService* router = Window::WindowMouseService::Get())
        router->setKeyHold(control, key);
}

} // namespace Component
