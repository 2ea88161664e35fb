#pragma once

// Input scripted for modal windows on the main thread's queue: steps that each run on the innermost
// modal window when the queue reaches them, and keys and typed text as the desktop reports them.

#include "core/thread/MainThread.h"
#include "platform/InputEvent.h"
#include "window/ModalLock.h"
#include "window/WindowHandle.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Test::ModalSteps {

using Step = std::function<void(Window::WindowHandle&)>;

namespace Detail {
inline void postStep(std::shared_ptr<const std::vector<Step>> list, std::size_t index) {
    if (index >= list->size())
        return;
    System::MainThread::post([list, index] {
        Window::WindowHandle* window = Window::ModalLock::innermostWindow();
        if (window == nullptr)
            return;
        postStep(list, index + 1);
        (*list)[index](*window);
    });
}
} // namespace Detail

// Each step runs on the innermost modal window, one after another; the next is queued before a step
// runs, so a step that opens a box has its successor run in the box's loop. The steps stop where no
// modal window is left.
inline void postSteps(std::vector<Step> steps) {
    Detail::postStep(std::make_shared<const std::vector<Step>>(std::move(steps)), 0);
}

// A key pressed in `window`, with the modifiers the desktop reports beside it.
inline void key(Window::WindowHandle& window, int32_t virtualKey, uint16_t modifiers = 0) {
    Platform::InputEvent event;
    event.type = Platform::InputEventType::KeyDown;
    event.windowId = window.native().id();
    event.virtualKey = virtualKey;
    event.modifiers = modifiers;
    Window::WindowHandle::dispatchInput(event);
}

// ASCII text typed into `window`, each character's key and then its text.
inline void type(Window::WindowHandle& window, const std::string& text) {
    for (char c : text) {
        key(window, std::toupper(static_cast<unsigned char>(c)));
        Platform::InputEvent event;
        event.type = Platform::InputEventType::Text;
        event.windowId = window.native().id();
        event.text[0] = c;
        event.textOfKey = true;
        Window::WindowHandle::dispatchInput(event);
    }
}

} // namespace Test::ModalSteps
