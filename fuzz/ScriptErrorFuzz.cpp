// Script error messages and the script text they name through the error logger: up to the first NUL
// the message, after it the text. The logged line is the whole message, or the text after the line
// number followed by at most three "\r\n> " source lines.

#include "core/log/Log.h"
#include "script/LuaInstance.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {
std::string logged;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    System::Log::setSink([](const System::LogLevel&, const char*, const char* text) { logged = text; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > 4096)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = std::min(input.find('\0'), input.size());
    const std::string_view message = input.substr(0, split);
    const std::string_view shown = split < input.size() ? input.substr(split + 1) : std::string_view();
    logged.clear();
    Plugin::logScriptError("fuzz", message, shown);
    const auto count = [](std::string_view text) {
        std::size_t found = 0;
        for (std::size_t at = text.find("\r\n> "); at != std::string_view::npos;
             at = text.find("\r\n> ", at + 1))
            ++found;
        return found;
    };
    // The message's own text may hold the marker too: count only the source lines added to it.
    const std::size_t total = count(logged), own = count(message);
    const std::size_t lines = total - std::min(total, own);
    if (logged.size() > message.size() + shown.size() + 3 * 4 + 1 || lines > 3) {
        std::fprintf(stderr, "script error check failed: %zu source lines\n", lines);
        std::abort();
    }
    return 0;
}
