// The menu model: ids shared by a root, submenus, item states, and what PopupMenu::show runs in
// which order, with the desktop's side standing in as a choice handed back.

#include "window/popup/Menu.h"
#include "core/thread/MainThread.h"
#include "tests/core/ThreadLogCapture.h"
#include "window/WindowMouseService.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Window;

// PopupMenu's two hooks stand in for the desktop: cursorPosition tells where the pointer is, and
// track plays the open menu and returns the chosen id, 0 for no choice. They are static and the
// tests give them lambdas that refer to locals, so they are cleared after each test; otherwise the
// next one could call into a dead stack frame.
class MenuTest : public ::testing::Test {
protected:
    void TearDown() override {
        PopupMenu::cursorPosition = nullptr;
        PopupMenu::track = nullptr;
    }
};

TEST_F(MenuTest, SubmenusShareTheRootsIds) {
    PopupMenu popup;
    std::vector<std::string> ran;
    const BaseMenu::Item first = popup.insertItem("&Open", [&] { ran.push_back("open"); });
    BaseMenu sub(popup, "&Recent");
    const BaseMenu::Item second = sub.insertItem("a", [&] { ran.push_back("a"); });
    popup.insertSeparator();
    EXPECT_EQ(first.id, 40000);
    EXPECT_EQ(second.id, 40001);
    EXPECT_EQ(sub.root(), &popup);
    // Ids run on from 40000 across the whole tree. Only commands use them up: the submenu's entry
    // and the separator take a position but no id, so the third command gets 40002.
    EXPECT_EQ(popup.registerCommand({}), 40002);

    ASSERT_EQ(popup.menu()->size(), 3u);
    EXPECT_EQ(popup.menu()->items()[1].kind, MenuItem::Kind::Popup);
    EXPECT_EQ(popup.menu()->items()[2].kind, MenuItem::Kind::Separator);
    // The search goes down into submenus and gives the stored item itself, hence the comparison of
    // addresses.
    EXPECT_EQ(popup.menu()->findCommand(40001), &sub.menu()->items()[0]);
    EXPECT_EQ(popup.getSubMenuPosition(sub), 1);

    EXPECT_TRUE(popup.runCommand(40001));
    EXPECT_FALSE(popup.runCommand(40002)); // stored empty
    EXPECT_FALSE(popup.runCommand(39999));
    EXPECT_EQ(ran, std::vector<std::string>{"a"});

    // A menu of another tree, or a plain item's absence, is not found.
    PopupMenu other;
    BaseMenu foreign(other, "x");
    EXPECT_EQ(popup.getSubMenuPosition(foreign), -1);
    EXPECT_EQ(popup.getSubMenuPosition(popup), -1);
}

TEST_F(MenuTest, ItemTextsAndRadioMark) {
    PopupMenu popup;
    // The tab parts the label from the key text. "&&" stands for a plain ampersand and is no
    // mnemonic; label() keeps the marks, and stripMnemonic() resolves them. The mnemonic comes
    // back in lower case, 's' for "&S".
    const BaseMenu::Item item = popup.insertItem("&Save && close\tCtrl+S", [] {}).setRadioCheck();
    const MenuItem& saved = *popup.menu()->findCommand(item.id);
    EXPECT_TRUE(saved.radio);
    EXPECT_EQ(saved.label(), "&Save && close");
    EXPECT_EQ(saved.keyText(), "Ctrl+S");
    EXPECT_EQ(saved.mnemonic(), U's');
    EXPECT_EQ(stripMnemonic(saved.label()), "Save & close");

    struct Case {
        const char* text;
        char32_t mnemonic;
    };
    // 0 means no mnemonic: an escaped "&&" gives none, nor does an "&" with nothing after it.
    // Digits and characters outside ASCII count, and the "&F" in brackets gives 'f'.
    for (const Case& c : {Case{"a && b", 0}, Case{"x&", 0}, Case{"&1 a", U'1'}, Case{"ファイル(&F)", U'f'},
                          Case{"&編集", U'編'}}) {
        MenuItem plain;
        plain.text = c.text;
        EXPECT_EQ(plain.mnemonic(), c.mnemonic) << c.text;
    }
}

TEST_F(MenuTest, ShowRunsAfterCloseThenTheCommandAtThePopupsPlace) {
    POINT pointer{100, 200};
    PopupMenu::cursorPosition = [&] { return pointer; };
    // The hook reads this by reference, so one hook serves both a dismissed menu (0) and a chosen
    // item.
    int32_t choice = 0;
    std::vector<std::string> order;
    PopupMenu::track = [&](MenuHandle&, POINT at) {
        EXPECT_TRUE(PopupMenu::popupFlag);
        order.push_back("open " + std::to_string(at.x) + "," + std::to_string(at.y));
        pointer = {5, 6}; // the pointer moves on while the menu is open
        return choice;
    };
    PopupMenu popup;
    const BaseMenu::Item item = popup.insertItem("Dialog", [&] {
        // A dialog opened here places itself where the popup opened.
        EXPECT_TRUE(PopupMenu::popupFlag);
        order.push_back("command " + std::to_string(PopupMenu::popupPosition.x) + "," +
                        std::to_string(PopupMenu::popupPosition.y));
    });
    // popupFlag is down here but up again while the command runs, and down once more when show()
    // returns.
    auto afterClose = [&] {
        EXPECT_FALSE(PopupMenu::popupFlag);
        order.push_back("closed");
    };

    popup.show(afterClose);
    EXPECT_EQ(order, (std::vector<std::string>{"open 100,200", "closed"}));
    EXPECT_FALSE(PopupMenu::popupFlag);

    order.clear();
    // Put back because the hook moved the pointer to 5,6 during the first show. The command must
    // still see 100,200, the place kept from the opening.
    pointer = {100, 200};
    choice = item.id;
    popup.show(afterClose);
    EXPECT_EQ(order, (std::vector<std::string>{"open 100,200", "closed", "command 100,200"}));
    EXPECT_FALSE(PopupMenu::popupFlag);

    // No after-close callback, and an id without a callback: nothing runs, nothing fails.
    choice = 41234;
    popup.show();
}

TEST_F(MenuTest, ShowDeliversThePendingKeyRelease) {
    System::Singleton<WindowMouseService>::Holder holder;
    WindowMouseService& router = *WindowMouseService::Get();
    struct Holding : WindowMouse {
        Holding() : WindowMouse(nullptr, &rect, 0) {}
        void procKeyRelease() override { ++releases; }
        Rect rect{0, 0, 1, 1};
        int releases = 0;
    } target;
    bool held = true;
    // Replaces the real keyboard query, so the test decides when 'A' counts as held. It must be in
    // place before show(), which finds the key up after the menu has closed.
    router.keyDown = [&](int32_t) { return held; };
    router.setKeyHold(&target, 'A');
    PopupMenu::cursorPosition = [] { return POINT{}; };
    PopupMenu::track = [&](MenuHandle&, POINT) {
        held = false; // released while the menu had the input
        return 0;
    };
    PopupMenu popup;
    popup.show();
    // Exactly one: the release is neither lost to the menu nor delivered twice.
    EXPECT_EQ(target.releases, 1);
}

// Headless, the failure box is the log line.
TEST_F(MenuTest, ACommandThatThrowsIsLoggedAndTheEditorGoesOn) {
    ::Test::ThreadLogCapture log;
    System::MainThread loop;
    PopupMenu popup;
    // Only the id is kept; the hook below returns it as the user's choice, so show() itself runs
    // the throwing command.
    const int32_t broken = popup.insertItem("Broken", [] { throw std::runtime_error("menu failed"); }).id;
    PopupMenu::cursorPosition = [] { return POINT{1, 1}; };
    PopupMenu::track = [&](MenuHandle&, POINT) { return broken; };
    popup.show();
    // The exception must not leave show(): it ends as an error line with the exception's text, and
    // popupFlag is lowered all the same.
    EXPECT_TRUE(log.contains({"ERROR", "Window::RootMenu::runCommand", "exception.\nmenu failed"}));
    EXPECT_FALSE(PopupMenu::popupFlag);
    bool answered = false;
    ASSERT_TRUE(System::MainThread::post([&] { answered = true; }));
    // One task processed means that the failed command left nothing else in the queue, and the
    // main thread still takes and runs work.
    EXPECT_EQ(loop.processPending(), 1u);
    EXPECT_TRUE(answered);
}

} // namespace
