#pragma once

// Reading back what the program wrote to an ini-style file (CR LF lines), in tests.

#include <string>

namespace Test {

// The value of `key` in `section` of an ini text, or "" without one.
inline std::string iniValue(const std::string& text, const std::string& section, const std::string& key) {
    std::size_t at = text.find("[" + section + "]\r\n");
    if (at == std::string::npos)
        return "";
    const std::size_t end = text.find("\r\n[", at);
    at = text.find("\r\n" + key + "=", at);
    if (at == std::string::npos || at > end)
        return "";
    at += key.size() + 3;
    return text.substr(at, text.find("\r\n", at) - at);
}

} // namespace Test
