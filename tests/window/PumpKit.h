#pragma once

// Handing desktop events to their windows as the main loop does, for tests on a real X server, until a
// condition holds (at most 20 seconds, scaled for sanitizer builds: a loaded software renderer may take
// seconds for its first frames).

#include "platform/InputEvent.h"
#include "platform/MainLoop.h"
#include "tests/core/Slowdown.h"
#include "window/WindowHandle.h"

#include <chrono>
#include <functional>

namespace Test {

inline void pumpOnce(Platform::MainLoop& loop, int timeoutMs) {
    Platform::InputEvent event;
    if (Platform::pumpInput(loop, event, timeoutMs) == Platform::PumpResult::Event)
        Window::WindowHandle::dispatchInput(event);
}

inline bool pumpUntil(Platform::MainLoop& loop, const std::function<bool()>& done,
                      std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + scaledBound(limit);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        pumpOnce(loop, 10);
    }
    return true;
}

} // namespace Test
