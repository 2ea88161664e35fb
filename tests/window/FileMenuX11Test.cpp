// The File menu of the running editor on the private X server, driven with XTest as a person would:
// Ctrl+S saves the changed project so that the window manager's close ends the program without a
// question, and in the next run the bar opened from the keyboard reopens it from
// "最近使ったプロジェクト" with its access key 1.

#include "tests/window/BoxScreenKit.h"
#include "tests/window/EditorOnX11.h"

#include <gtest/gtest.h>

#include <initializer_list>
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
    // Keys pressed in order and released in reverse, as a chord.
    void chord(std::initializer_list<KeySym> keys) {
        for (const KeySym key : keys)
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), True, CurrentTime);
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *key), False, CurrentTime);
        XFlush(display_);
        // The menu's loop reads each key before the next comes.
        std::this_thread::sleep_for(150ms);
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
    ASSERT_TRUE(waitFor([&] { return logs().find("save project file : " + project_.string()) != std::string::npos; }))
        << logs();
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

} // namespace
