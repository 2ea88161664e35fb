#pragma once

// What the interface does with an exception from the code it calls out to (menu commands, the input
// pump, timers and handle callbacks, posted main-thread work): the failure is logged, shown in the
// failure box, and the editor goes on. Only a fault of the process (a signal) ends the program from
// there.
//
// Main thread only, except setFailureBox (any thread).

#include <exception>
#include <utility>

namespace System {

// Shows a failure's message to the user. The dialog layer installs the error box (with the
// exception caption) as the program starts; none: the log line alone.
using FailureBox = void (*)(const char* message);
void setFailureBox(FailureBox box);

// An ERROR line "exception." with the message at `place`, then the failure box. Never throws: a box
// that fails leaves the log line.
void reportFailure(const char* place, const char* message) noexcept;

// Calls `work`; whatever it throws is reported at `place` and goes no further. False when it threw.
template <class Work> bool callGuarded(const char* place, Work&& work) noexcept {
    try {
        std::forward<Work>(work)();
        return true;
    } catch (const std::exception& exception) {
        reportFailure(place, exception.what());
    } catch (...) {
        reportFailure(place, "unknown exception.");
    }
    return false;
}

} // namespace System
