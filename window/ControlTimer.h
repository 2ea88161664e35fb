#pragma once

// A main-loop timer for controls and popups (the tooltip's hide timer, a repeat button's repeats):
// System::Timer unless a test installs its own clock through `factory`.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>

namespace Window {

class ControlTimer {
public:
    virtual ~ControlTimer() = default;
    // Starts or re-arms the timer: `tick` runs every `ms` milliseconds until clear.
    virtual void set(uint32_t ms, std::function<void()> tick) = 0;
    // Never throws; may be called from the tick itself.
    virtual void clear() = 0;
    virtual bool isRunning() const = 0;

    // A System::Timer, or what `factory` makes when set.
    static std::unique_ptr<ControlTimer> create();
    static inline std::function<std::unique_ptr<ControlTimer>()> factory;
};

} // namespace Window
