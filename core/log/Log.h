#pragma once

// The log front end: printf-style messages at a level and a place, handed to one process-wide sink.
// Any thread may log. The sink starts as `discard` and is replaced only on the main thread while no
// worker runs (the logger service installs itself at creation and puts `discard` back at release).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace System {

struct LogLevel {
    const char* name;
    int level;
    uint32_t color; // 0xRRGGBB, used by the log window

    static const LogLevel Verbose;
    static const LogLevel Info;
    static const LogLevel Warn;
    static const LogLevel Error;
    static const LogLevel Plugin;
    static const LogLevel Script;
};

namespace Log {

using Sink = std::function<void(const LogLevel& level, const char* place, const char* text)>;

// Formatted text is cut to 1023 bytes at a UTF-8 character boundary.
void verbose(const char* place, const char* format, ...) __attribute__((format(printf, 2, 3)));
void info(const char* place, const char* format, ...) __attribute__((format(printf, 2, 3)));
void warn(const char* place, const char* format, ...) __attribute__((format(printf, 2, 3)));
void error(const char* place, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A script's messages: the script name is the place.
void script(const char* scriptName, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Unformatted text at any level (plug-in log handles).
void write(const LogLevel& level, std::string_view place, std::string_view text);

// "[MM/DD hh:mm:ss] [LEVEL] [place] text\n" in local time; cut to 1023 bytes, keeping the line feed.
std::string formatLine(const LogLevel& level, const char* place, const char* text);

void discard(const LogLevel& level, const char* place, const char* text);
// Replaces the sink; an empty function installs `discard`.
void setSink(Sink sink);

} // namespace Log
} // namespace System
