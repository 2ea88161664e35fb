// Legacy forms, the text difference reduction, colour values and number groups.

#include "edit/model/Object.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "tests/core/FailureText.h"
#include "tests/effect/ObjectContext.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

using namespace Effect;

namespace {

// Exercises the effect item classes from outside, pinning how saved text, colours and key counts
// are read, changed and answered. The table-driven tests build a fresh item for each row, so no
// row sees what an earlier one left, and they check both the failure message and the state
// afterwards. The legacy readers choose their format from the key as well as the text. Text states
// are cut down to the part that differs and then replayed on a live item. The colour test installs
// a process-wide hook and clears it before its local item goes away.
TEST(LegacyColor, KeysChooseTheForm) {
    const struct {
        const char* key;
        const char* text;
        bool flag;
        const char* expected; // saved text afterwards; "keep" for unchanged
        const char* error;
    } rows[] = {
        {"no_color", "1", false, "", nullptr},
        {"no_color", "0", false, "keep", nullptr},
        {"no_color", "x", false, "keep", nullptr},
        {"color", "16711680", true, "ff0000", nullptr},
        {"color", "00ff00", false, "00ff00", nullptr},
        {"color", "0000ff", true, "000000", nullptr}, // the number form reads the leading zeros first
        {"color", "zzzzzz", true, "keep", "RGB argument is invalid."},
        {"color", "16711680", false, "keep", "RGB argument is invalid."},
        {"color_yc", "000000000000", false, "000000", nullptr},
        {"color_yc2", "001000000000", false, "ffffff", nullptr}, // Y 4096, low byte first
        {"color_yc", "00100000d0f3", false, "00ffff", nullptr},  // Cr -3120: each channel clamped
        {"color_yc", "00000000", false, "keep", nullptr},
        {"color_yc", "00000000000", false, "keep", nullptr},
        {"color_yc", "0000000000zz", false, "keep", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.key) + "=" + row.text);
        EffectItem::OwnerList owner;
        // No row decodes to 123456, so finding it afterwards proves the stored colour was left
        // alone.
        EffectItemColor item(owner, "色", 0x123456);
        const std::string error =
            ::Test::failureOf([&] { item.fromFdoString(row.text, row.key, "効果", row.flag); });
        EXPECT_EQ(error, row.error ? row.error : "");
        EXPECT_EQ(item.toString(), std::string(row.expected) == "keep" ? "123456" : row.expected);
    }
    // YCbCr with a red-only colour: every channel computed in single precision and rounded.
    EffectItem::OwnerList owner;
    EffectItemColor item(owner, "色", 0);
    // Both colour differences are zero, so the three channels come out equal: 159 is 0x9f.
    item.fromFdoString("000a00000000", "color_yc", "効果", false);
    EXPECT_EQ(item.toString(), "9f9f9f"); // 2560 * 255 / 4096 = 159.4
}

TEST(LegacyText, Utf16HexDumpUnderTheTextKey) {
    const struct {
        const char* key;
        const char* text;
        const char* expected;
        bool rejected;
    } rows[] = {
        {"text", "6100620000006300", "ab", false},       // ends at the first zero unit
        {"text", "42303d30", "あ〽", false},             // low byte first
        {"text", "3dd800de", "\xF0\x9F\x98\x80", false}, // a surrogate pair
        {"text", "00d8", "\xEF\xBF\xBD", false},         // a lone surrogate
        {"text", "61000", "a", false},                   // an incomplete group is left out
        {"text", "", "", false},
        {"text", "61zz", "old", true},
        {"other", "a\\\\b\\n", "a\\b\n", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.key) + "=" + row.text);
        EffectItem::OwnerList owner;
        EffectItemText item(owner, "テキスト", "old");
        const std::string error =
            ::Test::failureOf([&] { item.fromFdoString(row.text, row.key, "効果", false); });
        EXPECT_EQ(error, row.rejected ? "invalid hex format" : "");
        EXPECT_EQ(item.text, row.expected);
    }
    // a, \, b and a line break save as six characters and read back.
    EffectItem::OwnerList owner;
    EffectItemText item(owner, "テキスト", "a\\b\n");
    EXPECT_EQ(item.toString(), "a\\\\b\\n");
    EffectItemText back(owner, "テキスト");
    back.fromString(item.toString());
    EXPECT_EQ(back.text, "a\\b\n");
}

TEST(TextReduction, StatesKeepTheirMiddleAndRebuildOnTheLiveText) {
    const struct {
        const char* before;
        const char* after;
        // Counted in characters, not bytes: あ takes three bytes in UTF-8 but counts as 1.
        int prefix, suffix;
        const char* beforeMiddle;
        const char* afterMiddle;
    } rows[] = {
        {"hello world", "hello brave world", 6, 5, "", "brave "},
        {"あいう", "あえう", 1, 1, "い", "え"},
        {"aaa", "aaaa", 3, 0, "", "a"},
        {"same", "same", 4, 0, "", ""},
        {"abc", "xyz", 0, 0, "abc", "xyz"},
        {"", "new", 0, 0, "", "new"},
        {"ü", "ö", 0, 0, "ü", "ö"}, // one shared lead byte is no shared character
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.before) + " -> " + row.after);
        EffectItem::OwnerList owner;
        EffectItemText before(owner, "t", row.before);
        EffectItemText after(owner, "t", row.after);
        // Both items are rewritten in place: each keeps only its own middle, and the two share the
        // same counts.
        EffectItemText::reduceToDifference(before, after);
        EXPECT_EQ(before.keepFirst, row.prefix);
        EXPECT_EQ(before.keepLast, row.suffix);
        EXPECT_EQ(after.keepFirst, row.prefix);
        EXPECT_EQ(after.keepLast, row.suffix);
        EXPECT_EQ(before.text, row.beforeMiddle);
        EXPECT_EQ(after.text, row.afterMiddle);
        // Undo and redo on the live item.
        EffectItemText live(owner, "t", row.after);
        // A reduced state takes its outer characters from the live text. With "hello brave world",
        // keeping 6 and 5 around an empty middle gives "hello world"; redo puts "brave " back
        // between them. The live text must hold one of the two states, or the kept ends would be
        // wrong.
        live.assign(before);
        EXPECT_EQ(live.text, row.before);
        live.assign(after);
        EXPECT_EQ(live.text, row.after);
    }
}

TEST(ColorValue, ExpandedColoursComeThroughTheHookWithAContext) {
    EffectItem::OwnerList owner;
    EffectItemColor item(owner, "色", 0xff8000, true);
    EXPECT_EQ(item.getValue(), (std::array<float, 4>{1.0f, 128 / 255.0f, 0.0f, 1.0f}));
    Edit::Object object(nullptr);
    ::Test::ObjectContext context(object);
    context.expandedColor = true;
    // The hook is static, so it is shared by all colour items and must check which one is asking.
    EffectItemColor::setExpandedColorHook(
        [&item](const VideoContext&, const EffectItemColor& asked, uint8_t rgb[3]) {
            if (&asked != &item)
                return false;
            // Green is not written, yet 128 is expected below, so the array must arrive filled
            // with the stored bytes.
            rgb[0] = 0;
            rgb[2] = 255;
            return true;
        });
    EXPECT_EQ(item.getValue(&context), (std::array<float, 4>{0.0f, 128 / 255.0f, 1.0f, 1.0f}));
    // Without a context the stored bytes are returned even while the hook is installed.
    EXPECT_EQ(item.getValue(), (std::array<float, 4>{1.0f, 128 / 255.0f, 0.0f, 1.0f}));
    // A render whose chain has no expanded colour setting keeps the stored bytes.
    context.expandedColor = false;
    EXPECT_EQ(item.getValue(&context), (std::array<float, 4>{1.0f, 128 / 255.0f, 0.0f, 1.0f}));
    context.expandedColor = true;
    EffectItemColor other(owner, "色2", 0x000000);
    EXPECT_EQ(other.getValue(&context), (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
    // The lambda holds a reference to the local item, so it must be removed before this test
    // returns. The last check also shows that an empty hook falls back to the stored bytes.
    EffectItemColor::setExpandedColorHook({});
    EXPECT_EQ(item.getValue(&context), (std::array<float, 4>{1.0f, 128 / 255.0f, 0.0f, 1.0f}));
}

TEST(NumberGroup, LabelAndEditRuleOfTheLargestMember) {
    EffectItem::OwnerList owner;
    EffectItemNumber x(owner, "X", 0, -100, 100, 1);
    EffectItemNumber y(owner, "Y", 0, -100, 100, 1);
    // The group refers to the members themselves, so the later changes to their keyValues show in
    // its answers.
    EffectItemNumberGroup group(owner, "Group", {&x, &y});
    EffectItemNumberGroup empty(owner, "Empty");
    EXPECT_EQ(group.getMemberLabel("効果"), "[X,Y]");
    EXPECT_EQ(empty.getMemberLabel("効果"), "[]");

    Edit::Object object(nullptr);
    object.start = 0;
    object.end = 100;
    // Two boundaries plus the start and the end make four points, so a full set of keys has four
    // values.
    object.boundaries = {30, 60};
    ::Test::ObjectContext context(object);
    context.time = 30; // a mid-point: editable with one key or one per point
    x.keyValues = {0};
    y.keyValues = {0, 0, 0};
    // x alone would pass with its single key, but y has more keys and decides: 3 is neither 1 nor
    // 4.
    EXPECT_FALSE(group.canEditAtFrame(context));
    y.keyValues = {0, 0, 0, 0};
    EXPECT_TRUE(group.canEditAtFrame(context));
    context.time = 15;
    // Frame 15 lies between points, so even a full set of keys does not make it editable.
    EXPECT_FALSE(group.canEditAtFrame(context));
    // With no members nothing can refuse the edit, even at this frame.
    EXPECT_TRUE(empty.canEditAtFrame(context));
}

} // namespace
