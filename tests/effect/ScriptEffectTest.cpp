// Script files, header directives and script effect instances: splitting files into sections (legacy
// code page included), every directive with its key and item, the failures that end a header, copies
// for instances, table items, dropped files and reloads.

#include "effect/script/ScriptEffect.h"

#include "core/text/String.h"
#include "edit/model/Object.h"
#include "effect/anchor/AnchorEvent.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/ScriptMovement.h"
#include "script/LuaScriptService.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Effect;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> names(const std::vector<ScriptSection>& sections) {
    std::vector<std::string> list;
    for (const ScriptSection& section : sections)
        list.push_back(section.name);
    return list;
}

// ---- files

TEST(ScriptFile, SplitsSectionFilesAndNamesThemAfterTheFile) {
    // Mixes the line endings \r\n, \n and \r. The text before the first @ line belongs to no
    // section and is dropped, the blanks around "Blur" are trimmed, and the @ line without a name
    // takes its text with it.
    const std::string text = "print('dropped')\r\n"
                             "@ Blur \r\n"
                             "--track0:a\r\n"
                             "@   \n"
                             "ignored\n"
                             "@Glow\r"
                             "x=1\r"
                             "@Last";
    struct Case {
        std::string baseName;
        bool sectioned;
        std::vector<std::string> names;
    };
    // Without the section flag, a base name starting with @ marks a section file and is appended
    // to each section name. With the flag set the names stay bare, whether or not the base name
    // starts with @.
    const Case cases[] = {
        {"@tools", false, {"Blur@tools", "Glow@tools", "Last@tools"}},
        {"", true, {"Blur", "Glow", "Last"}},
        {"@tools", true, {"Blur", "Glow", "Last"}},
    };
    for (const Case& c : cases) {
        std::vector<ScriptSection> sections =
            ScriptFileParser::splitScriptText(text, c.baseName, c.sectioned);
        EXPECT_EQ(names(sections), c.names) << c.baseName << " " << c.sectioned;
        ASSERT_EQ(sections.size(), 3u);
        // A section's text starts on the line after its @ line and keeps its own line endings.
        // "@Last" ends the file without a line break and still counts, with an empty text.
        EXPECT_EQ(sections[0].text, "--track0:a\r\n");
        EXPECT_EQ(sections[1].text, "x=1\r");
        EXPECT_EQ(sections[2].text, "");
    }
    // A plain file is one section with the whole text.
    std::vector<ScriptSection> whole = ScriptFileParser::splitScriptText(text, "Wave", false);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].name, "Wave");
    EXPECT_EQ(whole[0].text, text);
}

TEST(ScriptFile, ReadsLegacyFilesAsTheirUtf8Twins) {
    ::Test::TempFolder folder;
    // The first twin is written with a byte order mark. The mark has to be gone before sections
    // are split, since otherwise the @ would not stand at the start of the line.
    const std::string utf8 = "@速さ\r\n--track0:速さ,0,100,10\r\n";
    ::Test::writeBytes(folder / "@新.anm2", "\xEF\xBB\xBF" + utf8);
    ::Test::writeBytes(folder / "@新.anm", System::String::utf8ToAnsi("@速さ\r\n--track0:速さ,0,100,10\r\n"));
    ::Test::writeBytes(folder / "bad.anm", std::string("--label:\x81\x20ok"));
    ::Test::writeBytes(folder / "nodot", "abc");

    std::vector<ScriptSection> twin = ScriptFileParser::loadScriptFile(folder / "@新.anm2", false, false);
    std::vector<ScriptSection> legacy = ScriptFileParser::loadScriptFile(folder / "@新.anm", true, false);
    ASSERT_EQ(twin.size(), 1u);
    ASSERT_EQ(legacy.size(), 1u);
    // The name joins the section name and the file name without its extension, so .anm2 and .anm
    // files give the same one.
    EXPECT_EQ(twin[0].name, "速さ@新");
    EXPECT_EQ(legacy[0].name, twin[0].name);
    EXPECT_EQ(legacy[0].text, twin[0].text);

    // A byte the code page cannot decode becomes U+FFFD; the rest stays.
    std::vector<ScriptSection> bad = ScriptFileParser::loadScriptFile(folder / "bad.anm", true, false);
    ASSERT_EQ(bad.size(), 1u);
    // The byte 0x81 is replaced by the three bytes of U+FFFD, and the space after it must not be
    // swallowed as its second half.
    EXPECT_EQ(bad[0].text, "--label:\xEF\xBF\xBD ok");

    std::vector<ScriptSection> plain = ScriptFileParser::loadScriptFile(folder / "nodot", false, false);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].name, "nodot");
}

TEST(ScriptFile, AnUnreadableFileWarnsAndGivesNothing) {
    ::Test::LogCapture log;
    EXPECT_TRUE(ScriptFileParser::loadScriptFile("/nonexistent/x.anm2", false, false).empty());
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back().level, "WARN");
    EXPECT_EQ(log.entries.back().place, "Effect::ScriptFileParser::loadScriptFile");
    EXPECT_TRUE(log.entries.back().text.starts_with("script file load faild.\nfailed to open file."))
        << log.entries.back().text;
}

// Gives the index of the first "]]" at or after the offset. From 3 in "ab]]c]]" the bracket at 3
// is followed by c and does not count, so the answer is 5. When there is none the offset itself
// comes back, even one past the end of the text, such as 9 for "ab".
TEST(ScriptFile, FindsBlockEnds) {
    EXPECT_EQ(ScriptFileParser::findBlockEnd("ab]]c]]", 0), 2u);
    EXPECT_EQ(ScriptFileParser::findBlockEnd("ab]]c]]", 3), 5u);
    EXPECT_EQ(ScriptFileParser::findBlockEnd("ab]]c", 4), 4u);
    EXPECT_EQ(ScriptFileParser::findBlockEnd("ab", 9), 9u);
}

// ---- header directives

// Stands in for the script runtime: knows one extra language besides the default.
class Languages : public Plugin::ScriptService {
public:
    class Language : public Plugin::ScriptPlugin {
    public:
        explicit Language(std::string name) : name_(std::move(name)) {}
        const std::string& getName() const override { return name_; }
        std::unique_ptr<Plugin::ScriptPluginInstance> createMovementInstance(const ScriptMovement&,
                                                                             const EffectItemNumber&,
                                                                             const Render::SectionTime&,
                                                                             const VideoContext&) override {
            return nullptr;
        }

    private:
        std::string name_;
    };

    // Installed on construction and removed on destruction, so a test has a service exactly while
    // this object is in scope and has none before it.
    Languages() { install(this); }
    ~Languages() override { install(nullptr); }

    // A null name asks for the default language. An unknown one throws, and where the name came
    // from decides whether the caller sees the exception.
    std::shared_ptr<Plugin::ScriptPlugin> findScriptPlugin(const char* name) override {
        std::string wanted = name != nullptr ? name : "luaJIT";
        if (wanted == "luaJIT")
            return defaultLanguage;
        if (wanted == "other")
            return other;
        throw std::runtime_error("not found script plugin.");
    }

    std::shared_ptr<Plugin::ScriptPlugin> defaultLanguage = std::make_shared<Language>("luaJIT");
    std::shared_ptr<Plugin::ScriptPlugin> other = std::make_shared<Language>("other");
};

// Makes an effect as a registration would: the shared resource first, then the script text, whose
// header directives become entries and items. `label` may be null, and otherwise receives the
// --label text. A null `language` means that the registration names none.
template <class T = ScriptFilter>
std::shared_ptr<T> makePrototype(const std::string& text, std::string* label = nullptr,
                                 const char* language = nullptr) {
    auto effect = std::make_shared<T>("試験");
    effect->createResource();
    effect->setScript({"試験", text}, "/scripts", label, language);
    return effect;
}

std::vector<std::string> keysInOrder(const ScriptEffect& effect) {
    std::vector<std::string> keys;
    for (const ScriptEffect::Entry& entry : effect.commonResource->entries)
        keys.push_back(entry.key);
    return keys;
}

TEST(ScriptHeader, TrackDirectives) {
    // The numbers after the name are minimum, maximum, default and step. Items store them as
    // integers times a scale, which is 10 for track0, so 0,100,10 becomes 0, 1000 and a default of
    // 100. A directive with a name alone gets zeros for its default and maximum.
    auto effect = makePrototype("--track0:速さ,0,100,10\n"
                                "--track1:幅\n"
                                "--track@size:大きさ,-5,5,1.25,0.01\n");
    EXPECT_EQ(keysInOrder(*effect), (std::vector<std::string>{"track0", "track1", "@local size"}));
    auto& speed = effect->findItemByKey("track0")->to<EffectItemNumber>();
    EXPECT_EQ(speed.name, "速さ");
    EXPECT_EQ(speed.scale, 10);
    EXPECT_EQ(speed.defaultValue, 100);
    EXPECT_EQ(speed.minValue, 0);
    EXPECT_EQ(speed.maxValue, 1000);
    auto& width = effect->findItemByKey("track1")->to<EffectItemNumber>();
    EXPECT_EQ(width.scale, 10);
    EXPECT_EQ(width.defaultValue, 0);
    EXPECT_EQ(width.maxValue, 0);
    auto& size = effect->findItemByKey("@local size")->to<EffectItemNumber>();
    // The step 0.01 raises the scale to 100, so the default 1.25 is kept as 125 and the minimum -5
    // as -500.
    EXPECT_EQ(size.scale, 100);
    EXPECT_EQ(size.defaultValue, 125);
    EXPECT_EQ(size.minValue, -500);
    EXPECT_EQ(effect->getTrackItem(0), &speed);
    // Tracks are looked up by the number in their directive. The script has three items, but the
    // third is a named track and does not count as track 2.
    EXPECT_EQ(effect->getTrackItem(2), nullptr);
    EXPECT_EQ(effect->itemList.size(), 3u);
}

TEST(ScriptHeader, ValueDirectives) {
    auto effect = makePrototype("--check0:反転,1\n"
                                "--check@on:有効,true\n"
                                "--check@count:数,2\n"
                                "--color:0xff8000\n"
                                "--color@shade:影,nil\n"
                                "--file@f:\n"
                                "--folder@d:\n"
                                "--value@v:値,\"a,b\"\n"
                                "--value@t:表,{1,2,3};after\n"
                                "--value@e:式,1+2\n"
                                "--text@msg:本文,一行\\n二行\n"
                                "--select@mode:モード=5,A=1,B=2,C=3=4,D=9\n"
                                "--data@buf:16\n"
                                "--data@none:0\n"
                                "--group:見出し,false\n"
                                "--dialog:サイズ,local size=10;反転/chk,rev=1;色/col,col=\"ff0000\";\n"
                                "--param:a=1;b=\"x\"\n");
    // The form of the directive decides the key. Names after @ get the prefix "@local ", data gets
    // "data.", and a group is named after its position in this list, here 13. In a dialog "local
    // size" gives the bare key "size" while "rev" gives "@rev", and param names stay as they are.
    // The data directive of size 0 leaves no entry.
    const std::vector<std::string> keys = {
        "check0",   "@local on", "@local count", "@local color", "@local shade", "@local f",
        "@local d", "@local v",  "@local t",     "@local e",     "@local msg",   "@local mode",
        "data.buf", "group.13",  "size",         "@rev",         "@col",         "a",
        "b"};
    EXPECT_EQ(keysInOrder(*effect), keys);
    struct Row {
        std::string key;
        int code;
        std::string name;
        std::string text;
    };
    // The form of the value decides the type: quotes give code 5, braces code 101 with the text
    // after the closing brace dropped, and anything else code 100, kept as written, so 1+2 is not
    // worked out. A named check with the number 2 becomes code 102 and reads as 1. In a dialog the
    // suffixes /chk and /col choose the type. Sixteen bytes of data read as 32 hexadecimal digits.
    const Row rows[] = {
        {"check0", 2, "反転", "1"},
        {"@local on", 2, "有効", "1"},
        {"@local count", 102, "数", "1"},
        {"@local color", 7, "色", "ff8000"},
        {"@local shade", 14, "影", ""},
        {"@local f", 6, "ファイル", ""},
        {"@local d", 21, "", ""},
        {"@local v", 5, "値", "a,b"},
        {"@local t", 101, "表", "1,2,3"},
        {"@local e", 100, "式", "1+2"},
        {"@local mode", 8, "モード", "A"},
        {"data.buf", 19, "data.buf", std::string(32, '0')},
        {"size", 100, "サイズ", "10"},
        {"@rev", 102, "反転", "1"},
        {"@col", 7, "色", "ff0000"},
        {"a", 100, "a", "1"},
        {"b", 5, "b", "x"},
    };
    for (const Row& row : rows) {
        EffectItem* item = effect->findItemByKey(row.key);
        ASSERT_NE(item, nullptr) << row.key;
        EXPECT_EQ(item->typeCode, row.code) << row.key;
        EXPECT_EQ(item->name, row.name) << row.key;
        EXPECT_EQ(item->toString(), row.text) << row.key;
    }
    // The directive holds a backslash and the letter n, since a header line cannot contain a line
    // break. The item gets a real one.
    EXPECT_EQ(effect->findItemByKey("@local msg")->to<EffectItemText>().text, "一行\n二行");
    auto& mode = effect->findItemByKey("@local mode")->to<EffectItemSelect>();
    // The default 5 matches no option, so the value falls back to 1, the first one. The malformed
    // third option also cuts off "D=9" behind it, although that one is well formed.
    EXPECT_EQ(mode.value, 1);
    EXPECT_EQ(mode.list->items().size(), 2u); // "C=3=4" ends the options
    auto& group = *effect->findItemByKey("group.13");
    EXPECT_EQ(group.typeCode, 203);
    EXPECT_TRUE(group.hidden);
    EXPECT_TRUE(group.notSaved);
    EXPECT_TRUE(effect->findItemByKey("@local shade")->to<EffectItemColor>().none);
}

TEST(ScriptHeader, PropertiesAndBlockComments) {
    std::string label = "アニメーション効果";
    // Directives inside a block comment are skipped, and so is one on the line that closes the
    // block, which is why track1 is missing as well as track0. The shader block hides its contents
    // in the same way. Reading goes on with the next full line, so track2 is the one item left.
    auto effect = makePrototype("--label:効果\\自作\n"
                                "--information:説明 v1\n"
                                "--filter\n"
                                "--[[\n"
                                "--track0:隠れた\n"
                                "]] --track1:同じ行\n"
                                "--track2:見える\n"
                                "--[[pixelshader@x:\n"
                                "--track3:シェーダの中\n"
                                "]]\n",
                                &label);
    // The label passed in is the one the registration starts with. The header's --label replaces
    // it.
    EXPECT_EQ(label, "効果\\自作");
    EXPECT_EQ(effect->commonResource->information, "説明 v1");
    EXPECT_TRUE(effect->filterObject);
    EXPECT_EQ(keysInOrder(*effect), std::vector<std::string>{"track2"});
    EXPECT_EQ(effect->commonResource->scriptPlugin, nullptr); // no script service
    EXPECT_FALSE(effect->commonResource->legacyScript);

    // Only filters take the filter flag.
    EXPECT_FALSE(makePrototype<ScriptInput>("--filter\n")->filterObject);
}

TEST(ScriptHeader, LanguagesComeFromTheServiceWhenThereIsOne) {
    // No service exists yet at this point, so the name is merely recorded. The name "lua" also
    // sets the legacy flag, which a script without a language leaves off.
    auto withoutService = makePrototype("", nullptr, "lua");
    EXPECT_EQ(withoutService->commonResource->scriptPluginName, "lua");
    EXPECT_TRUE(withoutService->commonResource->legacyScript);

    Languages languages;
    EXPECT_EQ(makePrototype("")->commonResource->scriptPlugin, languages.defaultLanguage);
    EXPECT_EQ(makePrototype("--script:other\n")->commonResource->scriptPlugin, languages.other);
    // An unknown header language stops the header; the default language still applies.
    ::Test::LogCapture log;
    // The failing line sits between two tracks: track0 is kept, track1 is not reached, and the
    // script still ends up with a language to run in.
    auto unknown = makePrototype("--track0:a\n--script:none\n--track1:b\n");
    EXPECT_EQ(keysInOrder(*unknown), std::vector<std::string>{"track0"});
    EXPECT_EQ(unknown->commonResource->scriptPlugin, languages.defaultLanguage);
    // The registration's unknown language is the registration's failure.
    EXPECT_THROW(makePrototype("", nullptr, "none"), std::runtime_error);
}

TEST(ScriptHeader, AFailingDirectiveEndsTheHeaderWithAWarning) {
    struct Case {
        const char* line;
        const char* reason;
    };
    // The reasons are the texts of the exceptions thrown while a value is parsed or looked up.
    // Steps of 0, below 0 or as small as 1e-12 are refused, since the scale is derived from the
    // step. The last two lines name a font and a figure that are in no list.
    const Case cases[] = {
        {"--track1:b,x", "invalid stod argument"},
        {"--track1:b,0,10,5,0", "invalid track step"},
        {"--track1:b,0,10,5,-1", "invalid track step"},
        {"--track1:b,0,10,5,1e-12", "invalid track step"},
        {"--color@c:#ff0000", "invalid stoul argument"},
        {"--check0:b,yes", "invalid stoi argument"},
        {"--data@big:2000", "invalid data size"},
        {"--font@f:字体,NoSuchFamily", "invalid unordered_map<K, T> key"},
        {"--figure@g:図形,NoSuchFigure", "invalid unordered_map<K, T> key"},
    };
    for (const Case& c : cases) {
        ::Test::LogCapture log;
        // The failing directive stands between two good ones: what was read before it stays, and
        // nothing after it is added.
        auto effect = makePrototype(std::string("--track0:a\n") + c.line + "\n--track2:c\n");
        EXPECT_EQ(keysInOrder(*effect), std::vector<std::string>{"track0"}) << c.line;
        // The item list is checked as well as the keys, so a failing directive must not leave a
        // half-made item behind.
        EXPECT_EQ(effect->itemList.size(), 1u) << c.line;
        ASSERT_FALSE(log.entries.empty()) << c.line;
        const ::Test::LogEntry& warning = log.entries.back();
        EXPECT_EQ(warning.level, "WARN");
        EXPECT_EQ(warning.place, "Effect::ScriptEffect::makeScriptParams");
        EXPECT_TRUE(warning.text.starts_with("script params load faild [試験]\n")) << warning.text;
        EXPECT_NE(warning.text.find(c.reason), std::string::npos) << warning.text;
    }
}

TEST(ScriptHeader, FiguresComeFromThePublishedList) {
    auto figures = EffectItemSelect::SharedList::create(nullptr);
    figures->addItem(1, "円");
    figures->addItem(2, "四角形");
    EffectItemFigureSelect::setFigureOptionList(figures);
    auto effect = makePrototype("--figure@g:図形,四角形\n--dialog:形/fig,shape=\"円\";\n");
    // The list is shared by the whole program, so it is withdrawn right after the header is read
    // and later tests do not find it. The items made from it must go on working without it.
    EffectItemFigureSelect::setFigureOptionList(nullptr);
    auto& shape = effect->findItemByKey("@local g")->to<EffectItemFigureSelect>();
    EXPECT_EQ(shape.typeCode, 17);
    EXPECT_EQ(shape.index, 2);
    EXPECT_EQ(shape.toString(), "四角形");
    EXPECT_EQ(effect->findItemByKey("@shape")->to<EffectItemFigureSelect>().index, 1);
}

// A lookup by key finds the first item, but the second is still created and keeps its place in the
// list. Dropping it would shift the items behind it, and the lists of prototype and instance could
// no longer be matched by position.
TEST(ScriptHeader, ARepeatedKeyKeepsItsFirstItem) {
    auto effect = makePrototype("--track0:first\n--check0:x,1\n--track0:second\n");
    EXPECT_EQ(effect->findItemByKey("track0")->name, "first");
    ASSERT_EQ(effect->itemList.size(), 3u);
    // The instance's items line up with the prototype's.
    auto instance = std::static_pointer_cast<ScriptEffect>(effect->newInstance());
    ASSERT_EQ(instance->itemList.size(), 3u);
    EXPECT_EQ(instance->itemList[2]->name, "second");
    EXPECT_EQ(instance->findItemByKey("track0")->name, "first");
    // Nothing is compared after this call. It passes if copying between lists with a repeated key
    // does not fail.
    instance->setItemData(*effect);
}

// ---- instances

TEST(ScriptInstance, CopiesEveryItemFromThePrototype) {
    auto prototype = makePrototype<ScriptInput>("--track0:速さ,0,100,10\n"
                                                "--check@on:有効,true\n"
                                                "--color@c:赤,ff0000\n"
                                                "--color@n:無,nil\n"
                                                "--value@t:表,{1,2}\n"
                                                "--text@s:文,abc\n"
                                                "--file@f:ファイル\n"
                                                "--folder@d:フォルダ\n"
                                                "--select@m:選択=2,A=1,B=2\n"
                                                "--data@b:4\n"
                                                "--group:組,false\n"
                                                "--dialog:数/chk,k=1;\n");
    // A configured prototype: the number starts from its default, the rest copy their value.
    auto& speed = prototype->findItemByKey("track0")->to<EffectItemNumber>();
    // Moves the current value away from the default of 10, so the check further down can tell
    // which of the two the instance takes: 100 is the default at scale 10, while 420 would be this
    // value.
    speed.setValue(42, 0);
    prototype->findItemByKey("data.b")->fromString("01020304");
    prototype->findItemByKey("@local s")->fromString("changed");

    auto instance = std::static_pointer_cast<ScriptInput>(prototype->newInstance());
    EXPECT_EQ(instance->name, prototype->name);
    EXPECT_EQ(instance->commonResource, prototype->commonResource);
    ASSERT_EQ(instance->itemList.size(), prototype->itemList.size());
    for (std::size_t i = 0; i < instance->itemList.size(); ++i) {
        EXPECT_EQ(instance->itemList[i]->typeCode, prototype->itemList[i]->typeCode) << i;
        EXPECT_EQ(instance->itemList[i]->name, prototype->itemList[i]->name) << i;
        // The items are separate objects, so changing one in an instance cannot reach the
        // prototype, although both share the common resource.
        EXPECT_NE(instance->itemList[i], prototype->itemList[i]) << i;
    }
    auto& copy = instance->findItemByKey("track0")->to<EffectItemNumber>();
    EXPECT_EQ(copy.keyValues, std::vector<int32_t>{100});
    EXPECT_EQ(copy.scale, 10);
    EXPECT_EQ(copy.maxValue, 1000);
    // Data does not follow the prototype's value: the instance starts with four zero bytes of its
    // own and not with 01020304.
    EXPECT_EQ(instance->findItemByKey("data.b")->toString(), "00000000");
    EXPECT_EQ(instance->findItemByKey("@local s")->toString(), "changed");
    EXPECT_EQ(instance->findItemByKey("@local c")->toString(), "ff0000");
    EXPECT_TRUE(instance->findItemByKey("@local n")->to<EffectItemColor>().none);
    EXPECT_EQ(instance->findItemByKey("@local m")->to<EffectItemSelect>().list,
              prototype->findItemByKey("@local m")->to<EffectItemSelect>().list);
    EXPECT_TRUE(instance->findItemByKey("group.10")->hidden);
    EXPECT_EQ(instance->findItemByKey("@k")->typeCode, 102);
}

TEST(ScriptInstance, TableItemsReadAndWriteNumbers) {
    auto effect = makePrototype("--value@pos:位置,{1.5,2,x,4}\n--value@plain:値,{1}\n--value@e:式,1\n");
    // Reading stops at the first entry that is not a number, so the 4 after the x is not returned.
    // A key works with or without its "@local " prefix.
    EXPECT_EQ(effect->getItemNumberList("pos"), (std::vector<float>{1.5f, 2.0f}));
    EXPECT_EQ(effect->getItemNumberList("@local pos"), (std::vector<float>{1.5f, 2.0f}));
    EXPECT_TRUE(effect->getItemNumberList("e").empty()); // code 100, not a table
    EXPECT_TRUE(effect->getItemNumberList("missing").empty());
    // Numbers are written back with two decimals.
    effect->setItemNumberList("pos", {1.0f, 0.5f});
    EXPECT_EQ(effect->findItemByKey("@local pos")->toString(), "1.00,0.50");
    // Writing to an item that is not a table changes nothing, so the expression keeps its text.
    effect->setItemNumberList("e", {3.0f});
    EXPECT_EQ(effect->findItemByKey("@local e")->toString(), "1");
}

// A render context on one object (or none).
class ObjectContext : public VideoContext {
public:
    explicit ObjectContext(const Edit::Object* object) : object_(object) {}
    int32_t getFrame() const override { return 0; }
    int32_t getLayerRange() const override { return 100; }
    bool isLayerHidden(int32_t) const override { return false; }
    const EffectList* findObjectEffects(int32_t, int32_t) const override { return nullptr; }
    void setCurrentObject(int32_t, int32_t) override {}
    // These tests need no output position, so a call that asks for one throws and shows up as a
    // failure instead of returning a made-up value.
    Render::DrawParam getOutputView(EffectBase&) override { throw std::logic_error("no output"); }
    Render::DrawParam getOutputViewAt(int32_t, int32_t, EffectBase&) const override {
        throw std::logic_error("no output");
    }
    int32_t getSceneRate() const override { return 30; }
    int32_t getSceneScale() const override { return 1; }
    const Edit::Object* getObject() const override { return object_; }

private:
    const Edit::Object* object_;
};

TEST(ScriptInstance, TrackPointValuesFollowTheObjectsPoints) {
    auto effect = makePrototype("--track0:x,0,100,1\n--track1:y,0,100,7\n--track2:z,0,100,0\n");
    auto& x = *effect->getTrackItem(0);
    auto& z = *effect->getTrackItem(2);
    x.keyValues = {10, 20, 30}; // one key per point of an object with one mid-point
    z.keyValues = {50, 60};     // fewer keys than points: the value at the mid-point's frame
    Edit::Object object(nullptr);
    object.start = 10;
    object.end = 40;
    // Counted from the object's start, so the mid-point lies at frame 20 of the range 10 to 40.
    object.boundaries = {10};
    ObjectContext context(&object);
    // Asks for 3 tracks at 3 points, and the result is grouped by point: x, y, z at the start, the
    // mid-point and the end. The stored keys are divided by the scale of 10, so x gives 1, 2 and
    // 3. y has a single key and repeats its default 7. z has two keys for three points and gives 5
    // at the start and mid-point and 6 at the end.
    EXPECT_EQ(effect->getTrackPointValues(context, 3, 3), (std::vector<float>{1, 7, 5, 2, 7, 5, 3, 7, 6}));
    // Without an object every point past the first takes the last key.
    ObjectContext none(nullptr);
    EXPECT_EQ(effect->getTrackPointValues(none, 1, 2), (std::vector<float>{1, 3}));
}

TEST(ScriptInstance, DroppedFilesGoToTheFirstFileItem) {
    auto without = makePrototype<ScriptInput>("--track0:x\n");
    EXPECT_FALSE(without->canDropFile(nullptr, "/a.png"));
    const std::string path = "/media/a.png";
    EffectEvent drop;
    drop.kind = EffectEvent::FileDropped;
    drop.payload = &path;
    EXPECT_FALSE(without->itemEvent(drop));

    auto with = makePrototype<ScriptInput>("--file@f:画像\n--file@g:二つ目\n");
    // The extension is not checked: a script with a file item accepts whatever is dropped.
    EXPECT_TRUE(with->canDropFile(nullptr, "/anything.xyz"));
    EXPECT_TRUE(with->itemEvent(drop));
    EXPECT_EQ(with->findItemByKey("@local f")->toString(), path);
    EXPECT_EQ(with->findItemByKey("@local g")->toString(), "");
    drop.kind = EffectEvent::ItemChanged;
    EXPECT_FALSE(with->itemEvent(drop));
}

// ---- anchors

// 1 unit of the anchor's space is 1 pixel of a 200 x 100 picture, y down, depth as w: a point at
// z = 2 moves twice as far for the same mouse movement.
Media::Matrix4 pixelProjection() {
    // Points are row vectors: x is scaled by 2 / 200, y by -2 / 100, and w becomes z, so (100, 50,
    // 1, 1) lands at (1, -1, 0, 1), a corner of the picture. The -1 in the last row keeps the
    // matrix invertible, which moveByScreenDelta needs in order to go back from the screen.
    return {2.0f / 200, 0, 0, 0, 0, -2.0f / 100, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0};
}

// Fills in what a drag needs: the table or track it is bound to, the index of the dragged point,
// the dimension flag and the point's position. The callers add the mouse movement themselves.
Anchor::AnchorEvent dragEvent(std::string binding, int32_t id, uint32_t flags, Anchor::Vector4 position) {
    Anchor::AnchorEvent event;
    event.type = Anchor::AnchorEvent::Drag;
    event.displayWidth = 200;
    event.displayHeight = 100;
    event.matrix = pixelProjection();
    event.text = std::move(binding);
    event.id = id;
    event.flags = flags;
    event.vectors[0] = position;
    return event;
}

TEST(ScriptAnchor, ScreenDeltasMoveThePointInItsOwnSpace) {
    struct Case {
        const char* name;
        Media::Matrix4 matrix;
        Anchor::Vector4 point;
        Anchor::Vector4 expected;
    };
    const Media::Matrix4 identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Media::Matrix4 singular{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The mouse moves by 50, 25. At depth 1 the point moves by the same amount, from (10, 20) to
    // (60, 45), and at depth 2 by double, to (110, 70). With the identity, 25 of 100 pixels is 0.5
    // of the height of 2, and the sign flips because screen Y runs downwards. A matrix without an
    // inverse leaves the point where it was.
    const Case cases[] = {
        {"pixels", pixelProjection(), {10, 20, 1, 1}, {60, 45, 1, 1}},
        {"twice as deep", pixelProjection(), {10, 20, 2, 1}, {110, 70, 2, 1}},
        // Normalised picture coordinates: 50 of 200 pixels is a quarter of the width of 2.
        {"identity", identity, {0, 0, 0, 1}, {0.5f, -0.5f, 0, 1}},
        {"no inverse", singular, {3, 4, 5, 1}, {3, 4, 5, 1}},
    };
    Anchor::AnchorEvent event;
    event.displayWidth = 200;
    event.displayHeight = 100;
    for (const Case& c : cases) {
        const Anchor::Vector4 moved = event.moveByScreenDelta(c.point, c.matrix, 50, 25);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(moved[i], c.expected[i], 1e-4) << c.name << " " << i;
    }
}

TEST(ScriptAnchor, DragsMoveTheBoundTableValues) {
    auto effect = makePrototype("--value@pos:位置,{0,0,10,10}\n--value@e:式,1\n");
    const uint32_t twoD = Anchor::AnchorEvent::kTwoDimensional;
    const uint32_t threeD = Anchor::AnchorEvent::kThreeDimensional;
    struct Case {
        const char* name;
        std::string binding;
        int32_t type;
        int32_t id;
        uint32_t flags;
        int32_t values;
        bool handled;
        const char* table;
    };
    // The id picks the point and the flag how many numbers it takes. Point 1 in two dimensions is
    // numbers 2 and 3, so 10,10 becomes 60,35. In three dimensions it is numbers 3 to 5: the table
    // is first padded with zeros to 6 values, then 10 and 0 become 60 and 25. Point 2 of a
    // four-number list lies outside it, and the table stays as it was, not even rewritten with
    // decimals. Clicks and keys are not handled.
    const Case cases[] = {
        {"second point", "pos", Anchor::AnchorEvent::Drag, 1, twoD, 4, true, "0.00,0.00,60.00,35.00"},
        {"local key, padded", "@local pos", Anchor::AnchorEvent::Drag, 0, twoD, 6, true,
         "50.00,25.00,10.00,10.00,0.00,0.00"},
        {"three numbers a point", "pos", Anchor::AnchorEvent::Drag, 1, threeD, 6, true,
         "0.00,0.00,10.00,60.00,25.00,0.00"},
        {"past the list", "pos", Anchor::AnchorEvent::Drag, 2, twoD, 4, true, "0,0,10,10"},
        {"no dimension flag", "pos", Anchor::AnchorEvent::Drag, 0, 0, 4, true, "0,0,10,10"},
        {"not a table", "e", Anchor::AnchorEvent::Drag, 0, twoD, 2, true, "0,0,10,10"},
        {"click", "pos", Anchor::AnchorEvent::Click, 0, twoD, 4, false, "0,0,10,10"},
        {"key", "pos", Anchor::AnchorEvent::Key, 0, twoD, 4, false, "0,0,10,10"},
    };
    for (const Case& c : cases) {
        // The cases share one effect, so the table is reset before each of them.
        effect->findItemByKey("@local pos")->fromString("0,0,10,10");
        Anchor::AnchorEvent event = dragEvent(c.binding, c.id, c.flags, {10, 10, 1, 1});
        event.type = c.type;
        event.value = c.values;
        event.dx = 50;
        event.dy = 25;
        EXPECT_EQ(effect->anchorEvent(event), c.handled) << c.name;
        EXPECT_EQ(effect->findItemByKey("@local pos")->toString(), c.table) << c.name;
        // The next step of the drag counts from the new position.
        const Anchor::Vector4 expected =
            c.handled ? Anchor::Vector4{60, 35, 1, 1} : Anchor::Vector4{10, 10, 1, 1};
        // A handled drag advances the event's own point even when no table number was written, as
        // in the case past the end of the list.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(event.vectors[0][i], expected[i], 1e-4) << c.name;
    }
    EXPECT_EQ(effect->findItemByKey("@local e")->toString(), "1");
}

TEST(ScriptAnchor, TrackAnchorsMoveTheDraggedPointOfEachTrack) {
    auto effect = makePrototype("--track0:x,-1000,1000,0\n--track1:y,-1000,1000,0\n");
    auto object = std::make_shared<Edit::Object>(nullptr);
    object->start = 0;
    object->end = 90;
    object->boundaries = {30, 60};
    EffectItemNumber& x = *effect->getTrackItem(0);
    EffectItemNumber& y = *effect->getTrackItem(1);
    // Two boundaries make three sections and four points, so each track holds one key per point.
    // An id on a track anchor is the index of that key.
    x.keyValues = {0, 0, 0, 0};
    y.keyValues = {0, 0, 0, 0};

    // A three-number anchor on a script without track2 moves x and y only.
    Anchor::AnchorEvent event = dragEvent("track", 2, Anchor::AnchorEvent::kThreeDimensional, {0, 0, 1, 1});
    event.object = object;
    event.dx = 10;
    event.dy = 20;
    EXPECT_TRUE(effect->anchorEvent(event));
    // Point 2 is the third key, and the scale of 10 turns the movement of 10 into 100.
    EXPECT_EQ(x.keyValues, (std::vector<int32_t>{0, 0, 100, 0}));
    EXPECT_EQ(y.keyValues, (std::vector<int32_t>{0, 0, 200, 0}));

    // The whole-object anchor moves every key; with no dimension flag nothing moves.
    event = dragEvent("track", Anchor::AnchorEvent::kObjectAnchor, Anchor::AnchorEvent::kTwoDimensional,
                      {0, 0, 1, 1});
    event.object = object;
    event.dx = 1;
    EXPECT_TRUE(effect->anchorEvent(event));
    // One pixel is 10 in stored units, added to each of the four keys, including the one moved
    // before.
    EXPECT_EQ(x.keyValues, (std::vector<int32_t>{10, 10, 110, 10}));
    event.flags = 0;
    EXPECT_TRUE(effect->anchorEvent(event));
    EXPECT_EQ(x.keyValues, (std::vector<int32_t>{10, 10, 110, 10}));
}

// ---- setting window

class SettingWindow : public SettingWindowAccess {
public:
    // Registers itself as the program's setting window for as long as it lives. It records which
    // items were looked up, how many events were sent and which tips were shown, and the test
    // compares these afterwards.
    SettingWindow() { setSettingWindowAccess(this); }
    ~SettingWindow() override { setSettingWindowAccess(nullptr); }

    Component::EffectItemBaseControl* findItemControl(Component::EffectSetting&,
                                                      const EffectItem& item) override {
        looked.push_back(item.name);
        // Any distinct address stands for a control; only the window dereferences it.
        return item.typeCode == EffectItem::Folder
                   ? nullptr
                   : reinterpret_cast<Component::EffectItemBaseControl*>(&sent);
    }
    void sendItemEvent(Component::EffectItemBaseControl&) override { ++sent; }
    void showToolTipAtCursor(const std::string& text) override { tips.push_back(text); }

    std::vector<std::string> looked;
    int sent = 0;
    std::vector<std::string> tips;
};

TEST(ScriptInstance, FileAndFolderControlsShowTheirPathsOnHover) {
    SettingWindow window;
    auto effect = makePrototype<ScriptInput>("--file@f:画像\n--folder@d:場所\n--file@g:二つ目\n--track0:x\n");
    effect->findItemByKey("@local f")->setFilePath("/media/a.png");
    effect->findItemByKey("@local d")->fromString("/media/set");
    auto& block = *reinterpret_cast<Component::EffectSetting*>(&window);
    effect->initItemControl(block);
    // The first file item and the first folder item; the folder has no control in this window.
    EXPECT_EQ(window.looked, (std::vector<std::string>{"画像", "場所"}));
    // The folder was looked up but has no control, so a single event was sent.
    EXPECT_EQ(window.sent, 1);

    EffectEvent hover;
    hover.kind = EffectEvent::ItemControl;
    // Hovering is answered for each file and folder item, not just the first of each kind, and
    // also when the path is empty, which shows an empty tip. A track is left unhandled.
    for (const char* key : {"@local f", "@local d", "@local g", "track0"}) {
        hover.payload = effect->findItemByKey(key);
        EXPECT_EQ(effect->itemEvent(hover), std::string(key) != "track0") << key;
    }
    EXPECT_EQ(window.tips, (std::vector<std::string>{"/media/a.png", "/media/set", ""}));
}

TEST(ScriptInstance, AReloadChangesTextAndParametersButNotOldInstances) {
    auto prototype = makePrototype("--track0:a,0,10,1\nold()\n");
    auto before = std::static_pointer_cast<ScriptEffect>(prototype->newInstance());
    prototype->reloadScript({"試験", "--track0:a,0,50,5\n--check0:b,1\nnew()\n"}, nullptr);
    // The script text lives in the resource that prototype and instances share, so the old
    // instance sees the new text at once. Its items are its own and stay as they were: one track
    // with a maximum of 10 times the scale 10, while a new instance gets 500 and the added check.
    EXPECT_EQ(before->commonResource->scriptText, "--track0:a,0,50,5\n--check0:b,1\nnew()\n");
    EXPECT_EQ(before->itemList.size(), 1u);
    EXPECT_EQ(before->findItemByKey("track0")->to<EffectItemNumber>().maxValue, 100);
    auto after = std::static_pointer_cast<ScriptEffect>(prototype->newInstance());
    ASSERT_EQ(after->itemList.size(), 2u);
    EXPECT_EQ(after->findItemByKey("track0")->to<EffectItemNumber>().maxValue, 500);
    EXPECT_EQ(after->findItemByKey("check0")->toString(), "1");
}

// ---- script movements

std::unique_ptr<ScriptMovement> makeMovement(const std::string& text) {
    auto movement = std::make_unique<ScriptMovement>("揺れ");
    movement->setScript({"揺れ", text}, "/scripts");
    movement->makeScriptParams(nullptr, nullptr);
    return movement;
}

TEST(ScriptMovementValue, RunsThroughTheServiceAndFailsToZero) {
    EffectItem::OwnerList owner;
    EffectItemNumber item(owner, "X", 2, 0, 10, 1);
    ObjectContext context(nullptr);
    const Render::SectionTime time;
    {
        // No script service: the failure path, never a made-up value.
        ::Test::LogCapture log;
        auto movement = makeMovement("--param:周期,3\nreturn 1\n");
        EXPECT_EQ(movement->getValue(item, time, context), 0);
        // The first entry was logged while the movement was being made, so the evaluation is the
        // second.
        ASSERT_EQ(log.entries.size(), 2u);
        EXPECT_EQ(log.entries[1].level, "WARN");
        EXPECT_EQ(log.entries[1].place, "Effect::ScriptMovement::getValue");
        EXPECT_TRUE(log.entries[1].text.starts_with("script exception: not found script plugin."));
    }
    Plugin::LuaScriptService runtime;
    auto moving = makeMovement("--param:周期,3\nreturn obj.getpoint(0) + obj.getpoint('param')\n");
    item.movement = moving.get();
    // getpoint(0) reads the item's value 2 and getpoint('param') the header's 3, which add up to
    // 5.
    EXPECT_EQ(moving->getValue(item, time, context), 5);
    item.movement = nullptr;
    ::Test::LogCapture log;
    auto failing = makeMovement("error('broken')");
    // Evaluated twice, so the count below shows that a failure is neither logged twice per
    // evaluation nor silenced after the first.
    EXPECT_EQ(failing->getValue(item, time, context), 0);
    EXPECT_EQ(failing->getValue(item, time, context), 0);
    std::vector<std::string> warnings;
    for (const auto& entry : log.entries)
        if (entry.level == "WARN")
            warnings.push_back(entry.text);
    ASSERT_EQ(warnings.size(), 2u); // one warning per evaluation
    // The message names the chunk by the script text itself and gives the line within it, here 1.
    EXPECT_TRUE(warnings[0].starts_with("script exception: [string \"error('broken')\"]:1: broken"))
        << warnings[0];
}

TEST(ScriptMovementHeader, DirectivesSetTheOptions) {
    std::string label;
    auto movement = std::make_unique<ScriptMovement>("揺れ");
    // In --speed each number is reduced to off or on, so 2 reads as 1. The first --param gives a
    // name and a default, the second a number alone, which adds a default without a name: one
    // name, two defaults. The --twopoint inside the block comment is not read, so that setting
    // stays 0.
    movement->setScript({"揺れ", "--speed: 0, 2\n--param: 周期,15\n--param:4\n--[[\n--twopoint\n]]\n"
                                 "--label:揺れ物\n--information:説明\n--timecontrol\n"},
                        "/scripts");
    movement->makeScriptParams(&label, "lua");
    EXPECT_EQ(movement->accelerationSetting, 0);
    EXPECT_EQ(movement->decelerationSetting, 1);
    EXPECT_EQ(movement->paramNames, std::vector<std::string>{"周期"});
    EXPECT_EQ(movement->defaultParams, (std::vector<double>{15, 4}));
    EXPECT_EQ(movement->twoPointSetting, 0);
    EXPECT_TRUE(movement->timeControl);
    EXPECT_FALSE(movement->anchorEditable);
    EXPECT_EQ(label, "揺れ物");
    EXPECT_EQ(movement->information, "説明");
    EXPECT_EQ(movement->scriptPluginName, "lua");

    ::Test::LogCapture log;
    auto failing = makeMovement("--twopoint\n--speed:x\n--timecontrol\n");
    // --twopoint without a value gives 2. The bad --speed then ends the header, so --timecontrol
    // behind it has no effect.
    EXPECT_EQ(failing->twoPointSetting, 2);
    EXPECT_FALSE(failing->timeControl);
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back().place, "Effect::ScriptMovement::makeScriptParams");
    EXPECT_TRUE(log.entries.back().text.starts_with("script params load faild [揺れ]\n"));
}

} // namespace
