#include "core/log/Log.h"

#include "core/text/String.h"

#include <cstdarg>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <sys/time.h>

namespace System {

const LogLevel LogLevel::Verbose{"VERBOSE", 1, 0xCCCCCC};
const LogLevel LogLevel::Info{"INFO", 2, 0xFFFFFF};
const LogLevel LogLevel::Warn{"WARN", 3, 0xFFFF7F};
const LogLevel LogLevel::Error{"ERROR", 4, 0xFF7F7F};
const LogLevel LogLevel::Plugin{"PLUGIN", 2, 0x7FFF7F};
const LogLevel LogLevel::Script{"SCRIPT", 2, 0x7FFF7F};

namespace Log {
namespace {

Sink& sink() {
    static Sink current = &discard;
    return current;
}

// Any thread may write a line while the main thread puts the logger's sink in or takes it out.
std::shared_mutex& sinkMutex() {
    static std::shared_mutex mutex;
    return mutex;
}

void toSink(const LogLevel& level, const char* place, const char* text) {
    std::shared_lock lock(sinkMutex());
    sink()(level, place, text);
}

void emit(const LogLevel& level, const char* place, const char* format, va_list args) {
    // On the stack: a line the sink drops (VERBOSE of every rendered frame) costs no allocation.
    char text[String::kTextLimit + 1];
    String::vformatBuffer(text, format, args);
    toSink(level, place, text);
}

} // namespace

#define TAVRIN2_LOG_FUNCTION(function, record)                                                               \
    void function(const char* place, const char* format, ...) {                                              \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        emit(record, place, format, args);                                                                   \
        va_end(args);                                                                                        \
    }

TAVRIN2_LOG_FUNCTION(verbose, LogLevel::Verbose)
TAVRIN2_LOG_FUNCTION(info, LogLevel::Info)
TAVRIN2_LOG_FUNCTION(warn, LogLevel::Warn)
TAVRIN2_LOG_FUNCTION(error, LogLevel::Error)
TAVRIN2_LOG_FUNCTION(script, LogLevel::Script)
#undef TAVRIN2_LOG_FUNCTION

void write(const LogLevel& level, std::string_view place, std::string_view text) {
    std::string placeText(place);
    std::string body(text);
    String::cutUtf8(body, String::kTextLimit);
    toSink(level, placeText.c_str(), body.c_str());
}

std::string formatLine(const LogLevel& level, const char* place, const char* text) {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    std::string line = String::format("[%02d/%02d %02d:%02d:%02d] [%s] [%s] %s", local.tm_mon + 1, local.tm_mday,
                                      local.tm_hour, local.tm_min, local.tm_sec, level.name, place, text);
    // The whole line, line feed included, stays within 1023 bytes.
    String::cutUtf8(line, String::kTextLimit - 1);
    line += '\n';
    return line;
}

void discard(const LogLevel&, const char*, const char*) {}

void setSink(Sink replacement) {
    Sink old = replacement ? std::move(replacement) : Sink(&discard);
    {
        std::unique_lock lock(sinkMutex());
        std::swap(sink(), old);
    }
    // The old sink goes outside the lock: what it holds may write a line as it goes.
}

} // namespace Log
} // namespace System
