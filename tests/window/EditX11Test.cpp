// A demo text field on the main window on a real X server (a private Xvfb, see tests/x11-run), typed into
// through XTest: keys come before their characters, a held key repeats without piling up, and the
// clipboard goes through SDL both ways. The fixture stands in for a window manager.

#include "MainWindowX11Kit.h"

#include "core/text/String.h"
#include "platform/KeyMap.h"
#include "tests/window/demo/DemoArea.h"
#include "window/WindowClient.h"

#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace X = Test::XTest;

// Types into a demo edit field through XTest and checks the outcome on two sides: the text the
// field ends up with, and the key and character messages the window got on the way. The demo is
// built once the window exists, SetUp then hooks a recorder onto that window, and the tests click
// the field for focus before typing. Both clickField and press settle before they return, so a
// check placed after them sees input that has been handled.
class EditOnX11 : public Test::MainWindowX11Kit {
protected:
    void windowMade() override { demo_.emplace(service()); }
    void SetUp() override {
        MainWindowX11Kit::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that call, so it has to be
        // tested here before hwnd() is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Every key and character the window gets, in order.
        subclass_.registerProc(
            &hwnd(), [this](Window::WindowHandle*, uint32_t message, Window::WPARAM wParam, Window::LPARAM) {
                if (message == Window::WM_KEYDOWN || message == Window::WM_CHAR)
                    messages_.emplace_back(message, static_cast<int32_t>(wParam));
                return false;
            });
    }
    void TearDown() override {
        // The recorder captures this fixture, so it comes off before the base class tears down.
        // This also runs after a SetUp that returned early and registered nothing.
        subclass_.removeProc();
        MainWindowX11Kit::TearDown();
    }
    void windowGoing() override { demo_.reset(); }

    // Valid only between windowMade and windowGoing, as it dereferences the optional demo.
    Control::EditControl& field() { return demo_->ranges.field; }
    std::string text() { return System::String::wideToUtf8(field().text); }

    void clickField() {
        // XTest moves the pointer in root coordinates: a window at x 50 with the field at x 100
        // puts it at 170, 20 pixels inside the field.
        const Platform::WindowPoint origin = hwnd().native().position();
        X::moveTo(origin.x + field().fullRect.x + 20, origin.y + field().fullRect.y + 10);
        EXPECT_TRUE(settle());
        X::button(true);
        EXPECT_TRUE(settle());
        X::button(false);
        EXPECT_TRUE(settle());
    }
    // The modifier encloses the key: Shift down, a down, a up, Shift up, with one settle after the
    // whole chord.
    void press(unsigned long sym, unsigned long modifier = 0) {
        if (modifier != 0)
            X::keysym(modifier, true);
        X::keysym(sym, true);
        X::keysym(sym, false);
        if (modifier != 0)
            X::keysym(modifier, false);
        EXPECT_TRUE(settle());
    }

    Window::Subclass subclass_;
    std::vector<std::pair<uint32_t, int32_t>> messages_;
    std::optional<::Test::DemoArea> demo_;
};

TEST_F(EditOnX11, EachKeyComesBeforeItsCharacter) {
    clickField();
    ASSERT_TRUE(field().focused);
    field().text.clear();
    // Writing to text directly leaves the layout behind, so it is refreshed by hand.
    field().updateTextLayout();
    messages_.clear();

    press(XK_a);
    press(XK_a, XK_Shift_L);
    EXPECT_EQ(text(), "aA");
    press(XK_a, XK_Control_L); // select all
    EXPECT_EQ(field().selectionEnd, 2);
    press(XK_BackSpace);
    EXPECT_EQ(text(), "");
    press(XK_a);
    press(XK_Return);
    EXPECT_EQ(text(), "a\n");

    // The modifiers' own presses left out: each character straight after its key.
    std::vector<std::pair<uint32_t, int32_t>> keys;
    for (const auto& message : messages_)
        if (message.first != Window::WM_KEYDOWN ||
            (message.second != Platform::VK_SHIFT && message.second != Platform::VK_CONTROL))
            keys.push_back(message);
    using M = std::pair<uint32_t, int32_t>;
    const uint32_t down = Window::WM_KEYDOWN, chr = Window::WM_CHAR;
    // Key messages carry 'A' for either case; only the character tells a from A. With Control
    // held, A gives character 1, and Return arrives as 13 though the field stores a line feed.
    EXPECT_EQ(keys, (std::vector<M>{{down, 'A'},
                                    {chr, 'a'},
                                    {down, 'A'},
                                    {chr, 'A'},
                                    {down, 'A'},
                                    {chr, 1},
                                    {down, Platform::VK_BACK},
                                    {chr, 8},
                                    {down, 'A'},
                                    {chr, 'a'},
                                    {down, Platform::VK_RETURN},
                                    {chr, 13}}));
}

TEST_F(EditOnX11, AHeldKeyRepeatsWithoutPilingUp) {
    clickField();
    field().text.clear();
    field().updateTextLayout();
    messages_.clear();
    X::key('a', true);
    // One press gives one character, so reaching four takes auto-repeat.
    const bool repeated = pumpUntil([&] { return field().length() >= 4; });
    // Released before the assertion, which would otherwise leave the test with the key still held.
    X::key('a', false);
    EXPECT_TRUE(settle());
    ASSERT_TRUE(repeated) << field().length();
    // Nothing more arrives once the key is up, and every character had its key.
    const int32_t typed = field().length();
    EXPECT_TRUE(settle());
    EXPECT_EQ(field().length(), typed);
    int32_t downs = 0;
    for (const auto& message : messages_)
        downs += message.first == Window::WM_KEYDOWN && message.second == 'A';
    EXPECT_EQ(downs, typed);
    EXPECT_EQ(text(), std::string(static_cast<std::size_t>(typed), 'a'));
}

TEST_F(EditOnX11, ClipboardGoesThroughSdlBothWays) {
    clickField();
    field().text = L"copied 日本語";
    field().updateTextLayout();
    press(XK_a, XK_Control_L);
    press(XK_c, XK_Control_L);
    char* clipboard = SDL_GetClipboardText();
    ASSERT_NE(clipboard, nullptr);
    EXPECT_STREQ(clipboard, "copied 日本語");
    SDL_free(clipboard);

    ASSERT_EQ(SDL_SetClipboardText(" and pasted"), 0);
    // Ends the select-all from the copy, so that the paste appends instead of replacing the text.
    press(XK_End);
    press(XK_v, XK_Control_L);
    EXPECT_EQ(text(), "copied 日本語 and pasted");
}

} // namespace
