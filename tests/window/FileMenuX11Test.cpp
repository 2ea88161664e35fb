// The File menu of the running editor on the private X server, driven with XTest as a person would:
// Ctrl+N with a typed size keeps that size in the state file for the next new project, Ctrl+Shift+S
// writes it under a typed name, and Ctrl+O opens a project of one object under the cursor, which Tab
// focuses and Delete removes, so that the close asks until answered No;
// Ctrl+S saves the changed project so that the window manager's close ends the program without a
// question, and in the next run the bar opened from the keyboard reopens it from
// "最近使ったプロジェクト" with its access key 1. A Save As into /proc, which refuses new files even to
// root, says so and leaves the project changed: the close still asks, and a Save As into a good folder
// then saves it. "プロジェクトを保存して終了" on a
// project never saved shows the picker; its Cancel leads to the close question when the project changed,
// and ends the editor at once when it did not.

#include "tests/window/BoxScreenKit.h"
#include "tests/window/EditorOnX11.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace ::Test::X11Editor;

class FileMenuX11 : public X11EditorTest {
protected:
    void SetUp() override {
        X11EditorTest::SetUp();
        if (HasFatalFailure())
            return;
        fs::create_directories(root_ / "project");
        project_ = root_ / "project" / "a&b.tvp2";
        fs::copy_file(fs::path(TAVRIN2_TEST_DAMAGED_DIR) / "good.tvp2", project_);
    }

    // Every log file of the runs so far, one after another.
    std::string logs() {
        std::string text;
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(root_ / "data" / "Log", missing))
            text += readFile(entry.path());
        return text;
    }
    static int count(const std::string& text, const std::string& line) {
        int n = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    }
    // A top-level window shown besides those of `before`, answered by clicking its `index`-th of `count`
    // buttons; false when none came or it did not go.
    bool answer(const std::vector<uint64_t>& before, int index, std::size_t count) {
        ::Test::BoxScreen::ButtonRow row;
        const uint64_t box = screen_.waitForNewBox(before, count, row, ::Test::scaledBound(30s));
        if (box == 0) {
            ADD_FAILURE() << "no box of " << count << " buttons";
            return false;
        }
        screen_.click(box, row.centre(static_cast<std::size_t>(index)), row.y - 2);
        return screen_.waitGone(box, ::Test::scaledBound(30s));
    }

    // The picker of the key chord `keys` in the main window, with `path` typed over its name and Enter.
    void pick(std::initializer_list<KeySym> keys, const std::string& path) {
        screen_.focus(window_);
        const std::vector<uint64_t> before = screen_.shownWindows();
        chord(keys);
        const uint64_t picker = screen_.waitForNew(before, ::Test::scaledBound(30s));
        ASSERT_NE(picker, 0u) << logs();
        screen_.focus(picker);
        // The name starts as the project's own.
        chord({XK_End});
        chord({XK_Shift_L, XK_Home});
        screen_.type(path);
        screen_.key(XK_Return);
        ASSERT_TRUE(screen_.waitGone(picker, ::Test::scaledBound(30s))) << screen_.colours(picker);
    }

    // A changed project saved with Ctrl+Shift+S into /proc, which refuses new files even to root; the
    // failure's box, one OK, answered.
    void startChangedAndSaveIntoProc() {
        start({}, {"TAVRIN2_EDIT_TEST=modified"});
        screen_.focus(window_);
        std::vector<uint64_t> before = screen_.shownWindows();
        chord({XK_Control_L, XK_Shift_L, XK_s});
        const uint64_t picker = screen_.waitForNew(before, ::Test::scaledBound(30s));
        ASSERT_NE(picker, 0u) << logs();
        screen_.focus(picker);
        screen_.type("/proc/film.tvp2");
        before = screen_.shownWindows();
        screen_.key(XK_Return);
        ASSERT_TRUE(answer(before, 0, 1)) << logs();
    }

    // The close question came after `before`: Cancel keeps the editor running, then a close answered
    // No ends it with exit code 0.
    void cancelThenCloseUnsaved(const std::vector<uint64_t>& before) {
        ASSERT_TRUE(answer(before, 2, 3)) << logs();
        // The answer handled, it still runs.
        ASSERT_TRUE(settle());
        ASSERT_TRUE(running());
        const std::vector<uint64_t> shown = screen_.shownWindows();
        sendClose();
        ASSERT_TRUE(answer(shown, 1, 3)) << logs();
        ASSERT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");
    }

    ::Test::BoxScreen::Screen screen_;
    fs::path project_;
};

TEST_F(FileMenuX11, SaveKeyThenRecentEntryFromTheBar) {
    const std::string loaded = "load project file : " + project_.string();
    // Changed as soon as it is open.
    start({project_.string()}, {"TAVRIN2_EDIT_TEST=modified"});
    ASSERT_TRUE(waitFor([&] {
        const std::string text = logs();
        const std::size_t load = text.find(loaded);
        return load != std::string::npos && text.find("set current scnene", load) != std::string::npos;
    })) << logs();
    screen_.focus(window_);
    chord({XK_Control_L, XK_s});
    ASSERT_TRUE(waitFor([&] {
        return logs().find("save project file : " + project_.string()) != std::string::npos;
    })) << logs();
    // Saved: the close asks nothing.
    sendClose();
    ASSERT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");

    // The next run starts empty; the recent list holds the project.
    start();
    screen_.focus(window_);
    chord({XK_Alt_L});
    chord({XK_Return}); // the File menu, its first item hot
    for (int i = 0; i < 3; ++i)
        chord({XK_Down});
    chord({XK_Right}); // "最近使ったプロジェクト"
    chord({XK_1});
    ASSERT_TRUE(waitFor([&] { return count(logs(), loaded) == 2; })) << logs();
    sendClose();
    ASSERT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");
}

TEST_F(FileMenuX11, SaveAsIntoAFolderThatRefusesFilesKeepsTheCloseQuestion) {
    ASSERT_NO_FATAL_FAILURE(startChangedAndSaveIntoProc());
    EXPECT_NE(logs().find("プロジェクトの保存に失敗しました"), std::string::npos) << logs();
    EXPECT_FALSE(fs::exists("/proc/film.tvp2"));
    // Still changed: the close asks.
    const std::vector<uint64_t> before = screen_.shownWindows();
    sendClose();
    cancelThenCloseUnsaved(before);
}

TEST_F(FileMenuX11, SaveAsIntoAGoodFolderAfterARefusedOne) {
    ASSERT_NO_FATAL_FAILURE(startChangedAndSaveIntoProc());
    const fs::path saved = root_ / "project" / "film.tvp2";
    pick({XK_Control_L, XK_Shift_L, XK_s}, saved.string());
    ASSERT_TRUE(waitFor([&] { return fs::exists(saved); })) << logs();
    EXPECT_NE(readFile(saved).find("[scene.0]"), std::string::npos);
    // Saved: the close asks nothing.
    screen_.focus(window_);
    sendClose();
    ASSERT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");
    EXPECT_EQ(count(logs(), "プロジェクトの保存に失敗しました"), 1) << logs();
}

TEST_F(FileMenuX11, NewProjectKeepsTheTypedSizeForTheNextOne) {
    start();
    screen_.focus(window_);
    const std::vector<uint64_t> before = screen_.shownWindows();
    chord({XK_Control_L, XK_n});
    const uint64_t dialog = screen_.waitForNew(before, ::Test::scaledBound(30s));
    ASSERT_NE(dialog, 0u) << logs();
    screen_.focus(dialog);
    // The width field first, then the height: each one's text replaced.
    for (const char* value : {"1280", "720"}) {
        chord({XK_End});
        chord({XK_Shift_L, XK_Home});
        screen_.type(value);
        chord({XK_Tab});
    }
    // OK, the dialog's one button (Enter submits only with "EnableEnterSubmit").
    const ::Test::BoxScreen::ButtonRow row = screen_.waitForButtons(dialog, 1, ::Test::scaledBound(30s));
    ASSERT_EQ(row.spans.size(), 1u) << screen_.colours(dialog);
    screen_.grab(dialog).saveTestPng("file-menu", "new-project");
    screen_.click(dialog, row.centre(0), row.y - 2);
    ASSERT_TRUE(screen_.waitGone(dialog, ::Test::scaledBound(30s)));
    ASSERT_TRUE(waitFor([&] { return logs().find("create project file") != std::string::npos; })) << logs();

    // Saved under a typed name with the typed size.
    const fs::path saved = root_ / "project" / "typed.tvp2";
    pick({XK_Control_L, XK_Shift_L, XK_s}, saved.string());
    ASSERT_TRUE(waitFor([&] { return fs::exists(saved); })) << logs();
    const std::string written = readFile(saved);
    EXPECT_NE(written.find("video.width=1280\r\nvideo.height=720\r\n"), std::string::npos) << written;

    // A project of one object, at the cursor's frame on the first layer.
    const std::string whole = readFile(project_);
    const fs::path single = root_ / "project" / "single.tvp2";
    const std::string oneObject = whole.substr(0, whole.find("\r\n[1]\r\n") + 2);
    std::ofstream(single, std::ios::binary) << oneObject;
    pick({XK_Control_L, XK_o}, single.string());
    ASSERT_TRUE(waitFor([&] {
        const std::string text = logs();
        const std::size_t load = text.find("load project file : " + single.string());
        return load != std::string::npos && text.find("set current scnene", load) != std::string::npos;
    })) << logs();
    screen_.focus(window_);
    chord({XK_Tab});
    chord({XK_Delete});
    ASSERT_TRUE(waitFor([&] { return logs().find("delete object num=1") != std::string::npos; })) << logs();
    // Changed: the close asks; Escape keeps the editor, No ends it.
    std::vector<uint64_t> shown = screen_.shownWindows();
    sendClose();
    const uint64_t question = screen_.waitForNew(shown, ::Test::scaledBound(30s));
    ASSERT_NE(question, 0u) << logs();
    ASSERT_EQ(screen_.waitForButtons(question, 3, ::Test::scaledBound(30s)).spans.size(), 3u);
    screen_.focus(question);
    screen_.key(XK_Escape);
    ASSERT_TRUE(screen_.waitGone(question, ::Test::scaledBound(30s)));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(running());
    shown = screen_.shownWindows();
    sendClose();
    ASSERT_TRUE(answer(shown, 1, 3)) << logs();
    ASSERT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");
    EXPECT_EQ(readFile(single), oneObject); // No writes nothing

    const std::string text = logs();
    const std::size_t created = text.find("create project file");
    const std::size_t save = text.find("save project file : " + saved.string());
    const std::size_t load = text.find("load project file : " + single.string());
    EXPECT_TRUE(created < save && save < load && load != std::string::npos) << text;
    // Kept in the state file's "Edit" section.
    const std::string state = readFile(root_ / "data" / "tavrin2.ini");
    EXPECT_NE(state.find("ProjectWidth=1280"), std::string::npos) << state;
    EXPECT_NE(state.find("ProjectHeight=720"), std::string::npos) << state;
}

// A project in Shift-JIS opened with Ctrl+O and a typed path reads as its text and takes its path, so
// that Ctrl+S writes it back as UTF-8. A file none of whose objects can be read says so in its box and
// takes neither the path nor a recent entry: Ctrl+S then asks for a name, and the file stays as it was.
TEST_F(FileMenuX11, ALegacyCodePageProjectOpensAndAnUnreadableOneKeepsNoPath) {
    const fs::path legacy = root_ / "project" / "legacy.tvp2";
    const fs::path unreadable = root_ / "project" / "unreadable.tvp2";
    fs::copy_file(fs::path(TAVRIN2_TEST_DAMAGED_DIR) / "cp932.tvp2", legacy);
    fs::copy_file(fs::path(TAVRIN2_TEST_DAMAGED_DIR) / "no-object.tvp2", unreadable);
    const std::string unreadableBytes = readFile(unreadable);
    start();
    pick({XK_Control_L, XK_o}, legacy.string());
    ASSERT_TRUE(waitFor([&] {
        const std::string text = logs();
        const std::size_t load = text.find("load project file : " + legacy.string());
        return load != std::string::npos && text.find("set current scnene", load) != std::string::npos;
    })) << logs();
    screen_.focus(window_);
    chord({XK_Control_L, XK_s});
    // Written back in UTF-8 under its path: the names read as they were meant, every object there.
    ASSERT_TRUE(waitFor([&] {
        return readFile(legacy).find("file=" + legacy.string() + "\r\n") != std::string::npos;
    })) << logs();
    const std::string saved = readFile(legacy);
    EXPECT_NE(saved.find("\r\nname=本編\r\n"), std::string::npos) << saved;
    EXPECT_EQ(count(saved, "effect.name=図形\r\n"), 12) << saved;
    EXPECT_EQ(count(saved, "effect.name=標準描画\r\n"), 12) << saved;

    std::vector<uint64_t> before = screen_.shownWindows();
    pick({XK_Control_L, XK_o}, unreadable.string());
    ASSERT_TRUE(answer(before, 0, 1)) << logs();
    EXPECT_NE(
        logs().find(
            "show error dialog.\nプロジェクトの読み込みに失敗しました\n読み込めたオブジェクトがありません"),
        std::string::npos)
        << logs();
    screen_.focus(window_);
    before = screen_.shownWindows();
    chord({XK_Control_L, XK_s});
    const uint64_t picker = screen_.waitForNew(before, ::Test::scaledBound(30s));
    ASSERT_NE(picker, 0u) << logs();
    screen_.focus(picker);
    screen_.key(XK_Escape);
    ASSERT_TRUE(screen_.waitGone(picker, ::Test::scaledBound(30s)));
    sendClose();
    ASSERT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");
    EXPECT_EQ(readFile(unreadable), unreadableBytes);
    const std::string history = readFile(root_ / "data" / "history.ini");
    EXPECT_NE(history.find(legacy.string()), std::string::npos) << history;
    EXPECT_EQ(history.find(unreadable.string()), std::string::npos) << history;
}

struct SaveAndExitCase {
    const char* name;
    bool modified;
};

void PrintTo(const SaveAndExitCase& test, std::ostream* out) {
    *out << test.name;
}

class SaveAndExitX11 : public FileMenuX11, public ::testing::WithParamInterface<SaveAndExitCase> {};

TEST_P(SaveAndExitX11, PickerCancelAsksOnlyForAChangedProject) {
    const bool modified = GetParam().modified;
    start({}, modified ? std::vector<std::string>{"TAVRIN2_EDIT_TEST=modified"} : std::vector<std::string>{});
    screen_.focus(window_);
    std::vector<uint64_t> before = screen_.shownWindows();
    chord({XK_Alt_L});
    chord({XK_Return});
    // The menu's popup is a window too, and may still show when the picker comes: it is not the picker.
    ASSERT_NE(screen_.waitForNew(before, ::Test::scaledBound(30s)), 0u) << logs();
    // From the first item up past "終了" to the item before it.
    chord({XK_Up});
    chord({XK_Up});
    before = screen_.shownWindows();
    chord({XK_Return});
    const uint64_t picker = screen_.waitForNew(before, ::Test::scaledBound(30s));
    ASSERT_NE(picker, 0u) << logs();
    screen_.focus(picker);
    before = screen_.shownWindows();
    screen_.key(XK_Escape);
    ASSERT_TRUE(screen_.waitGone(picker, ::Test::scaledBound(30s)));
    if (modified) {
        // The close question, and a later close asks again.
        cancelThenCloseUnsaved(before);
        if (HasFatalFailure())
            return;
    } else {
        ASSERT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");
    }
    EXPECT_EQ(count(logs(), "save project file"), 0) << logs();
}

INSTANTIATE_TEST_SUITE_P(Projects, SaveAndExitX11,
                         ::testing::Values(SaveAndExitCase{"Changed", true},
                                           SaveAndExitCase{"Unchanged", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
