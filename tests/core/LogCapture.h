#pragma once

// Collects what reaches the log sink while it lives; puts `discard` back afterwards.

#include "core/log/Log.h"

#include <string>
#include <vector>

namespace Test {

struct LogEntry {
    std::string level;
    std::string place;
    std::string text;
};

class LogCapture {
public:
    LogCapture() {
        System::Log::setSink([this](const System::LogLevel& level, const char* place, const char* text) {
            entries.push_back({level.name, place, text});
        });
    }
    ~LogCapture() { System::Log::setSink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The texts of the error boxes shown so far (logged as "show error dialog.\n<text>").
    std::vector<std::string> errorBoxes() const {
        std::vector<std::string> texts;
        for (const LogEntry& entry : entries)
            if (entry.place == "Dialog::showError")
                texts.push_back(entry.text.substr(entry.text.find('\n') + 1));
        return texts;
    }

    std::vector<LogEntry> entries;
};

} // namespace Test
