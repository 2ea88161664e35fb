/*
 * Drives an effect's parameters through ini text in both directions and compares the results byte
 * for byte. The tests fill an AllItemsEffect, write it with the file or the string writer, parse
 * the text with System::IniFile and load the section into the same effect or a fresh one. Log
 * entries are gathered by a LogCapture, which must exist before the load or save it watches. The
 * last test reads the older section form, whose item names are mapped through effect.conf, so that
 * file has to be written before the settings service starts.
 */
#include "effect/EffectBase.h"

#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "media/draw/Direct2DService.h"
#include "tests/core/FreshAppData.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"
#include "tests/effect/TestEffect.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Effect;
using Test::AllItemsEffect;

namespace {

class EffectSection : public ::testing::Test {
protected:
    // The colour space item is saved by name (index 2 comes out as BT.709 below), so the colour
    // spaces have to be loaded before a test body saves or loads an effect.
    void SetUp() override { ::Test::loadColorSpaces(); }

    // Writes the effect under "[Object.0]" through the file writer and returns the file's bytes.
    std::string save(const EffectBase& effect, const std::string& name) {
        const std::string path = folder / name;
        System::IniFile::Save file(path);
        // saveIniSectionParameter writes keys without a header, so the section line has to go in
        // first. load() looks the section up under the same name.
        file.writeSection("Object.0");
        effect.saveIniSectionParameter(file);
        // The writer is closed before the bytes are read back, so the comparison sees the finished
        // file.
        file.close();
        return ::Test::readBytes(path);
    }

    void load(EffectBase& effect, const std::string& path) {
        System::IniFile ini;
        ini.loadFile(path);
        effect.loadIniSectionParameter(ini.findSection("Object.0"));
    }

    System::Singleton<Media::Direct2DService>::Holder fonts; // the font select item's list
    ::Test::TempFolder folder;
};

// Saves, loads into a fresh effect and saves again. Equal bytes show that the second effect writes
// the same text, the item loop names the item that differs, and the literal at the end pins the
// format, so that a matching mistake in reading and writing cannot slip through.
TEST_F(EffectSection, EveryKindSavesLoadsAndSavesAgainToTheSameBytes) {
    AllItemsEffect source;
    source.disable = source.hide = source.lock = true;
    source.check.value = false;
    source.checkInteger.value = true;
    source.integer.value = -7;
    source.hiddenInteger.value = 99;
    source.scene.value = 4;
    source.layerRange.value = 12;
    // Holds real line breaks and one backslash. In the file a break becomes a backslash followed
    // by n and the backslash is doubled, which keeps the value on one line and lets the reader
    // tell the two apart.
    source.text.text = "改行\nと \\ と\n";
    // The key ends at the first equals sign, so the second one in "文字列=x=y" belongs to the value
    // and has to come back with it.
    source.string.text = "x=y";
    // Changes one channel of the starting colour 12ab34, so the expected text is feab34.
    source.color.red = 0xfe;
    source.optionalColor.none = 0;
    source.select.value = 3;
    source.selectButton.value = 0;
    // Installed fonts differ between machines, so the test takes the last entry of the list and
    // later asks the same list for its name. The list must not be empty, since rbegin() is
    // dereferenced.
    source.font.value = source.font.list->items().rbegin()->first;
    // Written as two hex digits per byte in order: 00ff7f80. The count stays at four, because a
    // load refuses data of another length, as the next test shows.
    source.data.bytes = {0x00, 0xff, 0x7f, 0x80};
    source.yuv.colorSpace = 2;
    source.yuv.range = 1;
    source.number.setValue(0.05, 0);
    source.position.setValue(250, 0);
    source.target.setValue(3, 0);
    source.group.linked = false;
    // A set hidden flag adds a ".hide=1" line straight after the item's own line. The label shows
    // that this also holds for an item whose value is empty.
    source.string.hidden = 1;
    source.label.hidden = 1;

    const std::string first = save(source, "first.ini");
    AllItemsEffect copy;
    load(copy, folder / "first.ini");
    EXPECT_EQ(save(copy, "second.ini"), first);
    // Both effects are of the same class, so equal positions in itemList mean the same item.
    for (std::size_t i = 0; i < source.itemList.size(); ++i) {
        EXPECT_TRUE(copy.itemList[i]->equals(*source.itemList[i])) << source.itemList[i]->name;
        EXPECT_EQ(copy.itemList[i]->hidden, source.itemList[i]->hidden) << source.itemList[i]->name;
    }
    EXPECT_TRUE(copy.disable && copy.hide && copy.lock);

    const std::string fontName = source.font.list->getOptionName(source.font.value);
    // The name comes first, then the switches that are set, then the items in itemList order.
    // Lines end in a carriage return and a line feed. Reordering the items of AllItemsEffect
    // changes this text.
    EXPECT_EQ(first, "[Object.0]\r\n"
                     "effect.name=全項目テスト\r\n"
                     "effect.disable=1\r\n"
                     "display.hide=1\r\n"
                     "display.lock=1\r\n"
                     "チェック=0\r\n"
                     "整数チェック=1\r\n"
                     "ボタン切替=0\r\n"
                     "整数=-7\r\n"
                     "内部値=99\r\n"
                     "シーン=4\r\n"
                     "対象レイヤー=12\r\n"
                     "テキスト=改行\\nと \\\\ と\\n\r\n"
                     "文字列=x=y\r\n"
                     "文字列.hide=1\r\n"
                     "式=1+2\r\n"
                     "表={1,2}\r\n"
                     "色=feab34\r\n"
                     "影色=000000\r\n"
                     "合成モード=乗算\r\n"
                     "配置=通常\r\n"
                     "フォント=" +
                         fontName +
                         "\r\n"
                         "データ=00ff7f80\r\n"
                         "色空間=BT.709,1\r\n"
                         "拡大率=0.05\r\n"
                         "再生位置=250\r\n"
                         "対象=3\r\n"
                         "グループ=0\r\n"
                         "実行=\r\n"
                         "見出し=\r\n"
                         "見出し.hide=1\r\n"
                         "ファイル=\r\n"
                         "フォルダ=\r\n"
                         "図形=\r\n"
                         "マスク=\r\n"
                         "メディア=\r\n");
}

TEST_F(EffectSection, SwitchesAndHiddenFlagsReadAsIntegersAndClearWhenAbsent) {
    AllItemsEffect effect;
    // rfind with position 0 can match at the start alone, so a result of 0 means "starts with".
    // The first item follows the name directly, which shows that cleared switches write no line.
    EXPECT_EQ(save(effect, "plain.ini").rfind("[Object.0]\r\neffect.name=全項目テスト\r\nチェック=1\r\n", 0),
              0u);
    effect.hide = effect.lock = true;
    effect.integer.hidden = 1;
    // notSaved shuts out the value in both directions, while the hidden flag is still read and
    // written.
    effect.string.notSaved = 1;
    effect.string.text = "kept";
    System::IniFile ini;
    // A switch counts as set for a nonzero number such as 2, and an empty value reads as 0.
    // データ=0102 gives two bytes where the item holds four.
    ini.loadMemory("[E]\neffect.disable=2\ndisplay.lock=\n文字列=replaced\n文字列.hide=1\nデータ=0102\n");
    effect.loadIniSectionParameter(ini.findSection("E"));
    EXPECT_TRUE(effect.disable);
    EXPECT_FALSE(effect.hide); // no key
    EXPECT_FALSE(effect.lock); // empty value
    // The section has no line for this item, and its hidden flag is cleared all the same.
    EXPECT_EQ(effect.integer.hidden, 0);
    EXPECT_EQ(effect.string.text, "kept"); // not read, but its hidden flag is
    EXPECT_EQ(effect.string.hidden, 1);
    EXPECT_EQ(effect.data.bytes, (std::vector<uint8_t>{0, 0, 0, 0})); // wrong length: unchanged

    // A value that is not saved still writes its hidden line.
    const std::string text = save(effect, "notsaved.ini");
    EXPECT_EQ(text.find("文字列=kept"), std::string::npos);
    EXPECT_NE(text.find("\r\n文字列.hide=1\r\n"), std::string::npos);

    // A switch that is not a number makes the whole load throw, unlike a bad item value, which is
    // logged and passed over.
    ini.loadMemory("[Bad]\ndisplay.hide=yes\n");
    try {
        effect.loadIniSectionParameter(ini.findSection("Bad"));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        // The expected text is 37 characters long. Cutting the message there leaves its remainder
        // open.
        EXPECT_EQ(std::string(e.what()).substr(0, 37), "ini file parameter invalid format(int");
    }
}

TEST_F(EffectSection, RejectedValuesAreLoggedAndTheLoadGoesOn) {
    AllItemsEffect effect;
    System::IniFile ini;
    // Four values here cannot be used, yet three warnings are expected: the unknown select name
    // leaves the item at 1 without one. The good scene value among them shows that loading
    // continues.
    ini.loadMemory("[E]\n整数=abc\n整数.hide=1\n色=red\n合成モード=unknown\nシーン=5\n拡大率=1,2\n");
    ::Test::LogCapture log;
    effect.loadIniSectionParameter(ini.findSection("E"));
    EXPECT_EQ(effect.integer.value, 5);
    // The hidden flag is taken even though the value "abc" on the same item was refused.
    EXPECT_EQ(effect.integer.hidden, 1);
    EXPECT_EQ(effect.color.toString(), "12ab34");
    EXPECT_EQ(effect.select.value, 1);
    EXPECT_EQ(effect.scene.value, 5);
    EXPECT_EQ(effect.number.keyValues, std::vector<int32_t>{10000});
    std::vector<::Test::LogEntry> warnings;
    for (const auto& entry : log.entries)
        if (entry.level == "WARN")
            warnings.push_back(entry);
    // Must be an ASSERT, because the lines below index into the vector.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0].place, "Effect::EffectBase::loadIniSectionParameter");
    EXPECT_EQ(warnings[0].text, "ini file effect parameter invalid.(invalid stoi argument)");
    EXPECT_EQ(warnings[1].text, "ini file effect parameter invalid.(RGB argument is invalid.)");
    EXPECT_EQ(warnings[2].text, "ini file effect parameter invalid.(invalid effect parameter.\n\n[Place]\n"
                                "Effect::EffectItemNumber::fromString())");
}

TEST_F(EffectSection, MalformedTextNeverEscapesAsBadBytes) {
    AllItemsEffect effect;
    System::IniFile ini;
    const std::string bad = "\xff\xfe\xc3";
    // The bytes are not valid UTF-8. They stand as values, as an unknown key and as a colour space
    // name, and the text value also ends in a lone backslash, which has nothing to escape and is
    // kept as a backslash.
    ini.loadMemory("[E]\nテキスト=" + bad + "\\\n文字列=" + bad + "\n" + bad + "=1\n色空間=" + bad + ",\n");
    effect.loadIniSectionParameter(ini.findSection("E"));
    EXPECT_EQ(effect.text.text, bad + "\\");
    EXPECT_EQ(effect.string.text, bad);
    EXPECT_EQ(effect.yuv.colorSpace, 0);
    AllItemsEffect copy;
    System::IniFile again;
    std::string body;
    effect.appendIniSectionParameter(body);
    again.loadMemory("[E]\r\n" + body);
    copy.loadIniSectionParameter(again.findSection("E"));
    std::string second;
    copy.appendIniSectionParameter(second);
    // Compares the second output with the first rather than with the input, so the test asks for a
    // stable form once the values have been written.
    EXPECT_EQ(second, body);
}

// A value cannot start a key or section of its own, and an item without a text form (a select value
// gone from its list) costs only its own line.
TEST_F(EffectSection, LineBreaksAndUnwritableItemsNeverSpoilTheSection) {
    AllItemsEffect effect;
    // Carriage returns and line feeds are replaced one by one with spaces, so a pair gives two
    // spaces and the single feed before "b" gives one.
    effect.string.text = "a\r\n[Object.1]\r\neffect.name=x\nb";
    // No entry of the select list has the value 999, so there is no name to write.
    effect.select.value = 999;
    ::Test::LogCapture log;
    std::string body;
    effect.appendIniSectionParameter(body);
    EXPECT_NE(body.find("文字列=a  [Object.1]  effect.name=x b\r\n"), std::string::npos) << body;
    EXPECT_EQ(body.find("合成モード="), std::string::npos) << body;
    std::vector<std::string> warnings;
    for (const auto& entry : log.entries)
        if (entry.level == "WARN")
            warnings.push_back(entry.text);
    ASSERT_EQ(warnings.size(), 2u);
    // The two warnings may come in either order. As their texts start differently and there are
    // two of them, both checks together mean one of each.
    EXPECT_TRUE(warnings[0].starts_with("line break in item value replaced. [") ||
                warnings[1].starts_with("line break in item value replaced. ["));
    EXPECT_TRUE(warnings[0].starts_with("item not saved. [") || warnings[1].starts_with("item not saved. ["));

    System::IniFile ini;
    ini.loadMemory("[Object.0]\r\n" + body);
    // Without the replacement, the "[Object.1]" inside the value would have opened a second
    // section.
    EXPECT_EQ(ini.sections().size(), 1u);
    AllItemsEffect copy;
    copy.select.value = 2;
    copy.loadIniSectionParameter(ini.findSection("Object.0"));
    EXPECT_EQ(copy.select.value, 2); // not in the file: stays as it was
}

TEST_F(EffectSection, PresetWriterTakesTheFirstSelectionEntryOfEachItem) {
    AllItemsEffect effect;
    effect.lock = true;
    effect.integer.hidden = 1;
    effect.string.notSaved = 1;
    // The first entry for a name decides: 整数 is written, チェック is left out. A chosen item is
    // written even when marked notSaved, an unknown name is ignored, items without an entry are
    // left out, and the hidden flag of 整数 gives no line.
    const std::vector<ItemSelection> selection = {{"整数", true},     {"整数", false},  {"チェック", false},
                                                  {"チェック", true}, {"文字列", true}, {"無い項目", true}};
    std::string text;
    effect.appendIniSectionParameter(text, selection);
    EXPECT_EQ(text, "effect.name=全項目テスト\r\ndisplay.lock=1\r\n整数=5\r\n文字列=abc\r\n");
    const std::string path = folder / "preset.ini";
    {
        // The block closes the writer before the file is read. No section line was written, so the
        // file equals the string form exactly.
        System::IniFile::Save file(path);
        effect.saveIniSectionParameter(file, selection);
    }
    EXPECT_EQ(::Test::readBytes(path), text);
}

class LegacySection : public ::Test::FreshAppData {};

TEST_F(LegacySection, OldNamesMapThroughTheEffectSettings) {
    ::Test::writeBytes(appData() + "/effect.conf",
                       "[OldScript.全項目テスト]\r\n旧整数=整数\r\n旧色=色\r\n迷子=無い項目\r\n");
    // The service starts after effect.conf has been written, so the old names are there for it to
    // read.
    System::Singleton<Setting::SettingService>::Holder settings;
    System::Singleton<Media::Direct2DService>::Holder fonts;
    ::Test::loadColorSpaces();
    AllItemsEffect effect;
    EXPECT_EQ(effect.findItemByOldName("旧整数"), &effect.integer);
    // The mapping exists but points to an item the effect does not have, which gives null just as
    // an unmapped name does.
    EXPECT_EQ(effect.findItemByOldName("迷子"), nullptr);
    EXPECT_EQ(effect.findItemByOldName("整数"), nullptr);

    System::IniFile ini;
    // Old and current item names may be mixed in one section: 旧整数 goes through the mapping while
    // チェック is found directly. Select items take numbers here instead of names.
    ini.loadMemory("[vo.0]\n_name=全項目テスト\n_disable=1\n旧整数=-3\nチェック=0\n合成モード=3\n配置=99\n"
                   "旧色=zz\n迷子=1\nunknown=1\n");
    ::Test::LogCapture log;
    effect.loadFdoSectionParameter(ini.findSection("vo.0"));
    EXPECT_TRUE(effect.disable);
    EXPECT_EQ(effect.integer.value, -3);
    EXPECT_FALSE(effect.check.value);
    EXPECT_EQ(effect.select.value, 3);
    EXPECT_EQ(effect.selectButton.value, 0); // an unknown legacy value selects the smallest
    EXPECT_EQ(effect.color.toString(), "12ab34");
    // The bad colour is the single entry: 迷子, mapped to a missing item, and the unmapped key
    // "unknown" pass without a log line.
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].level, "WARN");
    EXPECT_EQ(log.entries[0].place, "Effect::EffectBase::loadFdoSectionParameter");
    EXPECT_EQ(log.entries[0].text, "ini file effect parameter invalid. [全項目テスト](旧色)");
}

} // namespace
