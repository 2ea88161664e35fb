// The Setting menu of the running editor on the private X server, driven with XTest from the keyboard:
// "バックアップ履歴の設定" with a history maximum of 1 keeps one recent project; "言語の設定" switches to
// a language file, which retitles the bar, and "Default" stores an empty name and brings the built-in
// texts back; "ショートカットキーの設定" gives "ファイル:プロジェクトを保存" Ctrl+K, which keyboard.ini keeps
// and the next run saves with.

#include "tests/window/BoxScreenKit.h"
#include "tests/window/EditorOnX11.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ::Test::X11Editor;

class SettingMenuX11 : public X11EditorTest {
protected:
    // The first point of a line of `window` (its row at y = `at`, or its column at x = `at`) drawn in
    // the hover fill of a hot menu title or item; -1 while none is.
    int hoverAlong(uint64_t window, bool row, int at) {
        XWindowAttributes size{};
        if (!XGetWindowAttributes(display_, window, &size) || size.map_state != IsViewable)
            return -1;
        const int length = row ? size.width : size.height;
        XImage* image = XGetImage(display_, window, row ? 0 : at, row ? at : 0, row ? length : 1,
                                  row ? 1 : length, AllPlanes, ZPixmap);
        if (image == nullptr)
            return -1;
        int found = -1;
        for (int i = 0; i < length && found < 0; ++i)
            if ((XGetPixel(image, row ? i : 0, row ? 0 : i) & 0xFFFFFFu) ==
                ::Test::BoxScreen::kButtonFills[1])
                found = i;
        XDestroyImage(image);
        return found;
    }
    // Presses a key that moves the hot title of the bar or the hot item of a popup, and waits until
    // the program has drawn the move: a key sent while a popup closes could go nowhere, as the
    // window that had the keyboard is gone.
    bool moveHot(KeySym symbol, uint64_t window, bool row, int at) {
        const int from = hoverAlong(window, row, at);
        screen_.key(symbol);
        return waitFor([&] {
            const int to = hoverAlong(window, row, at);
            return to >= 0 && to != from;
        });
    }
    // The window that a key opened: a menu popup (override-redirect) or not, shown and `ready`; 0 when
    // none came.
    uint64_t openedBy(KeySym symbol, bool popup, const std::function<bool(uint64_t)>& ready) {
        const std::vector<uint64_t> before = screen_.shownWindows();
        screen_.key(symbol);
        uint64_t opened = 0;
        waitFor([&] {
            for (const uint64_t window : screen_.shownWindows()) {
                XWindowAttributes attributes{};
                if (std::find(before.begin(), before.end(), window) == before.end() &&
                    XGetWindowAttributes(display_, window, &attributes) &&
                    bool(attributes.override_redirect) == popup && ready(window))
                    opened = window;
            }
            return opened != 0;
        });
        return opened;
    }
    // The Setting menu's item `index` (0 the first) chosen from the keyboard, step by step; the dialog
    // it opened, which must have the caption `caption`.
    uint64_t openSettingItem(int index, const std::string& caption) {
        screen_.focus(window_);
        // Alt makes the first title hot; left twice, round the end of the bar, is 設定.
        for (const KeySym symbol : {XK_Alt_L, XK_Left, XK_Left})
            if (!moveHot(symbol, window_, true, 1)) {
                ADD_FAILURE() << "the bar's hot title did not move";
                return 0;
            }
        // The popup, its first item hot.
        const uint64_t popup =
            openedBy(XK_Return, true, [&](uint64_t window) { return hoverAlong(window, false, 4) >= 0; });
        if (popup == 0) {
            ADD_FAILURE() << "no Setting menu";
            return 0;
        }
        // Items past the middle are reached upwards, round through the last selectable one,
        // "プラグイン設定" (14 entries and the submenu; the separator is skipped).
        constexpr int kSelectable = 15;
        const bool up = index > kSelectable / 2;
        for (int i = 0; i < (up ? kSelectable - index : index); ++i)
            if (!moveHot(up ? XK_Up : XK_Down, popup, false, 4)) {
                ADD_FAILURE() << "the menu's hot item did not move";
                return 0;
            }
        // The dialog is a new window the window manager may manage, not the popup still shown.
        const uint64_t dialog = openedBy(XK_Return, false, [](uint64_t) { return true; });
        if (dialog == 0) {
            ADD_FAILURE() << "no dialog came";
            return 0;
        }
        if (screen_.title(dialog) != caption) {
            ADD_FAILURE() << "the dialog opened is " << screen_.title(dialog);
            return 0;
        }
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
    // The first button above the dialog's bottom row, drawn in a button's resting fill: the middle of
    // the first run of that fill at least 20 pixels wide, from the top.
    bool firstRowButton(uint64_t dialog, int& x, int& y) {
        return waitFor([&] {
            const ::Test::BoxScreen::Image image = screen_.grab(dialog);
            for (int row = 0; row < image.height * 2 / 3; ++row)
                for (int column = 0, run = 0; column < image.width; ++column) {
                    run = image.at(column, row) == ::Test::BoxScreen::kButtonFills[0] ? run + 1 : 0;
                    if (run == 20) {
                        x = column - 10;
                        y = row + 4;
                        return true;
                    }
                }
            return false;
        });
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
    const uint64_t dialog = openSettingItem(7, "バックアップ履歴の設定");
    ASSERT_NE(dialog, 0u) << log() << readFile(root_ / "stderr.txt");
    // The interval field has the keyboard; the history maximum is two fields on.
    chord({XK_Tab});
    chord({XK_Tab});
    chord({XK_End});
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
    uint64_t dialog = openSettingItem(13, "言語の設定");
    ASSERT_NE(dialog, 0u) << log() << readFile(root_ / "stderr.txt");
    chord({XK_Down}); // "Test"
    ASSERT_NO_FATAL_FAILURE(confirm(dialog));
    ASSERT_TRUE(waitFor([&] { return barPixels() != japanese; }));

    dialog = openSettingItem(13, "言語の設定");
    ASSERT_NE(dialog, 0u) << log() << readFile(root_ / "stderr.txt");
    chord({XK_Up}); // "Default"
    ASSERT_NO_FATAL_FAILURE(confirm(dialog));
    ASSERT_TRUE(waitFor([&] { return barPixels() == japanese; }));
    closeAndWait();
    const std::string state = readFile(root_ / "data" / "tavrin2.ini");
    EXPECT_NE(state.find("[Translate]\r\nLanguage=\r\n"), std::string::npos) << state;
}

TEST_F(SettingMenuX11, AKeyGivenInTheShortcutDialogSavesTheProject) {
    start();
    const uint64_t dialog = openSettingItem(0, "ショートカットキーの設定");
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

// A button inside a dialog acts on its press and opens a picker over the dialog: the picker takes the
// typed path and Return, the dialog then takes the click on OK, and the setting keeps the file.
TEST_F(SettingMenuX11, APickerOpenedByADialogsButtonTakesTypedKeysAndTheDialogItsOk) {
    const fs::path sound = root_ / "done.wav";
    std::ofstream(sound, std::ios::binary) << "RIFF";
    start();
    const uint64_t dialog = openSettingItem(9, "ファイル出力の設定");
    ASSERT_NE(dialog, 0u) << log() << readFile(root_ / "stderr.txt");
    int x = 0, y = 0;
    ASSERT_TRUE(firstRowButton(dialog, x, y)) << screen_.colours(dialog);
    const std::vector<uint64_t> before = screen_.shownWindows();
    screen_.click(dialog, x, y);
    uint64_t picker = 0;
    ASSERT_TRUE(waitFor([&] {
        for (const uint64_t window : screen_.shownWindows())
            if (std::find(before.begin(), before.end(), window) == before.end() &&
                screen_.title(window) == "開く")
                picker = window;
        return picker != 0;
    })) << "no picker";
    screen_.type(sound.string());
    screen_.key(XK_Return);
    ASSERT_TRUE(screen_.waitGone(picker, ::Test::scaledBound(30s))) << "the picker took no keys";
    ASSERT_NO_FATAL_FAILURE(confirm(dialog));
    closeAndWait();
    const std::string state = readFile(root_ / "data" / "tavrin2.ini");
    EXPECT_NE(state.find("OutputCompleteSoundFile=" + sound.string() + "\r\n"), std::string::npos) << state;
}

} // namespace
