// The Setting menu of the running editor on the private X server, driven with XTest from the keyboard:
// "バックアップ履歴の設定" with a history maximum of 1 keeps one recent project; "言語の設定" switches to
// a language file, which retitles the bar, and "Default" stores an empty name and brings the built-in
// texts back; "ショートカットキーの設定" gives "ファイル:プロジェクトを保存" Ctrl+K, which keyboard.ini keeps
// and the next run saves with. The "自動バックアップ" drop-down list opens and chooses by mouse, and the
// dialog keeps the keyboard meanwhile, with a window manager and (registered once more) without one;
// it keeps the keyboard after a choice, so Tab goes on to the field after it.
// A picker opened by a dialog's button takes typed keys, and the dialog its OK after it.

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
        const uint64_t dialog =
            openedBy(XK_Return, false, [&](uint64_t window) { return !screen_.title(window).empty(); });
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
        // Where a picker just closed, the dialog shows its lower rows again only once the editor has
        // read the close; until then the lowest row of one button it shows is the one that opened it.
        ASSERT_TRUE(screen_.settle(dialog));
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
    // first), at the list's line height under its header. The key editor opens over the cell: the
    // keys go to it once it is drawn.
    ASSERT_EQ(screen_.waitForButtons(dialog, 1, ::Test::scaledBound(30s)).spans.size(), 1u);
    constexpr int kCellX = 480, kCellY = 33 + 3 * 19 + 9;
    const auto cell = [&] {
        const ::Test::BoxScreen::Image image = screen_.grab(dialog);
        std::vector<uint32_t> pixels;
        for (int y = kCellY - 8; y <= kCellY + 8; ++y)
            for (int x = kCellX - 60; x <= kCellX + 60; ++x)
                pixels.push_back(image.at(x, y));
        return pixels;
    };
    const std::vector<uint32_t> closed = cell();
    screen_.click(dialog, kCellX, kCellY);
    ASSERT_TRUE(waitFor([&] { return cell() != closed; })) << "no key editor";
    // The row's highlight may be drawn before the editor opens: the keys wait until the click is
    // handled whole.
    ASSERT_TRUE(screen_.settle(dialog));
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
    ASSERT_TRUE(screen_.settle(window_));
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
        // Inside the fields' borders: the chosen one, which has the keyboard now, draws a focus frame.
        const auto inside = [](const Band& band) {
            return Band{band.top + 3, band.bottom - 3, band.left + 3, band.right - 3};
        };
        ASSERT_TRUE(
            waitFor([&] { return lightMask(dialog, inside(backup)) == lightMask(dialog, inside(resume)); }));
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

    // Cancelled, the choice was not kept: chosen again, OK keeps it. Tab goes on from the drop-down
    // to the interval's field after it.
    const uint64_t again = openSettingItem(7, "バックアップ履歴の設定");
    ASSERT_NE(again, 0u);
    ASSERT_NO_FATAL_FAILURE(chooseFirstEntry(again));
    chord({XK_Tab});
    chord({XK_End});
    chord({XK_Shift_L, XK_Home});
    screen_.type("9");
    ASSERT_NO_FATAL_FAILURE(confirm(again));
    closeAndWait();
    const std::string state = readFile(root_ / "data" / "tavrin2.ini");
    const std::size_t at = state.find("AutoBackup=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(state.substr(at, state.find('\n', at) + 1 - at), "AutoBackup=0\r\n");
    EXPECT_NE(state.find("AutoBackupInterval=9\r\n"), std::string::npos) << state;
}

} // namespace

TEST_F(SettingMenuX11, AClickUnderARefusalHintReachesTheFieldThereAndItsKeysFollow) {
    start();
    const uint64_t dialog = openSettingItem(7, "バックアップ履歴の設定");
    ASSERT_NE(dialog, 0u) << log() << readFile(root_ / "stderr.txt");
    // An interval of 0 is refused: the hint shows under its field, over the next row's field.
    chord({XK_End});
    chord({XK_Shift_L, XK_Home});
    screen_.type("0");
    const ::Test::BoxScreen::ButtonRow ok = screen_.waitForButtons(dialog, 1, ::Test::scaledBound(30s));
    ASSERT_EQ(ok.spans.size(), 1u) << screen_.colours(dialog);
    const std::vector<uint64_t> before = screen_.shownWindows();
    screen_.click(dialog, ok.centre(0), ok.y - 2);
    uint64_t hint = 0;
    ASSERT_TRUE(waitFor([&] {
        for (const uint64_t window : screen_.shownWindows())
            if (std::find(before.begin(), before.end(), window) == before.end() &&
                attributes(static_cast<Window>(window)).override_redirect)
                hint = window;
        return hint != 0;
    })) << "no hint";
    // The hint's lower edge, inside the next field (its text starts a few pixels in).
    int hintX = 0, hintY = 0, dialogX = 0, dialogY = 0;
    screen_.origin(hint, hintX, hintY);
    screen_.origin(dialog, dialogX, dialogY);
    const XWindowAttributes size = attributes(static_cast<Window>(hint));
    screen_.click(dialog, hintX - dialogX + 12, hintY - dialogY + size.height - 3);
    // The hint was still over the field when the press came.
    const std::vector<uint64_t> shown = screen_.shownWindows();
    ASSERT_NE(std::find(shown.begin(), shown.end(), hint), shown.end());
    chord({XK_End});
    chord({XK_Shift_L, XK_Home});
    screen_.type("7");
    // Back to the interval, which takes a valid value now.
    chord({XK_Shift_L, XK_Tab});
    chord({XK_End});
    chord({XK_Shift_L, XK_Home});
    screen_.type("9");
    ASSERT_NO_FATAL_FAILURE(confirm(dialog));
    closeAndWait();
    const std::string state = readFile(root_ / "data" / "tavrin2.ini");
    EXPECT_NE(state.find("AutoBackupInterval=9\r\n"), std::string::npos) << state;
    EXPECT_NE(state.find("AutoBackupFileMax=7\r\n"), std::string::npos) << state;
}

// The five menu definition dialogs share one list: a header, then lines of 19 pixels with a check box
// and the entry's name in the first column (x 12 to 412) and its label in the second.
struct MenuDefineCase {
    int item; // in the Setting menu
    const char* caption;
};
constexpr MenuDefineCase kMenuDefineDialogs[] = {{1, "オブジェクト追加メニューの設定"},
                                                 {2, "トラックバー移動メニューの設定"},
                                                 {3, "時間制御メニューの設定"},
                                                 {4, "プリセット色メニューの設定"},
                                                 {5, "フォントメニューの設定"}};
constexpr int kListLeft = 13;
constexpr int kLabelLeft = 413;
constexpr int kHeaderTop = 13;
constexpr int kFirstLine = 33;
constexpr int kLine = 19;

int lineY(int line) {
    return kFirstLine + line * kLine + kLine / 2;
}

// Pixels of text or check marks (light on the dark list) in [left, right) x [top, bottom).
int lightPixels(const ::Test::BoxScreen::Image& image, int left, int right, int top, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (const uint32_t rgb = image.at(x, y);
                rgb != 0xFFFFFFFFu && std::max({rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF}) >= 0xA0)
                ++count;
    return count;
}

// The first run of a button's fill at least `length` pixels long along row y from x = `from`;
// {-1, -1} when there is none.
std::pair<int, int> fillRun(const ::Test::BoxScreen::Image& image, int from, int y, int length) {
    int first = -1;
    for (int x = from; x <= image.width; ++x) {
        const uint32_t rgb = image.at(x, y);
        const bool fill =
            std::find(std::begin(::Test::BoxScreen::kButtonFills), std::end(::Test::BoxScreen::kButtonFills),
                      rgb) != std::end(::Test::BoxScreen::kButtonFills);
        if (fill && first < 0)
            first = x;
        if (!fill && first >= 0) {
            if (x - first >= length)
                return {first, x - 1};
            first = -1;
        }
    }
    return {-1, -1};
}

// The "▼" button of a line's open cell editor, a line high, along the upper part of the label cell
// (clear of the glyph). The list's scroll bar has the same fill, in a narrower run.
std::pair<int, int> dropButtonAt(const ::Test::BoxScreen::Image& image, int line) {
    return fillRun(image, kLabelLeft, kFirstLine + line * kLine + 3, kLine - 4);
}

// A line's label cell as one text of pixels.
std::string labelCell(const ::Test::BoxScreen::Image& image, int line) {
    std::string pixels;
    for (int y = kFirstLine + line * kLine + 2; y < kFirstLine + (line + 1) * kLine - 1; ++y)
        for (int x = kLabelLeft + 1; x < kLabelLeft + 60; ++x)
            pixels += std::to_string(image.at(x, y)) + ",";
    return pixels;
}

TEST_F(SettingMenuX11, TheMenuDefinitionDialogsShowTheirListsAndEditLabelsFromTheirList) {
    start();
    for (const MenuDefineCase& menu : kMenuDefineDialogs) {
        SCOPED_TRACE(menu.caption);
        const uint64_t dialog = openSettingItem(menu.item, menu.caption);
        ASSERT_NE(dialog, 0u) << log() << readFile(root_ / "stderr.txt");
        // At once: OK is a button of its own in the bottom line, the header and the first lines are
        // drawn (the dialog's bottom line: a margin, OK, a margin).
        ::Test::BoxScreen::Image shot;
        std::pair<int, int> ok{-1, -1};
        ASSERT_TRUE(waitFor([&] {
            shot = screen_.grab(dialog);
            return (ok = fillRun(shot, 0, shot.height - 21, 20)).first > shot.width / 2;
        })) << "no OK button alone at the bottom right";
        shot.saveTestPng("menu-define-x11", std::to_string(menu.item) + "-opened");
        EXPECT_GT(lightPixels(shot, kListLeft, kLabelLeft, kHeaderTop, kFirstLine), 20) << "no header";
        for (int line = 0; line < 3; ++line)
            EXPECT_GT(lightPixels(shot, kListLeft, kLabelLeft, lineY(line) - 8, lineY(line) + 8), 40)
                << "line " << line;

        // A label typed into the first line's cell editor, committed by a press on another line.
        screen_.click(dialog, kLabelLeft + 60, lineY(0));
        ASSERT_TRUE(waitFor([&] { return dropButtonAt(screen_.grab(dialog), 0).first > kLabelLeft; }))
            << "no editor";
        screen_.type("Grp");
        screen_.click(dialog, 200, lineY(2));
        ASSERT_TRUE(waitFor([&] {
            shot = screen_.grab(dialog);
            return dropButtonAt(shot, 0).first < 0 &&
                   lightPixels(shot, kLabelLeft, kLabelLeft + 60, lineY(0) - 8, lineY(0) + 8) > 10;
        })) << "the label was not committed";
        shot.saveTestPng("menu-define-x11", std::to_string(menu.item) + "-committed");
        for (int line = 0; line < 3; ++line)
            EXPECT_GT(lightPixels(shot, kListLeft, kLabelLeft, lineY(line) - 8, lineY(line) + 8), 40)
                << "line " << line << " after the commit";

        // The second line's editor offers that label in its drop list.
        screen_.click(dialog, kLabelLeft + 60, lineY(1));
        std::pair<int, int> drop{-1, -1};
        ASSERT_TRUE(waitFor([&] {
            return (drop = dropButtonAt(screen_.grab(dialog), 1)).first > kLabelLeft;
        })) << "no editor on the second line";
        const std::vector<uint64_t> before = screen_.shownWindows();
        screen_.click(dialog, (drop.first + drop.second) / 2, lineY(1));
        uint64_t list = 0;
        ASSERT_TRUE(waitFor([&] {
            for (const uint64_t window : screen_.shownWindows())
                if (std::find(before.begin(), before.end(), window) == before.end())
                    list = window;
            return list != 0;
        })) << "no drop list";
        // Clicked once it shows the label where it stands.
        ASSERT_TRUE(waitFor([&] {
            const ::Test::BoxScreen::Image shown = screen_.grab(list);
            return lightPixels(shown, 0, shown.width, 0, std::min(shown.height, 18)) > 10;
        })) << "the drop list shows no label";
        screen_.click(list, 20, 8);
        ASSERT_TRUE(screen_.waitGone(list, ::Test::scaledBound(30s)));
        screen_.click(dialog, 200, lineY(2));
        ASSERT_TRUE(waitFor([&] {
            shot = screen_.grab(dialog);
            return dropButtonAt(shot, 1).first < 0 &&
                   lightPixels(shot, kLabelLeft, kLabelLeft + 60, lineY(1) - 8, lineY(1) + 8) > 10 &&
                   labelCell(shot, 1) == labelCell(shot, 0);
        })) << "the chosen label is not the second line's";
        screen_.click(dialog, (ok.first + ok.second) / 2, shot.height - 21);
        ASSERT_TRUE(screen_.waitGone(dialog, ::Test::scaledBound(30s))) << "OK did not close the dialog";
    }
    closeAndWait();
}
