// The Setting menu of the running editor on the private X server, driven with XTest from the keyboard:
// "バックアップ履歴の設定" with a history maximum of 1 keeps one recent project; "言語の設定" switches to
// a language file, which retitles the bar, and "Default" stores an empty name and brings the built-in
// texts back; "ショートカットキーの設定" gives "ファイル:プロジェクトを保存" Ctrl+K, which keyboard.ini keeps
// and the next run saves with. The "自動バックアップ" drop-down list opens and chooses by mouse, and the
// dialog keeps the keyboard meanwhile, with a window manager and (registered once more) without one.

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
    // A band of rows crossed by a drop-down list's field (or a button): its bounds in the window.
    struct Band {
        int top = 0, bottom = 0, left = 0, right = 0;
    };
    // The bands, top to bottom: rows where the button fills run wider than a focus ring's strips.
    static std::vector<Band> buttonBands(const ::Test::BoxScreen::Image& image) {
        std::vector<Band> bands;
        bool inBand = false;
        for (int y = 0; y < image.height; ++y) {
            int left = -1, right = -1, run = 0;
            for (int x = 0; x < image.width; ++x) {
                const uint32_t colour = image.at(x, y);
                run = std::find(std::begin(::Test::BoxScreen::kButtonFills),
                                std::end(::Test::BoxScreen::kButtonFills),
                                colour) != std::end(::Test::BoxScreen::kButtonFills)
                          ? run + 1
                          : 0;
                if (run == 40) {
                    left = left < 0 ? x - 39 : left;
                    right = x;
                } else if (run > 40) {
                    right = x;
                }
            }
            if (left < 0) {
                inBand = false;
                continue;
            }
            if (!inBand)
                bands.push_back({y, y, left, right});
            Band& band = bands.back();
            band.bottom = y;
            band.left = std::min(band.left, left);
            band.right = std::max(band.right, right);
            inBand = true;
        }
        return bands;
    }
    // Where a band shows text (light grey pixels), relative to the band: the same text gives the same
    // mask in two bands.
    std::vector<int> lightMask(uint64_t window, const Band& band) {
        const ::Test::BoxScreen::Image image = screen_.grab(window);
        std::vector<int> mask;
        for (int y = band.top; y <= band.bottom; ++y)
            for (int x = band.left; x <= band.right; ++x) {
                const uint32_t colour = image.at(x, y);
                if (colour != 0xFFFFFFFFu && (colour >> 16 & 0xFF) > 0x90 && (colour >> 8 & 0xFF) > 0x90 &&
                    (colour & 0xFF) > 0x90)
                    mask.push_back((y - band.top) * 4096 + (x - band.left));
            }
        return mask;
    }
    // The window with the keyboard focus.
    uint64_t focusedWindow() {
        Window window = 0;
        int revert = 0;
        XGetInputFocus(display_, &window, &revert);
        return window;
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

TEST_F(SettingMenuX11, ADropDownListOpensAndChoosesByMouseAndTheDialogKeepsTheKeyboard) {
    start();
    // "編集レジューム" shows "無効" and "自動バックアップ" its default "有効"; the first entry of the
    // list is "無効". Chosen, the second field shows what the first does.
    auto chooseFirstEntry = [&](uint64_t dialog) {
        ASSERT_EQ(screen_.waitForButtons(dialog, 1, ::Test::scaledBound(30s)).spans.size(), 1u);
        const std::vector<Band> bands = buttonBands(screen_.grab(dialog));
        ASSERT_GE(bands.size(), 3u) << screen_.colours(dialog);
        const Band resume = bands[0], backup = bands[1];
        ASSERT_NE(lightMask(dialog, backup), lightMask(dialog, resume));

        // A click opens the list below the field, and it stays open for the next click.
        const std::vector<uint64_t> before = screen_.shownWindows();
        screen_.click(dialog, (backup.left + backup.right) / 2, (backup.top + backup.bottom) / 2);
        uint64_t list = 0;
        ASSERT_TRUE(waitFor([&] {
            for (const uint64_t window : screen_.shownWindows())
                if (std::find(before.begin(), before.end(), window) == before.end() &&
                    attributes(window).override_redirect)
                    list = window;
            if (list == 0)
                return false;
            const XWindowAttributes shown = attributes(list);
            return !lightMask(list, {0, shown.height - 1, 0, shown.width - 1}).empty();
        }));
        // Two entries under a border of two pixels.
        const XWindowAttributes size = attributes(list);
        const int entryHeight = (size.height - 4) / 2;
        ASSERT_GT(entryHeight, 4) << size.height;
        screen_.click(list, size.width / 2, 2 + entryHeight / 2);
        ASSERT_TRUE(screen_.waitGone(list, ::Test::scaledBound(30s)));
        // The pointer away from the field, so that no hover fill hides its text.
        int x = 0, y = 0;
        screen_.origin(dialog, x, y);
        pointTo(x + 4, y + 4);
        ASSERT_TRUE(waitFor([&] { return lightMask(dialog, backup) == lightMask(dialog, resume); }));
    };

    const uint64_t dialog = openSettingItem(7, "バックアップ履歴の設定");
    ASSERT_NE(dialog, 0u) << log() << readFile(root_ / "stderr.txt");
    ASSERT_NO_FATAL_FAILURE(chooseFirstEntry(dialog));
    // The dialog kept the keyboard: Escape reaches it and cancels it, where the main window under it
    // would drop the key. The keyboard goes back to the main window.
    ASSERT_TRUE(waitFor([&] { return focusedWindow() == dialog; })) << std::hex << focusedWindow();
    chord({XK_Escape});
    ASSERT_TRUE(screen_.waitGone(dialog, ::Test::scaledBound(30s)));
    ASSERT_TRUE(waitFor([&] { return focusedWindow() == window_; })) << std::hex << focusedWindow();

    // Cancelled, the choice was not kept: chosen again, OK keeps it.
    const uint64_t again = openSettingItem(7, "バックアップ履歴の設定");
    ASSERT_NE(again, 0u);
    ASSERT_NO_FATAL_FAILURE(chooseFirstEntry(again));
    ASSERT_NO_FATAL_FAILURE(confirm(again));
    closeAndWait();
    const std::string state = readFile(root_ / "data" / "tavrin2.ini");
    const std::size_t at = state.find("AutoBackup=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(state.substr(at, state.find('\n', at) + 1 - at), "AutoBackup=0\r\n");
}

} // namespace
