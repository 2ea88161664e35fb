// The Setting menu of the running editor on the private X server, driven with XTest from the keyboard:
// "バックアップ履歴の設定" with a history maximum of 1 keeps one recent project; "言語の設定" switches to
// a language file, which retitles the bar, and "Default" stores an empty name and brings the built-in
// texts back; "ショートカットキーの設定" gives "ファイル:プロジェクトを保存" Ctrl+K, which keyboard.ini keeps and
// the next run saves with.

#include "tests/window/BoxScreenKit.h"
#include "tests/window/EditorOnX11.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace ::Test::X11Editor;

class SettingMenuX11 : public X11EditorTest {
protected:
    void key(KeySym symbol) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), True, CurrentTime);
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), False, CurrentTime);
        XSync(display_, False);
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
        // Fewer keys for a slow build: items past the middle are reached upwards, round through the
        // last selectable one, "プラグイン設定" (14 entries and the submenu; the separator is skipped).
        constexpr int kSelectable = 15;
        if (index > kSelectable / 2)
            for (int i = index; i < kSelectable; ++i)
                key(XK_Up);
        else
            for (int i = 0; i < index; ++i)
                key(XK_Down);
        key(XK_Return);
        // The menus' popups are new windows too and may still show for a while under a slow build: the
        // dialog is the new one the window manager may manage, not an override-redirect popup.
        uint64_t dialog = 0;
        const auto deadline = std::chrono::steady_clock::now() + ::Test::scaledBound(30s);
        while (dialog == 0 && std::chrono::steady_clock::now() < deadline) {
            for (const uint64_t window : screen_.shownWindows()) {
                XWindowAttributes attributes{};
                if (std::find(before.begin(), before.end(), window) == before.end() &&
                    XGetWindowAttributes(display_, window, &attributes) && !attributes.override_redirect)
                    dialog = window;
            }
            if (dialog == 0)
                std::this_thread::sleep_for(50ms);
        }
        if (dialog != 0)
            screen_.focus(dialog);
        return dialog;
    }
    // Keys pressed in order and released in reverse, as a chord.
    void chord(std::initializer_list<KeySym> keys) {
        for (const KeySym symbol : keys)
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), True, CurrentTime);
        for (auto symbol = std::rbegin(keys); symbol != std::rend(keys); ++symbol)
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *symbol), False, CurrentTime);
        XSync(display_, False);
        std::this_thread::sleep_for(150ms);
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
    const uint64_t dialog = openSettingItem(7);
    ASSERT_NE(dialog, 0u) << log() << readFile(root_ / "stderr.txt");
    // The interval field has the keyboard; the history maximum is two fields on.
    key(XK_Tab);
    key(XK_Tab);
    key(XK_End);
    chord({XK_Shift_L, XK_Home});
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
    uint64_t dialog = openSettingItem(13);
    ASSERT_NE(dialog, 0u) << log() << readFile(root_ / "stderr.txt");
    key(XK_Down); // "Test"
    ASSERT_NO_FATAL_FAILURE(confirm(dialog));
    ASSERT_TRUE(waitFor([&] { return barPixels() != japanese; }));

    dialog = openSettingItem(13);
    ASSERT_NE(dialog, 0u) << log() << readFile(root_ / "stderr.txt");
    key(XK_Up); // "Default"
    ASSERT_NO_FATAL_FAILURE(confirm(dialog));
    ASSERT_TRUE(waitFor([&] { return barPixels() == japanese; }));
    closeAndWait();
    const std::string state = readFile(root_ / "data" / "tavrin2.ini");
    EXPECT_NE(state.find("[Translate]\r\nLanguage=\r\n"), std::string::npos) << state;
}

TEST_F(SettingMenuX11, AKeyGivenInTheShortcutDialogSavesTheProject) {
    start();
    const uint64_t dialog = openSettingItem(0);
    ASSERT_NE(dialog, 0u) << log() << readFile(root_ / "stderr.txt");
    // The key cell of the fourth line, "ファイル:プロジェクトを保存" (the table's order: the File menu
    // first), at the list's line height under its header.
    std::this_thread::sleep_for(300ms);
    screen_.click(dialog, 480, 33 + 3 * 19 + 9);
    std::this_thread::sleep_for(300ms);
    chord({XK_Control_L, XK_k});
    ASSERT_NO_FATAL_FAILURE(confirm(dialog));
    const fs::path keyboard = root_ / "data" / "keyboard.ini";
    ASSERT_TRUE(waitFor([&] { return fs::exists(keyboard); }));
    EXPECT_NE(readFile(keyboard).find("[shortcut.0]\r\nname=ファイル:プロジェクトを保存\r\ncode=16459\r\n"),
              std::string::npos)
        << readFile(keyboard);
    closeAndWait();

    // The next run saves a changed project on Ctrl+K.
    fs::create_directories(root_ / "project");
    const fs::path project = root_ / "project" / "k.tvp2";
    fs::copy_file(fs::path(TAVRIN2_TEST_DAMAGED_DIR) / "good.tvp2", project);
    // The second run's log is the second file of the log folder.
    auto secondLog = [&] {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(root_ / "data" / "Log"))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files.size() == 2 ? readFile(files[1]) : std::string();
    };
    start({project.string()}, {"TAVRIN2_EDIT_TEST=modified"});
    ASSERT_TRUE(waitFor([&] { return secondLog().find("set current scnene") != std::string::npos; }))
        << secondLog();
    screen_.focus(window_);
    chord({XK_Control_L, XK_k});
    ASSERT_TRUE(waitFor([&] {
        return secondLog().find("save project file : " + project.string()) != std::string::npos;
    })) << secondLog();
    closeAndWait();
}

} // namespace
