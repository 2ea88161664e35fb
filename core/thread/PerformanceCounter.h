#pragma once

// A high-resolution counter: readings in ticks of a fixed frequency, for timing work in the log.
//
// Threads: any; holds nothing shared.

#include <chrono>
#include <cstdint>

namespace System {

class PerformanceCounter {
public:
    // Ticks per second.
    static int64_t frequency() { return 1000000000; }
    static int64_t now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    PerformanceCounter() : start_(now()) {}
    // Milliseconds since construction.
    double elapsedMilliseconds() const { return static_cast<double>(now() - start_) * 1000.0 / frequency(); }

private:
    int64_t start_;
};

} // namespace System
