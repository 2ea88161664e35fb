// Script files in the registry: the order of the installation's files, "%Script%" and its sub-folders,
// the trust gate, labels, legacy files, duplicates, reloads and the script information list.

#include "effect/EffectService.h"

#include "core/file/File.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "core/text/String.h"
#include "effect/EffectBase.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/input/TextInput.h"
#include "effect/script/ScriptEffect.h"
#include "effect/movement/ScriptMovement.h"
#include "media/draw/Direct2DService.h"
#include "media/draw/FigureList.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/Direct3DService.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace Effect;

namespace {

namespace fs = std::filesystem;

// Trusts every file but the ones named, and remembers what it was asked.
class TrustList : public Plugin::ModuleTrust {
public:
    // Installing makes this object the check that a registry asks, and the destructor takes it out
    // again. Declare it before the EffectService, because registration asks its questions while
    // the registry is constructed.
    TrustList() { install(this); }
    ~TrustList() override { install(nullptr); }
    // A key is recorded before it is answered, so rejected files show up in the list too. Keys are
    // paths below the script folder, with a backslash after a sub-folder, as in Tools\Sub.obj2.
    bool checkTrust(const std::string& key, int kind) override {
        asked.push_back(key);
        EXPECT_EQ(kind, kScriptFile);
        return !rejected.contains(key);
    }
    std::vector<std::string> asked;
    // One of the files from writeScripts, so a test with a plain TrustList also covers a refusal.
    std::set<std::string> rejected = {"Rejected.anm2"};
};

// A data folder and an installation folder of their own (the settings files copied in), with the
// settings service running. Needs a process of its own, as ctest runs every test.
class ScriptRegistry : public ::testing::Test {
protected:
    // The steps build on each other: folders and variables, a check that paths resolve to them,
    // the scripts, and the settings service last. A failed ASSERT or the skip leaves early and the
    // test body does not run, but TearDown still does.
    void SetUp() override {
        char pattern[] = "/tmp/tavrin2-scripts-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // Names the built installation here and is pointed at the copy further down. A pointer
        // from getenv may not survive setenv, so the files are copied before the variable changes.
        const char* built = std::getenv("TAVRIN2_APPINSTALL");
        ASSERT_NE(built, nullptr);
        fs::create_directories(install());
        for (const char* conf : {"system.conf", "style.conf", "effect.conf"})
            fs::copy_file(fs::path(built) / conf, install() / conf);
        setenv("TAVRIN2_APPDATA", appData().c_str(), 1);
        setenv("TAVRIN2_APPINSTALL", install().c_str(), 1);
        // If %AppData% still resolves to another folder, the registry would read that folder's
        // scripts and not the ones written here.
        if (System::FileName("%AppData%").str() != appData().string())
            GTEST_SKIP() << "needs a process of its own (run it through ctest)";
        writeScripts();
        settings.emplace();
    }
    void TearDown() override {
        // Ends the service while its folders still exist. After an early exit from SetUp the
        // optional is empty and reset does nothing.
        settings.reset();
        // With an error code, a failed removal does not throw and so cannot fail the test.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path appData() const { return root_ / "data"; }
    fs::path install() const { return root_ / "install"; }
    fs::path scripts() const { return appData() / "Script"; }

    // Names come from the text or the file: an @ line in script.anm2 gives plain 内蔵, the ones in
    // @Pack.anm2 give A@Pack and B@Pack, and Wave.anm2 without such a line becomes Wave. The .bak
    // file must not register at all.
    void writeScripts() {
        ::Test::writeBytes(install() / "script.anm2", "-- built in\n@内蔵\n--track0:量,0,10,1\n");
        ::Test::writeBytes(install() / "script.tra2", "@揺れ\n--param:周期,15\n--speed:1,0\nreturn 0\n");
        // An empty installation file registers nothing, whereas the empty user files Cam.cam2 and
        // Sc.scn2 become effects named after the file.
        for (const char* empty : {"script.obj2", "script.cam2", "script.scn2"})
            ::Test::writeBytes(install() / empty, "");
        ::Test::writeBytes(scripts() / "Wave.anm2", "--track0:振幅,0,100,10\n--information:波 v1\n");
        ::Test::writeBytes(scripts() / "@Pack.anm2", "@A\n--check0:a,1\n@B\n--track0:b\n");
        ::Test::writeBytes(scripts() / "Rejected.anm2", "--track0:r\n");
        ::Test::writeBytes(scripts() / "Obj.obj2", "--file@f:画像\n");
        ::Test::writeBytes(scripts() / "Cam.cam2", "");
        ::Test::writeBytes(scripts() / "Sc.scn2", "");
        ::Test::writeBytes(scripts() / "Move.tra2", "--twopoint\n--timecontrol\n");
        ::Test::writeBytes(scripts() / "Old.anm",
                           System::String::utf8ToAnsi("--track0:速さ,0,100,10\n--check0:反転,1\n"));
        ::Test::writeBytes(scripts() / "OldMove.tra", "--param:7\n");
        ::Test::writeBytes(scripts() / "Wave.anm2.bak", "");
        ::Test::writeBytes(scripts() / "Tools" / "Sub.obj2", "");
        ::Test::writeBytes(scripts() / "Tools" / "Labeled.obj2", "--label:自作\n");
    }

    // Optional, so that the service starts in SetUp once the variables are set, not when the
    // fixture is constructed.
    std::optional<System::Singleton<Setting::SettingService>::Holder> settings;

private:
    fs::path root_;
};

// Checks one construction of the registry from several sides: the entries themselves, the sequence
// in the log, the questions put to the trust check and the values read from the headers.
TEST_F(ScriptRegistry, RegistersTheFilesInOrder) {
    TrustList trust;
    ::Test::LogCapture log;
    EffectService registry;

    struct Row {
        const char* name;
        // The registration index, one sequence shared by effects and movements.
        int order;
        const char* className; // empty for movements
        const char* label;
    };
    // Installation files take 94 and 95. Files of the top folder follow by extension (obj2, anm2,
    // cam2, scn2, tra2, anm, tra) and by name within one extension, then the sub-folder. A
    // top-level effect has its kind's label, Sub takes its folder's name, and a --label line wins
    // over the folder, as for Labeled.
    const Row rows[] = {
        {"内蔵", 94, "ScriptFilter", "アニメーション効果"},
        {"揺れ", 95, "", ""},
        {"Obj", 96, "ScriptInput", "カスタムオブジェクト"},
        {"A@Pack", 97, "ScriptFilter", "アニメーション効果"},
        {"B@Pack", 98, "ScriptFilter", "アニメーション効果"},
        {"Wave", 99, "ScriptFilter", "アニメーション効果"},
        {"Cam", 100, "CameraScript", "カメラ効果"},
        {"Sc", 101, "SceneChangeScript", "シーンチェンジ"},
        {"Move", 102, "", ""},
        {"Old", 103, "ScriptFilter", "アニメーション効果"},
        {"OldMove", 104, "", ""},
        {"Labeled", 105, "ScriptInput", "自作"},
        {"Sub", 106, "ScriptInput", "Tools"},
    };
    std::vector<std::string> registered;
    for (const auto& entry : log.entries)
        if (entry.text.starts_with("register effect [") || entry.text.starts_with("register movement ["))
            registered.push_back(entry.text);
    std::vector<std::string> expected;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty class name marks a movement, which has its own lookup and no label to compare.
        if (*row.className == '\0') {
            MovementDefine& define = registry.findMovement(row.name);
            EXPECT_EQ(define.order, row.order);
            EXPECT_NE(dynamic_cast<ScriptMovement*>(define.movement.get()), nullptr);
            expected.push_back(std::string("register movement [") + row.name + "]");
            continue;
        }
        EffectDefine& define = registry.findEffect(row.name);
        EXPECT_EQ(define.order, row.order);
        EXPECT_EQ(define.label, row.label);
        // typeid on the dereferenced prototype gives the class of the object itself, not of the
        // pointer's type: Effect::CameraScript for Cam.
        EXPECT_EQ(EffectService::demangle(typeid(*define.prototype).name()),
                  std::string("Effect::") + row.className);
        expected.push_back(std::string("register effect [") + row.name + "]");
    }
    // Built-ins and movements before; the 13 scripts in reading order.
    ASSERT_GE(registered.size(), expected.size());
    // Only the last 13 log lines are compared. The size check above keeps the iterator from moving
    // back past the beginning.
    EXPECT_EQ(
        std::vector<std::string>(registered.end() - static_cast<long>(expected.size()), registered.end()),
        expected);
    EXPECT_EQ(registry.findEffectIfAny("Rejected"), nullptr);
    // The next free index, 94 + 13 = 107. The rejected file took none: Wave directly follows
    // B@Pack with 99.
    EXPECT_EQ(registry.registrationIndex(), 107);

    // The trust check sees user files only, by sub-folder and name.
    EXPECT_EQ(trust.asked,
              (std::vector<std::string>{"Obj.obj2", "@Pack.anm2", "Rejected.anm2", "Wave.anm2", "Cam.cam2",
                                        "Sc.scn2", "Move.tra2", "Old.anm", "OldMove.tra",
                                        "Tools\\Labeled.obj2", "Tools\\Sub.obj2"}));

    // The legacy file gives the items of its UTF-8 twin and is marked legacy.
    auto& old = static_cast<ScriptEffect&>(*registry.findEffect("Old").prototype);
    // Stops the test here if items are missing, since the next lines index the list.
    ASSERT_EQ(old.itemList.size(), 2u);
    EXPECT_EQ(old.itemList[0]->name, "速さ");
    EXPECT_EQ(old.itemList[1]->name, "反転");
    EXPECT_TRUE(old.commonResource->legacyScript);
    EXPECT_EQ(old.commonResource->folder, scripts().string());
    auto& oldMove = static_cast<ScriptMovement&>(*registry.findMovement("OldMove").movement);
    EXPECT_EQ(oldMove.scriptPluginName, "lua");
    EXPECT_EQ(oldMove.defaultParams, std::vector<double>{7});

    auto& builtinMove = static_cast<ScriptMovement&>(*registry.findMovement("揺れ").movement);
    // The header line --param:周期,15 splits into a name and a default, and --speed:1,0 into
    // acceleration 1 and deceleration 0.
    EXPECT_EQ(builtinMove.paramNames, std::vector<std::string>{"周期"});
    EXPECT_EQ(builtinMove.defaultParams, std::vector<double>{15});
    EXPECT_EQ(builtinMove.accelerationSetting, 1);
    EXPECT_EQ(builtinMove.decelerationSetting, 0);
    auto& move = static_cast<ScriptMovement&>(*registry.findMovement("Move").movement);
    // A bare --twopoint sets the number 2, so this setting is more than an on/off flag.
    EXPECT_EQ(move.twoPointSetting, 2);
    EXPECT_TRUE(move.timeControl);
    EXPECT_FALSE(move.anchorEditable);

    // New instances carry the header's items.
    std::shared_ptr<EffectBase> wave = registry.createEffect("Wave");
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(static_cast<ScriptEffect&>(*wave).getTrackItem(0)->name, "振幅");
}

TEST_F(ScriptRegistry, TheTextInputAndScriptControlAreBuiltinScriptEffects) {
    EffectService registry;
    for (const char* name : {TextInput::kName, ScriptEdit::kName}) {
        SCOPED_TRACE(name);
        EffectDefine& define = registry.findEffect(name);
        // Casting to a reference throws std::bad_cast for any other class, which gtest reports as
        // a failure.
        auto& prototype = dynamic_cast<ScriptEffect&>(*define.prototype);
        ASSERT_NE(prototype.commonResource, nullptr);
        auto instance = std::dynamic_pointer_cast<ScriptEffect>(define.createEffect());
        ASSERT_NE(instance, nullptr);
        // Built-ins are known by their name pointer: instances keep the prototype's.
        EXPECT_EQ(instance->name, define.prototype->name);
        EXPECT_TRUE(define.isSameEffect(*instance));
        // Both must point at one common resource, not at equal copies.
        EXPECT_EQ(instance->commonResource, prototype.commonResource);
    }
}

// With no trust check installed, user files are refused, not accepted. Only 94 and 95 are used,
// which leaves 96 as the next index.
TEST_F(ScriptRegistry, WithoutATrustListOnlyTheInstallationsScriptsRegister) {
    EffectService registry;
    EXPECT_NE(registry.findEffectIfAny("内蔵"), nullptr);
    EXPECT_EQ(registry.findEffectIfAny("Wave"), nullptr);
    EXPECT_EQ(registry.registrationIndex(), 96);
}

// The second Wave lies in the Tools folder, which is read after the top folder. The first file
// therefore keeps the name, and its item is still 振幅.
TEST_F(ScriptRegistry, ADuplicateNameIsRefusedAndUsesItsIndex) {
    ::Test::writeBytes(scripts() / "Tools" / "Wave.anm2", "--track0:second\n");
    TrustList trust;
    ::Test::LogCapture log;
    EffectService registry;
    EXPECT_EQ(registry.findEffect("Wave").prototype->itemList[0]->name, "振幅");
    bool boxed = false;
    // The message need not be the last one logged, so all entries are searched.
    for (const auto& entry : log.entries)
        boxed |= entry.text.find(
                     "Failed to register effect. [Wave]\n\nDuplicate effects with the same key exist.") !=
                 std::string::npos;
    EXPECT_TRUE(boxed);
    // 94 + 14 = 108: a refused duplicate uses up an index, unlike a file that the trust check
    // rejects.
    EXPECT_EQ(registry.registrationIndex(), 108);
}

TEST_F(ScriptRegistry, AReloadTakesNewTextsButNoNewFiles) {
    TrustList trust;
    EffectService registry;
    // Taken before the reload, to show below that a live instance keeps its single item while a
    // new one gets two.
    std::shared_ptr<EffectBase> before = registry.createEffect("Wave");
    ::Test::writeBytes(scripts() / "Wave.anm2", "--track0:振幅,0,500,20\n--check0:反転,1\n");
    ::Test::writeBytes(scripts() / "Later.anm2", "--track0:x\n");
    ::Test::writeBytes(install() / "script.tra2", "@揺れ\nreturn 1\n");
    // By now two registered files have new texts and Later.anm2 is new on disk. The reload picks
    // up the texts but leaves the set of registered names and the index as they were.
    registry.loadScriptEffects();

    auto& prototype = static_cast<ScriptEffect&>(*registry.findEffect("Wave").prototype);
    EXPECT_EQ(prototype.commonResource->scriptText, "--track0:振幅,0,500,20\n--check0:反転,1\n");
    std::shared_ptr<EffectBase> after = registry.createEffect("Wave");
    ASSERT_EQ(after->itemList.size(), 2u);
    // The header's upper bound 500 is held as 5000, ten units to one.
    EXPECT_EQ(after->itemList[0]->to<EffectItemNumber>().maxValue, 5000);
    EXPECT_EQ(before->itemList.size(), 1u);
    EXPECT_EQ(registry.findEffectIfAny("Later"), nullptr);
    // The @ line names the section and is cut from its text. Wave has no such line, and its text
    // above keeps the header lines.
    EXPECT_EQ(static_cast<ScriptMovement&>(*registry.findMovement("揺れ").movement).scriptText, "return 1\n");
    EXPECT_EQ(registry.registrationIndex(), 107);
}

TEST_F(ScriptRegistry, TheStateFileKeepsLabelsFromTheSecondStartOn) {
    TrustList trust;
    {
        // The inner scope ends the first registry before the second starts. The label is changed
        // after construction, through the returned reference, so it has to be kept by the time
        // this registry is gone.
        EffectService registry;
        EXPECT_EQ(registry.findEffect("Sub").label, "Tools");
        registry.findEffect("Sub").label = "移動先";
    }
    ::Test::writeBytes(scripts() / "Tools" / "Labeled.obj2", "--label:別名\n");
    // On this start the kept labels win: 移動先 over the folder name, and 自作 over the new --label
    // line in the file.
    EffectService registry;
    EXPECT_EQ(registry.findEffect("Sub").label, "移動先");
    EXPECT_EQ(registry.findEffect("Labeled").label, "自作");
}

TEST_F(ScriptRegistry, TheInformationListShowsUserScripts) {
    TrustList trust;
    EffectService registry;
    std::vector<std::pair<std::string, std::string>> rows = registry.getScriptList();
    // Multisets ignore the order of the rows but still notice one that appears twice.
    std::multiset<std::pair<std::string, std::string>> got(rows.begin(), rows.end());
    std::multiset<std::pair<std::string, std::string>> expected = {
        {"A@Pack", "フィルタ効果"},  {"B@Pack", "フィルタ効果"}, {"波 v1", "フィルタ効果"},
        {"Old", "フィルタ効果"},     {"Obj", "オブジェクト"},    {"Labeled", "オブジェクト"},
        {"Sub", "オブジェクト"},     {"Cam", "カメラ効果"},      {"Move", "トラックバー"},
        {"OldMove", "トラックバー"},
    };
    // Ten of the 13 scripts are listed: the installation's 内蔵 and 揺れ and the scene change Sc are
    // left out. Wave appears under its --information text, the others under their names.
    EXPECT_EQ(got, expected);
    // Kinds come in the order filters, objects, cameras, movements.
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0].second, "フィルタ効果");
    EXPECT_EQ(rows[9].second, "トラックバー");
}

// Figure items offer the drawing resources' figures while the registry lives.
TEST_F(ScriptRegistry, FigureItemsListTheDrawingResourcesFigures) {
    // Holders end in reverse order, so the resource service goes first and the Direct2D service
    // last.
    System::Singleton<Media::Direct2DService>::Holder direct2D;
    System::Singleton<Media::Direct3DService>::Holder direct3D;
    System::Singleton<Resource::ResourceService>::Holder resources;
    const auto& figures = Resource::ResourceService::Get()->figureList->optionList();
    {
        EffectService registry;
        EXPECT_EQ(EffectItemFigureSelect::getFigureOptionList(), figures);
        // Declared before the item, so that it is still there when the item is destroyed.
        EffectItem::OwnerList owner;
        EffectItemFigureSelect star(owner, "図形", "星型", EffectItem::ScriptFigureSelect);
        EXPECT_EQ(star.index, figures->getValue("星型"));
        EXPECT_EQ(star.toString(), "星型");
    }
    // The registry ended with the scope above. The getter must then stop giving out this list,
    // although the resource service is still running.
    EXPECT_NE(EffectItemFigureSelect::getFigureOptionList(), figures);
}

} // namespace
