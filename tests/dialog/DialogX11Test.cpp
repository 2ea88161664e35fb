// The program's message boxes, a dialog of twelve rows, short dialogs and the file pickers on a real X
// server (a private Xvfb, see tests/x11-run), answered as a person answers them: a thread of its own
// looks at the screen, clicks the buttons it sees and types with XTest while the main thread runs the
// box. Short dialogs must paint their whole window, and the folder line a picker changes must read back
// as in a picker that showed that folder from the start. Each box is written to
// <test temp dir>/dialog-x11/<name>.png for a person to look at.

#include "tests/window/BoxScreenKit.h"
#include "tests/window/MainWindowX11Kit.h"

#include "dialog/frame/DialogItems.h"
#include "dialog/frame/DialogTemplate.h"
#include "dialog/frame/FilePicker.h"
#include "dialog/frame/MessageBoxDialog.h"
#include "tests/core/Slowdown.h"
#include "window/ToolTips.h"
#include "window/control/ListBox.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace Box = Test::BoxScreen;
using namespace std::chrono_literals;

class DialogOnX11 : public Test::MainWindowX11Kit {
protected:
    // The person's thread waits for the program through marks it answers.
    void SetUp() override {
        setenv("TAVRIN2_TEST_MARKS", "1", 1);
        MainWindowX11Kit::SetUp();
    }
    void TearDown() override {
        MainWindowX11Kit::TearDown();
        unsetenv("TAVRIN2_TEST_MARKS");
    }
    void windowGoing() override {
        if (person_.joinable())
            person_.join();
        Window::ListBox::destroy();
        Window::ToolTips::destroy();
    }

    // What the person does once the next window of the program shows; `box` is that window.
    using Act = std::function<void(Box::Screen& screen, uint64_t box)>;
    // Starts the person, who waits for a window besides those shown now.
    void expectBox(Act act) {
        if (person_.joinable())
            person_.join();
        std::vector<uint64_t> before = screen_.shownWindows();
        person_ = std::thread([this, before = std::move(before), act = std::move(act)] {
            Box::Screen screen;
            const uint64_t box = screen.waitForNew(before, ::Test::scaledBound(30s));
            if (box == 0) {
                ADD_FAILURE() << "no box showed";
                return;
            }
            act(screen, box);
        });
    }
    void finish() {
        if (person_.joinable())
            person_.join();
    }

    // The window once its `count` buttons are drawn, written to a PNG; the buttons.
    static Box::ButtonRow look(Box::Screen& screen, uint64_t box, std::size_t count,
                               const std::string& name) {
        const Box::ButtonRow row = screen.waitForButtons(box, count, ::Test::scaledBound(30s));
        EXPECT_EQ(row.spans.size(), count) << name << ": " << screen.colours(box);
        EXPECT_TRUE(screen.grab(box).saveTestPng("dialog-x11", name));
        return row;
    }

    // Polls the screen from the person's thread until `done`, at most `timeout`.
    template <typename Done> static bool waitUntil(std::chrono::milliseconds timeout, Done done) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // The pixels of rows [top, bottom) from the left edge up to `right` (the whole width when negative).
    static std::vector<uint32_t> band(const Box::Image& image, int top, int bottom, int right = -1) {
        std::vector<uint32_t> pixels;
        const int end = right < 0 ? image.width : right;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < end; ++x)
                pixels.push_back(image.at(x, y));
        return pixels;
    }

    // Escape closes the picker, as Cancel does.
    static void cancel(Box::Screen& screen, uint64_t picker) {
        screen.focus(picker);
        screen.key(XK_Escape);
    }

    Box::Screen screen_;
    std::thread person_;
};

TEST_F(DialogOnX11, MessageBoxesAreOwnedAndAnsweredByPointerAndKeys) {
    using Platform::MessageIcon;
    // FocusAndClick: the box gets the keyboard just as the click comes, as a click-to-focus window
    // manager (or, without one, the show itself) gives it; that click must be taken.
    enum class Answer { Click, FocusAndClick, Enter, Escape };
    struct Case {
        const char* name;
        MessageIcon icon;
        std::vector<std::string> buttons;
        int defaultButton;
        Answer answer;
        int clicked; // the button clicked
        int chosen;
    };
    const std::string longLine(300, 'w');
    const Case cases[] = {
        {"error-ok", MessageIcon::Error, {}, 0, Answer::Click, 0, 0},
        {"warning-yes-no-cancel", MessageIcon::Warning, {"Yes", "No", "Cancel"}, 0, Answer::Click, 1, 1},
        {"focus-click", MessageIcon::Warning, {"Yes", "No", "Cancel"}, 0, Answer::FocusAndClick, 2, 2},
        {"warning-ok-cancel", MessageIcon::Warning, {"OK", "Cancel"}, 1, Answer::Enter, 0, 1},
        {"information-yes-no", MessageIcon::Information, {"Yes", "No"}, 0, Answer::Escape, 0, 1},
    };
    const uint64_t owner = xid(hwnd());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t count = c.buttons.empty() ? 1 : c.buttons.size();
        uint64_t ownedBy = 0;
        expectBox([&](Box::Screen& screen, uint64_t box) {
            ownedBy = screen.transientFor(box);
            const Box::ButtonRow row = look(screen, box, count, c.name);
            if (c.answer == Answer::Click || c.answer == Answer::FocusAndClick) {
                if (row.spans.size() != count)
                    return;
                const int x = row.centre(static_cast<std::size_t>(c.clicked));
                if (c.answer == Answer::FocusAndClick)
                    screen.focus(box);
                screen.click(box, x, row.y - 2);
                if (screen.waitGone(box, ::Test::scaledBound(60s)))
                    return;
                ADD_FAILURE() << "the click was not taken";
                screen.click(box, x, row.y - 2);
                return;
            }
            screen.focus(box);
            screen.key(c.answer == Answer::Enter ? XK_Return : XK_Escape);
        });
        const int chosen = Dialog::runMessageBox(
            "Tavrin Fendra2", "保存されていない変更があります。\n続行しますか? " + longLine, c.icon,
            c.buttons, c.defaultButton);
        finish();
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(ownedBy, owner);
        EXPECT_TRUE(hwnd().native().isEnabled());
    }
}

TEST_F(DialogOnX11, TwelveRowsTakeTypedTextAndTheOkClick) {
    Dialog::DialogTemplate dialog("設定の編集");
    Dialog::DialogItemText* name = dialog.addText("名前", "");
    dialog.addInteger("幅", 1920, 1, 8192);
    dialog.addInteger("高さ", 1080, 1, 8192);
    dialog.addNumber("フレームレート", 29.97, 1.0, 300.0);
    Dialog::DialogItemListBox* list = dialog.addListBox("音声", 1);
    for (const char* choice : {"44100Hz", "48000Hz", "96000Hz"})
        list->addItem(choice);
    dialog.addSeparator();
    dialog.addStatic("下の値は次の起動から使われます");
    dialog.addMargin(8);
    dialog.addNameLabel("素材");
    dialog.addMoveFrameText("移動フレーム", "10");
    dialog.addText("メモ", "日本語のテキスト ÄÖÜ");
    dialog.addNumber("倍率", 1.5, 0.1, 10.0);
    ASSERT_EQ(dialog.rows.size(), 12u);

    expectBox([&](Box::Screen& screen, uint64_t box) {
        // The name row has the keyboard: typed keys land there.
        const Box::ButtonRow before = look(screen, box, 1, "twelve-rows");
        screen.focus(box);
        screen.type("Clip/01.a");
        EXPECT_TRUE(screen.settle(box));
        const Box::ButtonRow ok = screen.waitForButtons(box, 1, ::Test::scaledBound(30s));
        if (ok.spans.size() == 1 && before.spans.size() == 1)
            screen.click(box, ok.centre(0), ok.y - 2);
    });
    const bool submitted = dialog.create();
    finish();
    EXPECT_TRUE(submitted);
    EXPECT_EQ(name->value, "Clip/01.a");
    EXPECT_EQ(list->selectedIndex, 1);
}

TEST_F(DialogOnX11, FocusedFieldTakesTheKeyboardBackWithTheWindow) {
    // The test moves the keyboard itself, as a window manager does; with a real one it would fight it.
    const char* manager = std::getenv("TAVRIN2_X11_WM");
    if (manager == nullptr || std::string(manager) != "none")
        GTEST_SKIP() << "registered again without a window manager";
    Dialog::DialogTemplate dialog("フォーカス");
    Dialog::DialogItemText* first = dialog.addText("一", "");
    Dialog::DialogItemText* second = dialog.addText("二", "");
    expectBox([&](Box::Screen& screen, uint64_t box) {
        const Box::ButtonRow ok = look(screen, box, 1, "focus-return");
        screen.focus(box);
        screen.key(XK_Tab);
        // Tab's handling drops text events still queued.
        EXPECT_TRUE(screen.settle(box));
        screen.type("ab");
        // Another program's window takes the keyboard, then the dialog gets it back.
        int x = 0, y = 0;
        screen.origin(box, x, y);
        const uint64_t other = screen.makeWindow(x + 40, y + 40, 120, 60);
        EXPECT_TRUE(screen.settle(box));
        screen.focus(other);
        EXPECT_TRUE(screen.settle(box));
        screen.type("xy");
        screen.destroyWindow(other);
        screen.focus(box);
        EXPECT_TRUE(screen.settle(box));
        screen.type("cd");
        EXPECT_TRUE(screen.settle(box));
        if (ok.spans.size() == 1)
            screen.click(box, ok.centre(0), ok.y - 2);
    });
    const bool submitted = dialog.create();
    finish();
    EXPECT_TRUE(submitted);
    EXPECT_EQ(first->value, "");
    EXPECT_EQ(second->value, "abcd");
}

TEST_F(DialogOnX11, ShortDialogsPaintTheirWholeWindowAndEndBelowTheirRows) {
    // Both are shorter than the least size of the program's other windows: a one-line name dialog,
    // placed at the pointer over what was there, and the question asked when the editor closes.
    struct Case {
        const char* name;
        std::function<void()> run;
        std::size_t buttons; // 0: drawn once its field shows the focus frame
    };
    const Case cases[] = {
        {"rename",
         [] {
             Dialog::DialogTemplate dialog("レイヤー名を変更");
             dialog.addName("背景", true);
             dialog.create();
         },
         0},
        {"quit-question",
         [] {
             Dialog::runMessageBox("Tavrin Fendra2",
                                   "現在の編集データは更新されています\nプロジェクトを保存しますか？",
                                   Platform::MessageIcon::Warning, {"Yes", "No", "Cancel"}, 0);
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Box::Image shown;
        expectBox([&](Box::Screen& screen, uint64_t box) {
            if (c.buttons > 0) {
                look(screen, box, c.buttons, c.name);
            } else {
                const auto framed = [&] {
                    for (const uint32_t rgb : screen.grab(box).pixels)
                        if ((rgb & 0xFF) > (rgb >> 16) + 80)
                            return true;
                    return false;
                };
                EXPECT_TRUE(waitUntil(::Test::scaledBound(30s), framed)) << screen.colours(box);
            }
            shown = screen.grab(box);
            shown.saveTestPng("dialog-x11", std::string(c.name) + "-whole");
            screen.focus(box);
            screen.key(XK_Escape);
        });
        c.run();
        finish();
        ASSERT_GT(shown.height, 0);
        // The rows start 12 pixels down, and the window ends as far below the last control: a window
        // taller than that, or a place left unpainted, breaks the match.
        EXPECT_NEAR(shown.plainRowsAtTop(), 12, 2) << shown.width << "x" << shown.height;
        EXPECT_NEAR(shown.plainRowsAtBottom(), 12, 2) << shown.width << "x" << shown.height;
    }
}

class PickerOnX11 : public DialogOnX11 {
protected:
    void SetUp() override {
        DialogOnX11::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        home_ = appData() / "home";
        work_ = appData() / "work";
        fs::create_directories(home_);
        fs::create_directories(work_ / "sub");
        std::ofstream(work_ / "old.a") << "x";
        std::ofstream(work_ / "shown.png") << "x";
        std::ofstream(work_ / "hidden.txt") << "x";
        setenv("HOME", home_.c_str(), 1);
    }
    fs::path home_;
    fs::path work_;
};

const System::FileFilter kFilter{{"AB", "*.a;*.b"}, {"PNG", "*.png"}};

TEST_F(PickerOnX11, TypedNamesEnterTheOverwriteQuestionAndCancel) {
    // A typed name and Enter: the first type's extension.
    std::string path = work_.string() + "/";
    expectBox([&](Box::Screen& screen, uint64_t picker) {
        look(screen, picker, 2, "save-picker");
        screen.focus(picker);
        screen.type("pic");
        screen.key(XK_Return);
    });
    ASSERT_TRUE(Dialog::selectSaveFile(path, kFilter, "", nullptr, true, Dialog::OFN_OVERWRITEPROMPT));
    finish();
    EXPECT_EQ(path, (work_ / "pic.a").string());

    // An existing name asks first, in a box over the picker; its OK is clicked.
    path = (work_ / "old.a").string();
    uint64_t questionOwner = 0;
    uint64_t pickerWindow = 0;
    expectBox([&](Box::Screen& screen, uint64_t picker) {
        pickerWindow = picker;
        look(screen, picker, 2, "save-picker-old");
        const std::vector<uint64_t> shown = screen.shownWindows();
        screen.focus(picker);
        screen.key(XK_Return);
        const uint64_t question = screen.waitForNew(shown, ::Test::scaledBound(30s));
        if (question == 0) {
            ADD_FAILURE() << "no overwrite question";
            return;
        }
        questionOwner = screen.transientFor(question);
        const Box::ButtonRow row = look(screen, question, 2, "overwrite-question");
        if (row.spans.size() == 2)
            screen.click(question, row.centre(0), row.y - 2);
    });
    ASSERT_TRUE(Dialog::selectSaveFile(path, kFilter, "", nullptr, true, Dialog::OFN_OVERWRITEPROMPT));
    finish();
    EXPECT_EQ(path, (work_ / "old.a").string());
    EXPECT_EQ(questionOwner, pickerWindow);

    // Cancel, clicked: the path stays.
    const std::string kept = (work_ / "shown.png").string();
    path = kept;
    expectBox([&](Box::Screen& screen, uint64_t picker) {
        const Box::ButtonRow row = look(screen, picker, 2, "open-picker");
        if (row.spans.size() == 2)
            screen.click(picker, row.centre(0), row.y - 2);
    });
    EXPECT_FALSE(Dialog::selectOpenFile(path, kFilter));
    finish();
    EXPECT_EQ(path, kept);
}

TEST_F(PickerOnX11, TheFolderLineShowsOnlyTheFolderReached) {
    Dialog::DialogMeasure measure;
    const int line = measure.textHeight("!#@/") + 4;
    // The folder line: the first row, 12 pixels down and one line high.
    const auto folderLine = [line](const Box::Image& image) { return band(image, 12, 12 + line); };
    struct Case {
        const char* name;
        fs::path start;
        const char* typed; // then Return
        fs::path reached;
    };
    const Case cases[] = {
        {"into-folder", work_, "sub", work_ / "sub"},
        {"up", work_ / "sub", "..", work_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The line of a picker that opens in the folder reached.
        std::vector<uint32_t> expected;
        std::string path = c.reached.string() + "/";
        expectBox([&](Box::Screen& screen, uint64_t picker) {
            const Box::ButtonRow row = look(screen, picker, 2, std::string(c.name) + "-opened-there");
            expected = folderLine(screen.grab(picker));
            cancel(screen, picker);
        });
        EXPECT_FALSE(Dialog::selectOpenFile(path, kFilter));
        finish();
        ASSERT_FALSE(expected.empty());

        bool same = false;
        path = c.start.string() + "/";
        expectBox([&](Box::Screen& screen, uint64_t picker) {
            const Box::ButtonRow row = look(screen, picker, 2, std::string(c.name) + "-start");
            screen.focus(picker);
            screen.type(c.typed);
            screen.key(XK_Return);
            same = waitUntil(::Test::scaledBound(60s),
                             [&] { return folderLine(screen.grab(picker)) == expected; });
            screen.grab(picker).saveTestPng("dialog-x11", std::string(c.name) + "-reached");
            cancel(screen, picker);
        });
        EXPECT_FALSE(Dialog::selectOpenFile(path, kFilter));
        finish();
        EXPECT_TRUE(same) << "the folder line differs from one opened there";
    }
}

} // namespace
