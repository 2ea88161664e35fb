/*
 * Checks the text typed into dialog fields and turns values back into text. Each rule returns an
 * empty Refusal when it accepts the text, or a Hint saying why it does not; the integer, number
 * and colour rules also write the parsed value through their reference argument. The functions
 * keep no state between calls, so they can be called in any order. The two format functions give
 * the text for a number or a colour, and firstCodePoints shortens a text without splitting a
 * character.
 */
#include "dialog/frame/DialogValue.h"

#include "core/text/String.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <regex>

namespace Dialog {
namespace {

Hint rangeHint(int minimum, int maximum) {
    return {kInvalidValue, System::String::format("(%d - %d)", minimum, maximum)};
}

// Up to 16 significant digits without trailing zeros, so limits of 0 and 0.5 show as "(0 - 0.5)".
Hint rangeHint(double minimum, double maximum) {
    return {kInvalidValue, System::String::format("(%.16g - %.16g)", minimum, maximum)};
}

// Unlike std::isspace, this takes negative char values, as UTF-8 bytes can be, and ignores the
// locale.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

// Reads leading white space, one optional sign and a run of digits; whatever follows the digits is
// ignored, so "12px" gives 12. `value` stays untouched when no int can be read, but already holds
// the number when only the range check refuses it.
Refusal integerRule(std::string_view text, int& value, int minimum, int maximum) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::size_t digits = i;
    long long magnitude = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (!overflow)
            magnitude = magnitude * 10 + (text[i] - '0');
        // One above INT_MAX is let through so that "-2147483648" can be read; the signed check
        // below refuses the same digits without the minus. Once overflow is set the magnitude
        // stops growing, so long digit runs cannot overflow it.
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            overflow = true;
    }
    if (i == digits || overflow)
        return rangeHint(minimum, maximum);
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT_MAX || signedValue < INT_MIN)
        return rangeHint(minimum, maximum);
    value = static_cast<int>(signedValue);
    if (value < minimum || value > maximum)
        return rangeHint(minimum, maximum);
    return std::nullopt;
}

Refusal numberRule(std::string_view text, double& value, double minimum, double maximum) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return rangeHint(minimum, maximum);
    const std::size_t last = text.find_last_not_of(' ');
    // strtod needs a terminated string; the C locale keeps "." the point whatever the user's locale.
    const std::string trimmed(text.substr(first, last - first + 1));
    const char* begin = trimmed.c_str();
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(begin, &end);
    // No number at the start, or one outside the range of double.
    if (end == begin || errno == ERANGE)
        return rangeHint(minimum, maximum);
    value = parsed;
    // Written as a negated test so that NaN, which strtod accepts as "nan", is refused too.
    if (!(minimum <= parsed && parsed <= maximum))
        return rangeHint(minimum, maximum);
    return std::nullopt;
}

Refusal nameRule(std::string_view text) {
    if (text.find_first_of("\\/:*?\"'<>|%=,.") != std::string_view::npos)
        return Hint{kBadCharacters, kNameCharacterDetail};
    return std::nullopt;
}

Refusal folderLabelRule(std::string_view text) {
    // An empty label is accepted here, which also keeps front() and back() below off an empty
    // view.
    if (text.empty())
        return std::nullopt;
    // Backslashes may only stand singly between other characters: "a\b" passes, while "\a", "a\"
    // and "a\\b" are refused.
    if (text.front() == '\\' || text.back() == '\\' || text.find("\\\\") != std::string_view::npos)
        return Hint{kBadFormat, {}};
    if (text.find_first_of("/:*?\"'<>|%=,.") != std::string_view::npos)
        return Hint{kBadCharacters, kFolderCharacterDetail};
    return std::nullopt;
}

Refusal textRule(std::string_view text, bool required) {
    if (text.empty() && required)
        return Hint{kRequired, {}};
    return std::nullopt;
}

Refusal moveFrameRule(std::string_view text) {
    if (Refusal refusal = textRule(text, true))
        return refusal;
    // Accepts "12", "12.5" and "12f", but not "12.", ".5" or "12.5f". Being static, the pattern is
    // compiled once.
    static const std::regex pattern("^[0-9]+([.]?[0-9]+|f)?$");
    if (!std::regex_match(text.begin(), text.end(), pattern))
        return Hint{kInvalidValue, {}};
    return std::nullopt;
}

// Six hex digits in either case, two per channel: "ff8000" gives 255, 128 and 0, each divided by
// 255, with alpha 1. `color` is left alone on a refusal, and empty text resets it to its default.
Refusal colorRule(std::string_view text, DialogColor& color) {
    if (text.empty()) {
        color = {};
        return std::nullopt;
    }
    if (text.size() != 6)
        return Hint{kInvalidValue, {}};
    unsigned bytes[3];
    for (int channel = 0; channel < 3; ++channel) {
        unsigned byte = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = text[channel * 2 + k];
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return Hint{kInvalidValue, {}};
            byte = byte * 16 + digit;
        }
        bytes[channel] = byte;
    }
    color = {bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, 1.0f};
    return std::nullopt;
}

std::string formatColor(const DialogColor& color) {
    // Negated so that a NaN alpha also gives empty text; any other alpha above 0 is dropped from
    // the result.
    if (!(color.a > 0.0f))
        return {};
    auto byte = [](float channel) {
        const float scaled = std::round(channel * 255.0f);
        // NaN and out-of-range channels clamp; the cast would otherwise be undefined.
        return static_cast<unsigned>(scaled >= 255.0f ? 255.0f : scaled > 0.0f ? scaled : 0.0f);
    };
    return System::String::format("%02x%02x%02x", byte(color.r), byte(color.g), byte(color.b));
}

// Six decimals, then trailing zeros and a bare point removed: 2.5 goes from "2.500000" to "2.5",
// and 3 becomes "3". Smaller fractions are rounded away.
std::string formatNumberText(double value) {
    std::string text = System::String::format("%f", value);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
    }
    return text;
}

// decodeCodePoint moves `position` past one code point per turn, so the cut falls between
// characters; a shorter text comes back whole.
std::string firstCodePoints(std::string_view text, std::size_t count) {
    std::size_t position = 0;
    for (std::size_t i = 0; i < count && position < text.size(); ++i) {
        bool valid = true;
        System::String::decodeCodePoint(text, position, valid);
    }
    return std::string(text.substr(0, position));
}

} // namespace Dialog
