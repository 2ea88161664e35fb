// The editor's start-up questions on the private X server, in the program's own boxes over its main
// window, answered with the keyboard: a copy left by a run that did not end well is offered back
// (Escape declines, Enter restores), a project on the command line that cannot be read says so in an
// error box, after which the editor runs on, and so does a plug-in that never returns from its start.

#include "tests/window/BoxScreenKit.h"
#include "tests/window/EditorOnX11.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <string>
#include <vector>

namespace {

using namespace ::Test::X11Editor;
namespace Box = ::Test::BoxScreen;

class StartQuestionsX11 : public X11EditorTest {
protected:
    // The box the program shows over its main window, given the keyboard as a window manager would,
    // answered with `key`; false when none showed or it stayed.
    bool answerBox(unsigned long key, const std::string& png) {
        // Transient for the main window, as a window manager keeps a dialog over its owner.
        const uint64_t box = screen_.waitForOwned(window_, ::Test::scaledBound(30s));
        if (box == 0)
            return false;
        // Drawn, buttons and all, before it is answered.
        EXPECT_FALSE(screen_.waitForButtons(box, png == "restore-question" ? 2 : 1, ::Test::scaledBound(30s))
                         .spans.empty())
            << screen_.colours(box);
        screen_.grab(box).saveTestPng("start-x11", png);
        screen_.focus(box);
        screen_.key(key);
        return screen_.waitGone(box, ::Test::scaledBound(30s));
    }

    // Closes the unchanged editor from the window manager and waits for its end.
    void closeEditor() {
        sendClose();
        EXPECT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");
    }

    fs::path recover() const { return root_ / "data" / "recover.tvp2"; }

    Box::Screen screen_;
};

TEST_F(StartQuestionsX11, TheRestoreQuestionDeclinedWithEscapeTakenWithEnter) {
    const fs::path good = fs::path(TAVRIN2_TEST_DAMAGED_DIR) / "good.tvp2";
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "Enter" : "Escape");
        fs::remove_all(root_ / "data" / "Log");
        fs::copy_file(good, recover(), fs::copy_options::overwrite_existing);
        start();
        ASSERT_TRUE(answerBox(restore ? XK_Return : XK_Escape, "restore-question"))
            << readFile(root_ / "stderr.txt");
        // Asked once: the copy is gone either way.
        ASSERT_TRUE(waitFor([&] { return !fs::exists(recover()); }));
        ASSERT_TRUE(running());
        std::string lines;
        ASSERT_EQ(waitFor([&] { return (lines = log()).find("load project file") != std::string::npos; }),
                  restore)
            << lines;
        if (restore) {
            EXPECT_NE(lines.find("recover.tvp2"), std::string::npos) << lines;
        }
        closeEditor();
    }
}

TEST_F(StartQuestionsX11, AProjectThatCannotBeReadSaysSoAndTheEditorRunsOn) {
    const fs::path bad = root_ / "bad.tvp2";
    std::ofstream(bad, std::ios::binary) << "no project in here";
    start({bad.string()});
    ASSERT_TRUE(answerBox(XK_Return, "load-error")) << readFile(root_ / "stderr.txt");
    EXPECT_NE(log().find("プロジェクトの読み込みに失敗しました"), std::string::npos) << log();
    // Still running, its window shown and painted.
    ASSERT_TRUE(running());
    EXPECT_EQ(findWindow(DefaultRootWindow(display_)), window_);
    // The object list's empty body, top right, below its header (the edit preview's picture lies in
    // the middle).
    EXPECT_EQ(pixel(1050, 120), kBackground);
    closeEditor();
}

// A trusted plug-in that never returns from its start: after the guard's timeout a box names it, and once
// the box is answered the editor comes up without it; the trust list saved then no longer trusts it.
TEST_F(StartQuestionsX11, APluginThatDoesNotReturnFromItsStartIsNamedAndStartUpGoesOn) {
    const fs::path plugin = root_ / "data" / "Plugin" / "hangstart.tvf2";
    fs::create_directories(plugin.parent_path());
    fs::copy_file(TEST_HANG_START_PLUGIN, plugin);
    std::ofstream(root_ / "data" / "module.ini", std::ios::binary) << "[hangstart.tvf2]\r\ntrust=1\r\n";
    const std::vector<uint64_t> before = screen_.shownWindows();
    launch({}, {"TAVRIN2_PLUGIN_TIMEOUT=" + std::to_string(2 * ::Test::slowdown())});
    Box::ButtonRow row;
    const uint64_t box = screen_.waitForNewBox(before, 1, row, ::Test::scaledBound(60s));
    ASSERT_NE(box, 0u) << readFile(root_ / "stderr.txt");
    screen_.grab(box).saveTestPng("start-x11", "plugin-not-returning");
    // The box's text, as the log keeps it: the call that did not return and the plug-in's file.
    const std::string lines = log();
    const std::size_t shown = lines.find("show error dialog.\nFailed to register filter plugin.");
    ASSERT_NE(shown, std::string::npos) << lines;
    const std::string text = lines.substr(shown, lines.find("[Place]", shown) - shown);
    EXPECT_NE(text.find("plug-in call not returning: (bool (*)(DWORD))initializeProc"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Plugin: " + plugin.string()), std::string::npos) << text;
    screen_.focus(box);
    screen_.key(XK_Return);
    ASSERT_TRUE(screen_.waitGone(box, ::Test::scaledBound(30s)));
    showMainWindow();
    const auto untrusted = [&] {
        return readFile(root_ / "data" / "module.ini") == "[hangstart.tvf2]\r\ntrust=0\r\n";
    };
    EXPECT_TRUE(waitFor(untrusted)) << readFile(root_ / "data" / "module.ini");
    closeEditor();
}

} // namespace
