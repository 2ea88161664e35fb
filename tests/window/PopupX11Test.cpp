// The tooltip and the drop-down list on a real X server (a private Xvfb, see tests/x11-run), with a
// stand-in window manager: they show over the main window without taking its focus, and a button's
// tooltip comes when the pointer rests on it and goes at the next move (XTest).

#include "MainWindowX11Kit.h"

#include "tests/window/demo/DemoArea.h"
#include "window/ToolTips.h"
#include "window/WindowClient.h"
#include "window/WindowMouseService.h"
#include "window/control/ListBox.h"

#include <chrono>
#include <functional>
#include <optional>

namespace {

using namespace std::chrono_literals;
using namespace Window;
namespace X = Test::XTest;

class PopupOnX11 : public Test::MainWindowX11Kit {
protected:
    void SetUp() override {
        MainWindowX11Kit::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        focusLost_.registerProc(&hwnd(), [this](WindowHandle*, uint32_t message, WPARAM, LPARAM) {
            if (message == WM_KILLFOCUS)
                ++focusLost;
            return false;
        });
    }
    void windowMade() override { demo_.emplace(service()); }
    void windowGoing() override {
        focusLost_.removeProc();
        demo_.reset();
    }

    std::optional<::Test::DemoArea> demo_;
    Subclass focusLost_;
    int focusLost = 0;
};

TEST_F(PopupOnX11, TooltipAndListShowWithoutTakingTheFocus) {
    const Platform::WindowPoint origin = hwnd().native().position();
    ToolTips::show({origin.x + 200, origin.y + 200}, "a tooltip", 0);
    ListBox::initialize();
    for (const char* entry : {"one", "two", "three"})
        ListBox::addItem(entry, nullptr);
    ListBox::show(&hwnd(), 40, 300, 120, 20, this);
    ASSERT_TRUE(pumpUntil(
        [&] { return X::viewable(xid(*ToolTips::handle())) && X::viewable(xid(*ListBox::handle())); }));
    EXPECT_TRUE(settle());
    EXPECT_EQ(focusLost, 0);
    EXPECT_TRUE(ListBox::isOpen());
    ToolTips::hide();
    ListBox::close();
    EXPECT_TRUE(pumpUntil([&] { return !X::viewable(xid(*ToolTips::handle())); }));
    EXPECT_TRUE(settle());
    EXPECT_EQ(focusLost, 0);
}

TEST_F(PopupOnX11, ButtonTooltipComesAfterTheHoverTimeAndGoesAtTheNextMove) {
    Control::ButtonControl& button = *demo_->buttons.buttons.front();
    const Platform::WindowPoint origin = hwnd().native().position();
    X::moveTo(origin.x + button.visibleRect.x + 10, origin.y + button.visibleRect.y + 10);
    ASSERT_TRUE(pumpUntil([&] { return ToolTips::isShown(); }));
    EXPECT_EQ(ToolTips::text(), button.tooltipText);
    EXPECT_TRUE(button.hovered);
    X::moveBy(3, 0);
    EXPECT_TRUE(pumpUntil([&] { return !ToolTips::isShown(); }));
    EXPECT_EQ(focusLost, 0);
}

} // namespace
