// The Setting menu of the running editor on the private X server, driven with XTest from the keyboard:
// "バックアップ履歴の設定" with a history maximum of 1 keeps one recent project; "言語の設定" switches to
// a language file, which retitles the bar, and "Default" stores an empty name and brings the built-in
// texts back.

#include "tests/window/BoxScreenKit.h"
#include "tests/window/EditorOnX11.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ::Test::X11Editor;

class SettingMenuX11 : public X11EditorTest {
protected:
    void key(KeySym symbol) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), True, CurrentTime);
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), False, CurrentTime);
        XFlush(display_);
        // The menu's loop reads each key before the next comes.
        std::this_thread::sleep_for(150ms);
    }
    // The Setting menu's item `index` (0 the first) chosen from the keyboard; the dialog it opened.
    uint64_t openSettingItem(int index) {
        screen_.focus(window_);
        const std::vector<uint64_t> before = screen_.shownWindows();
        key(XK_Alt_L);
        key(XK_Return); // the File menu, its first item hot
        key(XK_Left);   // back round to その他, its first item hot
        key(XK_Left);   // 設定
        for (int i = 0; i < index; ++i)
            key(XK_Down);
        key(XK_Return);
        const uint64_t dialog = screen_.waitForNew(before, ::Test::scaledBound(30s));
        if (dialog != 0)
            screen_.focus(dialog);
        return dialog;
    }
    // OK, the dialog's one button.
    void confirm(uint64_t dialog) {
        const ::Test::BoxScreen::ButtonRow row = screen_.waitForButtons(dialog, 1, ::Test::scaledBound(30s));
        ASSERT_EQ(row.spans.size(), 1u) << screen_.colours(dialog);
        screen_.click(dialog, row.centre(0), row.y - 2);
        ASSERT_TRUE(screen_.waitGone(dialog, ::Test::scaledBound(30s)));
    }
    // The pixels of the menu bar's strip, as one text.
    std::string barPixels() {
        std::string pixels;
        for (int y = 2; y < 18; y += 2)
            for (int x = 0; x < 200; x += 2)
                pixels += std::to_string(pixel(x, y)) + ",";
        return pixels;
    }
    void closeAndWait() {
        sendClose();
        ASSERT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");
    }

    ::Test::BoxScreen::Screen screen_;
};

TEST_F(SettingMenuX11, AHistoryMaximumOfOneKeepsOneRecentProject) {
    std::ofstream(root_ / "data" / "history.ini", std::ios::binary)
        << "[project]\r\n1=/p/c.tvp2\r\n2=/p/b.tvp2\r\n3=/p/a.tvp2\r\n";
    start();
    const uint64_t dialog = openSettingItem(1);
    ASSERT_NE(dialog, 0u) << log() << readFile(root_ / "stderr.txt");
    // The interval field has the keyboard; the history maximum is two fields on.
    key(XK_Tab);
    key(XK_Tab);
    key(XK_End);
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Shift_L), True, CurrentTime);
    key(XK_Home);
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Shift_L), False, CurrentTime);
    // Released before the typing, which comes through another connection.
    XSync(display_, False);
    screen_.type("1");
    ASSERT_NO_FATAL_FAILURE(confirm(dialog));
    closeAndWait();
    const std::string history = readFile(root_ / "data" / "history.ini");
    EXPECT_NE(history.find("1=/p/c.tvp2"), std::string::npos) << history;
    EXPECT_EQ(history.find("/p/b.tvp2"), std::string::npos) << history;
    EXPECT_NE(readFile(root_ / "data" / "tavrin2.ini").find("HistoryFileMax=1\r\n"), std::string::npos);
}

TEST_F(SettingMenuX11, ALanguageRetitlesTheBarAndDefaultStoresNoName) {
    fs::create_directories(root_ / "data" / "Language");
    std::ofstream(root_ / "data" / "Language" / "Test.tvl2", std::ios::binary)
        << "[Menu]\r\nファイル=WWWWWWWWWW\r\n編集=WWWWWWWWWW\r\n";
    std::ofstream(root_ / "data" / "tavrin2.ini", std::ios::binary)
        << "[Logger]\r\nFileLogLevel=1\r\n[Translate]\r\nLanguage=\r\n";
    start();
    const std::string japanese = barPixels();
    uint64_t dialog = openSettingItem(7);
    ASSERT_NE(dialog, 0u) << log() << readFile(root_ / "stderr.txt");
    key(XK_Down); // "Test"
    ASSERT_NO_FATAL_FAILURE(confirm(dialog));
    ASSERT_TRUE(waitFor([&] { return barPixels() != japanese; }));

    dialog = openSettingItem(7);
    ASSERT_NE(dialog, 0u) << log() << readFile(root_ / "stderr.txt");
    key(XK_Up); // "Default"
    ASSERT_NO_FATAL_FAILURE(confirm(dialog));
    ASSERT_TRUE(waitFor([&] { return barPixels() == japanese; }));
    closeAndWait();
    const std::string state = readFile(root_ / "data" / "tavrin2.ini");
    EXPECT_NE(state.find("[Translate]\r\nLanguage=\r\n"), std::string::npos) << state;
}

} // namespace
