// The list view's sort order: folded case, width and kana type, skipped symbols, digit runs by value,
// and a total order that falls back to the bytes.

#include "window/control/ListOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Control::compareListOrder;

TEST(ListOrderTest, FoldsCaseWidthAndKanaAndReadsNumbersByValue) {
    struct Case {
        const char* a;
        const char* b;
        int keyOrder; // the order of the keys alone: 0 when only the bytes decide
    };
    const Case cases[] = {
        {"a2", "a10", -1},
        {"a02", "a2", 0},
        {"file9.txt", "file10.txt", -1},
        {"ABC", "abc", 0},
        {"ＡＢＣ", "abc", 0},        // full-width letters
        {"１２", "12", 0},           // full-width digits
        {"カタカナ", "かたかな", 0}, // katakana read as hiragana
        {"ｶﾀｶﾅ", "かたかな", 0},     // half-width katakana
        {"ｶﾞ", "が", 0},             // a voiced mark composes
        {"a-b", "ab", 0},            // punctuation skipped
        {"a b", "ab", 0},
        {"1", "a", -1}, // numbers before letters
        {"b", "a1", 1},
        {"", "a", -1},
    };
    Control::ListOrderKey keyA, keyB;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        Control::makeListOrderKey(c.a, keyA);
        Control::makeListOrderKey(c.b, keyB);
        const int keys = keyA < keyB ? -1 : (keyB < keyA ? 1 : 0);
        EXPECT_EQ(keys, c.keyOrder);
        const int full = compareListOrder(c.a, c.b);
        if (c.keyOrder != 0) {
            EXPECT_EQ(full, c.keyOrder);
        }
        // Total: only equal texts compare equal, and the order turns with the arguments.
        EXPECT_EQ(full == 0, std::string(c.a) == c.b);
        EXPECT_EQ(compareListOrder(c.b, c.a), -full);
    }
}

TEST(ListOrderTest, BrokenBytesAndLongDigitRunsStayOrdered) {
    std::vector<std::string> texts = {
        "\xff\xfe", "a\x80", "99999999999999999999999", "100000000000000000000000", "\xe3\x81", "a",
        "",         "0000"};
    std::sort(texts.begin(), texts.end(),
              [](const std::string& a, const std::string& b) { return compareListOrder(a, b) < 0; });
    for (std::size_t i = 1; i < texts.size(); ++i)
        EXPECT_LT(compareListOrder(texts[i - 1], texts[i]), 0) << i;
    const auto at = [&](const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) - texts.begin();
    };
    EXPECT_LT(at("99999999999999999999999"), at("100000000000000000000000"));
}

} // namespace
