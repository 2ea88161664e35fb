// Controls laid out in their containers: the placement rule as one table, clipping of child controls,
// scrolling, and what the router hits.

#include "window/WindowControl.h"
#include "window/WindowMouseService.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace Window;

// One row of the placement table: the reference rectangle and the four placement numbers go in,
// the full and the clipped rectangle are expected out.
struct PlaceCase {
    const char* name;
    Rect reference;
    int32_t x, y, w, h;
    Rect full;
    Rect visible; // in the clip rectangle (0, 0, 300, 100)
};

// A negative x or y counts from the right or bottom edge, and a width or height of zero or less
// stretches to that edge, less the inset. First row: x is 500 - 100 = 400 and the width 500 - 400
// = 100; the clip ends at 300, so the visible part is empty at 300. Third row: 15 - 10 - 10 would
// be -5 and is held at 0.
constexpr PlaceCase kPlaces[] = {
    {"FromTheRightEdgeStretched", {0, 0, 500, 100}, -100, 0, 0, 20, {400, 0, 100, 20}, {300, 0, 0, 20}},
    {"InsetOnEverySide", {0, 0, 200, 80}, 10, 10, -10, -10, {10, 10, 180, 60}, {10, 10, 180, 60}},
    {"NarrowReferenceGivesZeroNotNegative", {0, 0, 15, 15}, 10, 10, -10, -10, {10, 10, 0, 0}, {10, 10, 0, 0}},
    {"FixedSizeAtAnOffsetReference", {50, 20, 100, 50}, 5, 5, 30, 10, {55, 25, 30, 10}, {55, 25, 30, 10}},
    {"FromTheBottomEdge", {0, 0, 100, 100}, 0, -30, 40, 0, {0, 70, 40, 30}, {0, 70, 40, 30}},
    {"AboveTheClipIsEmpty", {0, -200, 100, 50}, 0, 0, 0, 0, {0, -200, 100, 50}, {0, 0, 100, 0}},
};

class PlacementTest : public ::testing::TestWithParam<PlaceCase> {};

// Each row is its own test, so a wrong placement is reported under the row's name. The full
// rectangle must not be affected by the clip; the visible one is that rectangle cut to it.
TEST_P(PlacementTest, FollowsTheRule) {
    const PlaceCase& c = GetParam();
    Rect full, visible;
    placeControl(c.reference, Rect{0, 0, 300, 100}, c.x, c.y, c.w, c.h, full, visible);
    EXPECT_EQ(std::tie(full.x, full.y, full.width, full.height),
              std::tie(c.full.x, c.full.y, c.full.width, c.full.height));
    EXPECT_EQ(std::tie(visible.x, visible.y, visible.width, visible.height),
              std::tie(c.visible.x, c.visible.y, c.visible.width, c.visible.height));
}

// The row's name becomes part of the test's name, so it may hold letters, digits and underscores
// but no spaces.
INSTANTIATE_TEST_SUITE_P(Cases, PlacementTest, ::testing::ValuesIn(kPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts layout moves and presses, which is enough to see both what a layout pass did and which
// control the router hit.
class Control : public WindowControl {
public:
    using WindowControl::WindowControl;
    void procPaint() override {}
    void procMove() override { ++moves; }
    void procLButtonDown(int32_t, int32_t) override { ++presses; }
    int moves = 0;
    int presses = 0;
};

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        System::Singleton<WindowMouseService>::acquire();
        // Time stands still in these tests, so nothing here may depend on an interval between two
        // messages.
        WindowMouseService::Get()->tickCount = [] { return 0u; };
        // The host is a stand-in handle: no desktop window to capture or raise.
        WindowMouseService::Get()->setCapture = nullptr;
    }
    void TearDown() override { System::Singleton<WindowMouseService>::release(); }

    // A full click handed straight to the dispatcher. The release belongs to it: without it the
    // press would still be held when the next one comes.
    void press(int32_t x, int32_t y) {
        WindowMouseService::Get()->dispatcher(host, WM_LBUTTONDOWN, 0, makeLParam(x, y));
        WindowMouseService::Get()->dispatcher(host, WM_LBUTTONUP, 0, makeLParam(x, y));
    }

    int storage = 0;
    // The address of a plain int serves as the window's identity. It may be compared but never
    // called through.
    WindowHandle* host = reinterpret_cast<WindowHandle*>(&storage);
    // The container is given the addresses of these two rectangles, so they are fields and outlive
    // the containers made in the tests.
    Rect clip{0, 0, 200, 100};
    Rect outer{0, 0, 200, 100};
};

TEST_F(ControlTest, ChildOfAScrolledParentIsClippedToItsVisiblePart) {
    ControlContainer container(host, 10, &clip, &outer);
    container.updateLayout();
    auto panel = std::make_unique<Control>(container, 0, 0, 0, 80);
    auto child = std::make_unique<Control>(*panel, 0, 40, 50, 30);
    // Depth grows by one per level: 10 for the container, 11 for the panel, 12 for the child. The
    // deeper control wins where both are under the pointer.
    EXPECT_EQ(panel->depth, 11);
    EXPECT_EQ(child->depth, 12);
    container.scrollY = 60; // the panel now spans -60..20; the child -20..10
    container.updateLayout();
    EXPECT_EQ(panel->fullRect.y, -60);
    EXPECT_EQ(child->fullRect.y, -20);
    EXPECT_EQ(child->visibleRect.y, 0);
    EXPECT_EQ(child->visibleRect.height, 10);
    // One scroll, one move each. The placing of a control when it is made does not count as a
    // move.
    EXPECT_EQ(panel->moves, 1);
    EXPECT_EQ(child->moves, 1);
    // y 5 is within the child's visible 0..10, so the child gets it rather than the panel beneath.
    // y 15 is below the child but above the panel's end at 20, so the panel does.
    press(10, 5);
    press(10, 15);
    EXPECT_EQ(child->presses, 1);
    EXPECT_EQ(panel->presses, 1);
    container.scrollY = 200; // wholly above: never hit
    container.updateLayout();
    press(10, 0);
    EXPECT_EQ(child->presses + panel->presses, 2);
}

TEST_F(ControlTest, DestroyedControlLeavesItsContainerAndTheRouter) {
    ControlContainer container(host, 0, &clip, &outer);
    container.updateLayout();
    auto a = std::make_unique<Control>(container, 0, 0, 10, 10);
    auto b = std::make_unique<Control>(container, 10, 0, 10, 10);
    auto c = std::make_unique<Control>(container, 20, 0, 10, 10);
    // The middle control is made both focus and hover target, so its destruction has two router
    // references to clear besides its place in the container.
    WindowMouseService::Get()->setFocus(b.get());
    WindowMouseService::Get()->dispatcher(host, WM_MOUSEMOVE, 0, makeLParam(15, 5));
    ASSERT_EQ(WindowMouseService::Get()->hoverTarget, b.get());
    b.reset();
    // The remaining controls keep their order.
    EXPECT_EQ(container.controls, (std::vector<WindowControl*>{a.get(), c.get()}));
    EXPECT_EQ(WindowMouseService::Get()->hoverTarget, nullptr);
    EXPECT_EQ(WindowMouseService::Get()->focusTarget, nullptr);
    // Presses where the destroyed control lay; a reference left behind would be called here.
    press(15, 5);
}

} // namespace
