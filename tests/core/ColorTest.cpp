/*
 * Checks the conversions between RGB and HSV, from float channels to bytes, and to and from hex
 * text. Most tests walk a table and name the current row with SCOPED_TRACE, so a failure tells
 * which input caused it. Fixed expected values come first for each conversion; round trips then
 * check that the opposite directions agree, over a grid for HSV and over all 256 byte values for
 * text. Hue is a fraction of a turn, so 0 and 1 mean the same colour.
 */
#include "core/Color.h"

#include "core/text/String.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace Color = Media::Color;
using Color::HSV;
using Color::RGBA;
using Color::RGBBytes;

namespace {

// Far below one byte step (1/255, about 0.0039), so float rounding passes but a colour that is off
// by one byte value does not.
constexpr float kTolerance = 1e-5f;

void expectNear(const RGBA& actual, const RGBA& expected) {
    EXPECT_NEAR(actual.r, expected.r, kTolerance);
    EXPECT_NEAR(actual.g, expected.g, kTolerance);
    EXPECT_NEAR(actual.b, expected.b, kTolerance);
    EXPECT_NEAR(actual.a, expected.a, kTolerance);
}

// Hues a whole turn apart are the same hue.
float hueDistance(float a, float b) {
    // Both hues must lie in [0, 1]. For 0.99999 and 0, d is 0.99999 and the result about 0.00001.
    // A gap above 1 would give a negative distance, which passes any "less than" check.
    float d = std::fabs(a - b);
    return std::fmin(d, 1.0f - d);
}

// Worked row, dark pink: the maximum is 0.5 and the minimum 0.25, so saturation is 0.25 / 0.5 =
// 0.5. Red is largest, so the hue is (0.25 - 0.375) / 0.25 / 6 = -1/12, which wraps to 11/12.
// Greys have no hue, and 0 is expected for them.
TEST(Color, RgbToHsv) {
    const struct {
        const char* name;
        float r, g, b;
        HSV hsv;
    } cases[] = {
        {"black", 0, 0, 0, {0, 0, 0}},
        {"grey", 0.5f, 0.5f, 0.5f, {0, 0, 0.5f}},
        {"white", 1, 1, 1, {0, 0, 1}},
        {"red", 1, 0, 0, {0, 1, 1}},
        {"orange", 1, 0.5f, 0, {1 / 12.0f, 1, 1}},
        {"yellow: red wins the tie", 1, 1, 0, {1 / 6.0f, 1, 1}},
        {"green", 0, 1, 0, {1 / 3.0f, 1, 1}},
        {"cyan: green wins the tie", 0, 1, 1, {0.5f, 1, 1}},
        {"blue", 0, 0, 1, {2 / 3.0f, 1, 1}},
        {"magenta: negative hue wraps", 1, 0, 1, {5 / 6.0f, 1, 1}},
        {"dark pink", 0.5f, 0.25f, 0.375f, {11 / 12.0f, 0.5f, 0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HSV hsv = Color::rgbToHsv(c.r, c.g, c.b);
        EXPECT_NEAR(hsv.h, c.hsv.h, kTolerance);
        EXPECT_NEAR(hsv.s, c.hsv.s, kTolerance);
        EXPECT_NEAR(hsv.v, c.hsv.v, kTolerance);
        // The tolerance above would accept a hue slightly below 0 for red, so the range is checked
        // on its own.
        EXPECT_GE(hsv.h, 0.0f);
        EXPECT_LT(hsv.h, 1.0f);
    }
    // A hue a hair below zero stays inside [0, 1).
    EXPECT_LT(Color::rgbToHsv(1.0f, 0.5f, 0.50000006f).h, 1.0f);
}

TEST(Color, HsvToRgbWrapsHue) {
    const struct {
        const char* name;
        float h, sameAs;
    } cases[] = {
        {"full turn", 1.0f, 0.0f},  {"negative quarter", -0.25f, 0.75f}, {"two and a half", 2.5f, 0.5f},
        {"minus one", -1.0f, 0.0f}, {"just below zero", -1e-9f, 0.0f},   {"minus 1.9", -1.9f, 0.1f},
    };
    // Both sides come from hsvToRgb, so this shows only that whole turns make no difference. In
    // the "just below zero" row, adding 1 to -1e-9 rounds to exactly 1.0f, so a wrapped hue of 1
    // has to act like 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(Color::hsvToRgb(c.h, 0.8f, 0.6f), Color::hsvToRgb(c.sameAs, 0.8f, 0.6f));
    }
    // Fixed values, independent of the comparison above: 0.75 * 6 = 4.5 is halfway from blue (4)
    // to magenta (5), hence red 0.5. With saturation 0 the hue has no effect and each channel
    // equals the value.
    expectNear(Color::hsvToRgb(0.75f, 1, 1), RGBA{0.5f, 0, 1, 1});
    expectNear(Color::hsvToRgb(0.3f, 0, 0.4f), RGBA{0.4f, 0.4f, 0.4f, 1});
}

TEST(Color, HsvRoundTripsOverGrid) {
    // Equal triples such as 0.5, 0.5, 0.5 are included: their hue is lost, yet the colour must
    // still come back.
    const float steps[] = {0.0f, 0.125f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f};
    for (float r : steps) {
        for (float g : steps) {
            for (float b : steps) {
                SCOPED_TRACE(testing::Message() << r << " " << g << " " << b);
                HSV hsv = Color::rgbToHsv(r, g, b);
                expectNear(Color::hsvToRgb(hsv.h, hsv.s, hsv.v), RGBA{r, g, b, 1});
            }
        }
    }
    for (int i = 0; i < 24; ++i) {
        float h = i / 24.0f;
        // Saturation and value start above zero because a grey or black colour carries no hue to
        // recover.
        for (float s : {0.25f, 0.5f, 1.0f}) {
            for (float v : {0.25f, 0.5f, 1.0f}) {
                SCOPED_TRACE(testing::Message() << h << " " << s << " " << v);
                RGBA rgb = Color::hsvToRgb(h, s, v);
                HSV back = Color::rgbToHsv(rgb.r, rgb.g, rgb.b);
                // A hue of 0 may come back just below 1, which a plain difference would report as
                // an error.
                EXPECT_LT(hueDistance(back.h, h), kTolerance);
                EXPECT_NEAR(back.s, s, kTolerance);
                EXPECT_NEAR(back.v, v, kTolerance);
            }
        }
    }
}

TEST(Color, ToBytesRoundsHalfAwayAndClamps) {
    const struct {
        float value;
        std::uint8_t byte;
    } cases[] = {
        {0.5f, 128}, // 127.5
        {0.0f, 0},
        {1.0f, 255},
        {1.5f, 255},
        {-0.2f, 0},
        {0.498f, 127},
        {0.2f, 51},
        {1.0f / 255, 1},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The value 0.5 gives 127.5 and rounds up to 128, while 0.498 gives 126.99 and becomes
        // 127. NaN must end as 0. Alpha has no place in the result, so even -4 in the next check
        // changes nothing.
        EXPECT_EQ(Color::toBytes({c.value, 0.0f, 1.0f, 0.3f}), (RGBBytes{c.byte, 0, 255}));
        EXPECT_EQ(Color::toBytes({0.0f, 0.0f, c.value, -4.0f}).b, c.byte);
    }
}

// Digits are lower case and each channel takes two, so 0 is written as "00".
TEST(Color, ToHexString) {
    EXPECT_EQ(Color::toHexString({255, 0, 16}), "ff0010");
    EXPECT_EQ(Color::toHexString({0, 0, 0}), "000000");
    EXPECT_EQ(Color::toHexString({0xAB, 0xCD, 0xEF}), "abcdef");
}

// Six digits give alpha 1; with eight, the last pair is the alpha, so "FF800080" ends in 0x80 =
// 128 and yields 128/255. Case does not matter, and spaces around the text are dropped before the
// digits are counted.
TEST(Color, ParseHexReadsSixOrEightDigits) {
    const struct {
        const char* text;
        RGBA color;
    } cases[] = {
        {"ff8000", {1, 128 / 255.0f, 0, 1}},
        {"  ff8000   ", {1, 128 / 255.0f, 0, 1}},
        {"FF800080", {1, 128 / 255.0f, 0, 128 / 255.0f}},
        {" 0000007f", {0, 0, 0, 127 / 255.0f}},
        {"102030", {16 / 255.0f, 32 / 255.0f, 48 / 255.0f, 1}},
        {"1g2h3i", {1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 1}}, // a pair is read as far as it is a number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        expectNear(Color::parseHex(c.text), c.color);
    }
}

// The length is judged before the digits and counts characters, not bytes. "éé0000" is six
// characters, so it passes the length check and fails only when its first pair is read as a
// number.
TEST(Color, ParseHexFailures) {
    const struct {
        const char* text;
        const char* what;
    } cases[] = {
        {"ff80000", "RGB argument is invalid."},
        {"ff800", "RGB argument is invalid."},
        {"ff8000ff00", "RGB argument is invalid."},
        {"", "RGB argument is invalid."},
        {"     ", "RGB argument is invalid."},
        {"ff 8000", "RGB argument is invalid."},  // seven characters
        {"\tff8000", "RGB argument is invalid."}, // only spaces are blanks
        {"ééé", "RGB argument is invalid."},      // three characters, six bytes
        {"zz0000", "invalid stoi argument"},
        {"00zz00", "invalid stoi argument"},
        {"éé0000", "invalid stoi argument"},
        {"000000 z", "invalid stoi argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Color::parseHex(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.what);
        }
    }
}

// Unlike parseHex, parseHexValue ignores a wrong length silently, and this includes eight digits.
// Only text that is empty or all spaces gets the length error.
TEST(Color, ParseHexValue) {
    const RGBBytes before{1, 2, 3};
    const struct {
        const char* text;
        RGBBytes result;
        const char* what; // nullptr: no failure
    } cases[] = {
        {"ff8000", {255, 128, 0}, nullptr},
        {" 0A0b0c  ", {10, 11, 12}, nullptr},
        {"ff800000", before, nullptr}, // other lengths leave the colour alone
        {"abc", before, nullptr},
        {"x", before, nullptr},
        {"", before, "RGB argument is invalid."},
        {"   ", before, "RGB argument is invalid."},
        {"zz0000", before, "invalid stoi argument"},
        {"0000zz", before, "invalid stoi argument"}, // nothing is written before every pair is read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RGBBytes color = before;
        if (c.what) {
            try {
                Color::parseHexValue(c.text, color);
                ADD_FAILURE() << "no exception";
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), c.what);
            }
        } else {
            EXPECT_NO_THROW(Color::parseHexValue(c.text, color));
        }
        // Checked after failures too: a call that throws must leave the colour as it was.
        EXPECT_EQ(color, c.result);
    }
}

// Red and green run in opposite directions, and i never equals 255 - i, so swapped channels would
// show up at every step. The last check also proves that dividing a byte by 255 and rounding back
// returns the same byte.
TEST(Color, TextAndBytesAgreeForEveryByte) {
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        auto byte = static_cast<std::uint8_t>(i);
        std::string text = Color::toHexString({byte, static_cast<std::uint8_t>(255 - i), 0});
        RGBBytes parsed;
        Color::parseHexValue(text, parsed);
        EXPECT_EQ(parsed, (RGBBytes{byte, static_cast<std::uint8_t>(255 - i), 0}));
        EXPECT_EQ(Color::toBytes(Color::parseHex(text)), parsed);
    }
}

} // namespace
