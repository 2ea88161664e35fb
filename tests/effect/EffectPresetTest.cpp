/*
 * Checks how effect presets are listed, saved, applied and created, using real files in a fresh
 * settings folder and small test effects. An object's effects go through a target list, which
 * marks the items to keep, into a preset file; loading that file changes another object through
 * the installed edit commands, which record their calls and the edits they close. The tests
 * compare files byte by byte and objects by pointer and value, so an unwanted change shows as well
 * as a missing one. Failures must show one error box and leave objects, undo history and old files
 * as they were. The registry, undo service, edit service and commands are set up in that order and
 * removed in reverse.
 */
#include "effect/EffectPresetManager.h"

#include "core/file/File.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "edit/model/Object.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectDefine.h"
#include "effect/item/EffectItem.h"
#include "effect/EffectService.h"
#include "tests/core/FreshAppData.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"
#include "tests/effect/TestEditCommands.h"
#include "tests/effect/TestPresetEffects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Effect;

namespace Test {

// Answers the preset dialog and the confirmation box from a script.
class ScriptedDialog : public EffectPresetDialogAccess {
public:
    using Answer = std::function<bool(std::string& name, std::string& folder, bool& all,
                                      EffectPresetTargetList& targets)>;

    // Records what the dialog was given, then lets the next scripted answer edit the arguments in
    // place. With no answer left it acts as a cancel, so a flow that asks once more than expected
    // ends and does not loop.
    bool show(const std::string& title, std::string& name, std::string& folder, bool& all,
              EffectPresetTargetList& targets, const std::vector<std::string>& folders) override {
        titles.push_back(title);
        // Taken before the answer runs, so it holds the name offered to the user and not the one
        // typed.
        shownNames.push_back(name);
        lastFolders = folders;
        if (answers.empty())
            return false;
        // Moved out first, because the erase below destroys the element in the vector.
        Answer answer = std::move(answers.front());
        answers.erase(answers.begin());
        return answer(name, folder, all, targets);
    }
    // Says yes when nothing is scripted, so a test that cares about the question has to queue an
    // answer or look at the recorded texts.
    bool confirm(const std::string& text) override {
        confirmations.push_back(text);
        bool answer = confirmAnswers.empty() ? true : confirmAnswers.front();
        if (!confirmAnswers.empty())
            confirmAnswers.erase(confirmAnswers.begin());
        return answer;
    }

    // Used from the front, one for each call of show.
    std::vector<Answer> answers;
    std::vector<bool> confirmAnswers;
    std::vector<std::string> titles;
    std::vector<std::string> shownNames;
    std::vector<std::string> confirmations;
    // Overwritten by each call, so a test sees just the folders of the last dialog.
    std::vector<std::string> lastFolders;
};

} // namespace Test

namespace {

namespace fs = std::filesystem;

// The effect must have an integer item of this name; the result of the lookup is used at once.
int integer(const std::shared_ptr<EffectBase>& effect, const char* item) {
    return effect->findItem(item)->to<EffectItemInteger>().value;
}

// Writes the value straight into the item and not through the edit commands, so preparing an
// object leaves no recorded call and no undo step.
void setInteger(const std::shared_ptr<EffectBase>& effect, const char* item, int value) {
    effect->findItem(item)->to<EffectItemInteger>().value = value;
}

// Effect names in object order, for comparing the layout of an object in one expectation.
std::vector<std::string> names(const Edit::Object& object) {
    std::vector<std::string> list;
    for (const auto& effect : object.effects)
        list.emplace_back(effect->name);
    return list;
}

// Sets up the registry with the test effects, the undo and edit services and the recording
// commands around an empty preset folder.
class EffectPreset : public ::Test::FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        if (IsSkipped())
            return;
        // Comes first because the objects made below hold a pointer to it, and the effects must be
        // registered before any is created by name.
        registry.emplace();
        ::Test::registerPresetEffects(*registry);
        undo.emplace(std::make_shared<System::IniFile>());
        edit.emplace();
        installed.emplace(commands);
        // Resolved in each SetUp, after the base class has prepared the fresh settings.
        presetFolder = System::FileName("%Preset%").str();
    }
    // Reverse order of SetUp, so nothing is removed while something set up later may still use it.
    // Each reset is harmless on an empty optional, which covers a skipped SetUp and a test that
    // has already dropped the commands.
    void TearDown() override {
        installed.reset();
        edit.reset();
        undo.reset();
        registry.reset();
        FreshSettings::TearDown();
    }

    // Builds an object by pushing fresh effects directly, without the edit commands. A name given
    // twice yields two separate effects, which the tests with two kBlur entries rely on.
    std::shared_ptr<Edit::Object> makeObject(std::initializer_list<const char*> effects) {
        auto object = std::make_shared<Edit::Object>(&*registry);
        for (const char* name : effects)
            object->effects.push_back(registry->findEffect(name).createEffect());
        return object;
    }

    // Plain joining with none of the checks of getPresetPath, so that tests can also lay down file
    // names the manager itself would refuse.
    std::string presetPath(const char* fileName) const { return presetFolder + "/" + fileName; }

    // Steps in the current scene's undo history.
    static std::size_t undoSteps() {
        return Edit::EditService::Get()->getCurrentScene()->undoHistory.steps.size();
    }

    std::optional<EffectService> registry;
    std::optional<System::Singleton<Undo::UndoService>::Holder> undo;
    std::optional<System::Singleton<Edit::EditService>::Holder> edit;
    ::Test::RecordingCommands commands;
    // Optional so that one test can remove the commands early and see what loading does without
    // them.
    std::optional<::Test::InstalledCommands> installed;
    std::string presetFolder;
};

// Short names for the registered test effects; the literal file names and file texts below spell
// out the same names.
constexpr const char* kInput = ::Test::PresetSource::kName;
constexpr const char* kOutput = ::Test::PresetOutput::kName;
constexpr const char* kOtherOutput = ::Test::OtherOutput::kName;
constexpr const char* kBlur = ::Test::SoftBlur::kName;
constexpr const char* kShade = ::Test::Shade::kName;
// The box shows this general text whatever went wrong; the particular reason is looked for in the
// log entries.
constexpr const char* kLoadFailed = "プリセットの読み込みに失敗しました";
constexpr const char* kSaveFailed = "プリセットの保存に失敗しました";

// The two forms are effect.name.preset and effect.folder.name.preset.
TEST_F(EffectPreset, ListsPresetsOfBothNameFormsOnly) {
    // Five of these should be ignored for their shape: one part too many, an empty name with and
    // without a folder, and two wrong endings. Two more belong to other effects; 試験ぼかしX checks
    // that the effect name is matched up to the dot and not as a mere prefix.
    for (const char* file : {"試験ぼかし.弱.preset", "試験ぼかし.写真.強.preset", "試験ぼかし.写真.中.preset",
                             "試験ぼかし.動画.速.preset", "試験ぼかし.a.b.c.preset", "試験ぼかし..preset",
                             "試験ぼかし.写真..preset", "試験ぼかし.弱.preset.bak", "試験ぼかし.弱.txt",
                             "試験陰影.弱.preset", "試験ぼかしX.弱.preset"})
        ::Test::writeBytes(presetPath(file), "[Preset]\r\ntarget=self\r\n");
    // Has a valid preset name but is a directory, so it must not be listed.
    fs::create_directories(presetPath("試験ぼかし.フォルダ.preset"));

    ::Test::SoftBlur blur;
    std::vector<std::string> listed;
    for (const EffectPresetManager::PresetEntry& entry : EffectPresetManager::findPresets(blur)) {
        listed.push_back(entry.folder + "/" + entry.name);
        EXPECT_TRUE(fs::is_regular_file(entry.path)) << entry.path;
    }
    // Presets in a folder come first, grouped by folder; the one without a folder has an empty
    // folder part and comes last.
    EXPECT_EQ(listed, (std::vector<std::string>{"写真/中", "写真/強", "動画/速", "/弱"})); // listing order
    // 写真 holds two presets but is named once, and the preset without a folder adds no empty entry.
    EXPECT_EQ(EffectPresetManager::findPresetFolders(blur), (std::vector<std::string>{"写真", "動画"}));

    ::Test::PresetSource none;
    // None of the files above starts with this effect's name.
    EXPECT_TRUE(EffectPresetManager::findPresets(none).empty());
}

TEST_F(EffectPreset, PresetPathsRefuseNamesThatLeaveTheFolderOrBreakTheFileName) {
    EXPECT_EQ(EffectPresetManager::getPresetPath(kBlur, "", "弱"), presetPath("試験ぼかし.弱.preset"));
    EXPECT_EQ(EffectPresetManager::getPresetPath(kBlur, "写真", "強"),
              presetPath("試験ぼかし.写真.強.preset"));
    // A dot is refused because it separates the parts of the file name: the name "a.b" without a
    // folder would read back as preset b in folder a. Separators and ".." could lead out of the
    // preset folder. The same rules hold for the effect name, the folder and the preset name,
    // though the folder alone may be empty.
    const struct {
        const char* effect;
        const char* folder;
        const char* name;
    } refused[] = {
        {kBlur, "", ""},     {kBlur, "", "a.b"}, {kBlur, "", "../x"}, {kBlur, "", "a/b"},
        {kBlur, "", "a\\b"}, {kBlur, "..", "x"}, {kBlur, "a/b", "x"}, {kBlur, "a.b", "x"},
        {kBlur, "", "a\nb"}, {"../up", "", "x"}, {"a/b", "", "x"},    {"", "", "x"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.effect) + "|" + c.folder + "|" + c.name);
        EXPECT_THROW(EffectPresetManager::getPresetPath(c.effect, c.folder, c.name), std::exception);
    }
}

TEST_F(EffectPreset, TargetListSelfCoversAnInputAndItsOutputAndLeavesOutExcludedItems) {
    // Names are separated by a bar. The second one matches no item of the effect and must simply
    // be ignored.
    registry->findEffect(kBlur).presetExclude = "強さ|ない項目";
    auto object = makeObject({kInput, kOutput, kBlur, kShade, kBlur});

    // Starting at the input gives four targets for five effects, because the two kBlur effects
    // share one target.
    EffectPresetTargetList fromInput = EffectPresetTargetList::create(*registry, object->effects, 0);
    ASSERT_EQ(fromInput.targets.size(), 4u);
    const struct {
        const char* name;
        bool self;
        // Pairs of item name and whether it is selected; 強さ starts unselected because of the
        // exclusion set above.
        std::vector<std::pair<std::string, bool>> items;
    } expected[] = {
        {kInput, true, {{"サイズ", true}, {"色", true}}}, // the button (code 202) is left out
        {kOutput, true, {{"透明度", true}}},
        {kBlur, false, {{"範囲", true}, {"強さ", false}}},
        {kShade, false, {{"濃さ", true}}},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const EffectPresetTarget& target = fromInput.targets[i];
        EXPECT_EQ(target.name, expected[i].name);
        EXPECT_EQ(target.self, expected[i].self) << target.name;
        std::vector<std::pair<std::string, bool>> items;
        for (const ItemSelection& item : target.items)
            items.emplace_back(item.name, item.selected);
        EXPECT_EQ(items, expected[i].items) << target.name;
    }

    // Starting at index 2 leaves out the input and output in front of it. A filter stands alone as
    // self, while an input takes its output with it.
    EffectPresetTargetList fromFilter = EffectPresetTargetList::create(*registry, object->effects, 2);
    ASSERT_EQ(fromFilter.targets.size(), 2u);
    EXPECT_TRUE(fromFilter.targets[0].self);
    EXPECT_FALSE(fromFilter.targets[1].self);
    // The input lies before the starting effect, so it has no target here and getTarget throws.
    EXPECT_THROW(fromFilter.getTarget(kInput), std::exception);

    fromFilter.findTarget(kShade)->items[0].selected = false;
    fromFilter.findTarget(kBlur)->items[0].selected = false;
    // Writes the unselected items back to the definitions. 強さ was already off from the stored
    // exclusion and 範囲 was turned off above, so both are joined in item order, and the unknown
    // name from before is gone.
    fromFilter.storeExclusions(*registry);
    EXPECT_EQ(registry->findEffect(kBlur).presetExclude, "範囲|強さ");
    EXPECT_EQ(registry->findEffect(kShade).presetExclude, "濃さ");
}

// Takes a self preset from saving to loading and checks the file text, the values, the recorded
// calls and the undo step.
TEST_F(EffectPreset, SavedSelfPresetWritesSelectedItemsAndAppliesToAnotherObject) {
    auto source = makeObject({kInput, kOutput, kBlur, kShade});
    setInteger(source->effects[2], "範囲", 42);
    setInteger(source->effects[2], "強さ", 7);
    source->effects[2]->disable = true;
    EffectPresetTargetList targets = EffectPresetTargetList::create(*registry, source->effects, 2);
    // Item 1 is 強さ; unselecting it keeps its value 7 out of the file.
    targets.findTarget(kBlur)->items[1].selected = false;
    const std::string path = EffectPresetManager::getPresetPath(kBlur, "", "強め");
    EffectPresetManager::saveEffectPresetFile(path, source->effects, *source->effects[2], false, targets);
    // The chosen effect is at index 2 in the object but is written as section 0, and the kShade
    // after it is not saved. The disabled state is stored along with the values.
    EXPECT_EQ(::Test::readBytes(path), "[Preset]\r\ntarget=self\r\n[Effect.0]\r\neffect.name=試験ぼかし\r\n"
                                       "effect.disable=1\r\n範囲=42\r\n");

    auto object = makeObject({kInput, kOutput, kBlur, kShade});
    // Differs from the 7 of the source, so the check after loading can tell a kept value from a
    // copied one.
    setInteger(object->effects[2], "強さ", 3);
    // Compared by pointer after the load: a self preset for this filter has to change the existing
    // effect and not put a new one in its place.
    const std::vector<std::shared_ptr<EffectBase>> before = object->effects;
    ::Test::LogCapture log;
    ASSERT_TRUE(EffectPresetManager::loadMultiEffectPresetFile(path, object, *object->effects[2]));
    EXPECT_TRUE(log.errorBoxes().empty());
    EXPECT_EQ(object->effects, before);
    EXPECT_EQ(integer(object->effects[2], "範囲"), 42);
    EXPECT_EQ(integer(object->effects[2], "強さ"), 3); // not in the preset: kept
    EXPECT_TRUE(object->effects[2]->disable);
    EXPECT_EQ(commands.calls, (std::vector<std::string>{"fit 試験ぼかし 1", "update list"}));
    ASSERT_EQ(commands.closed.size(), 1u);
    // One closed edit holds both commits, and the count below shows that the user undoes the whole
    // load in one step.
    EXPECT_EQ(commands.closed[0].committed, (std::vector<std::string>{"object", "effect 試験ぼかし"}));
    EXPECT_EQ(undoSteps(), 1u);
    // Tested bit by bit, so other flags may be set as well.
    EXPECT_TRUE(commands.closed[0].flags & EditScopeAccess::RebuildSetting);
    EXPECT_TRUE(commands.closed[0].flags & EditScopeAccess::NotifyObject);
}

TEST_F(EffectPreset, SelfPresetOfAnInputAlsoSetsItsOutput) {
    auto source = makeObject({kInput, kOtherOutput});
    setInteger(source->effects[0], "サイズ", 30);
    setInteger(source->effects[1], "回転", 90);
    const std::string path = EffectPresetManager::getPresetPath(kInput, "", "回転付き");
    EffectPresetManager::saveEffectPresetFile(path, source->effects, *source->effects[0], false,
                                              EffectPresetTargetList::create(*registry, source->effects, 0));
    // 色 was never changed here but is selected, so its current value is written too. The output
    // follows as section 1 under the same target=self.
    EXPECT_EQ(::Test::readBytes(path),
              "[Preset]\r\ntarget=self\r\n[Effect.0]\r\neffect.name=試験入力\r\nサイズ=30\r\n"
              "色=ffffff\r\n[Effect.1]\r\neffect.name=別出力\r\n回転=90\r\n");

    // Has a different output from the one in the preset, so loading has to swap the output and not
    // just set its values.
    auto object = makeObject({kInput, kOutput, kBlur});
    const std::shared_ptr<EffectBase> blur = object->effects[2];
    ASSERT_TRUE(EffectPresetManager::loadMultiEffectPresetFile(path, object, *object->effects[0]));
    EXPECT_EQ(names(*object), (std::vector<std::string>{kInput, kOtherOutput, kBlur}));
    EXPECT_EQ(integer(object->effects[0], "サイズ"), 30);
    EXPECT_EQ(integer(object->effects[1], "回転"), 90);
    // The filter behind the output must be the same instance as before: a self preset does not
    // reach past the output.
    EXPECT_EQ(object->effects[2], blur);
    // The existing input is fitted without being placed, while the new output is placed before it
    // is fitted.
    EXPECT_EQ(commands.calls,
              (std::vector<std::string>{"fit 試験入力 1", "place 別出力", "fit 別出力 1", "update list"}));
}

// Loading with target=all must leave exactly the preset's effects from the chosen position on,
// whether the object had too many or too few.
TEST_F(EffectPreset, AllPresetReplacesTheEffectsAfterTheChosenOne) {
    const struct {
        const char* label;
        std::initializer_list<const char*> source;
        std::initializer_list<const char*> target;
        std::vector<std::string> expected;
    } cases[] = {
        {"surplus removed",
         {kInput, kOutput, kBlur},
         {kInput, kOutput, kBlur, kShade, kShade},
         {kInput, kOutput, kBlur}},
        {"missing added",
         {kInput, kOutput, kBlur, kShade, kBlur},
         {kInput, kOutput, kBlur},
         {kInput, kOutput, kBlur, kShade, kBlur}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto source = makeObject(c.source);
        // Gives the items of an effect its own index as their value, so a swapped or skipped
        // section shows as a wrong number after loading.
        for (std::size_t i = 2; i < source->effects.size(); ++i)
            for (EffectItem* item : source->effects[i]->itemList)
                item->to<EffectItemInteger>().value = static_cast<int>(i);
        // The first letter of the label picks the preset name, a for "surplus removed" and b for
        // "missing added", so the two cases use separate files.
        const std::string path =
            EffectPresetManager::getPresetPath(kBlur, "全体", c.label[0] == 's' ? "a" : "b");
        EffectPresetManager::saveEffectPresetFile(
            path, source->effects, *source->effects[2], true,
            EffectPresetTargetList::create(*registry, source->effects, 2));
        EXPECT_NE(::Test::readBytes(path).find("target=all\r\n"), std::string::npos);

        auto object = makeObject(c.target);
        ASSERT_TRUE(EffectPresetManager::loadMultiEffectPresetFile(path, object, *object->effects[2]));
        EXPECT_EQ(names(*object), c.expected);
        // In "missing added" the two kBlur effects at 2 and 4 must come back with 2 and 4, which
        // shows that sections are matched by position and not by name alone.
        for (std::size_t i = 2; i < object->effects.size(); ++i)
            for (EffectItem* item : object->effects[i]->itemList)
                EXPECT_EQ(item->to<EffectItemInteger>().value, static_cast<int>(i)) << i << item->name;
    }
}

TEST_F(EffectPreset, BadFilesChangeNothingAndShowTheLoadBox) {
    // The files go from absent to nearly right. In the last one the first two sections are good
    // and just the third names an unknown effect, so the names have to be checked before anything
    // is applied.
    const struct {
        const char* label;
        const char* text; // null: no file
        const char* reason;
    } cases[] = {
        {"no file", nullptr, "ini file parameter undefined."},
        {"no target", "[Preset]\r\n[Effect.0]\r\neffect.name=試験入力\r\n", "ini file parameter undefined."},
        {"bad target", "[Preset]\r\ntarget=both\r\n[Effect.0]\r\neffect.name=試験入力\r\n",
         "invalid preset target"},
        {"other top effect", "[Preset]\r\ntarget=self\r\n[Effect.0]\r\neffect.name=試験ぼかし\r\n",
         "different top effect"},
        {"no effect name", "[Preset]\r\ntarget=self\r\n[Effect.0]\r\nサイズ=3\r\n",
         "ini file parameter undefined."},
        {"unknown output",
         "[Preset]\r\ntarget=self\r\n[Effect.0]\r\neffect.name=試験入力\r\nサイズ=3\r\n"
         "[Effect.1]\r\neffect.name=ない出力\r\n",
         "not found effect."},
        {"unknown later effect",
         "[Preset]\r\ntarget=all\r\n[Effect.0]\r\neffect.name=試験入力\r\n[Effect.1]\r\neffect.name="
         "試験出力\r\n"
         "[Effect.2]\r\neffect.name=ない効果\r\n",
         "not found effect."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = presetPath("試験入力.壊れ.preset");
        // Clears the file of the round before, so the case without a file does not depend on its
        // place in the table.
        fs::remove(path);
        if (c.text != nullptr)
            ::Test::writeBytes(path, c.text);
        auto object = makeObject({kInput, kOutput, kBlur});
        const std::vector<std::shared_ptr<EffectBase>> before = object->effects;
        // The commands live as long as the fixture, so edits recorded in an earlier round would
        // otherwise count here.
        commands.closed.clear();
        ::Test::LogCapture log;
        EXPECT_FALSE(EffectPresetManager::loadMultiEffectPresetFile(path, object, *object->effects[0]));
        EXPECT_EQ(log.errorBoxes(), std::vector<std::string>{kLoadFailed});
        bool reasonLogged = false;
        // The reason may be part of a longer entry, and any entry of the log may carry it.
        for (const auto& entry : log.entries)
            reasonLogged |= entry.text.find(c.reason) != std::string::npos;
        EXPECT_TRUE(reasonLogged);
        EXPECT_EQ(object->effects, before);
        // The value the input starts with. Some of the files carry サイズ=3, so a 3 here would mean
        // that values were read before the file was accepted.
        EXPECT_EQ(integer(object->effects[0], "サイズ"), 10);
        EXPECT_TRUE(commands.closed.empty()); // refused before the edit began
    }
}

// Here the files pass the first checks and fail while the edit is open, so changes already made
// have to be taken back in both selected objects.
TEST_F(EffectPreset, FailureAfterChangesBeganPutsEveryObjectBackAndLeavesNoUndoStep) {
    const struct {
        const char* label;
        const char* text;
        std::initializer_list<const char*> focus;
        std::initializer_list<const char*> selected;
        // Position of the effect in the focus object that the preset is loaded on.
        std::size_t index;
        // Handed to the recording commands in each round, so no count is carried over from the
        // case before.
        int placementsBeforeFailure;
    } cases[] = {
        // The input's values are read before the output's bad switch fails the load.
        {"bad switch",
         "[Preset]\r\ntarget=self\r\n[Effect.0]\r\neffect.name=試験入力\r\nサイズ=77\r\n色=000000\r\n"
         "実行.hide=1\r\n[Effect.1]\r\neffect.name=別出力\r\neffect.disable=x\r\n",
         {kInput, kOutput, kBlur},
         {kInput, kOutput},
         0,
         -1},
        // The surplus is removed before the placement of the next effect fails.
        {"refused placement",
         "[Preset]\r\ntarget=all\r\n[Effect.0]\r\neffect.name=試験ぼかし\r\n範囲=9\r\n"
         "[Effect.1]\r\neffect.name=試験ぼかし\r\n",
         {kInput, kOutput, kBlur, kShade, kShade},
         {kInput, kOutput, kBlur, kShade},
         2,
         0},
        // The focus object is done when the selected one fails.
        {"selected object fails",
         "[Preset]\r\ntarget=all\r\n[Effect.0]\r\neffect.name=試験ぼかし\r\n範囲=9\r\n"
         "[Effect.1]\r\neffect.name=試験陰影\r\n濃さ=1\r\ndisplay.hide=1\r\n",
         {kInput, kOutput, kBlur, kShade},
         {kInput, kOutput, kBlur},
         2,
         1},
    };
    // Every switch, value and hidden mark of an object.
    const auto state = [](const Edit::Object& object) {
        std::vector<std::string> lines;
        for (const auto& effect : object.effects) {
            lines.push_back(std::string(effect->name) + (effect->disable ? " off" : "") +
                            (effect->hide ? " hidden" : ""));
            for (const EffectItem* item : effect->itemList)
                lines.push_back(item->name + "=" + item->toString() + (item->hidden ? " hidden" : ""));
        }
        return lines;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // One file name serves the three cases, including the one whose first section is 試験入力. An
        // edit still opens for it, so loading goes by the sections and not by the file name.
        const std::string path = presetPath("試験ぼかし.悪い.preset");
        ::Test::writeBytes(path, c.text);
        auto focus = makeObject(c.focus);
        auto selected = makeObject(c.selected);
        // Focus and selected object are both in the selection, so one load touches both and a
        // failure in either must restore the two.
        commands.selection = {focus, selected};
        commands.placementsBeforeFailure = c.placementsBeforeFailure;
        commands.closed.clear();
        // Measured in each round and not assumed to be zero, because the scene's history is shared
        // by the rounds.
        const std::size_t stepsBefore = undoSteps();
        // Copies of the shared pointers keep the original effects alive during the load, so equal
        // pointers afterwards really mean the same instances.
        const std::vector<std::shared_ptr<EffectBase>> focusEffects = focus->effects;
        const std::vector<std::shared_ptr<EffectBase>> selectedEffects = selected->effects;
        // Catches changes made in place, which the pointer comparison cannot see.
        const std::vector<std::string> focusState = state(*focus);
        const std::vector<std::string> selectedState = state(*selected);
        ::Test::LogCapture log;
        EXPECT_FALSE(EffectPresetManager::loadMultiEffectPresetFile(path, focus, *focus->effects[c.index]));
        EXPECT_EQ(log.errorBoxes(), std::vector<std::string>{kLoadFailed});
        EXPECT_EQ(focus->effects, focusEffects);
        EXPECT_EQ(selected->effects, selectedEffects);
        EXPECT_EQ(state(*focus), focusState);
        EXPECT_EQ(state(*selected), selectedState);
        // One edit was opened and closed but committed nothing. That differs from a file refused
        // up front, where no edit appears at all.
        ASSERT_EQ(commands.closed.size(), 1u);
        EXPECT_TRUE(commands.closed[0].committed.empty());
        EXPECT_EQ(undoSteps(), stepsBefore);
    }
}

// Another selected object takes part if it has the same effect at the same index as the chosen
// one.
TEST_F(EffectPreset, AppliesToTheSameEffectOfTheOtherSelectedObjects) {
    const std::string path = presetPath("試験ぼかし.広い.preset");
    ::Test::writeBytes(path,
                       "[Preset]\r\ntarget=self\r\n[Effect.0]\r\neffect.name=試験ぼかし\r\n範囲=300\r\n");
    auto focus = makeObject({kInput, kOutput, kBlur});
    auto same = makeObject({kInput, kOutput, kBlur, kShade});
    // Has kBlur too, but at index 3; the chosen index 2 holds kShade. It is selected and must
    // still keep its value of 5.
    auto elsewhere = makeObject({kInput, kOutput, kShade, kBlur});
    auto unselected = makeObject({kInput, kOutput, kBlur});
    // The focus object is in the selection itself, and not at its start. The two pairs of commits
    // below show that it is handled once and not a second time as a selected object.
    commands.selection = {same, focus, elsewhere};
    ASSERT_TRUE(EffectPresetManager::loadMultiEffectPresetFile(path, focus, *focus->effects[2]));
    EXPECT_EQ(integer(focus->effects[2], "範囲"), 300);
    EXPECT_EQ(integer(same->effects[2], "範囲"), 300);
    EXPECT_EQ(integer(elsewhere->effects[3], "範囲"), 5);
    EXPECT_EQ(integer(unselected->effects[2], "範囲"), 5);
    ASSERT_EQ(commands.closed.size(), 1u);
    EXPECT_EQ(commands.closed[0].committed,
              (std::vector<std::string>{"object", "effect 試験ぼかし", "object", "effect 試験ぼかし"}));
}

TEST_F(EffectPreset, WithoutTheEditSideAPresetIsNotApplied) {
    // Takes the edit commands away before loading; without them the load must fail with the usual
    // box and leave the value at 5.
    installed.reset();
    const std::string path = presetPath("試験ぼかし.弱.preset");
    ::Test::writeBytes(path, "[Preset]\r\ntarget=self\r\n[Effect.0]\r\neffect.name=試験ぼかし\r\n範囲=1\r\n");
    auto object = makeObject({kInput, kOutput, kBlur});
    ::Test::LogCapture log;
    EXPECT_FALSE(EffectPresetManager::loadMultiEffectPresetFile(path, object, *object->effects[2]));
    EXPECT_EQ(log.errorBoxes(), std::vector<std::string>{kLoadFailed});
    EXPECT_EQ(integer(object->effects[2], "範囲"), 5);
}

// Runs the dialog twice: the first name is taken and the user declines to replace it, the second
// round gives the same name and accepts.
TEST_F(EffectPreset, CreateFlowAsksBeforeReplacingAndKeepsTheUsersEntries) {
    ::Test::writeBytes(presetPath("試験ぼかし.写真.強.preset"), "old");
    auto object = makeObject({kInput, kOutput, kBlur, kShade});
    setInteger(object->effects[2], "範囲", 64);
    ::Test::ScriptedDialog dialog;
    dialog.answers.push_back(
        [](std::string& name, std::string& folder, bool& all, EffectPresetTargetList& targets) {
            // The value passed to createEffectPreset as its third argument arrives as the starting
            // state of the dialog.
            EXPECT_FALSE(all);
            EXPECT_EQ(targets.targets.size(), 2u);
            name = "強";
            folder = "写真";
            targets.findTarget(kBlur)->items[1].selected = false;
            return true;
        });
    dialog.answers.push_back(
        [](std::string& name, std::string& folder, bool&, EffectPresetTargetList& targets) {
            EXPECT_FALSE(targets.findTarget(kBlur)->items[1].selected); // the first round's marks stay
            EXPECT_EQ(folder, "写真");
            name = "強";
            return true;
        });
    // The false leads back to the dialog, and the true lets the second round replace the file.
    dialog.confirmAnswers = {false, true};
    ::Test::LogCapture log;
    ASSERT_TRUE(EffectPresetManager::createEffectPreset(*object, *object->effects[2], false, dialog));
    EXPECT_TRUE(log.errorBoxes().empty());
    // Two copies of the same title, one for each round.
    EXPECT_EQ(dialog.titles, (std::vector<std::string>(2, "プリセットを作成 - 試験ぼかし")));
    // The first dialog starts with an empty name; the second offers what was typed in the first.
    EXPECT_EQ(dialog.shownNames, (std::vector<std::string>{"", "強"}));
    EXPECT_EQ(dialog.lastFolders, std::vector<std::string>{"写真"});
    EXPECT_EQ(dialog.confirmations,
              (std::vector<std::string>(2, "同名のプリセットが存在しています\n変更しますか？")));
    // The old content is gone, and 強さ, unselected in the first round, is not in the file.
    EXPECT_EQ(::Test::readBytes(presetPath("試験ぼかし.写真.強.preset")),
              "[Preset]\r\ntarget=self\r\n[Effect.0]\r\neffect.name=試験ぼかし\r\n範囲=64\r\n");
    // The dialog's selection is also kept as the effect's exclusion for later presets. No item of
    // kShade was unselected, so its list stays empty.
    EXPECT_EQ(registry->findEffect(kBlur).presetExclude, "強さ");
    EXPECT_EQ(registry->findEffect(kShade).presetExclude, "");
}

TEST_F(EffectPreset, CancelledDialogStillRemembersTheExclusions) {
    auto object = makeObject({kInput, kOutput, kBlur});
    ::Test::ScriptedDialog dialog;
    dialog.answers.push_back([](std::string& name, std::string&, bool&, EffectPresetTargetList& targets) {
        // A name is filled in although the dialog is cancelled; no preset may come of it.
        name = "取消";
        targets.findTarget(kBlur)->items[0].selected = false;
        return false;
    });
    EXPECT_FALSE(EffectPresetManager::createEffectPreset(*object, *object->effects[2], false, dialog));
    // Cancelling drops the preset but keeps the selection.
    EXPECT_EQ(registry->findEffect(kBlur).presetExclude, "範囲");
    EXPECT_TRUE(EffectPresetManager::findPresets(*object->effects[2]).empty());

    // The next preset of the effect starts with that selection.
    ::Test::ScriptedDialog next;
    next.answers.push_back([](std::string&, std::string&, bool&, EffectPresetTargetList& targets) {
        EXPECT_FALSE(targets.findTarget(kBlur)->items[0].selected);
        EXPECT_TRUE(targets.findTarget(kBlur)->items[1].selected);
        return false;
    });
    EffectPresetManager::createEffectPreset(*object, *object->effects[2], false, next);
    // Shows that the second dialog did open; otherwise the expectations inside its answer would
    // never have run.
    EXPECT_EQ(next.titles.size(), 1u);
}

TEST_F(EffectPreset, CreateFlowRefusesUnsafeNamesBeforeTouchingAFile) {
    auto object = makeObject({kInput, kOutput, kBlur});
    // One case has a good name with a bad folder, and the last has an empty name, so both fields
    // are checked.
    const struct {
        const char* name;
        const char* folder;
    } cases[] = {{"../../escape", ""}, {"a/b", ""}, {"a.b", ""}, {"ok", "../up"}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.folder);
        ::Test::ScriptedDialog dialog;
        dialog.answers.push_back(
            [&c](std::string& name, std::string& folder, bool&, EffectPresetTargetList&) {
                name = c.name;
                folder = c.folder;
                return true;
            });
        ::Test::LogCapture log;
        EXPECT_FALSE(EffectPresetManager::createEffectPreset(*object, *object->effects[2], false, dialog));
        EXPECT_EQ(log.errorBoxes(), std::vector<std::string>{kSaveFailed});
        // The question about replacing was never asked, so the name is refused before the flow
        // looks for an existing file.
        EXPECT_TRUE(dialog.confirmations.empty());
    }
    // No file may remain, not even a partly written one. is_empty throws if the folder is missing,
    // so the folder must exist as well.
    EXPECT_TRUE(fs::is_empty(presetFolder));
    // Looks one level above the preset folder, which the check before does not cover.
    EXPECT_FALSE(fs::exists(fs::path(presetFolder).parent_path() / "escape.preset"));
}

TEST_F(EffectPreset, FailedSaveLeavesTheOldPresetWhole) {
    const std::string path = presetPath("試験入力.上書き.preset");
    ::Test::writeBytes(path, "old preset");
    auto object = makeObject({kInput, kOutput});
    // A list without the output's target fails after the input's section was written.
    EffectPresetTargetList targets = EffectPresetTargetList::create(*registry, object->effects, 0);
    // Drops the last target, which is the output's; the input's target stays, so the failure comes
    // partway through the save.
    targets.targets.pop_back();
    EXPECT_THROW(
        EffectPresetManager::saveEffectPresetFile(path, object->effects, *object->effects[0], false, targets),
        std::exception);
    // The old text survives a save that had already begun, so the new content must not go straight
    // into the existing file.
    EXPECT_EQ(::Test::readBytes(path), "old preset");
    // Counts the directory entries: the old preset is the sole one, so the failed save left no
    // extra file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(presetFolder), fs::directory_iterator()), 1);

    auto other = makeObject({kInput, kOutput});
    // The chosen effect belongs to object and not to the effects passed in, and the call has to
    // throw.
    EXPECT_THROW(
        EffectPresetManager::saveEffectPresetFile(path, other->effects, *object->effects[0], false, targets),
        std::exception);

    // Through the flow: a folder where the file should go cannot be replaced.
    fs::create_directories(presetPath("試験入力.塞がり.preset"));
    ::Test::ScriptedDialog dialog;
    dialog.answers.push_back([](std::string& name, std::string&, bool&, EffectPresetTargetList&) {
        name = "塞がり";
        return true;
    });
    ::Test::LogCapture log;
    EXPECT_FALSE(EffectPresetManager::createEffectPreset(*object, *object->effects[0], false, dialog));
    // The exception seen in the direct calls above does not leave the flow: it turns into the save
    // box and a false result.
    EXPECT_EQ(log.errorBoxes(), std::vector<std::string>{kSaveFailed});
    // The failed replacement must not have removed or changed the folder that was in the way.
    EXPECT_TRUE(fs::is_directory(presetPath("試験入力.塞がり.preset")));
}

} // namespace
