// The button family on the main window (SDL's offscreen driver): presses, faces by state, the repeat
// button on a clock of the test's own, tooltips, the wheel and the clear box. Colours are style.conf's
// defaults.

#include "FakeControlTimer.h"
#include "MainWindowKit.h"
#include "tests/window/demo/DemoArea.h"

#include "media/draw/VectorIcons.h"
#include "platform/KeyMap.h"
#include "window/ToolTips.h"
#include "window/WindowMouseService.h"
#include "window/control/ButtonControl.h"
#include "window/control/ListBox.h"

#include <optional>
#include <string>

namespace {

using namespace Window;
using Platform::InputEventType;

// The first three are the same values as kButtonFills in BoxScreenKit.h, so a change of the
// default style has to reach both.
constexpr uint32_t kButtonBody = 0x32343A, kButtonBodyHover = 0x3C3F46, kButtonBodyPress = 0x2A5D9F,
                   kButtonBodyDisable = 0x2A2B2F, kGrouping = 0x2B2D31, kText = 0xDCDDE0,
                   kMainArea = 0x1E1F22;

// Each test puts its controls on a container over the main window. The controls are locals of the
// test body, so they are gone before TearDown takes the container away.
class ButtonTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
        if (Setting::SettingService* settings = Setting::SettingService::Get()) {
            // The repeat button's test counts on these two values: first repeat after 500 ms, then
            // one every 100 ms.
            settings->system.keyboardDelay = 500;
            settings->system.keyboardRepeat = 100;
        }
        // Can be built only once the window exists, hence the optional. After a failed setup it
        // stays empty.
        container_.emplace(&hwnd(), 0, &area_, &area_);
        container_->updateLayout();
    }
    void TearDown() override {
        // Taken down in the reverse order of use: the tooltip, then the container, and the window
        // under them last.
        ToolTips::destroy();
        container_.reset();
        MainWindowKit::TearDown();
    }

    void event(InputEventType type, int32_t x, int32_t y, int32_t delta = 0) {
        pointerEvent(hwnd(), type, x, y, 0, delta);
    }
    void key(int32_t virtualKey) { keyDown(virtualKey); }

    ::Test::FakeClock clock_;
    // The container gets pointers to this rectangle, so it stands before container_ and is
    // destroyed after it.
    Rect area_{0, 0, 800, 500};
    std::optional<ControlContainer> container_;
};

TEST_F(ButtonTest, ClickRunsOnThePressAndMovingOffKeepsIt) {
    Control::TextButtonControl button(*container_, 400, 100, 120, 24, 0);
    button.text = "OK";
    int clicks = 0;
    button.clickCallback = [&](Control::ButtonControl&) { ++clicks; };
    button.procPaint();
    // The probe lies 3 pixels in from the left edge and 20 down in a button 24 high, where the
    // body is expected and not the text. After pointer events the test does not call procPaint, so
    // the button has to repaint itself; it does call it after setting a field directly.
    EXPECT_EQ(shownPixel(403, 120), kButtonBody);

    event(InputEventType::MouseMove, 405, 110);
    EXPECT_EQ(shownPixel(403, 120), kButtonBodyHover);
    event(InputEventType::MouseDown, 405, 110);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(button.pressed);
    EXPECT_EQ(shownPixel(403, 120), kButtonBodyPress);
    event(InputEventType::MouseMove, 400, 400); // off the button, still held: no drag, no cancel
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(button.pressed);
    event(InputEventType::MouseUp, 400, 400);
    // The state is checked after one more move, so the test leaves open what the release alone has
    // already reset.
    event(InputEventType::MouseMove, 401, 400);
    EXPECT_FALSE(button.pressed);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(shownPixel(403, 120), kButtonBody);

    // Disabled: the disabled faces, and the router gives it nothing.
    button.enabled = false;
    button.procPaint();
    EXPECT_EQ(shownPixel(403, 120), kButtonBodyDisable);
    event(InputEventType::MouseMove, 405, 110);
    event(InputEventType::MouseDown, 405, 110);
    event(InputEventType::MouseUp, 405, 110);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button.hovered);
}

// Mode 1 keeps its drop-down mark at the right edge even when the text overflows; the text itself
// stops before nothing, so the mark is drawn over it.
TEST_F(ButtonTest, DropDownMarkStaysAtTheRightEdge) {
    Control::TextButtonControl button(*container_, 400, 100, 60, 24, 1);
    button.text = "a text much wider than the button";
    button.procPaint();
    // th is the line height; the triangle's middle lies at d - 1.5c, m.
    const int32_t th =
        static_cast<int32_t>(std::ceil(Resource::ResourceService::Get()->textFormats[0].getHeight()));
    // With a line height of 20, c is 4 and d is 55, so the probe is at x = 400 + 49 and y = 112 -
    // 2. The last check, d above 50, holds for line heights below 40.
    const float c = th / 5.0f, d = 60 - th / 4.0f;
    EXPECT_EQ(shownPixel(400 + int(d - 1.5f * c), 100 + 12 - int(c / 2)), kText);
    EXPECT_GT(d, 60 - 10);
}

TEST_F(ButtonTest, RepeatButtonClicksAtTheDelayThenTheRateAndReleasesOnce) {
    Control::RepeatClickButtonControl button(*container_, &Media::IconTriangleUp);
    button.x = 500;
    button.y = 100;
    button.w = 20;
    button.h = 20;
    // This constructor takes no rectangle; the place is set through the fields and takes effect
    // with the layout, which the pointer events below need to hit the button.
    container_->updateLayout();
    std::vector<uint32_t> clicks;
    int pressCalls = 0, releases = 0;
    button.pressCallback = [&](Control::RepeatClickButtonControl&) { ++pressCalls; };
    button.releaseCallback = [&](Control::RepeatClickButtonControl&) { ++releases; };
    // Records the fake clock's time instead of counting, so the test can check when each click
    // came without any real waiting.
    button.clickCallback = [&](Control::ButtonControl&) { clicks.push_back(clock_.now); };

    event(InputEventType::MouseMove, 505, 105);
    event(InputEventType::MouseDown, 505, 105);
    clock_.advance(3000);
    event(InputEventType::MouseUp, 505, 105);
    // Another second after the release: a repeat that went on running would add clicks to the
    // count below.
    clock_.advance(1000);
    ASSERT_EQ(clicks.size(), 1u + 1u + 25u); // at 0, at 500, then every 100 ms to 3000
    EXPECT_EQ(clicks[0], 0u);
    EXPECT_EQ(clicks[1], 500u);
    EXPECT_EQ(clicks[2], 600u);
    EXPECT_EQ(clicks.back(), 3000u);
    // The press is reported once for the whole hold, however many clicks it makes.
    EXPECT_EQ(pressCalls, 1);
    EXPECT_EQ(releases, 1);
}

TEST_F(ButtonTest, TooltipOnlyForATextAndGoneAtTheNextMove) {
    Control::IconButtonControl button(*container_, 400, 100, 20, 20, &Media::IconDot);
    event(InputEventType::MouseMove, 405, 105);
    // Called directly in place of waiting for the pointer to rest. With no text set nothing may
    // show.
    button.procMouseHover();
    EXPECT_FALSE(ToolTips::isShown());

    button.tooltipText = "再生";
    button.procMouseHover();
    EXPECT_TRUE(ToolTips::isShown());
    EXPECT_EQ(ToolTips::text(), "再生");
    EXPECT_EQ(ToolTips::displayTime(), -1);
    // One pixel further and still on the button: any move closes the tooltip, not just leaving.
    event(InputEventType::MouseMove, 406, 105);
    EXPECT_FALSE(ToolTips::isShown());
}

// An icon button without brushes paints only its icon, in the body colour of its state; selected, the
// icon takes the text colour on the state body.
TEST_F(ButtonTest, IconButtonFaces) {
    Control::IconButtonControl button(*container_, 400, 100, 20, 20, &Media::IconDot);
    button.procPaint();
    EXPECT_EQ(shownPixel(410, 110), kButtonBody);
    // A pixel near the corner, off the icon: without a selection no body is painted and the main
    // area shows through.
    EXPECT_EQ(shownPixel(401, 101), kMainArea);
    button.selected = true;
    button.procPaint();
    EXPECT_EQ(shownPixel(410, 110), kText);
    EXPECT_EQ(shownPixel(403, 103), kButtonBody);
}

TEST_F(ButtonTest, CheckButtonIdleAndCheckedFaces) {
    Control::CheckButtonControl check(*container_, 400, 100, 40, 40);
    int changes = 0;
    check.setCheckCallback([&](Control::CheckButtonControl&) { ++changes; });
    check.procPaint();
    EXPECT_EQ(shownPixel(404, 104), kGrouping); // framed, unchecked, idle: the idle brush
    check.checked = true;
    check.procPaint();
    EXPECT_EQ(shownPixel(404, 104), kButtonBody);
    EXPECT_EQ(shownPixel(400 + 16, 100 + 30), kText); // on the mark's corner (0.4 s, 0.75 s)

    Media::SolidColorBrush red{{1, 0, 0, 1}};
    check.checked = false;
    // The return type is spelled out so that the lambda hands back a reference to the brush. Left
    // out, it would return a copy, and the reference made from that would dangle.
    check.brushSelector = [&](bool) -> const Media::Brush& { return red; };
    check.procPaint();
    EXPECT_EQ(shownPixel(404, 104), 0xFF0000u);

    event(InputEventType::MouseMove, 410, 110);
    event(InputEventType::MouseDown, 410, 110);
    event(InputEventType::MouseUp, 410, 110);
    EXPECT_TRUE(check.checked);
    // One change for the one click: setting checked directly, as done twice above, does not run
    // the callback.
    EXPECT_EQ(changes, 1);
}

TEST_F(ButtonTest, WheelOnlyWhileHoveredWithACallback) {
    Control::TextButtonWheelControl button(*container_, 400, 100, 80, 24, 0);
    event(InputEventType::MouseMove, 410, 110);
    EXPECT_FALSE(button.takesWheel);
    EXPECT_FALSE(button.canMouseWheel());
    // Leaves the button so that the next hover begins with the callback already in place.
    event(InputEventType::MouseMove, 400, 400);

    int32_t total = 0;
    button.wheelCallback = [&](Control::TextButtonWheelControl&, int32_t delta) { total += delta; };
    EXPECT_FALSE(button.canMouseWheel()); // not hovered
    event(InputEventType::MouseMove, 410, 110);
    EXPECT_TRUE(button.takesWheel);
    event(InputEventType::MouseWheel, 410, 110, -120);
    EXPECT_EQ(total, -120);
    // The filter can refuse the wheel even while the button is hovered and has a callback.
    button.wheelFilter = [](Control::TextButtonWheelControl&) { return false; };
    EXPECT_FALSE(button.canMouseWheel());
    event(InputEventType::MouseMove, 400, 400);
    EXPECT_FALSE(button.takesWheel);
}

TEST_F(ButtonTest, ClearBoxIsActiveFromTwoPixelsLeftOfItsBox) {
    Control::TextButtonControl field(*container_, 400, 200, 200, 24, 0);
    Control::TextClearButtonControl clear(field, 0);
    // The clear control is built on the field and spans its full width; only a part at the right
    // end acts as the clear box.
    ASSERT_EQ(clear.fullRect.width, 200);
    int cleared = 0;
    clear.clearCallback = [&](Control::TextClearButtonControl&) { ++cleared; };
    event(InputEventType::MouseMove, 410, 210);
    EXPECT_TRUE(clear.showClear);
    // The field ends at x = 600, so this is 577, the last pixel that must not count; 578 below is
    // the first that does. A press at 577 clears nothing.
    event(InputEventType::MouseMove, 400 + 200 - 24 + 1, 210);
    EXPECT_FALSE(clear.overClear);
    event(InputEventType::MouseDown, 400 + 200 - 24 + 1, 210);
    event(InputEventType::MouseUp, 400 + 200 - 24 + 1, 210);
    EXPECT_EQ(cleared, 0);
    event(InputEventType::MouseMove, 400 + 200 - 24 + 2, 210);
    EXPECT_TRUE(clear.overClear);
    event(InputEventType::MouseDown, 400 + 200 - 24 + 2, 210);
    // No release has been sent yet: clearing happens on the press, and the clear mark goes with
    // it.
    EXPECT_EQ(cleared, 1);
    EXPECT_FALSE(clear.showClear);
}

// The main window's row shows every kind with a tooltip; its drop-down button opens the list and the
// choice becomes its text.
TEST_F(ButtonTest, DemoRowOpensTheListAndTakesTheChoice) {
    ::Test::DemoArea area(service());
    DemoButtons& row = area.buttons;
    EXPECT_EQ(row.buttons.size(), 10u);
    // The right edge of the button before; each button has to start at or after it, which also
    // fixes the order of the list as left to right.
    int32_t right = 0;
    for (Control::ButtonControl* button : row.buttons) {
        EXPECT_FALSE(button->tooltipText.empty());
        EXPECT_GT(button->visibleRect.width, 0);
        EXPECT_GE(button->visibleRect.x, right); // side by side, none over another
        right = button->visibleRect.x + button->visibleRect.width;
    }
    // A copy, so the three events hit the same point even if the layout changes in between.
    const Rect r = row.dropDown->visibleRect;
    event(InputEventType::MouseMove, r.x + 5, r.y + 5);
    event(InputEventType::MouseDown, r.x + 5, r.y + 5);
    event(InputEventType::MouseUp, r.x + 5, r.y + 5);
    ASSERT_TRUE(ListBox::isOpen());
    EXPECT_EQ(ListBox::owner(), row.dropDown);
    key(Platform::VK_DOWN);
    // The choice reaches the button's text with the arrow key already; Return only closes the list
    // and keeps it.
    EXPECT_EQ(row.dropDown->text, "First");
    key(Platform::VK_RETURN);
    EXPECT_FALSE(ListBox::isOpen());
    EXPECT_EQ(row.dropDown->text, "First");
}

} // namespace
