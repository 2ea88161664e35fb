// The File and Display menus built on the main window's bar (SDL's offscreen driver) over the real edit
// service: their items, keys and shortcut names, the lists they read at each opening, the new-project
// defaults, and the Display items that reach the windows through a recording access.

#include "../../window/MainWindowKit.h"
#include "tests/component/EditStackKit.h"
#include "tests/dialog/menu/MenuTreeKit.h"

#include "core/app/Singleton.h"
#include "dialog/menu/MainMenus.h"
#include "edit/EditService.h"
#include "edit/undo/UndoService.h"
#include "tests/core/LogCapture.h"
#include "window/popup/Shortcut.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Window::MenuHandle;
using Window::MenuItem;
using Test::MenuTree::findItem;
using Test::MenuTree::labels;
using Preview = Menu::DisplayAccess::Preview;
using Option = Menu::DisplayAccess::TimelineOption;

// What the Display menu asked of the windows, one line per call that changes something.
class RecordingAccess final : public Menu::DisplayAccess {
public:
    // The test sets these fields directly and the menu reads them through the getters below. A
    // zoom of 0 stands for fitting the window, in which case fitZoom is the real size.
    int32_t zoom = 0;
    int32_t fitZoom = 100;
    bool mainShown = true;
    bool sceneShown = false;
    bool priority = true;
    // Empty while nothing plays. The test sets it by hand, as play() and stop() only record that
    // they were called.
    std::optional<Preview> running;
    bool meter = true;
    bool tempoGrid = false;
    bool waveform = true;
    // In call order. Questions leave no line, so an exact comparison also shows that nothing more
    // was changed.
    std::vector<std::string> calls;

    int32_t previewZoom() override { return zoom; }
    int32_t previewFitZoom() override { return fitZoom; }
    void setPreviewZoom(int32_t value) override {
        // Stored as well as recorded, so that the menu reads the new value back at its next
        // question.
        zoom = value;
        calls.push_back("zoom " + std::to_string(value));
    }
    bool previewShown(Preview preview) override { return preview == Preview::Main ? mainShown : sceneShown; }
    bool scenePlaybackPriority() override { return priority; }
    // An empty optional equals no value, so both previews read as stopped when nothing runs.
    bool playing(Preview preview) override { return running == preview; }
    void play(Preview preview, bool fill) override {
        calls.push_back(std::string(preview == Preview::Main ? "play main" : "play scene") + (fill ? " fill" : ""));
    }
    // The flag tells the two ways of ending apart: "stop" returns to where playback began, "pause"
    // doesn't.
    void stop(bool backToStart) override { calls.push_back(backToStart ? "stop" : "pause"); }
    bool levelMeterVisible() override { return meter; }
    void setLevelMeterVisible(bool visible) override {
        meter = visible;
        calls.push_back(visible ? "meters on" : "meters off");
    }
    bool timelineOption(Option option) override { return option == Option::TempoGrid ? tempoGrid : waveform; }
    void setTimelineOption(Option option, bool on) override {
        (option == Option::TempoGrid ? tempoGrid : waveform) = on;
        calls.push_back(std::string(option == Option::TempoGrid ? "tempo " : "waveform ") + (on ? "on" : "off"));
    }
    // The step is recorded with its sign, so zooming out reads "timeline zoom -1".
    void stepTimelineZoom(int32_t step) override { calls.push_back("timeline zoom " + std::to_string(step)); }
    void changeLayerHeight(int32_t step) override { calls.push_back("layer height " + std::to_string(step)); }
};

class MainMenusTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        // When no window can be had, the optionals below stay empty; resetting them in TearDown
        // then does nothing.
        if (!setUpWindowWithRouter())
            return;
        // The shortcut table and the edit services must stand before any test calls build(), which
        // enters the items in the one and hands the other to the menus.
        shortcuts_.emplace();
        stack_.emplace();
        // Stands in for the scene dialog: without a sceneAnswer it cancels, otherwise it fills in
        // the answer and confirms.
        edit().prompts.sceneDialog = [this](const std::string&, Edit::SceneSettings& values) {
            // Copied before the answer is written over it, so offered holds what the menu proposed
            // and not what came back.
            offered.push_back(values);
            if (!sceneAnswer)
                return false;
            // Only these five values are taken from the answer; the others stay as they were
            // offered.
            values.width = sceneAnswer->width;
            values.height = sceneAnswer->height;
            values.videoRate = sceneAnswer->videoRate;
            values.videoScale = sceneAnswer->videoScale;
            values.audioRate = sceneAnswer->audioRate;
            return true;
        };
        // Read when the menus are built, which each test does for itself after SetUp.
        Setting::SettingService::Get()->system.config.getValue("PreviewZoom").text = "0,50,100,200";
    }
    void TearDown() override {
        // Reverse order of creation: the menus refer to the edit services and to the table.
        menus_.reset();
        stack_.reset();
        shortcuts_.reset();
        MainWindowKit::TearDown();
    }

    void build() {
        // The menus get a pointer to access, so a test can change its fields after building and
        // the next choice sees them.
        menus_.emplace(service(), edit(), *Undo::UndoService::Get(), nullptr, nullptr, &access);
        menus_->build();
    }
    Edit::EditService& edit() { return *Edit::EditService::Get(); }
    // Position 0 is the File menu, 1 the Edit menu and 2 the Display menu.
    const MenuHandle& top(int32_t position) { return *service().getMenu(position).menu(); }
    // Chooses the item as the bar would.
    void choose(std::string_view label, int32_t position = 2) {
        const MenuItem* item = findItem(top(position), label);
        // Leaves only this helper, not the test that called it.
        ASSERT_NE(item, nullptr) << label;
        service().menuCommand(item->id);
    }
    const Window::Shortcut::Entry* entry(const std::string& name) {
        for (const Window::Shortcut::Entry& e : Window::Shortcut::Get()->entries())
            if (e.name == name)
                return &e;
        return nullptr;
    }

    RecordingAccess access;
    std::optional<Edit::SceneSettings> sceneAnswer;
    // Grows by one each time the dialog is asked for, cancelled or not, so its size counts the
    // openings.
    std::vector<Edit::SceneSettings> offered;
    std::optional<System::Singleton<Window::Shortcut>::Holder> shortcuts_;
    std::optional<::Test::EditStack> stack_;
    std::optional<Menu::MainMenus> menus_;
};

TEST_F(MainMenusTest, ItemsKeysAndShortcutNamesInOrder) {
    build();
    EXPECT_EQ(labels(top(0)),
              (std::vector<std::string>{"プロジェクトを新規作成", "プロジェクトを開く", "プロジェクトを閉じる",
                                        "最近使ったプロジェクト", "バックアップしたプロジェクト", "-",
                                        "プロジェクトを保存", "プロジェクトを別名で保存", "-", "ファイル出力", "-",
                                        "プロジェクトを保存して終了", "終了"}));
    // The Display menu's own part after the window items.
    const std::vector<std::string> display = labels(top(2));
    // Searched for rather than counted, so that the window items in front may change in number
    // without breaking the comparison. Only the last of them and the separator after it are held
    // in place.
    const auto zoomAt = std::find(display.begin(), display.end(), "プレビュー編集の拡大表示");
    ASSERT_NE(zoomAt, display.end());
    EXPECT_EQ(std::vector<std::string>(zoomAt, display.end()),
              (std::vector<std::string>{"プレビュー編集の拡大表示", "レイヤー編集の拡大表示", "-",
                                        "グリッド(BPM)の表示", "グリッド(XY軸)の表示",
                                        "グリッド(カメラ制御)の表示", "音声波形の表示",
                                        "編集視点(カメラ制御)表示", "クリッピングオブジェクトの視覚化",
                                        "音量レベルメーターの表示", "-", "プレビュー再生"}));
    EXPECT_EQ(*(zoomAt - 1), "-");
    EXPECT_EQ(*(zoomAt - 2), "メディアエクスプローラー");
    // The first four come from the configured list "0,50,100,200"; the separator and the two steps
    // are fixed and follow whatever the list holds.
    EXPECT_EQ(labels(*findItem(top(2), "プレビュー編集の拡大表示")->subMenu),
              (std::vector<std::string>{"WindowSize", "50%", "100%", "200%", "-", "ズームイン", "ズームアウト"}));

    // The two codes part when a default key is already taken: the entry keeps the code it asked
    // for but is bound to 0, which means no key.
    struct Key {
        const char* name;
        int32_t code;        // bound now
        int32_t defaultCode; // asked for
    };
    // The name is the menu's title, a colon and the item. Items made from the zoom list are
    // entered too, such as "表示:200%", so a user can give them a key. 0x6B shows the clash: the
    // Edit item holds it, and the Display item has 0 with 0x6B as its default.
    const Key keys[] = {
        {"ファイル:プロジェクトを新規作成", 0x404E, 0x404E},
        {"ファイル:プロジェクトを開く", 0x404F, 0x404F},
        {"ファイル:プロジェクトを閉じる", 0, 0},
        {"ファイル:プロジェクトを保存", 0x4053, 0x4053},
        {"ファイル:プロジェクトを別名で保存", 0x6053, 0x6053},
        {"ファイル:プロジェクトを保存して終了", 0, 0},
        {"ファイル:終了", 0, 0},
        // The Edit menu registered the numeric pad's + and - first and keeps them.
        {"編集:メディアを拡大", 0x6B, 0x6B},
        {"表示:ズームイン", 0, 0x6B},
        {"表示:ズームアウト", 0, 0x6D},
        {"表示:WindowSize", 0, 0},
        {"表示:200%", 0, 0},
        {"表示:ズームイン(レイヤー)", 0xDE, 0xDE},
        {"表示:ズームアウト(レイヤー)", 0xDC, 0xDC},
        {"表示:レイヤーの縦幅を大きく", 0x40DE, 0x40DE},
        {"表示:レイヤーの縦幅を小さく", 0x40DC, 0x40DC},
        {"表示:グリッド(BPM)の表示", 0, 0},
        {"表示:音量レベルメーターの表示", 0, 0},
        {"表示:プレビュー再生・停止", 0x20, 0x20},
        {"表示:プレビュー再生・一時停止", 0x4020, 0x4020},
        {"表示:再生バッファの最大まで取得して再生", 0x6020, 0x6020},
        {"表示:シーン再生・停止", 0, 0},
        {"表示:再生バッファの最大まで取得してシーン再生", 0, 0},
    };
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        const Window::Shortcut::Entry* found = entry(key.name);
        // Stops the test at the first missing name, because the pointer is read right after.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->code, key.code);
        EXPECT_EQ(found->defaultCode, key.defaultCode);
    }
}

TEST_F(MainMenusTest, PreviewZoomListReading) {
    struct Case {
        const char* text;
        std::vector<std::string> labels;
    };
    // 0 turns into "WindowSize" and a positive number into a percentage. Empty parts and negative
    // numbers are dropped, so ",-5,,25," leaves only "25%", and a blank before a number does no
    // harm. "1e3" is read up to the letter and gives 1.
    const Case cases[] = {
        {"0,50,100,200", {"WindowSize", "50%", "100%", "200%"}},
        {"", {}},
        {",-5,,25,", {"25%"}},
        {" 300", {"300%"}},
        // The ini reader takes the leading integer of a part.
        {"50%,1e3", {"50%", "1%"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        System::IniFile::VALUE value{test.text};
        std::vector<std::string> got;
        for (const Menu::PreviewZoomEntry& entry : Menu::readPreviewZoomList(value))
            got.push_back(entry.label);
        EXPECT_EQ(got, test.labels);
    }
    // Here a part has no leading integer at all. One such part fails the whole reading, even
    // beside good ones as in "0,abc"; this differs from an empty part, which is passed over.
    for (const char* bad : {"0,abc", "x50", "100,-"}) {
        SCOPED_TRACE(bad);
        System::IniFile::VALUE value{bad};
        try {
            Menu::readPreviewZoomList(value);
            // Reached only when the reading didn't throw. It records a failure and throws nothing,
            // so the handler below isn't entered.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            // Only this piece of the message is required, as more text may stand around it.
            EXPECT_NE(std::string(error.what()).find("ini file parameter invalid format(int)."), std::string::npos)
                << error.what();
        }
    }
}

TEST_F(MainMenusTest, PreviewZoomStepsThroughTheItems) {
    build();
    struct Case {
        int32_t zoom, fit;
        const char* item;
        const char* call;
    };
    // A step multiplies by 1.1 or 0.9, rounds, and is held between 10 and 4000. 37 gives 40.7 and
    // so 41; 10 would give 9 and stays 10; 4000 would give 4400 and stays 4000. At the limits the
    // zoom is still set, to the value it already has. The items with a fixed size ignore both the
    // present zoom and the fitting one.
    const Case cases[] = {
        {0, 37, "ズームイン", "zoom 41"},      // from the fitting zoom
        {10, 100, "ズームアウト", "zoom 10"},  // the floor
        {4000, 100, "ズームイン", "zoom 4000"}, // the ceiling
        {100, 100, "ズームアウト", "zoom 90"},
        {0, 100, "50%", "zoom 50"},
        {200, 100, "WindowSize", "zoom 0"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.item) + " from " + std::to_string(test.zoom));
        // One access serves all cases, so the calls of the case before must go first.
        access.calls.clear();
        access.zoom = test.zoom;
        access.fitZoom = test.fit;
        choose(test.item);
        EXPECT_EQ(access.calls, std::vector<std::string>{test.call});
    }
    // Halves away from zero: 15 * 1.1 = 16.5.
    EXPECT_EQ(Menu::stepPreviewZoom(15, 0, true), 17);
}

TEST_F(MainMenusTest, PlaybackTargets) {
    // The first flags and running describe the windows before the key; backToStart and fill are
    // the arguments that the item passes on.
    struct Case {
        const char* name;
        bool priority, sceneShown, mainShown;
        std::optional<Preview> running;
        bool backToStart, fill;
        std::vector<std::string> calls;
    };
    // The scene preview is the target if it has the priority and is shown, otherwise the main one.
    // A target that is shown starts when nothing plays and is stopped when it is running.
    // backToStart matters only for stopping and fill only for starting.
    const Case cases[] = {
        {"scene first when shown", true, true, true, std::nullopt, true, false, {"play scene"}},
        {"main when the scene is hidden", true, false, true, std::nullopt, true, false, {"play main"}},
        {"main without the priority", false, true, true, std::nullopt, true, true, {"play main fill"}},
        {"stop keeps the start", false, true, true, Preview::Main, true, false, {"stop"}},
        {"pause moves the cursor", true, false, true, Preview::Main, false, false, {"pause"}},
        {"scene running stops", true, true, false, Preview::Scene, true, false, {"stop"}},
        {"hidden target does nothing", true, false, false, std::nullopt, true, false, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh access for each case, and the function is called directly: no menus are needed
        // until build() below.
        RecordingAccess double_;
        double_.priority = test.priority;
        double_.sceneShown = test.sceneShown;
        double_.mainShown = test.mainShown;
        double_.running = test.running;
        Menu::togglePreviewPlayback(double_, test.backToStart, test.fill);
        EXPECT_EQ(double_.calls, test.calls);
    }
    // The scene items target the scene preview whatever the priority.
    build();
    // Without the priority the general items would go to the main preview, so a scene call here
    // can only come from the item's own choice of target.
    access.priority = false;
    access.sceneShown = true;
    choose("再生バッファの最大まで取得してシーン再生");
    // Set by hand, as the recording play() leaves it empty; the next item then finds the scene
    // playing and pauses it.
    access.running = Preview::Scene;
    choose("シーン再生・一時停止");
    // The scene still counts as running, but a hidden preview isn't touched, so the last choice
    // adds no call.
    access.sceneShown = false;
    choose("シーン再生・停止");
    EXPECT_EQ(access.calls, (std::vector<std::string>{"play scene fill", "pause"}));
}

TEST_F(MainMenusTest, SwitchesFlipAndShowTheirChecks) {
    build();
    // The access starts with the meters and the waveform on and the tempo grid off, so the first
    // three choices give off, on and off.
    choose("音量レベルメーターの表示");
    choose("グリッド(BPM)の表示");
    choose("音声波形の表示");
    // These two have no state to flip. They hand over a signed step, -1 for smaller and 1 for
    // larger.
    choose("ズームアウト(レイヤー)");
    choose("レイヤーの縦幅を大きく");
    EXPECT_EQ(access.calls, (std::vector<std::string>{"meters off", "tempo on", "waveform off", "timeline zoom -1",
                                                      "layer height 1"}));
    // The check marks are filled in at opening from the access, which by now holds the flipped
    // values.
    service().initMenuPopup();
    EXPECT_FALSE(findItem(top(2), "音量レベルメーターの表示")->checked);
    EXPECT_TRUE(findItem(top(2), "グリッド(BPM)の表示")->checked);
    EXPECT_FALSE(findItem(top(2), "音声波形の表示")->checked);
}

TEST_F(MainMenusTest, RecentLabelsEscapeTheAccessKeyAndFollowTheHistory) {
    build();
    Edit::ProjectHistory& history = edit().getProjectHistory();
    // Pushed after build(), so the entries can only appear if the list is read at opening.
    history.push("/tmp/b.tvp2");
    history.push("/tmp/a&b.tvp2");
    service().initMenuPopup();
    const MenuItem* recent = findItem(top(0), "最近使ったプロジェクト");
    ASSERT_TRUE(recent && recent->subMenu);
    // The newest comes first. The single "&" marks the digit as the access key, and the one in the
    // path is doubled so that it is shown as a character.
    EXPECT_EQ(labels(*recent->subMenu), (std::vector<std::string>{"&1 /tmp/a&&b.tvp2", "&2 /tmp/b.tvp2"}));
    // The digit is the access key, not the letter after the path's own "&".
    EXPECT_EQ(recent->subMenu->items()[0].mnemonic(), U'1');
    // With no backups the submenu stays in the menu and is simply empty.
    EXPECT_TRUE(labels(*findItem(top(0), "バックアップしたプロジェクト")->subMenu).empty());
    // Read again at the next opening.
    history.push("/tmp/c.tvp2");
    service().initMenuPopup();
    EXPECT_EQ(recent->subMenu->items().size(), 3u);
}

TEST_F(MainMenusTest, NewProjectOffersAndKeepsTheLastValuesOnlyAfterOk) {
    build();
    Setting::SettingService& settings = *Setting::SettingService::Get();
    // Values chosen by the test, so that the width offered below can be traced to the settings.
    settings.projectWidth = 640;
    settings.projectHeight = 480;
    // Cancel: nothing written.
    choose("プロジェクトを新規作成", 0);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].width, 640);
    EXPECT_EQ(settings.projectWidth, 640);
    // In the order width, height, video rate, video scale, audio rate.
    sceneAnswer = Edit::SceneSettings{1280, 720, 60, 1, 48000, {}};
    choose("プロジェクトを新規作成", 0);
    EXPECT_EQ(edit().getCurrentScene()->videoWidth, 1280);
    // All five settings follow the confirmed dialog, not just the size that the scene shows.
    EXPECT_EQ(std::vector<int32_t>({settings.projectWidth, settings.projectHeight, settings.projectVideoRate,
                                    settings.projectVideoScale, settings.projectAudioRate}),
              std::vector<int32_t>({1280, 720, 60, 1, 48000}));
    // The next new project offers them.
    sceneAnswer.reset();
    // Cancelled again; this opening only serves to see what is offered. It is the third, after one
    // cancel and one OK.
    choose("プロジェクトを新規作成", 0);
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(std::vector<int32_t>({offered[2].width, offered[2].height, offered[2].videoRate, offered[2].videoScale,
                                    offered[2].audioRate}),
              std::vector<int32_t>({1280, 720, 60, 1, 48000}));
}

TEST_F(MainMenusTest, OpenAndRecentOfAMissingFileLeaveTheProject) {
    build();
    // The width of 320 is the mark by which the project is recognised after the failed openings.
    sceneAnswer = Edit::SceneSettings{320, 240, 30, 1, 44100, {}};
    choose("プロジェクトを新規作成", 0);
    std::string asked;
    // Takes the place of the file picker and notes the path it was started with. The process id in
    // the name makes it unlikely that the file exists.
    menus_->file().selectOpenFile = [&](const std::string& path, const System::FileFilter&) {
        asked = path;
        return std::optional<std::string>("/tmp/nowhere-" + std::to_string(::getpid()) + ".tvp2");
    };
    choose("プロジェクトを開く", 0);
    // The latest entry is number 0, so the next line asks for this missing file.
    edit().getProjectHistory().push("/tmp/gone-" + std::to_string(::getpid()) + ".tvp2");
    menus_->file().openRecent(0);
    // An index past the list gives an empty path: a missing file too.
    menus_->file().openRecent(50);
    // Three failed openings later the scene is still the one made above.
    EXPECT_EQ(edit().getCurrentScene()->videoWidth, 320);
    EXPECT_TRUE(asked.empty()); // a project never saved starts the picker without a path
}

// Files that hold no project, opened over a changed project: a folder named as a project is refused before
// any question and changes nothing; an empty, a corrupt and a truncated file are read after the question
// and leave an empty project without a path, so that a Save cannot write over them, and no recent entry.
TEST_F(MainMenusTest, OpenOfFilesHoldingNoProject) {
    namespace fs = std::filesystem;
    build();
    // The process id keeps runs side by side apart, and anything left by an earlier run with the
    // same id is removed first.
    const fs::path folder = fs::path(::testing::TempDir()) / ("menus-open-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "x.tvp2");
    const std::string damaged = TAVRIN2_TEST_DAMAGED_DIR;
    const std::string good = (folder / "good.tvp2").string();
    // Copied, so that the project opened in each case has its path inside the temporary folder.
    fs::copy_file(damaged + "/good.tvp2", good);
    // Cut inside the project's header, before any scene.
    std::string header(40, '\0');
    // Fills the 40 bytes from the good file; the result is written out as a file that begins
    // correctly and then breaks off.
    std::ifstream(good, std::ios::binary).read(header.data(), 40);
    std::ofstream(folder / "cut.tvp2", std::ios::binary) << header;
    int questions = 0;
    // Declines to save, so the opening goes on, and counts how often it was asked.
    edit().prompts.askSave = [&](const std::string&) {
        ++questions;
        return Edit::SaveAnswer::No;
    };
    std::string picked;
    // Refers to picked, which each case sets before choosing the item, so one replacement serves
    // all of them.
    menus_->file().selectOpenFile = [&](const std::string&, const System::FileFilter&) {
        return std::optional<std::string>(picked);
    };

    // told is the beginning of the expected message, not always the whole of it.
    struct Case {
        std::string file;
        bool fromRecent;
        const char* told;
    };
    const Case cases[] = {
        {(folder / "x.tvp2").string(), true, "指定のファイルはフォルダです"},
        {damaged + "/empty.tvp2", false, "プロジェクトの読み込みに失敗しました\nファイルが空です"},
        {damaged + "/garbage.tvp2", false, "プロジェクトの読み込みに失敗しました\nプロジェクトファイルではありません"},
        {(folder / "cut.tvp2").string(), false, "プロジェクトの読み込みに失敗しました"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.file);
        // Every case starts again from the good file, since a failed reading before it has left an
        // empty project.
        ASSERT_TRUE(edit().loadProject(good, false, true, false));
        // Puts the folder at the head of the list, where openRecent(0) looks. The list is copied
        // only after this, so the comparison below includes it.
        if (test.fromRecent)
            edit().getProjectHistory().push(test.file);
        const std::vector<std::string> recent = edit().getProjectHistory().getList();
        // Marks the project as changed; without that there would be no reason to ask about saving,
        // and the count would prove nothing.
        Undo::UndoService::Get()->setModified(true);
        // Reset after loading the good file, so that only a question asked by the opening under
        // test counts.
        questions = 0;
        ::Test::LogCapture log;
        if (test.fromRecent) {
            menus_->file().openRecent(0);
        } else {
            picked = test.file;
            choose("プロジェクトを開く", 0);
        }
        pumpAll();
        ASSERT_EQ(log.errorBoxes().size(), 1u);
        // Compared as a prefix, as the cut file's case names only the first line and leaves the
        // cause after it open.
        EXPECT_EQ(log.errorBoxes()[0].rfind(test.told, 0), 0u) << log.errorBoxes()[0];
        EXPECT_EQ(edit().getProjectHistory().getList(), recent);
        if (test.fromRecent) {
            // Refused before the question: the path, the size and the changed mark are all those
            // of the good project.
            EXPECT_EQ(questions, 0);
            EXPECT_EQ(edit().getProject().filePath.str(), good);
            EXPECT_EQ(edit().getCurrentScene()->videoWidth, 640);
            EXPECT_TRUE(Undo::UndoService::Get()->isModified());
            // Out again, so that the next case's recent list starts from the good file.
            edit().getProjectHistory().push(good);
        } else {
            // Here the question came first and the old project is gone. What stays is one scene
            // and an empty path.
            EXPECT_EQ(questions, 1);
            EXPECT_EQ(edit().getProject().filePath.str(), "");
            EXPECT_EQ(edit().getProject().scenes.size(), 1u);
            EXPECT_NE(edit().getCurrentScene()->name, "本編");
        }
    }
    fs::remove_all(folder);
}

} // namespace
