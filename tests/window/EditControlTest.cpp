// The text field on the main window (SDL's offscreen driver), driven by the desktop events the window
// layer turns into messages: keys with their WM_CHARs, typed text, input-method results, clicks and
// the clipboard through SDL. Colours are style.conf's defaults.

#include "FakeControlTimer.h"
#include "MainWindowKit.h"

#include "core/text/String.h"
#include "platform/Clipboard.h"
#include "platform/KeyMap.h"
#include "platform/Pointer.h"
#include "window/WindowMouseService.h"
#include "window/control/EditControl.h"
#include "window/control/RangeControl.h"
#include "window/popup/Menu.h"

#include <cmath>
#include <cstring>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace EditControlTests {

using namespace Window;
using Platform::InputEventType;

constexpr uint32_t kBackground = 0x1E1F22, kText = 0xDCDDE0, kTextSelect = 0x2F5F9E, kBorder = 0x4A4D53,
                   kBorderFocus = 0x5B8FD6;
constexpr uint16_t kShift = Platform::ModShift, kCtrl = Platform::ModControl;

std::string utf8(const Control::EditControl& field) {
    return System::String::wideToUtf8(field.text);
}

class EditControlTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
        router().tickCount = [this] { return tick_; };
        // Above the main area.
        container_.emplace(&hwnd(), 10, &area_, &area_);
        container_->updateLayout();
    }
    void TearDown() override {
        PopupMenu::track = nullptr;
        PopupMenu::cursorPosition = nullptr;
        container_.reset();
        MainWindowKit::TearDown();
    }

    WindowMouseService& router() { return *WindowMouseService::Get(); }

    // A key as the desktop reports it: WM_KEYDOWN, then the WM_CHAR of a control key.
    void key(int32_t virtualKey, uint16_t modifiers = 0) { keyDown(virtualKey, modifiers); }
    // Text typed with its key, or (ofKey false) an input method's result.
    void type(const char* text, bool ofKey = true) {
        Platform::InputEvent event;
        event.type = InputEventType::Text;
        event.windowId = hwnd().native().id();
        std::strncpy(event.text, text, sizeof(event.text) - 1);
        event.textOfKey = ofKey;
        WindowHandle::dispatchInput(event);
    }
    void button(InputEventType type, int32_t x, int32_t y,
                Platform::MouseButton which = Platform::MouseButton::Left, uint16_t modifiers = 0) {
        pointerEvent(hwnd(), type, x, y, modifiers, 0, which);
    }
    // A click; clicks further apart than the double-click time unless `quick`.
    void click(int32_t x, int32_t y, uint16_t modifiers = 0, bool quick = false) {
        if (!quick)
            tick_ += 1000;
        button(InputEventType::MouseMove, x, y, Platform::MouseButton::Left, modifiers);
        button(InputEventType::MouseDown, x, y, Platform::MouseButton::Left, modifiers);
        button(InputEventType::MouseUp, x, y, Platform::MouseButton::Left, modifiers);
    }
    // The window point of the caret's cell at `index` (its left edge, mid-height).
    POINT pointAt(Control::EditControl& field, int32_t index) {
        const int32_t saved = field.caret;
        field.caret = index;
        const Control::EditCell cell = field.caretCell();
        field.caret = saved;
        return {field.fullRect.x + 4 - field.horizontalScroll + static_cast<int32_t>(std::lround(cell.left)),
                field.fullRect.y + 4 - field.verticalScroll +
                    static_cast<int32_t>(cell.top + cell.height / 2)};
    }
    void setText(Control::EditControl& field, const wchar_t* text, int32_t caret) {
        field.text = text;
        field.updateTextLayout();
        field.caret = field.anchor = caret;
        field.updateScroll();
        field.procPaint();
    }
    // Focus by a click on the field's frame (left border), caret where the text starts.
    void focus(Control::EditControl& field) { click(field.fullRect.x + 1, field.fullRect.y + 1); }

    ::Test::FakeClock clock_;
    uint32_t tick_ = 10000;
    Rect area_{0, 0, 800, 500};
    std::optional<ControlContainer> container_;
};

TEST_F(EditControlTest, TypingClipboardAndPastedLineEnds) {
    Control::EditControl field(*container_, 100, 100, 300, 120);
    int changes = 0;
    field.textChangedCallback = [&](Control::EditControl&) { ++changes; };
    field.procPaint();
    EXPECT_EQ(shownPixel(101, 150), kBorder);
    focus(field);
    EXPECT_TRUE(field.focused);
    EXPECT_EQ(router().focusTarget, &field);
    EXPECT_TRUE(router().ime.associated);
    EXPECT_EQ(shownPixel(101, 150), kBorderFocus);

    type("a");
    type("b");
    key(Platform::VK_RETURN); // WM_CHAR 13: a line feed
    type("c");
    EXPECT_EQ(utf8(field), "ab\nc");
    EXPECT_EQ(field.caret, 4);
    EXPECT_EQ(changes, 4);

    // Ctrl+A selects all without moving the caret; Ctrl+C copies through SDL's clipboard.
    key('A', kCtrl);
    EXPECT_EQ(field.selectionStart, 0);
    EXPECT_EQ(field.selectionEnd, 4);
    EXPECT_EQ(field.caret, 4);
    key('C', kCtrl);
    std::string copied;
    ASSERT_TRUE(System::Clipboard::getText(copied));
    EXPECT_EQ(copied, "ab\nc");

    // A pasted "\r\n" and a lone "\r" become line feeds, with the caret right behind the text.
    ASSERT_TRUE(System::Clipboard::setText("a\r\nb\rc"));
    key('V', kCtrl);
    EXPECT_EQ(utf8(field), "a\nb\nc");
    EXPECT_EQ(field.caret, 5);
    EXPECT_FALSE(field.hasSelection());

    // Ctrl+X cuts; Ctrl+Insert copies and Shift+Insert pastes.
    key(Platform::VK_HOME, kShift); // "c" selected back to the line start
    EXPECT_EQ(field.selectionStart, 4);
    key('X', kCtrl);
    EXPECT_EQ(utf8(field), "a\nb\n");
    ASSERT_TRUE(System::Clipboard::getText(copied));
    EXPECT_EQ(copied, "c");
    key(Platform::VK_INSERT, kShift);
    EXPECT_EQ(utf8(field), "a\nb\nc");
    // An empty clipboard text leaves the field as it is.
    ASSERT_TRUE(System::Clipboard::setText(""));
    key('V', kCtrl);
    EXPECT_EQ(utf8(field), "a\nb\nc");
}

TEST_F(EditControlTest, FilterAndFullWidthFold) {
    Control::EditControl field(*container_, 100, 100, 300, 24);
    field.filter.emplace(L"[0-9+-.]");
    int changes = 0;
    field.textChangedCallback = [&](Control::EditControl&) { ++changes; };
    focus(field);

    type("a"); // refused, but the field still reports the edit
    EXPECT_EQ(utf8(field), "");
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(System::Clipboard::setText("1a2"));
    key('V', kCtrl);
    EXPECT_EQ(utf8(field), "12");
    EXPECT_EQ(field.caret, 2);
    key(Platform::VK_RETURN); // a line feed does not pass the filter either
    EXPECT_EQ(utf8(field), "12");

    // Full-width digits fold before the filter sees them; others stay out.
    field.foldWidth = true;
    type("３");
    type("ａ");
    ASSERT_TRUE(System::Clipboard::setText("－４．５"));
    key('V', kCtrl);
    EXPECT_EQ(utf8(field), "123-4.5");
}

TEST_F(EditControlTest, DeleteKeysWithAndWithoutSelection) {
    Control::EditControl field(*container_, 100, 100, 300, 120);
    focus(field);
    struct Case {
        const wchar_t* text;
        int32_t anchor, caret;
        int32_t virtualKey;
        uint16_t modifiers;
        const char* expected;
        const char* clipboard; // null: unchanged
    };
    const Case cases[] = {
        {L"abc\ndef", 1, 3, Platform::VK_DELETE, kShift, "a\ndef", "bc"},     // Shift+Delete cuts
        {L"abc\ndef", 2, 2, Platform::VK_DELETE, kShift, "ac\ndef", nullptr}, // ... or backspaces
        {L"abc\ndef", 1, 1, Platform::VK_DELETE, kCtrl, "a\ndef", nullptr},   // to the line end
        {L"abc\ndef", 5, 5, Platform::VK_BACK, kCtrl, "abc\nd", nullptr},     // Ctrl+Backspace too
        {L"abc\ndef", 1, 1, Platform::VK_DELETE, 0, "ac\ndef", nullptr},
        {L"abc\ndef", 0, 7, Platform::VK_DELETE, kCtrl, "", nullptr}, // a selection goes first
        {L"abc", 3, 3, Platform::VK_DELETE, 0, "abc", nullptr},       // nothing at the end
        {L"abc", 0, 0, Platform::VK_BACK, 0, "abc", nullptr},         // nor at the start
    };
    for (const Case& c : cases) {
        System::Clipboard::setText("unchanged");
        setText(field, c.text, c.caret);
        field.anchor = c.anchor;
        field.selectToCaret();
        key(c.virtualKey, c.modifiers);
        EXPECT_EQ(utf8(field), c.expected) << c.expected;
        std::string clipboard;
        System::Clipboard::getText(clipboard);
        EXPECT_EQ(clipboard, c.clipboard ? c.clipboard : "unchanged") << c.expected;
        EXPECT_FALSE(field.hasSelection());
    }
}

TEST_F(EditControlTest, CaretKeysStepByCodePointAndLine) {
    Control::EditControl field(*container_, 100, 100, 300, 120);
    focus(field);
    // Right and Backspace around a character outside the BMP: one step each.
    type("a");
    type("😀");
    type("b");
    EXPECT_EQ(field.length(), 3);
    key(Platform::VK_LEFT);
    key(Platform::VK_LEFT);
    EXPECT_EQ(field.caret, 1);
    key(Platform::VK_RIGHT);
    EXPECT_EQ(field.caret, 2);
    key(Platform::VK_BACK);
    EXPECT_EQ(utf8(field), "ab");
    EXPECT_EQ(field.caret, 1);
    EXPECT_EQ(field.utf8(), "ab");

    setText(field, L"abc\ndefgh\nij", 8); // between "defg" and "h"
    struct Step {
        int32_t virtualKey;
        uint16_t modifiers;
        int32_t caret;
    };
    const Step steps[] = {
        {Platform::VK_UP, 0, 3},    // the shorter line above: its end
        {Platform::VK_UP, 0, 3},    // no line above: stays
        {Platform::VK_DOWN, 0, 7},  // back down at the same x, as near as the characters allow
        {Platform::VK_DOWN, 0, 12}, // "ij" is shorter
        {Platform::VK_DOWN, 0, 12}, // no line below
        {Platform::VK_HOME, 0, 10}, // the line start
        {Platform::VK_END, kCtrl, 12}, {Platform::VK_HOME, kCtrl, 0},
        {Platform::VK_END, 0, 3},      {Platform::VK_NEXT, 0, 12}, // a page of lines: the last one
    };
    for (const Step& step : steps) {
        key(step.virtualKey, step.modifiers);
        EXPECT_EQ(field.caret, step.caret) << step.virtualKey;
    }
    key(Platform::VK_PRIOR); // a page up: the first line, at the caret's x
    EXPECT_LE(field.caret, 3);
    key(Platform::VK_HOME);
    key(Platform::VK_LEFT);
    EXPECT_EQ(field.caret, 0);
    // Shift extends from the anchor; a plain key drops the selection.
    key(Platform::VK_RIGHT, kShift);
    key(Platform::VK_DOWN, kShift);
    EXPECT_EQ(field.selectionStart, 0);
    EXPECT_GT(field.selectionEnd, 4);
    key(Platform::VK_RIGHT);
    EXPECT_FALSE(field.hasSelection());
}

TEST_F(EditControlTest, TabTurnsInAGroupAndIsTypedOutsideOne) {
    Control::EditControl first(*container_, 100, 100, 300, 24);
    Control::EditControl second(*container_, 100, 140, 300, 24);
    focus(first);
    key(Platform::VK_TAB); // no group: a tab character
    EXPECT_EQ(utf8(first), "\t");

    auto group = std::make_shared<Control::EditFocusGroup::Members>();
    first.joinGroup(group);
    key(Platform::VK_TAB); // alone in its group: not handled
    EXPECT_EQ(utf8(first), "\t");
    EXPECT_TRUE(first.focused);

    second.joinGroup(group);
    key(Platform::VK_TAB);
    EXPECT_FALSE(first.focused);
    EXPECT_TRUE(second.focused);
    EXPECT_EQ(router().focusTarget, &second);
    EXPECT_EQ(Platform::lastTextInputRect()->y, 144); // the input method follows
    type("x");
    EXPECT_EQ(utf8(second), "x");
    key(Platform::VK_TAB, kShift);
    EXPECT_EQ(router().focusTarget, &first);
    // A hidden member is skipped: the Tab stays unhandled and nothing is typed.
    second.visible = false;
    key(Platform::VK_TAB);
    EXPECT_EQ(router().focusTarget, &first);
    EXPECT_EQ(utf8(first), "\t");
}

TEST_F(EditControlTest, DoubleClickSelectsTheWordThenTheLine) {
    Control::EditControl field(*container_, 100, 100, 300, 120);
    setText(field, L"foo bar(baz)\nsecond line", 0);
    const POINT at = pointAt(field, 5); // inside "bar"
    click(at.x + 1, at.y);
    EXPECT_EQ(field.caret, 5);
    click(at.x + 1, at.y, 0, true);
    EXPECT_EQ(field.selectionStart, 4);
    EXPECT_EQ(field.selectionEnd, 7);
    click(at.x + 1, at.y, 0, true);
    EXPECT_EQ(field.selectionStart, 0);
    EXPECT_EQ(field.selectionEnd, 12);

    // Shift+click spans from the anchor; a plain click drops the selection.
    const POINT second = pointAt(field, 20);
    click(second.x + 1, second.y, kShift);
    EXPECT_EQ(field.selectionStart, 5);
    EXPECT_EQ(field.selectionEnd, 20);
    click(second.x + 1, second.y);
    EXPECT_FALSE(field.hasSelection());

    // The selection is drawn behind the text; the drag selects and scrolls towards the pointer.
    key('A', kCtrl);
    const POINT start = pointAt(field, 0);
    EXPECT_EQ(shownPixel(start.x + 1, field.fullRect.y + 5), kTextSelect);
    setText(field, L"a long single line that runs well past the right edge of the field, and on", 0);
    const POINT from = pointAt(field, 2);
    tick_ += 1000;
    button(InputEventType::MouseMove, from.x, from.y);
    button(InputEventType::MouseDown, from.x, from.y);
    button(InputEventType::MouseMove, 100 + 300 + 60, from.y);
    EXPECT_EQ(field.horizontalScroll, 60 / 4);
    EXPECT_EQ(field.selectionStart, 2);
    EXPECT_GT(field.selectionEnd, 20);
    button(InputEventType::MouseUp, 100 + 300 + 60, from.y);
}

TEST_F(EditControlTest, CaretBlinksInItsColumnAndNarrowTextCentres) {
    Control::EditControl field(*container_, 100, 100, 300, 40);
    focus(field);
    const int32_t middle = 104 + static_cast<int32_t>(field.lineHeight() / 2);
    EXPECT_EQ(shownPixel(104, middle), kText);
    EXPECT_EQ(shownPixel(105, middle), kBackground);
    clock_.advance(500);
    EXPECT_FALSE(field.isCaretVisible());
    EXPECT_EQ(shownPixel(104, middle), kBackground);
    clock_.advance(500);
    EXPECT_EQ(shownPixel(104, middle), kText);

    // Narrower than the field: the caret stays at the left margin; centred, the text is centred.
    type("a");
    type("b");
    type("c");
    key(Platform::VK_HOME);
    EXPECT_EQ(field.horizontalScroll, 0);
    EXPECT_EQ(shownPixel(104, middle), kText);
    field.centerHorizontally = true;
    field.updateScroll();
    EXPECT_EQ(field.horizontalScroll, (field.textWidth - 292) / 2);
    EXPECT_LT(field.horizontalScroll, -100);

    // Losing the focus stops the caret and drops the selection.
    key('A', kCtrl);
    click(600, 450);
    EXPECT_FALSE(field.focused);
    EXPECT_FALSE(field.hasSelection());
    clock_.advance(2000);
    EXPECT_FALSE(field.isCaretVisible());
}

TEST_F(EditControlTest, FieldLaidOutLaterMatchesOneLaidOutWhenMade) {
    // Short, scrolled to its end, two lines, and none.
    const wchar_t* const texts[] = {L"abc",
                                    L"a text much wider than the field it is shown in, twice: "
                                    L"a text much wider than the field it is shown in",
                                    L"日本語\n2行目", L""};
    for (const wchar_t* text : texts) {
        SCOPED_TRACE(System::String::wideToUtf8(text));
        Control::EditControl now(*container_, 100, 100, 300, 40);
        Control::EditControl later(*container_, 100, 200, 300, 40, Control::EditControl::LayoutLater{});
        EXPECT_TRUE(later.layoutOwed());
        const int32_t caret = static_cast<int32_t>(std::wcslen(text));
        setText(now, text, caret);
        setText(later, text, caret);
        EXPECT_FALSE(later.layoutOwed());
        EXPECT_EQ(later.textWidth, now.textWidth);
        EXPECT_EQ(later.textHeight, now.textHeight);
        EXPECT_EQ(later.horizontalScroll, now.horizontalScroll);
        EXPECT_EQ(later.verticalScroll, now.verticalScroll);
        int differing = 0;
        for (int32_t y = 100; y < 140; ++y)
            for (int32_t x = 100; x < 400; ++x)
                differing += shownPixel(x, y) != shownPixel(x, y + 100);
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(EditControlTest, ContextMenuNeedsTheRightButtonFlagAndFocus) {
    Control::EditControl field(*container_, 100, 100, 300, 120);
    setText(field, L"hello world", 0);
    std::vector<std::string> labels;
    std::string choose;
    PopupMenu::cursorPosition = [] { return POINT{0, 0}; };
    PopupMenu::track = [&](MenuHandle& menu, POINT) {
        labels.clear();
        int32_t chosen = 0;
        for (const MenuItem& item : menu.items()) {
            labels.push_back(item.text);
            if (item.text == choose)
                chosen = item.id;
        }
        return chosen;
    };
    auto rightClick = [&](int32_t x, int32_t y) {
        tick_ += 1000;
        button(InputEventType::MouseMove, x, y, Platform::MouseButton::Right);
        button(InputEventType::MouseDown, x, y, Platform::MouseButton::Right);
        button(InputEventType::MouseUp, x, y, Platform::MouseButton::Right);
    };
    field.takeRightButton = true;
    rightClick(380, 200); // not focused: the field does not take right presses yet
    EXPECT_TRUE(labels.empty());

    focus(field);
    choose = "すべてを選択";
    rightClick(380, 200);
    EXPECT_EQ(labels, (std::vector<std::string>{"貼り付け", "すべてを選択"}));
    EXPECT_EQ(field.selectionEnd, 11);

    choose = "切り取り";
    rightClick(380, 200);
    EXPECT_EQ(labels, (std::vector<std::string>{"切り取り", "コピー", "貼り付け", "削除"}));
    EXPECT_EQ(utf8(field), "");
    choose = "貼り付け";
    rightClick(380, 200);
    EXPECT_EQ(utf8(field), "hello world");

    // Without the flag a focused field's right press goes past it.
    click(600, 450);
    field.takeRightButton = false;
    focus(field);
    labels.clear();
    rightClick(380, 200);
    EXPECT_TRUE(labels.empty()) << labels.size() << " " << (labels.empty() ? "" : labels[0]);
}

TEST_F(EditControlTest, InputMethodResultAndItsRectangleFollowTheCaret) {
    Control::EditControl field(*container_, 100, 100, 300, 120);
    int changes = 0;
    field.textChangedCallback = [&](Control::EditControl&) { ++changes; };
    focus(field);
    type("x");
    EXPECT_TRUE(Platform::isTextInputOn());

    // Text that follows no key is the input method's: through SDL's queue as the desktop sends it.
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = hwnd().native().id();
    std::strcpy(event.text.text, "日本語");
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    pumpAll();
    EXPECT_EQ(utf8(field), "x日本語");
    EXPECT_EQ(field.caret, 4);
    EXPECT_EQ(changes, 2);

    // The rectangle is the caret's cell in window pixels.
    const std::optional<Platform::TextInputRect> rect = Platform::lastTextInputRect();
    ASSERT_TRUE(rect.has_value());
    const POINT caret = pointAt(field, 4);
    EXPECT_EQ(rect->x, caret.x);
    EXPECT_EQ(rect->y, 104);
    EXPECT_EQ(rect->height, static_cast<int32_t>(std::lround(field.caretCell().height)));
    key(Platform::VK_HOME);
    EXPECT_EQ(Platform::lastTextInputRect()->x, 104);
    key(Platform::VK_RETURN);
    EXPECT_EQ(Platform::lastTextInputRect()->y,
              104 + static_cast<int32_t>(std::lround(field.caretCell().top)));
    EXPECT_GT(Platform::lastTextInputRect()->y, 104 + rect->height / 2);

    // Losing the focus stops text input, and so does a focused field that goes.
    click(600, 450);
    EXPECT_FALSE(Platform::isTextInputOn());
    auto other = std::make_unique<Control::EditControl>(*container_, 100, 300, 300, 24);
    focus(*other);
    EXPECT_TRUE(Platform::isTextInputOn());
    other.reset();
    EXPECT_FALSE(Platform::isTextInputOn());
    EXPECT_EQ(router().focusTarget, nullptr);
}

TEST_F(EditControlTest, KeyHookTakesTheKeyAndItsCharacter) {
    Control::EditControl field(*container_, 100, 100, 300, 24);
    std::vector<int32_t> hooked;
    field.keyHook = [&](int32_t virtualKey) {
        hooked.push_back(virtualKey);
        return virtualKey == Platform::VK_RETURN;
    };
    focus(field);
    key(Platform::VK_RETURN);
    key(Platform::VK_BACK);
    EXPECT_EQ(hooked, (std::vector<int32_t>{Platform::VK_RETURN, Platform::VK_BACK}));
    EXPECT_EQ(utf8(field), "");
    type("a");
    EXPECT_EQ(utf8(field), "a"); // the next key types again
}

TEST_F(EditControlTest, LinkedScrollBarTakesTheWheelWhileFocused) {
    class Host : public WindowControl {
    public:
        using WindowControl::WindowControl;
        void procPaint() override {}
    };
    Host host(*container_, 100, 100, 300, 100);
    Control::EditControl field(host, 0, -16);
    Control::EditScrollBarControl bar(host, field, -16, 16);
    std::wstring lines;
    for (int i = 0; i < 40; ++i)
        lines += L"line " + std::to_wstring(i) + L"\n";
    setText(field, lines.c_str(), 0);
    focus(field);
    EXPECT_TRUE(field.takesWheel);
    tick_ += 1000;
    button(InputEventType::MouseMove, 200, 150);
    pointerEvent(hwnd(), InputEventType::MouseWheel, 200, 150, 0, -120);
    EXPECT_EQ(field.verticalScroll, bar.lineStep);
    EXPECT_EQ(bar.firstVisible, bar.lineStep);
    EXPECT_TRUE(field.focused); // the wheel stayed with the focused field

    // Ctrl+End scrolls the caret into view, and the bar follows.
    key(Platform::VK_END, kCtrl);
    EXPECT_GT(field.verticalScroll, 40 * static_cast<int32_t>(field.lineHeight()) - 100);
    EXPECT_EQ(bar.firstVisible, field.verticalScroll);
}

} // namespace EditControlTests
