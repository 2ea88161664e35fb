/*
 * Forwards the control timer calls one for one to a System::Timer, unless a set factory supplies
 * the whole object; timers created before a factory is installed keep their System::Timer.
 */
#include "window/ControlTimer.h"

#include "core/thread/Sync.h"

namespace Window {
namespace {

class SystemControlTimer final : public ControlTimer {
public:
    void set(uint32_t ms, std::function<void()> tick) override { timer_.set(ms, std::move(tick)); }
    void clear() override { timer_.clear(); }
    bool isRunning() const override { return timer_.isRunning(); }

private:
    System::Timer timer_;
};

} // namespace

std::unique_ptr<ControlTimer> ControlTimer::create() {
    if (factory)
        return factory();
    return std::make_unique<SystemControlTimer>();
}

} // namespace Window
