// The registry's ready lists for menus and dialogs, and the input effect a dropped file maps to, on
// the real registry, the real input service and files written by FFmpeg's muxers.

#include "effect/EffectService.h"

#include "core/file/IniFile.h"
#include "core/app/Singleton.h"
#include "effect/BuiltinEffects.h"
#include "effect/EffectBase.h"
#include "effect/movement/MovementBase.h"
#include "plugin/InputService.h"
#include "tests/core/FreshAppData.h"
#include "tests/core/TempFolder.h"
#include "tests/plugin/MediaFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using Effect::EffectMenuDefine;
using Effect::EffectService;

// A filter that only camera objects take.
class CameraFilter : public Effect::EffectBase {
public:
    // The menu rows expect this name under media 4 and 0, and expect it missing under media 1 and
    // 3.
    static constexpr const char* kName = "試験カメラフィルタ";
    CameraFilter() : EffectBase(kName, kFilter, kCamera) {}
    // Gives the registry a way to make further instances of this type.
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<CameraFilter>(); }
};

// Builds a real registry over a fresh settings folder that holds four alias files, so the lists
// under test mix registered effects with aliases read from disk.
class EffectLists : public ::Test::FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        // A skip raised in the base SetUp ends just that function, so it has to be checked here
        // before the folder is used.
        if (IsSkipped())
            return;
        // Aliases: a text object, a sound filter, a blur, and one naming an effect nobody registered.
        ::Test::writeBytes(appData() + "/Alias/文字.object", "[Object.0]\r\neffect.name=テキスト\r\n");
        ::Test::writeBytes(appData() + "/Alias/音.effect", "[Effect.0]\r\neffect.name=音量調整\r\n");
        ::Test::writeBytes(appData() + "/Alias/ぼけ.effect", "[Effect.0]\r\neffect.name=ぼかし\r\n");
        ::Test::writeBytes(appData() + "/Alias/壊れ.effect", "[Effect.0]\r\neffect.name=未登録\r\n");
        // Built after the alias files are written, because nothing later in this fixture asks the
        // registry to read the folder again.
        registry.emplace();
        registry->registerEffect<CameraFilter>();
    }
    // The registry goes before the base class takes the settings away. After a skipped SetUp the
    // optional is still empty and reset does nothing.
    void TearDown() override {
        registry.reset();
        FreshSettings::TearDown();
    }

    // Copies the names in list order, so a row can be checked by text and not by pointer.
    static std::vector<std::string> names(const std::vector<EffectMenuDefine*>& list) {
        std::vector<std::string> result;
        for (const EffectMenuDefine* entry : list)
            result.push_back(entry->getName());
        return result;
    }
    static bool has(const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    }

    // Optional so that SetUp can choose the moment of construction and TearDown the moment of
    // destruction; a plain member would be built before the alias files exist.
    std::optional<EffectService> registry;
};

// Runs the menu query for a table of mode and media pairs. A row names entries that must be in the
// list and entries that must not; entries it does not name are still covered by the order and type
// checks in the loop.
TEST_F(EffectLists, MenuListsByModeAndMedia) {
    struct Row {
        int mode;
        int media;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Media 1 and 2 select different entries, and 3 takes what either takes: 画像ファイル is missing
    // from {1, 2} but present in {1, 3}. 動画ファイル passes under both 1 and 2. Media 4 stands apart,
    // so what passes under 3 is absent there.
    const Row rows[] = {
        // Input switch of a video object: video and video-and-audio inputs, no sound, no aliases.
        {1, 1, {"画像ファイル", "動画ファイル", "テキスト"}, {"音声ファイル", "文字", "標準描画"}},
        {1, 2, {"音声ファイル", "動画ファイル"}, {"画像ファイル"}},
        {1, 3, {"音声ファイル", "動画ファイル", "画像ファイル"}, {}},
        {2, 1, {"標準描画", "映像再生"}, {"音声再生", "画像ファイル"}},
        {2, 2, {"音声再生", "映像再生"}, {"標準描画"}},
        // Filters of a video object: video filters and their aliases; the unreadable alias never fits.
        {201, 1, {"ぼかし", "ぼけ"}, {"音量調整", "音", "壊れ", "グループ制御", "試験カメラフィルタ"}},
        {201, 2, {"音量調整", "音"}, {"ぼかし", "ぼけ"}},
        {201, 3, {"ぼかし", "音量調整", "ぼけ", "音"}, {"試験カメラフィルタ", "壊れ"}},
        // Camera objects take camera entries only.
        {201, 4, {"試験カメラフィルタ"}, {"ぼかし", "音量調整"}},
        {1, 4, {}, {"画像ファイル", "動画ファイル"}},
        // Media 0 asks nothing of the media.
        {201, 0, {"ぼかし", "音量調整", "試験カメラフィルタ", "壊れ"}, {"画像ファイル"}},
        // Frame filters: only entries that may stand in a filter object.
        {203, 1, {"ぼかし", "ぼけ"}, {"音量調整", "音", "フィルタオブジェクト"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.mode) + " x " + std::to_string(row.media));
        const std::vector<EffectMenuDefine*> list = registry->getEffectMenuList(row.mode, row.media);
        const std::vector<std::string> found = names(list);
        for (const std::string& name : row.present)
            EXPECT_TRUE(has(found, name)) << name;
        for (const std::string& name : row.absent)
            EXPECT_FALSE(has(found, name)) << name;
        // Equal orders next to each other pass, since the check fails just where a later entry
        // sorts strictly before an earlier one. An empty list passes too.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), Menu::MenuDefineBase::lessOrder));
        for (const EffectMenuDefine* entry : list) {
            EXPECT_NE(entry->getName(), "フィルタオブジェクト");
            if (row.mode == 203)
                EXPECT_TRUE(entry->isFilterObject()) << entry->getName();
            // Modes 1 and 2 are also entry types, so those lists hold that one type. Modes 201 and
            // 203 instead admit the two types 3 and 101.
            if (row.mode == 201 || row.mode == 203)
                EXPECT_TRUE(entry->getType() == 3 || entry->getType() == 101) << entry->getName();
            if (row.mode == 1 || row.mode == 2)
                EXPECT_EQ(entry->getType(), row.mode) << entry->getName();
        }
    }
    // Target 5 gets nothing, whatever the mode.
    for (int mode : {1, 2, 201, 203})
        EXPECT_TRUE(registry->getEffectMenuList(mode, 5).empty());
}

TEST_F(EffectLists, SortedByChangedOrder) {
    // A reference into the registry, not a copy: the change to order below must show up in the
    // next list that is asked for.
    Effect::EffectDefine& blur = registry->findEffect("ぼかし");
    blur.order = -1;
    const std::vector<EffectMenuDefine*> filters = registry->getEffectMenuList(201, 1);
    // front() on an empty vector is undefined, so the test has to stop here if nothing came back.
    ASSERT_FALSE(filters.empty());
    EXPECT_EQ(filters.front()->getName(), "ぼかし");

    // Unlike the menu list this one takes no mode or media: its size must equal that of the effect
    // map.
    const std::vector<Effect::EffectDefine*> all = registry->getEffectDefineList();
    EXPECT_EQ(all.size(), registry->effectMap().size());
    // Compared by address, which shows that the list points at the registry's own definitions.
    EXPECT_EQ(all.front(), &blur);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), Menu::MenuDefineBase::lessOrder));
}

TEST_F(EffectLists, CategoriesOncePerLabelInOrderOfFirstUse) {
    // The alias label comes first by order; the blur's label reappears later and counts once.
    registry->aliasList().front()->order = -2;
    // The same label is given to an alias and to an effect, so the list has to merge both sources
    // to name it once.
    registry->setAliasCategory("文字", "自作");
    registry->findEffect("試験カメラフィルタ").label = "自作";
    const std::vector<std::string> labels = registry->getCategoryList();
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), "自作");
    // Counts each label over the whole list, so a repeat is found even when the two are not
    // neighbours.
    for (const std::string& label : labels) {
        EXPECT_FALSE(label.empty());
        EXPECT_EQ(std::count(labels.begin(), labels.end(), label), 1) << label;
    }
    // Here the text is looked up as a category label, although an effect has the same name.
    EXPECT_TRUE(std::find(labels.begin(), labels.end(), "ぼかし") != labels.end());
}

TEST_F(EffectLists, MovementListsLeaveOutThePlayRange) {
    const std::vector<Effect::MovementDefine*> list = registry->getMovementDefineList();
    // One fewer than the map. Together with the loop below, this shows that the play range is the
    // entry left out and that no other is lost.
    EXPECT_EQ(list.size(), registry->movementMap().size() - 1);
    for (const Effect::MovementDefine* define : list)
        EXPECT_NE(define->getName(), "再生範囲");
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), Menu::MenuDefineBase::lessOrder));

    // The callback edits the list before it is sorted; an empty slot it leaves is dropped.
    const std::vector<Effect::MovementDefine*> edited =
        registry->getMovementDefineList([](std::vector<Effect::MovementDefine*>& movements) {
            // Leaves three slots: two movements in reversed order and a null. The result must have
            // two, in ascending order again, so both the clean-up and the sort come after the
            // callback.
            std::reverse(movements.begin(), movements.end());
            movements.resize(2);
            movements.push_back(nullptr);
        });
    // Guards the two index accesses below.
    ASSERT_EQ(edited.size(), 2u);
    EXPECT_LE(edited[0]->order, edited[1]->order);
}

// Needs just the input service. The functions under test are static, so no effect registry is
// built.
class DroppedFiles : public ::Test::FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        if (IsSkipped())
            return;
        input.emplace(std::make_shared<System::IniFile>(), true);
        // Has to follow the line above, since Get() reaches the service through the singleton that
        // the holder sets up.
        Plugin::InputService::Get()->updateExtTypeList();
    }
    void TearDown() override {
        input.reset();
        FreshSettings::TearDown();
    }

    // Keeps the singleton in place for one test; resetting it before the base TearDown releases
    // the service while the settings still exist.
    std::optional<System::Singleton<Plugin::InputService>::Holder> input;
};

TEST_F(DroppedFiles, NameOfTheInputForEachFile) {
    const std::string folder = appData() + "/media";
    std::filesystem::create_directories(folder);
    using ::Test::writeBytes;
    writeBytes(folder + "/a.txt", "文字");
    // Empty and with an upper-case extension: it still maps to the text input, so neither the
    // content nor the letter case matters for text.
    writeBytes(folder + "/b.TXT", "");
    writeBytes(folder + "/shape.svg",
               "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='8' height='8'/></svg>");
    writeBytes(folder + "/broken.svg", "<svg");
    writeBytes(folder + "/box.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n");
    writeBytes(folder + "/empty.obj", "");
    // Begins like a WAVE file but has no usable sound after the marker, so the extension is
    // accepted while no input is named.
    writeBytes(folder + "/noise.wav", "RIFF....WAVEjunk");
    // The content starts like a known format, but without an extension the file counts as
    // unsupported.
    writeBytes(folder + "/noextension", "RIFF");
    writeBytes(folder + "/other.xyz", "x");
    ::Test::writeStill(folder + "/still.bmp", "bmp", AV_PIX_FMT_BGR24, 16, 8);
    ::Test::writeStill(folder + "/STILL2.BMP", "bmp", AV_PIX_FMT_BGR24, 16, 8);
    ::Test::writeMuxed(folder + "/tone.wav", "wav", {::Test::pcmAudio(22050, 2, 0.5)});
    ::Test::writeMuxed(folder + "/movie.avi", "avi", {::Test::mjpegVideo(32, 16, 3)});
    ::Test::writeMuxed(folder + "/frame.avi", "avi", {::Test::mjpegVideo(32, 16, 1)});
    ::Test::writeMuxed(folder + "/framesound.avi", "avi",
                       {::Test::mjpegVideo(32, 16, 1), ::Test::pcmAudio(22050, 2, 0.5)});

    struct Row {
        const char* file;
        const char* name; // "" for none
        bool supported;
    };
    // The AVI rows turn on the streams: three frames give the video input, one frame gives the
    // image input, and one frame with sound gives the audio input. An empty name with true, as for
    // broken.svg, means a known extension whose content could not be used.
    const Row rows[] = {
        {"a.txt", "テキスト", true},
        {"b.TXT", "テキスト", true},
        {"shape.svg", "図形", true},
        {"broken.svg", "", true},
        {"box.obj", "モデルファイル", true},
        {"empty.obj", "", true},
        {"still.bmp", "画像ファイル", true},
        {"STILL2.BMP", "画像ファイル", true},
        {"tone.wav", "音声ファイル", true},
        {"noise.wav", "", true},
        {"movie.avi", "動画ファイル", true},
        {"frame.avi", "画像ファイル", true},
        {"framesound.avi", "音声ファイル", true},
        {"noextension", "", false},
        {"other.xyz", "", false},
        {"missing.avi", "", true},
    };
    // The two answers are independent: missing.avi does not exist, so it gets no input name, yet
    // its extension alone makes it supported.
    for (const Row& row : rows) {
        const std::string path = folder + "/" + row.file;
        EXPECT_EQ(EffectService::getFileEffectName(path), row.name) << row.file;
        EXPECT_EQ(EffectService::isSupportedFile(path), row.supported) << row.file;
    }
}

} // namespace
