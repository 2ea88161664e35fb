#pragma once

// Collects what reaches the log sink from any thread while it lives; puts `discard` back afterwards.
// Install it before the threads start and let it go after they end.

#include "core/log/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace Test {

class ThreadLogCapture {
public:
    struct Entry {
        std::string level;
        std::string place;
        std::string text;
        bool operator==(const Entry&) const = default;
    };

    ThreadLogCapture() {
        System::Log::setSink([this](const System::LogLevel& level, const char* place, const char* text) {
            std::lock_guard lock(mutex_);
            entries_.push_back({level.name, place, text});
        });
    }
    ~ThreadLogCapture() { System::Log::setSink(nullptr); }
    ThreadLogCapture(const ThreadLogCapture&) = delete;
    ThreadLogCapture& operator=(const ThreadLogCapture&) = delete;

    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    bool contains(const Entry& wanted) const {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_)
            if (entry == wanted)
                return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace Test
