// The rows' submit rules on the texts users type: what each accepts, the value it keeps and the hint
// of each refusal.

#include "dialog/frame/DialogValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using Dialog::Hint;
using Dialog::Refusal;

// The second string spells out the limits a rule was called with, and a refusal must equal both
// strings. These two constants therefore go with the limits 0, 100 and -5, 5 in the cases below.
const Hint kIntRange{"値が不正です", "(0 - 100)"};
const Hint kNegRange{"値が不正です", "(-5 - 5)"};

TEST(DialogValueTest, Integer) {
    struct Case {
        const char* text;
        int minimum, maximum;
        Refusal refusal;
        int value; // kept also when out of range
    };
    // Reading stops at the first character that is no digit, so "12abc" gives 12. Texts without
    // digits, and 99999999999, which does not fit an int, leave the variable at its starting 99.
    // 2147483647 does fit, so it is stored even though the range refuses it.
    const Case cases[] = {
        {"12abc", 0, 100, std::nullopt, 12},
        {" 7", 0, 100, std::nullopt, 7},
        {"+3", 0, 100, std::nullopt, 3},
        {"-5", -5, 5, std::nullopt, -5},
        {"abc", 0, 100, kIntRange, 99},
        {"", 0, 100, kIntRange, 99},
        {"-", 0, 100, kIntRange, 99},
        {"99999999999", 0, 100, kIntRange, 99},
        {"2147483647", 0, 100, kIntRange, 2147483647},
        {"-2147483648", -5, 5, kNegRange, -2147483647 - 1},
        {"101", 0, 100, kIntRange, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No text in the table reads as 99, so finding 99 afterwards proves that the rule left the
        // variable alone.
        int value = 99;
        EXPECT_EQ(Dialog::integerRule(c.text, value, c.minimum, c.maximum), c.refusal);
        EXPECT_EQ(value, c.value);
    }
}

TEST(DialogValueTest, Number) {
    const Hint range{"値が不正です", "(-1000 - 1000)"};
    struct Case {
        const char* text;
        bool accepted;
        double value;
    };
    // Blanks around the number are accepted. "1e999" is too large for a double and "1e-400" too
    // small, and both are refused, although a result rounded to 0 would lie within the range. The
    // 0 beside refused texts is a filler that is not compared.
    const Case cases[] = {
        {" 2.5 ", true, 2.5}, {"1e3", true, 1000}, {"-0.25", true, -0.25}, {"\t1", true, 1},
        {"nan", false, 0},    {"inf", false, 0},   {"1e999", false, 0},    {"", false, 0},
        {"   ", false, 0},    {"x1", false, 0},    {"1e-400", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double value = 0;
        const Refusal refusal = Dialog::numberRule(c.text, value, -1000, 1000);
        EXPECT_EQ(!refusal, c.accepted);
        if (c.accepted)
            EXPECT_EQ(value, c.value);
        else
            EXPECT_EQ(refusal, range);
    }
    // 1 lies above the upper limit of one third, so the hint has to print limits that are not
    // whole numbers.
    double value = 0;
    EXPECT_EQ(Dialog::numberRule("1", value, 0.1, 1.0 / 3),
              (Hint{"値が不正です", "(0.1 - 0.3333333333333333)"}));
}

TEST(DialogValueTest, TextRules) {
    const Hint characters{"使用できない文字が含まれています", "  \\ / :*? \"'<>|%=,."};
    // Differs from the list above only by the backslash, which folder labels accept as a
    // separator.
    const Hint folderCharacters{"使用できない文字が含まれています", "  / :*? \"'<>|%=,."};
    const Hint format{"フォーマットが正しくありません", ""};
    const Hint invalid{"値が不正です", ""};
    const Hint required{"必須項目です", ""};
    for (char c : std::string("\\/:*?\"'<>|%=,.")) {
        SCOPED_TRACE(std::string(1, c));
        EXPECT_EQ(Dialog::nameRule(std::string("a") + c + "b"), characters);
    }
    EXPECT_EQ(Dialog::nameRule("a b"), std::nullopt);
    EXPECT_EQ(Dialog::nameRule("a-b"), std::nullopt);
    EXPECT_EQ(Dialog::nameRule(""), std::nullopt);

    struct Case {
        const char* text;
        Refusal refusal;
    };
    // A backslash must stand between two non-empty parts: leading, trailing and doubled ones get
    // the format hint, forbidden characters the other.
    const Case folders[] = {{"a\\b", std::nullopt},   {"", std::nullopt}, {"\\a", format},
                            {"a\\", format},          {"a\\\\b", format}, {"a/b", folderCharacters},
                            {"a.b", folderCharacters}};
    for (const Case& c : folders) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Dialog::folderLabelRule(c.text), c.refusal);
    }
    // Whole numbers may end in "f", decimals may not, and a point needs digits on both sides.
    // Empty text counts as missing, not invalid.
    const Case moves[] = {{"5f", std::nullopt}, {"1", std::nullopt},  {"1.5", std::nullopt},
                          {"30", std::nullopt}, {"15", std::nullopt}, {"f", invalid},
                          {".5", invalid},      {"1.", invalid},      {"1.5f", invalid},
                          {"", required}};
    for (const Case& c : moves) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Dialog::moveFrameRule(c.text), c.refusal);
    }
    EXPECT_EQ(Dialog::textRule("", true), required);
    EXPECT_EQ(Dialog::textRule("", false), std::nullopt);
}

TEST(DialogValueTest, Color) {
    // Alpha starts at 1, so the 0 expected next can only come from the empty text.
    Dialog::DialogColor color{0.5f, 0.5f, 0.5f, 1.0f};
    EXPECT_EQ(Dialog::colorRule("", color), std::nullopt);
    EXPECT_EQ(color.a, 0.0f);
    EXPECT_EQ(Dialog::formatColor(color), "");
    EXPECT_EQ(Dialog::colorRule("FF8000", color), std::nullopt);
    EXPECT_EQ(Dialog::formatColor(color), "ff8000");
    EXPECT_EQ(color.a, 1.0f);
    for (const char* bad : {"12345", "1234567", "12345678", "zzzzzz", "12 456"}) {
        SCOPED_TRACE(bad);
        // Each bad text gets its own copy, so a wrongly changed colour cannot spoil the following
        // cases.
        Dialog::DialogColor kept = color;
        EXPECT_EQ(Dialog::colorRule(bad, kept), (Hint{"値が不正です", ""}));
        EXPECT_EQ(Dialog::formatColor(kept), "ff8000");
    }
    // Channels outside 0..1 and NaN clamp instead of wrapping.
    EXPECT_EQ(Dialog::formatColor({2.0f, -1.0f, std::nanf(""), 1.0f}), "ff0000");
}

TEST(DialogValueTest, NumberTextAndTitleCut) {
    EXPECT_EQ(Dialog::formatNumberText(2.5), "2.5");
    EXPECT_EQ(Dialog::formatNumberText(3), "3");
    EXPECT_EQ(Dialog::formatNumberText(-0.125), "-0.125");
    EXPECT_EQ(Dialog::formatNumberText(1e20), "100000000000000000000");
    // Each "あ" takes three bytes in UTF-8, so 63 of the 64 characters make 189 bytes; a cut
    // counted in bytes would keep only 21 characters.
    std::string title;
    for (int i = 0; i < 64; ++i)
        title += "あ";
    const std::string cut = Dialog::firstCodePoints(title, 63);
    EXPECT_EQ(cut.size(), 63u * 3);
    EXPECT_EQ(Dialog::firstCodePoints("abc", 63), "abc");
}

} // namespace
