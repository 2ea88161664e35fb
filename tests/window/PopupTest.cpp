// The shared tooltip and drop-down list on the main window (SDL's offscreen driver): the tooltip's
// text limit, moves, display times (on a clock of the test's own) and right-edge shift; the list's
// height and placement, choosing by click, Ctrl+click and keys, the wheel, and what closes it.

#include "FakeControlTimer.h"
#include "MainWindowKit.h"

#include "core/app/SettingService.h"
#include "platform/KeyMap.h"
#include "window/ToolTips.h"
#include "window/WindowMouseService.h"
#include "window/control/ButtonControl.h"
#include "window/control/ListBox.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Window;
using Platform::InputEventType;

// Runs the shared tooltip and drop-down list against one main window, with a router made in SetUp
// and a clock that moves only when a test advances it. Both popups are reached through static
// calls, so their state belongs to no fixture object and TearDown has to clear it. Pointer events
// go either to the main window or to the list's own window, keys through keyDown. Each list entry
// appends its index to chosen, which therefore shows both what ran and in which order.
class PopupTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
    }
    void TearDown() override {
        window_.reset(); // removes both popups
        // The row height is static and would otherwise carry over into the next test.
        ListBox::itemHeight = 0;
        MainWindowKit::TearDown();
    }

    // The target window is a parameter because the list has a window of its own: a point sent to
    // it counts from the list's corner, not the main window's.
    void send(WindowHandle& window, InputEventType type, int32_t x, int32_t y, uint16_t modifiers = 0,
              int32_t delta = 0) {
        pointerEvent(window, type, x, y, modifiers, delta);
    }
    void key(int32_t virtualKey) { keyDown(virtualKey); }

    // A list of `count` entries that records which ran.
    void fillList(int count, int selected = -1) {
        // Starts a new list before entries are added. Closing a list empties it, so tests call
        // this again before every further show.
        ListBox::initialize();
        // A fixed height lets the tests work out list heights and row positions as plain numbers.
        ListBox::itemHeight = 16;
        for (int i = 0; i < count; ++i)
            ListBox::addItem(
                "entry " + std::to_string(i), [this, i] { chosen.push_back(i); }, i == selected);
    }
    // The middle of a visible row in the list's window: 2 px of border, 16 px a row, then half a
    // row. Row 3 gives 2 + 48 + 8 = 58. It counts from the top row shown, so it names the entry
    // itself only while the list is not scrolled.
    int32_t rowY(int row) const { return 2 + row * 16 + 8; }

    ::Test::FakeClock clock_;
    std::vector<int> chosen;
};

TEST_F(PopupTest, TooltipCutsTheTextAndOnlyMovesForTheSameText) {
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "あ";
    // The limit counts characters, not bytes: of 6000 bytes, 1023 whole characters of three bytes
    // each remain, 3069 in all.
    ToolTips::show({100, 100}, text, 0);
    EXPECT_EQ(ToolTips::text().size(), 1023u * 3);
    EXPECT_TRUE(ToolTips::isShown());
    const Rect first = ToolTips::windowRect();
    EXPECT_EQ(ToolTips::layoutCount(), 1);

    // The uncut text is passed again and must still count as the same one, although the tooltip
    // holds only its first 1023 characters.
    ToolTips::show({300, 200}, text, 0);
    EXPECT_EQ(ToolTips::layoutCount(), 1);
    const Rect moved = ToolTips::windowRect();
    EXPECT_EQ(std::tie(moved.width, moved.height), std::tie(first.width, first.height));
    const Platform::WindowPoint at = ToolTips::handle()->native().position();
    EXPECT_EQ(std::tie(at.x, at.y), std::tie(moved.x, moved.y));
    // Only y is pinned to the point asked for: a wide tooltip may be shifted left at the screen's
    // edge.
    EXPECT_EQ(moved.y, 200);

    ToolTips::show({300, 200}, "short", 0);
    EXPECT_EQ(ToolTips::layoutCount(), 2);
    EXPECT_LT(ToolTips::windowRect().width, first.width);
}

TEST_F(PopupTest, TooltipTimes) {
    ToolTips::show({10, 10}, "a", 3000);
    // One millisecond short of the time it still shows; the next one ends it.
    clock_.advance(2999);
    EXPECT_TRUE(ToolTips::isShown());
    clock_.advance(1);
    EXPECT_FALSE(ToolTips::isShown());

    ToolTips::show({10, 10}, "b", 0);
    send(hwnd(), InputEventType::MouseMove, 50, 50);
    send(hwnd(), InputEventType::MouseMove, 60, 50);
    clock_.advance(10000);
    EXPECT_TRUE(ToolTips::isShown()); // 0: only hide ends it
    ToolTips::hide();
    EXPECT_FALSE(ToolTips::isShown());

    // With -1 no time runs out either, but the next pointer move over the main window ends it.
    ToolTips::show({10, 10}, "c", -1);
    clock_.advance(10000);
    EXPECT_TRUE(ToolTips::isShown());
    send(hwnd(), InputEventType::MouseMove, 70, 50);
    EXPECT_FALSE(ToolTips::isShown());

    // A 3000 ms tooltip shown again with 0 stays.
    ToolTips::show({10, 10}, "d", 3000);
    // The text is unchanged, yet the new time must replace the running one: by 5000 ms the first
    // show's 3000 would have hidden it.
    ToolTips::show({10, 10}, "d", 0);
    clock_.advance(5000);
    EXPECT_TRUE(ToolTips::isShown());
}

TEST_F(PopupTest, TooltipShiftsLeftAtTheRightEdgeOfTheScreen) {
    const Setting::SystemValues& screen = Setting::systemValues();
    const int32_t right = screen.screenX + screen.screenWidth;
    ToolTips::show({right - 10, 100}, "a tooltip near the edge", 0);
    const Rect r = ToolTips::windowRect();
    EXPECT_EQ(r.x + r.width, right);
    // Proves that a shift took place: a tooltip exactly 10 px wide would touch the edge without
    // one.
    EXPECT_GT(r.width, 10);
    // The same text again, so the place has to be worked out from the new point and not kept from
    // the shifted one.
    ToolTips::show({screen.screenX + 20, 100}, "a tooltip near the edge", 0);
    EXPECT_EQ(ToolTips::windowRect().x, screen.screenX + 20);
}

TEST_F(PopupTest, TooltipAtTheCursorBesideAControlAndBelowARectangle) {
    WindowMouseService::Get()->cursorPos = [] { return POINT{500, 400}; };
    ToolTips::showAtCursor("at the cursor", 0);
    // The drop below the pointer scales with the DPI: 32 px at 96, 48 px at 144.
    EXPECT_EQ(ToolTips::windowRect().y, 400 + 32 * Setting::systemValues().dpi / 96);
    EXPECT_EQ(ToolTips::windowRect().x, 500);

    Rect area{0, 0, 800, 500};
    ControlContainer container(&hwnd(), 0, &area, &area);
    container.updateLayout();
    Control::TextButtonControl button(container, 100, 50, 80, 24, 0);
    ToolTips::showBeside(button, "beside");
    const Platform::WindowPoint origin = hwnd().native().position();
    // The button's place is relative to the main window and the tooltip's to the screen, hence the
    // added origin. The tooltip starts 2 px past the button's right edge.
    EXPECT_EQ(ToolTips::windowRect().x, origin.x + 100 + 80 + 2);
    EXPECT_EQ(ToolTips::windowRect().y, origin.y + 50);
    EXPECT_EQ(ToolTips::displayTime(), 0);

    // This rectangle is taken as screen coordinates, so no origin is added: the top is 20 + 40 + 1
    // = 61. The two texts are joined by a space.
    ToolTips::showBelow({10, 20, 30, 40}, "必須項目です", "(1-10)");
    EXPECT_EQ(ToolTips::text(), "必須項目です (1-10)");
    EXPECT_EQ(ToolTips::windowRect().y, 20 + 40 + 1);
    EXPECT_EQ(ToolTips::displayTime(), 3000);
}

TEST_F(PopupTest, ApplicationEndRemovesTheTooltip) {
    ToolTips::show({10, 10}, "a", 0);
    Event::EventService::Get()->applicationEnd.notify();
    EXPECT_FALSE(ToolTips::isShown());
    // The window itself is gone, not just hidden; TearDown then runs with no tooltip left.
    EXPECT_EQ(ToolTips::handle(), nullptr);
}

TEST_F(PopupTest, ListHeightAndPlacement) {
    hwnd().native().setSize(1000, 800);
    ASSERT_EQ(hwnd().native().size().height, 800);
    const Platform::WindowPoint origin = hwnd().native().position();

    // 100 rows of 16 px would need 1604 px with the borders, so the height checked below is the
    // limit and not the content's.
    fillList(100);
    ListBox::show(&hwnd(), 20, 30, 150, 24, this);
    EXPECT_EQ(ListBox::windowRect().height, 260); // max(256, 200) + 4
    EXPECT_EQ(ListBox::windowRect().y, origin.y + 30 + 24);
    EXPECT_EQ(ListBox::windowRect().x, origin.x + 20);
    EXPECT_EQ(ListBox::owner(), this);
    ListBox::close();

    fillList(5);
    const Setting::SystemValues& screen = Setting::systemValues();
    // Puts the owner's box 40 px above the screen's bottom, in window coordinates. Under its 24 px
    // only 16 remain, while five rows need 84, so the list opens upwards with its bottom at the
    // box's top.
    const int32_t nearBottom = screen.screenY + screen.screenHeight - origin.y - 40;
    ListBox::show(&hwnd(), 20, nearBottom, 150, 24, this);
    EXPECT_EQ(ListBox::windowRect().height, 5 * 16 + 4);
    EXPECT_EQ(ListBox::windowRect().y, origin.y + nearBottom - (5 * 16 + 4));
}

TEST_F(PopupTest, ClickChoosesAndClosesCtrlClickStaysOpen) {
    fillList(10, 1);
    ListBox::show(&hwnd(), 20, 30, 150, 24, this);
    EXPECT_EQ(ListBox::selection(), 1);
    WindowHandle& list = *ListBox::handle();

    send(list, InputEventType::MouseMove, 40, rowY(4));
    EXPECT_EQ(ListBox::selection(), 4); // motion selects, choosing nothing
    EXPECT_TRUE(chosen.empty());
    // Ctrl runs the entry under the pointer, 2, and not the one the motion had selected, 4.
    send(list, InputEventType::MouseDown, 40, rowY(2), Platform::ModControl);
    EXPECT_EQ(chosen, std::vector<int>{2});
    EXPECT_TRUE(ListBox::isOpen());
    send(list, InputEventType::MouseDown, 40, rowY(3));
    EXPECT_EQ(chosen, (std::vector<int>{2, 3}));
    EXPECT_FALSE(ListBox::isOpen());
    // Closing also drops the entries.
    EXPECT_EQ(ListBox::count(), 0);
}

TEST_F(PopupTest, KeysOfTheOwnerWindowReachTheList) {
    fillList(10, 5);
    ListBox::show(&hwnd(), 20, 30, 150, 24, this);
    key(Platform::VK_DOWN);
    EXPECT_EQ(ListBox::selection(), 6);
    EXPECT_EQ(chosen, std::vector<int>{6}); // applied at once
    key(Platform::VK_UP);
    key(Platform::VK_UP);
    EXPECT_EQ(chosen, (std::vector<int>{6, 5, 4}));
    // Return runs the selected entry once more, although the arrow had already applied it: hence
    // the second 4.
    key(Platform::VK_RETURN);
    EXPECT_EQ(chosen, (std::vector<int>{6, 5, 4, 4}));
    EXPECT_FALSE(ListBox::isOpen());

    chosen.clear();
    fillList(10); // no selection: the arrows keep none
    ListBox::show(&hwnd(), 20, 30, 150, 24, this);
    // With nothing selected, Down lands on the first entry and runs it at once; Escape afterwards
    // adds no choice and takes none back.
    key(Platform::VK_DOWN);
    EXPECT_EQ(ListBox::selection(), 0);
    key(Platform::VK_ESCAPE);
    EXPECT_FALSE(ListBox::isOpen());
    EXPECT_EQ(chosen, std::vector<int>{0});
}

TEST_F(PopupTest, EscapeAClickElsewhereOrLostFocusCloseWithoutAChoice) {
    Rect area{0, 0, 800, 500};
    ControlContainer container(&hwnd(), 0, &area, &area);
    container.updateLayout();
    Control::TextButtonControl button(container, 300, 300, 80, 24, 0);
    int clicks = 0;
    // Counts clicks on a button outside the list, to show whether the press that closes the list
    // also gets through to it.
    button.clickCallback = [&](Control::ButtonControl&) { ++clicks; };

    fillList(10, 2);
    ListBox::show(&hwnd(), 20, 30, 150, 24, this);
    key(Platform::VK_ESCAPE);
    EXPECT_FALSE(ListBox::isOpen());

    fillList(10, 2);
    ListBox::show(&hwnd(), 20, 30, 150, 24, this);
    send(hwnd(), InputEventType::MouseMove, 310, 310);
    send(hwnd(), InputEventType::MouseDown, 310, 310);
    send(hwnd(), InputEventType::MouseUp, 310, 310);
    EXPECT_FALSE(ListBox::isOpen());
    EXPECT_EQ(clicks, 0); // the press only closed the list
    send(hwnd(), InputEventType::MouseDown, 310, 310);
    // The button fires on the press, before any release, so the 0 above really means that the
    // earlier press never reached it.
    EXPECT_EQ(clicks, 1);
    // Ends the press before the list opens again.
    send(hwnd(), InputEventType::MouseUp, 310, 310);

    fillList(10, 2);
    ListBox::show(&hwnd(), 20, 30, 150, 24, this);
    send(hwnd(), InputEventType::FocusLost, 0, 0);
    EXPECT_FALSE(ListBox::isOpen());
    // Covers all three ways of closing, as chosen is never cleared in between.
    EXPECT_TRUE(chosen.empty());
}

TEST_F(PopupTest, WheelScrollsTwoEntries) {
    hwnd().native().setSize(1000, 800);
    fillList(100);
    ListBox::show(&hwnd(), 20, 30, 150, 24, this);
    WindowHandle& list = *ListBox::handle();
    // One notch is 120, and a negative delta moves towards the end of the list.
    send(list, InputEventType::MouseWheel, 40, 40, 0, -120);
    EXPECT_EQ(ListBox::topIndex(), 2);
    send(list, InputEventType::MouseWheel, 40, 40, 0, 120);
    // Two notches up from 2 would give -2; the top index stops at 0.
    send(list, InputEventType::MouseWheel, 40, 40, 0, 120);
    EXPECT_EQ(ListBox::topIndex(), 0);
    // Back at the top, row 3 is entry 3; with the top still at 2 the same point would be entry 5.
    send(list, InputEventType::MouseMove, 40, rowY(3));
    EXPECT_EQ(ListBox::selection(), 3);
}

} // namespace
