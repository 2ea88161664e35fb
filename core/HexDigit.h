#pragma once

// One hexadecimal digit's value, shared by the readers of hex-encoded texts.

namespace System::String {

// 0-15, or -1 for a character that is no hex digit (either case).
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace System::String
