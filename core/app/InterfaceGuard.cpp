#include "core/app/InterfaceGuard.h"

#include "core/log/Log.h"

#include <atomic>

namespace System {
namespace {

std::atomic<FailureBox> failureBox{nullptr};

} // namespace

void setFailureBox(FailureBox box) {
    failureBox.store(box);
}

void reportFailure(const char* place, const char* message) noexcept {
    try {
        Log::error(place, "exception.\n%s", message);
        if (FailureBox box = failureBox.load())
            box(message);
    } catch (...) {
        // Nothing is left to tell it with.
    }
}

} // namespace System
