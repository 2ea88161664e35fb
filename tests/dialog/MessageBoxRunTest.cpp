// The program's own message boxes over the main window on SDL's offscreen driver: the key that ends
// each, the default and last buttons, the main window locked meanwhile, and long texts wrapped.

#include "tests/window/MainWindowKit.h"

#include "dialog/frame/MessageBoxDialog.h"
#include "platform/KeyMap.h"
#include "window/ModalLock.h"
#include "window/ToolTips.h"
#include "window/control/ListBox.h"

#include <string>
#include <vector>

namespace {

using Window::WindowHandle;

// Drives runMessageBox through its own modal loop. The call blocks until a button is chosen, so a
// test first posts a step to the main thread's queue and then opens the box; the loop runs the
// step, which finds the box through ModalLock and feeds it keys. The call then returns the chosen
// button's index, counted from 0. The wrapping test needs no window and calls wrapBoxText
// directly.
class MessageBoxRunTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
    }
    void TearDown() override {
        Window::ListBox::destroy();
        Window::ToolTips::destroy();
        MainWindowKit::TearDown();
    }
    // The box's first turn of its loop presses the key in it.
    void pressInBox(int32_t virtualKey) {
        System::MainThread::post([this, virtualKey] {
            WindowHandle* box = Window::ModalLock::innermostWindow();
            ASSERT_NE(box, nullptr);
            // Noted before the key goes in, because the main window is enabled again once the box
            // has closed.
            boxes_.push_back(box != &hwnd() && !hwnd().native().isEnabled());
            if (virtualKey == 0) {
                box->send(Window::WM_CLOSE);
                return;
            }
            Platform::InputEvent event;
            event.type = Platform::InputEventType::KeyDown;
            // The event carries the box's own window id, so the key is addressed to the box and
            // not to the main window.
            event.windowId = box->native().id();
            event.virtualKey = virtualKey;
            WindowHandle::dispatchInput(event);
        });
    }
    std::vector<bool> boxes_;
};

TEST_F(MessageBoxRunTest, EnterTakesTheDefaultEscapeAndCloseTheLast) {
    using Platform::MessageIcon;
    const std::vector<std::string> yesNoCancel{"Yes", "No", "Cancel"};
    struct Case {
        int32_t key; // 0: the close box
        MessageIcon icon;
        std::vector<std::string> buttons;
        int defaultButton;
        int chosen;
    };
    // Escape and closing with a default of 0 must still give 2, the last of three buttons. An
    // empty button list answers Return with 0.
    const Case cases[] = {
        {Platform::VK_RETURN, MessageIcon::Warning, {"OK", "Cancel"}, 1, 1},
        {Platform::VK_RETURN, MessageIcon::Warning, {"OK", "Cancel"}, 0, 0},
        {Platform::VK_ESCAPE, MessageIcon::Warning, yesNoCancel, 0, 2},
        {0, MessageIcon::Error, yesNoCancel, 0, 2},
        {Platform::VK_RETURN, MessageIcon::Information, {}, 0, 0},
    };
    for (const Case& c : cases) {
        pressInBox(c.key);
        EXPECT_EQ(Dialog::runMessageBox("Tavrin Fendra2", "本当に?", c.icon, c.buttons, c.defaultButton),
                  c.chosen);
        EXPECT_TRUE(hwnd().native().isEnabled());
        EXPECT_EQ(Window::ModalLock::innermostWindow(), nullptr);
    }
    // One true per case: each step ran once and found a box other than the main window, with the
    // main window disabled.
    EXPECT_EQ(boxes_, std::vector<bool>(std::size(cases), true));
}

TEST_F(MessageBoxRunTest, TabMovesFromTheDefaultButton) {
    System::MainThread::post([] {
        WindowHandle* box = Window::ModalLock::innermostWindow();
        ASSERT_NE(box, nullptr);
        // Focus starts on button 0, two Tabs take it to 1 and then 2, and Space presses that one.
        for (int32_t virtualKey : {Platform::VK_TAB, Platform::VK_TAB, Platform::VK_SPACE}) {
            Platform::InputEvent event;
            event.type = Platform::InputEventType::KeyDown;
            event.windowId = box->native().id();
            event.virtualKey = virtualKey;
            WindowHandle::dispatchInput(event);
        }
    });
    EXPECT_EQ(Dialog::runMessageBox("Tavrin Fendra2", "保存しますか?", Platform::MessageIcon::Warning,
                                    {"Yes", "No", "Cancel"}, 0),
              2);
}

TEST(MessageBoxWrapTest, LongLinesBreakAtBlanksOrWidth) {
    EXPECT_EQ(Dialog::wrapBoxText("short\ntext", 10), "short\ntext");
    // "aaaa bbbb" fills 9 columns and " cccc" would make 14, so the newline replaces the second
    // blank.
    EXPECT_EQ(Dialog::wrapBoxText("aaaa bbbb cccc", 10), "aaaa bbbb\ncccc");
    EXPECT_EQ(Dialog::wrapBoxText("abcdefghijkl", 5), "abcde\nfghij\nkl");
    // A character outside ASCII takes two columns.
    EXPECT_EQ(Dialog::wrapBoxText("ああああ", 4), "ああ\nああ");
    const std::string long2000(2000, 'x');
    const std::string wrapped = Dialog::wrapBoxText(long2000, 100);
    // 2000 characters at 100 a line make 20 lines, with 19 newlines between them and none at the
    // end.
    EXPECT_EQ(wrapped.size(), 2000u + 19);
}

} // namespace
