#pragma once

// Colour values in their three forms: four floats for drawing, three bytes for effect parameters and
// palettes, hexadecimal text ("rrggbb", "rrggbbaa" when read) in files; and RGB <-> HSV for the colour
// setting window. Plain values and free functions: any thread may call them.

#include <cstdint>
#include <string>
#include <string_view>

namespace Media::Color {

// Nominal range 0..1 per channel.
struct RGBA {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    bool operator==(const RGBA&) const = default;
};

struct RGBBytes {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    bool operator==(const RGBBytes&) const = default;
};

// Hue in [0, 1) (a full turn is 1), saturation and value in 0..1.
struct HSV {
    float h = 0.0f;
    float s = 0.0f;
    float v = 0.0f;

    bool operator==(const HSV&) const = default;
};

// Grey has hue 0 and saturation 0; ties between channels go to red, then green.
HSV rgbToHsv(float r, float g, float b);
// Any hue is taken modulo one turn; alpha is 1.
RGBA hsvToRgb(float h, float s, float v);

// Each channel times 255, rounded half away from zero, clamped to 0..255; alpha is ignored.
RGBBytes toBytes(const RGBA& color);
// Six lower-case hexadecimal digits.
std::string toHexString(const RGBBytes& color);

// "rrggbb" (alpha 1) or "rrggbbaa", blanks (U+0020) around it allowed; each pair is read as std::stoi
// reads base 16 and divided by 255. Throws std::runtime_error("RGB argument is invalid.") for any other
// length and std::invalid_argument("invalid stoi argument") for a pair that is no number.
RGBA parseHex(std::string_view text);
// "rrggbb" with blanks around it allowed. Another non-zero length leaves `color` unchanged; an empty or
// all-blank text throws as parseHex does. `color` is written only when all three pairs are read.
void parseHexValue(std::string_view text, RGBBytes& color);

} // namespace Media::Color
