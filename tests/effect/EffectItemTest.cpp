/*
 * Checks the effect items' text forms, copying, casts, option lists and choice of control. Many of
 * the checks are tables: a fresh item reads the input with fromString, and toString, equals or its
 * fields show the outcome. Items are made against an owner list that records them in order, which
 * the control test walks; clones do not join it. Some tests depend on state set up beforehand,
 * such as the loaded colour spaces or the control factory, and the factory has to be put back.
 */
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"

#include "core/app/SettingService.h"
#include "media/draw/Direct2DService.h"
#include "media/text/FontManager.h"
#include "tests/core/LogCapture.h"
#include "tests/effect/TestEffect.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include <algorithm>
#include <cctype>

// The setting window's block does not exist yet; the items only pass it on.
namespace Component {
class EffectSetting {};
} // namespace Component

using namespace Effect;

namespace {

using ItemMaker = std::function<std::unique_ptr<EffectItem>(EffectItem::OwnerList&)>;

// The arguments are captured by value, so one maker can run more than once; TextForm builds two
// items from it. A captured option list is a shared pointer, so the items of one maker are given
// the same list.
template <class T, class... Args> ItemMaker make(Args... args) {
    return
        [=](EffectItem::OwnerList& owner) { return std::unique_ptr<EffectItem>(new T(owner, "v", args...)); };
}

// Builds a new list per call, so a test may add options without touching another's. The gaps
// between 2, 5 and 10 keep a value from being mistaken for a position.
std::shared_ptr<EffectItemSelect::SharedList> options() {
    auto list = EffectItemSelect::SharedList::create(nullptr);
    list->addItem(2, "二");
    list->addItem(5, "五");
    list->addItem(10, "十");
    return list;
}

struct TextCase {
    const char* kind;
    ItemMaker maker;
    std::string input;
    std::string written; // toString after fromString(input)
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.kind;
}

class TextForm : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextForm, ReadsAndWrites) {
    const TextCase& c = GetParam();
    EffectItem::OwnerList owner;
    auto item = c.maker(owner);
    item->fromString(c.input);
    EXPECT_EQ(item->toString(), c.written) << c.kind << " <- \"" << c.input << "\"";
    // What was written reads back to an equal item.
    EffectItem::OwnerList other;
    auto copy = c.maker(other);
    copy->fromString(item->toString());
    EXPECT_TRUE(copy->equals(*item)) << c.kind;
}

// GoogleTest wants plain, unique test names, so "number step 1" becomes number_step_1, and kinds
// must still differ after the replacement. The cast matters because isalnum is undefined for
// negative char values.
std::string caseName(const ::testing::TestParamInfo<TextCase>& info) {
    std::string name = info.param.kind;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// Kinds differ in strictness. An integer keeps 99 beyond its limit of 10, while a number clamps
// -250 to -100.0. In the text item, an unknown escape such as \x and a lone backslash at the end
// are kept as plain characters and written doubled. An unknown option leaves the select at its
// default 5.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TextForm,
    ::testing::Values(
        TextCase{"check on", make<EffectItemCheck>(), "7", "1"},
        TextCase{"check off", make<EffectItemCheck>(true), "0", "0"},
        TextCase{"check with trailing text", make<EffectItemCheckButton>(), " 1x", "1"},
        TextCase{"integer", make<EffectItemInteger>(0, 0, 10), "-42", "-42"},
        TextCase{"integer beyond its range", make<EffectItemInteger>(0, 0, 10), "99", "99"},
        TextCase{"text escapes", make<EffectItemText>(), "a\\\\b\\nc\\x\\", "a\\\\b\\nc\\\\x\\\\"},
        TextCase{"string as is", make<EffectItemString>(), "a\\n=b", "a\\n=b"},
        TextCase{"colour", make<EffectItemColor>(0u), " A0b1C2 ", "a0b1c2"},
        TextCase{"colour none", make<EffectItemColor>(0x123456u), "", ""},
        TextCase{"select known", make<EffectItemSelect>(2, options()), "十", "十"},
        TextCase{"select unknown keeps", make<EffectItemSelect>(5, options()), "百", "五"},
        TextCase{"number group", make<EffectItemNumberGroup>(), "2", "1"},
        TextCase{"button", make<EffectItemButton>(), "anything", ""},
        TextCase{"data", make<EffectItemData>(std::size_t{3}), "0A0b0C", "0a0b0c"},
        TextCase{"number plain", make<EffectItemNumber>(0.0, -100.0, 100.0, 0.01), "12.346", "12.35"},
        TextCase{"number clamps", make<EffectItemNumber>(0.0, -100.0, 100.0, 0.1), "-250", "-100.0"},
        TextCase{"number step 1", make<EffectItemNumber>(0.0, -100.0, 100.0, 1.0), "-2.5", "-3"}),
    caseName);

// A failed read must leave the item as it was, so its text is compared before and after. The last
// two cases name a movement: one value is too few for it, and with two values the name itself is
// looked up and not found.
TEST(TextForm, RejectedTextsThrowTheirMessages) {
    struct Case {
        const char* kind;
        ItemMaker maker;
        std::string input;
        std::string message;
    };
    const Case cases[] = {
        {"check", make<EffectItemCheck>(), "on", "invalid stoi argument"},
        {"integer", make<EffectItemInteger>(0, 0, 1), "", "invalid stoi argument"},
        {"integer out of range", make<EffectItemInteger>(0, 0, 1), "99999999999",
         "stoi argument out of range"},
        {"colour", make<EffectItemColor>(0u), "12345", "RGB argument is invalid."},
        {"colour not hex", make<EffectItemColor>(0u), "12345g", "RGB argument is invalid."},
        {"number", make<EffectItemNumber>(0.0, 0.0, 1.0, 1.0), "x", "invalid stod argument"},
        {"number without keys", make<EffectItemNumber>(0.0, 0.0, 1.0, 1.0), "5,直線移動",
         "invalid effect parameter."},
        {"number with unknown movement", make<EffectItemNumber>(0.0, 0.0, 1.0, 1.0), "0,10,直線移動,0",
         "not found movement."},
    };
    for (const Case& c : cases) {
        EffectItem::OwnerList owner;
        auto item = c.maker(owner);
        const std::string before = item->toString();
        try {
            item->fromString(c.input);
            ADD_FAILURE() << c.kind << " accepted \"" << c.input << "\"";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << c.kind;
        }
        EXPECT_EQ(item->toString(), before) << c.kind;
    }
}

// A carriage return with its line feed counts as one break. The text reads back with line feeds
// alone, so the original kind of break is lost.
TEST(TextItem, LineBreaksOfEveryKindWriteAsBackslashN) {
    EffectItem::OwnerList owner;
    EffectItemText item(owner, "t", "a\r\nb\rc\nd\\");
    EXPECT_EQ(item.toString(), "a\\nb\\nc\\nd\\\\");
    item.fromString(item.toString());
    EXPECT_EQ(item.text, "a\nb\nc\nd\\");
}

// The keep counts are characters, not bytes: from five characters, 1 and 2 keep あ and えお around
// the X. With 4 and 4 on abc, the first part takes all three and nothing remains for the last,
// giving abcX.
TEST(TextItem, AssignReplacesTheMiddleWhenTheSourceKeepsCharacters) {
    EffectItem::OwnerList owner;
    EffectItemText target(owner, "t", "あいうえお");
    EffectItemText source(owner, "s", "X");
    target.assign(source);
    EXPECT_EQ(target.text, "X");
    target.text = "あいうえお";
    source.keepFirst = 1;
    source.keepLast = 2;
    target.assign(source);
    EXPECT_EQ(target.text, "あXえお");
    source.keepFirst = 4;
    source.keepLast = 4; // more than the text holds: nothing is cut twice
    target.text = "abc";
    target.assign(source);
    EXPECT_EQ(target.text, "abcX");
}

// Text that is no decimal number is read as six hex digits, so abcdef gives itself, and zz1234,
// which is neither, throws.
TEST(ColorItem, NumberStringIsDecimalRgbElseTheHexForm) {
    EffectItem::OwnerList owner;
    EffectItemColor item(owner, "c", 0, true);
    item.fromNumberString("16711935"); // 0xff00ff
    EXPECT_EQ(item.toString(), "ff00ff");
    EXPECT_EQ(item.none, 0);
    EXPECT_THROW(item.fromNumberString("zz1234"), std::runtime_error);
    item.fromNumberString("abcdef");
    EXPECT_EQ(item.toString(), "abcdef");
}

// A wrong length keeps all the old bytes. A bad pair stops the reading where it stands: ffzz0c has
// already stored 0xff and leaves 2 and 3 as they were.
TEST(DataItem, ReadsPairsAndWarnsAboutWhatItDrops) {
    struct Case {
        const char* input;
        std::vector<uint8_t> bytes;
        const char* warning; // null: no log line
    };
    const Case cases[] = {
        {"0A0b0C", {0x0a, 0x0b, 0x0c}, nullptr},
        {"0A0b", {1, 2, 3}, "invalid data length (4 characters for 3 bytes)"},
        {"", {1, 2, 3}, "invalid data length (0 characters for 3 bytes)"},
        {"zz0b0c", {1, 2, 3}, "invalid hex format"},
        {"ffzz0c", {0xff, 2, 3}, "invalid hex format"},
        {"f_1x2z", {0x0f, 0x01, 0x02}, nullptr}, // a second character that is no digit: the first alone
    };
    for (const Case& c : cases) {
        EffectItem::OwnerList owner;
        const uint8_t initial[] = {1, 2, 3};
        EffectItemData item(owner, "d", 3, initial);
        ::Test::LogCapture log;
        item.fromString(c.input);
        EXPECT_EQ(item.bytes, c.bytes) << c.input;
        if (c.warning == nullptr) {
            EXPECT_TRUE(log.entries.empty()) << c.input;
        } else {
            ASSERT_EQ(log.entries.size(), 1u) << c.input;
            EXPECT_EQ(log.entries[0].level, "WARN");
            EXPECT_EQ(log.entries[0].place, "Effect::EffectItemData::fromString");
            EXPECT_EQ(log.entries[0].text, c.warning);
        }
    }
}

TEST(DataItem, SizeLimitAndEmptyBlock) {
    EffectItem::OwnerList owner;
    EXPECT_NO_THROW(EffectItemData(owner, "d", 1024));
    try {
        EffectItemData tooLarge(owner, "d", 1025);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid data size\n\n[Place]\nEffect::EffectItemData::EffectItemData()");
    }
    // The one entry belongs to the 1024-byte temporary, which no longer exists: an item's end does
    // not clear its entry, so the pointers in this list must not be followed here.
    EXPECT_EQ(owner.size(), 1u); // the refused item left the list
    EffectItemData empty(owner, "d", 0);
    EXPECT_EQ(empty.toString(), "");
}

// Names resolve through the loaded colour spaces, so loading comes first. An unknown name gives 0
// and still lets the range be read, and a range of 0 is left out of the text.
TEST(YuvItem, NamesComeFromTheDecodingList) {
    ::Test::loadColorSpaces();
    struct Case {
        const char* input;
        int32_t colorSpace;
        int32_t range;
        const char* written;
    };
    const Case cases[] = {
        {"", 0, 0, ""},
        {"BT.709", 2, 0, "BT.709"},
        {"BT.601,1", 1, 1, "BT.601,1"},
        {"unknown,1", 0, 1, ",1"},
        {"BT.709,x", 2, 0, "BT.709"}, // a bad range stops where it failed
        {",", 0, 0, ""},
    };
    for (const Case& c : cases) {
        EffectItem::OwnerList owner;
        EffectItemYUV item(owner, "y");
        // Neither 9 may survive: reading sets both fields, even from an empty text.
        item.colorSpace = 9;
        item.range = 9;
        item.fromString(c.input);
        EXPECT_EQ(item.colorSpace, c.colorSpace) << c.input;
        EXPECT_EQ(item.range, c.range) << c.input;
        EXPECT_EQ(item.toString(), c.written) << c.input;
    }
    EffectItem::OwnerList owner;
    EffectItemYUV beyond(owner, "y");
    beyond.colorSpace = 99;
    EXPECT_EQ(beyond.toString(), "");
}

// Adding value 5 again changes nothing: 五 stays its name, and "five" does not even become a name
// to look up.
TEST(SharedList, FirstNameWinsAndLookupsFailWithTheStandardTexts) {
    auto list = options();
    list->addItem(5, "five");
    EXPECT_STREQ(list->getOptionName(5), "五");
    try {
        list->getValue("five");
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }
    try {
        list->getName(3);
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
    // A name given to two values maps to the smaller, as a rebuild in value order would.
    list->addItem(1, "十");
    // 十 already stood for 10 and now gives 1. The first value is the smallest one, not the one
    // added first.
    EXPECT_EQ(list->getValue("十"), 1);
    EXPECT_EQ(list->firstValue(), 1);
}

TEST(SelectItem, ClonesShareTheListAndFdoValuesFallBackToTheSmallest) {
    EffectItem::OwnerList owner;
    auto list = options();
    EffectItemSelect item(owner, "s", 5, list);
    auto clone = item.clone();
    EXPECT_EQ(&clone->to<EffectItemSelect>().list->items(), &list->items());
    EXPECT_EQ(owner.size(), 1u);
    struct Case {
        const char* input;
        int32_t value;
    };
    // Legacy files store short values as numbers: a two-character name is read as one and fails.
    list->addItem(20, "二十番");
    // 10 is read as a number and found, 7 is a number without an option and becomes the smallest
    // value 2, 二十番 is found by name, and the unknown name keeps the 5 set before.
    const Case cases[] = {{"10", 10}, {"7", 2}, {"二十番", 20}, {"unknown", 5}};
    for (const Case& c : cases) {
        item.value = 5;
        item.fromFdoString(c.input, "key", "effect", false);
        EXPECT_EQ(item.value, c.value) << c.input;
    }
    // The list holds 十, but a text this short is read as a number, which fails.
    EXPECT_THROW(item.fromFdoString("十", "key", "effect", false), std::invalid_argument);
    item.value = 4;
    EXPECT_THROW(item.toString(), std::out_of_range);
}

TEST(Items, EqualsAssignAndCloneFollowEachKind) {
    EffectItem::OwnerList owner;
    EffectItemInteger a(owner, "a", 1, 0, 10), b(owner, "b", 1, -5, 50);
    EXPECT_TRUE(a.equals(b)); // only the value counts
    b.value = 3;
    a.assign(b);
    // Assigning brings the limits along, although equals ignores them.
    EXPECT_EQ(a.minimum, -5);
    EXPECT_EQ(a.maximum, 50);
    EffectItemButton button(owner, "b"), other(owner, "o");
    EffectItemGroupLabel label(owner, "l"), label2(owner, "m");
    EXPECT_TRUE(button.equals(other));
    EXPECT_TRUE(label.equals(label2));
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };
    button.hidden = 1;
    auto copy = button.clone();
    copy->to<EffectItemButton>().onClick();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(copy->hidden, 1);
    EXPECT_EQ(copy->name, "b");
    EXPECT_EQ(owner.size(), 6u);
    // Clones keep the class and the code of what they copy.
    EffectItemCheckInteger checkInteger(owner, "ci", true);
    EXPECT_EQ(checkInteger.clone()->typeCode, EffectItem::CheckInteger);
    EXPECT_NO_THROW(checkInteger.clone()->to<EffectItemCheckInteger>());
    // The code here is given at construction, so a clone that fell back to the class's default
    // code would lose ScriptTable.
    EffectItemString table(owner, "t", "{}", EffectItem::ScriptTable);
    EXPECT_EQ(table.clone()->typeCode, EffectItem::ScriptTable);
}

// Casting or assigning across kinds throws instead of reading the wrong fields. The check item
// refuses setFilePath, yet getFilePath answers null, so a caller can test it for a path without
// catching anything.
TEST(Items, WrongCastsAndPathsFailWithTheirPlaces) {
    EffectItem::OwnerList owner;
    EffectItemCheck check(owner, "c");
    try {
        check.to<EffectItemInteger>();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid effect item type.\n\n[Place]\nEffect::EffectItem::to()");
    }
    EffectItemString other(owner, "s");
    EXPECT_THROW(check.assign(other), std::runtime_error);
    try {
        check.setFilePath("/x");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "not implement.\n\n[Place]\nEffect::EffectItem::setFilePath()");
    }
    EXPECT_EQ(check.getFilePath(), nullptr);
}

TEST(Items, ControlsFollowTheKindAndItsFlags) {
    std::vector<ControlKind> asked;
    // The factory outlives this statement and its lambda refers to the local vector, so it is
    // reset below before that vector goes away.
    setControlFactory(
        [&asked](ControlKind kind, Component::EffectSetting&, Window::WindowControl*, EffectItem&) {
            asked.push_back(kind);
            return std::shared_ptr<Component::EffectItemBaseControl>(); // the double makes no real control
        });
    Component::EffectSetting block;
    EffectItem::OwnerList owner;
    EffectItemCheck check(owner, "c");
    EffectItemCheck noControl(owner, "c");
    noControl.hasControl = 0;
    EffectItemCheckButton checkButton(owner, "b");
    EffectItemInteger integer(owner, "i", 0, 0, 1);
    EffectItemInteger noSlider(owner, "i", 0, 0, 1, EffectItem::IntegerNoControl);
    EffectItemLayerRange range(owner, "r", 0, 0, 1);
    EffectItemScene scene(owner, "s");
    EffectItemData data(owner, "d", 1);
    EffectItemNumber number(owner, "n", 0, 0, 1, 1);
    EffectItemNumber hiddenNumber(owner, "n", 0, 0, 1, 1);
    hiddenNumber.hasControl = false;
    EffectItemButton button(owner, "b");
    EffectItemGroupLabel label(owner, "l");
    for (EffectItem* item : owner)
        item->createControl(block, nullptr);
    setControlFactory(nullptr);
    // Seven of the twelve items ask for a control, in the order they were made. The other five are
    // the two with their control switched off, the IntegerNoControl integer, the data block and
    // the group label.
    const std::vector<ControlKind> expected = {
        ControlKind::Check, ControlKind::CheckButton, ControlKind::Integer, ControlKind::LayerRange,
        ControlKind::Scene, ControlKind::Number,      ControlKind::Button};
    EXPECT_EQ(asked, expected);
}

// An option's value is its family's index in FontManager's list, so the order of that list
// matters. An unknown family throws at construction, while leaving the name out falls back to a
// listed family.
TEST(FontSelect, ListsTheInstalledFamiliesOnce) {
    System::Singleton<Media::Direct2DService>::Holder service;
    const auto& list = EffectItemFontSelect::getFontList();
    const auto fonts = Media::FontManager::getFontList();
    ASSERT_EQ(list->items().size(), fonts.size());
    ASSERT_FALSE(fonts.empty());
    EXPECT_EQ(list->getValue("DejaVu Sans"),
              static_cast<int32_t>(std::find_if(fonts.begin(), fonts.end(),
                                                [](auto* f) { return f->getName() == "DejaVu Sans"; }) -
                                   fonts.begin()));
    EffectItem::OwnerList owner;
    EffectItemFontSelect byName(owner, "f", "DejaVu Sans");
    EXPECT_EQ(byName.toString(), "DejaVu Sans");
    EXPECT_EQ(byName.list.get(), list.get());
    EXPECT_THROW(EffectItemFontSelect(owner, "f", "No Such Family"), std::out_of_range);
    // The default family is not installed here: the family it resolves to stands in.
    EffectItemFontSelect byDefault(owner, "f");
    EXPECT_TRUE(list->contains(byDefault.value));
    EXPECT_EQ(&EffectItemFontSelect::getFontList(), &list);
}

} // namespace
