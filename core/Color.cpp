#include "core/Color.h"

#include "core/log/StdError.h"
#include "core/text/String.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace Media::Color {
namespace {

[[noreturn]] void throwInvalidRgb() {
    throw std::runtime_error("RGB argument is invalid.");
}

std::string_view trimBlanks(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

// Offsets where the first nine characters of `text` start (more than eight is refused anyway):
// lengths count characters, not bytes, so that a text has the length of its wide form.
struct CharacterStarts {
    std::array<std::size_t, 9> at{};
    std::size_t count = 0;

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
};

CharacterStarts characterStarts(std::string_view text) {
    CharacterStarts starts;
    for (std::size_t i = 0; i < text.size() && starts.count < starts.at.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.at[starts.count++] = i;
    }
    return starts;
}

// The characters 2 * index and 2 * index + 1.
std::string_view pair(std::string_view text, const CharacterStarts& starts, std::size_t index) {
    std::size_t begin = starts.at[2 * index];
    std::size_t end = 2 * index + 2 < starts.size() ? starts.at[2 * index + 2] : text.size();
    return text.substr(begin, end - begin);
}

std::uint8_t toByte(float value) {
    float scaled = std::round(value * 255.0f);
    if (!(scaled > 0.0f)) // also NaN
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(scaled);
}

} // namespace

HSV rgbToHsv(float r, float g, float b) {
    // The largest channel picks the sixth of the circle; ties go to red, then green.
    float max, d, difference, offset;
    if (r >= g && r >= b) {
        max = r;
        d = r - std::min(g, b);
        difference = g - b;
        offset = 0.0f;
    } else if (g >= b) {
        max = g;
        d = g - std::min(r, b);
        difference = b - r;
        offset = 2.0f;
    } else {
        max = b;
        d = b - std::min(r, g);
        difference = r - g;
        offset = 4.0f;
    }
    float h = std::fmod((d > 0.0f ? difference / d + offset : 0.0f) / 6.0f, 1.0f);
    if (h < 0.0f)
        h += 1.0f;
    if (h >= 1.0f) // a hue just below zero rounds up to a full turn
        h = 0.0f;
    return {h, max > 0.0f ? d / max : 0.0f, max};
}

RGBA hsvToRgb(float h, float s, float v) {
    float a = std::fmod(h, 1.0f) * 6.0f;
    if (a < 0.0f)
        a += 6.0f;
    // A hue just below zero can give exactly 6 here; it falls to the last case, as does NaN.
    int k = a >= 0.0f && a < 6.0f ? static_cast<int>(a) : 6;
    float m = (1.0f - s) * v;
    float q = v - m;
    switch (k) {
    case 0:
        return {v, m + q * a, m, 1.0f};
    case 1:
        return {m + q * (2.0f - a), v, m, 1.0f};
    case 2:
        return {m, v, m + q * (a - 2.0f), 1.0f};
    case 3:
        return {m, m + q * (4.0f - a), v, 1.0f};
    case 4:
        return {m + q * (a - 4.0f), m, v, 1.0f};
    default:
        return {v, m, m + q * (6.0f - a), 1.0f};
    }
}

RGBBytes toBytes(const RGBA& color) {
    return {toByte(color.r), toByte(color.g), toByte(color.b)};
}

std::string toHexString(const RGBBytes& color) {
    return System::String::format("%02x%02x%02x", color.r, color.g, color.b);
}

RGBA parseHex(std::string_view text) {
    text = trimBlanks(text);
    auto starts = characterStarts(text);
    if (starts.size() != 6 && starts.size() != 8)
        throwInvalidRgb();
    auto channel = [&](std::size_t index) {
        return static_cast<float>(System::Std::stoi(pair(text, starts, index), nullptr, 16)) / 255.0f;
    };
    RGBA color{channel(0), channel(1), channel(2), 1.0f};
    if (starts.size() == 8)
        color.a = channel(3);
    return color;
}

void parseHexValue(std::string_view text, RGBBytes& color) {
    text = trimBlanks(text);
    auto starts = characterStarts(text);
    if (starts.empty())
        throwInvalidRgb();
    if (starts.size() != 6)
        return;
    auto byte = [&](std::size_t index) {
        return static_cast<std::uint8_t>(System::Std::stoi(pair(text, starts, index), nullptr, 16));
    };
    RGBBytes parsed{byte(0), byte(1), byte(2)};
    color = parsed;
}

} // namespace Media::Color
