#pragma once

// Text helpers shared by every subsystem. Text inside the program is UTF-8 in std::string.
// "Wide" text exists only at the plug-in boundary (wchar_t, UTF-32 here) and where a count must be
// in UTF-16 units (std::u16string). The legacy code page of old files is CP932.
// All functions are thread-safe and keep no state.

#include <cstdarg>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace System::String {

// Printf-style texts are limited to this many bytes (a buffer of 1024 with its terminating zero).
inline constexpr std::size_t kTextLimit = 1023;

// Code-page conversions. None reports a failure: undecodable input is replaced, never rejected.
std::wstring utf8ToWide(std::string_view text);
std::string wideToUtf8(std::wstring_view text);
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);
// The legacy code page (CP932) of files made on the original platform.
std::string ansiToUtf8(std::string_view bytes);
std::string utf8ToAnsi(std::string_view text);
// Strict UTF-8 check (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isUtf8(std::string_view bytes);

// Decodes the character at `position` and moves past it. An ill-formed sequence gives U+FFFD with
// `valid` false and moves past its longest valid prefix (at least one byte).
char32_t decodeCodePoint(std::string_view text, std::size_t& position, bool& valid);
// The characters decodeCodePoint reads from the whole text.
std::size_t countCodePoints(std::string_view text);

// Cuts `text` to at most `maxBytes` bytes without splitting a UTF-8 sequence.
void cutUtf8(std::string& text, std::size_t maxBytes);

// Printf-style formatting in the C locale, cut to kTextLimit bytes at a character boundary.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* format, va_list args);
// The same into `buffer`, NUL-terminated; returns the text's length.
std::size_t vformatBuffer(char (&buffer)[kTextLimit + 1], const char* format, va_list args);

// Replaces every occurrence; inserted text is never searched again.
void replaceAll(std::string& text, std::string_view from, std::string_view to);
// Expands each "{name}" of the original text through `resolver`; answers are not expanded again.
void replaceBraceVariables(std::string& text, const std::function<std::string(const std::string&)>& resolver);
// Writes `format` into `out` (cleared first) in one left-to-right pass, each "{name}" (at least one
// character up to the nearest "}", never across a line end) replaced by what `write` appends for the
// name. Values are never scanned again, so a value holding braces comes out as it is.
using VariableWriter = std::function<void(std::string_view name, std::string& out)>;
void replaceVariables(std::string_view format, std::string& out, const VariableWriter& write);
std::string replaceVariables(std::string_view format,
                             const std::function<std::string(std::string_view name)>& value);

// Removes leading and trailing U+0020 only.
void trim(std::string& text);
// n separators give n + 1 pieces; empty pieces are kept.
std::vector<std::string> split(std::string_view text, char separator);
std::vector<std::string> splitComma(std::string_view text);
bool startsWith(std::string_view text, std::string_view prefix);
// Scans while bytes are not control characters; returns the position just after `c`, or the first
// control character when `c` does not come before it.
const char* skipPast(const char* position, char c);

// "%f" with trailing zeros and then a trailing "." removed: 1.25, -3, 0.
std::string formatNumber(double value);
// The same trimming in place; a text without "." is unchanged.
void removeTrailingZeros(std::string& text);
// "[-]hh:mm:ss.ff" (hundredths truncated) and "[-]hh:mm:ss"; hours may have more digits.
std::string formatTimeFraction(double seconds);
std::string formatTime(double seconds);

} // namespace System::String
