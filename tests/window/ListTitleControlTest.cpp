// Layout areas, the reorderable list, the header and the title bar on the main window (SDL's offscreen
// driver), with the placeholder tool windows of the docking layout around them.

#include "MainWindowKit.h"

#include "tests/window/demo/DemoToolWindow.h"
#include "window/StyleValue.h"
#include "window/WindowMouseService.h"
#include "window/control/LayoutControl.h"
#include "window/dock/DockPlaceholder.h"
#include "window/dock/WindowFloating.h"
#include "window/popup/Menu.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Window;
using Platform::InputEventType;

// Tests that read the laid-out rects and scroll values of window controls after direct calls or
// synthetic pointer events. Each test starts with a running main window, one set of demo tool
// windows and a container stacked above them; a test that needs a list adds it with makeList. The
// members lean on one another: the list lives in the container, which points at area_ and the main
// window, so TearDown releases them in the reverse of the order in which they were made. Rects are
// current only after a layout call, which is why tests lay out again after changing a field by
// hand.
class ListTitleTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        MainWindowKit::SetUp();
        if (IsSkipped())
            return;
        // The router comes before the window, the same order as startWindowWithRouter in the kit.
        // The kit's own routerHolder_ stays empty here, so this fixture has to release router_
        // itself.
        router_.emplace();
        startWindow();
        // The lambda looks tools_ up when it is called, since the object it points to does not
        // exist yet while this argument is being built.
        tools_.emplace(1, ::Test::demoToolWindows([this] { return &*tools_; }));
        service().updateWindowLayout();
        pumpAll();
        container_.emplace(&hwnd(), 200, &area_, &area_); // above the tool windows
        container_->updateLayout();
    }
    void TearDown() override {
        // track is static and a test's replacement captures that test's locals by reference, so it
        // is cleared here, which also covers a test that an ASSERT ended early.
        PopupMenu::track = nullptr;
        list_.reset();
        container_.reset();
        tools_.reset();
        window_.reset();
        router_.reset();
        MainWindowKit::TearDown();
    }

    // The result of find is dereferenced unchecked, so the section must be one the demo tool
    // windows contain.
    DockPlaceholder& tool(const char* section) { return *tools_->find(section); }
    ::Test::DemoToolWindow& layerWindow() { return ::Test::demoToolWindow(*tools_, "Window.layer.setting"); }
    WindowMouseService& router() { return *WindowMouseService::Get(); }

    // A list from y 100 to the bottom (400 px high) with `count` entries 22 px high.
    Control::ListItemControl& makeList(int count) {
        // emplace destroys any earlier list, so references to its entries do not survive a second
        // makeList.
        list_.emplace(*container_, 100);
        for (int i = 0; i < count; ++i)
            addEntry();
        return *list_;
    }
    Control::DemoListEntry& addEntry() {
        // Both the text and the order come from the size before the entry is added: the first
        // entry is "0" with order 0. The cast holds because the object added is the DemoListEntry
        // made here.
        auto& entry =
            static_cast<Control::DemoListEntry&>(list_->addItem(std::make_unique<Control::DemoListEntry>(
                *list_, std::to_string(list_->items.size()), static_cast<int>(list_->items.size()), 22)));
        list_->updateItemLayout();
        container_->updateLayout();
        return entry;
    }
    Control::DemoListEntry& entry(std::size_t index) {
        return static_cast<Control::DemoListEntry&>(*list_->items[index]);
    }

    // Declared before container_, which keeps its address, so it is destroyed after it.
    Rect area_{0, 0, 800, 500};
    std::optional<System::Singleton<WindowMouseService>::Holder> router_;
    std::optional<DockPlaceholders> tools_;
    std::optional<ControlContainer> container_;
    std::optional<Control::ListItemControl> list_;
};

TEST_F(ListTitleTest, LayoutAreaNarrowsItsBoxByTheFractions) {
    struct Case {
        float left, top, right, bottom;
        Rect expected;
    };
    // The odd height of 101 shows the rounding: an edge is cut down to a whole pixel. For 0.333
    // and 0.999 the left edge is 66.6, cut to 66, giving x 76 and width 134; the top is 100.899,
    // cut to 100, giving y 110 and height 1. Equal fractions give an empty box.
    Control::LayoutControl area(*container_, 10, 10, 200, 101);
    for (const Case& c :
         {Case{0, 0, 1, 1, {10, 10, 200, 101}}, Case{0.25f, 0, 0.75f, 0.5f, {60, 10, 100, 50}},
          Case{0.5f, 0.5f, 0.5f, 0.5f, {110, 60, 0, 0}}, Case{0.333f, 0.999f, 1, 1, {76, 110, 134, 1}}}) {
        area.left = c.left, area.top = c.top, area.right = c.right, area.bottom = c.bottom;
        container_->updateLayout();
        EXPECT_EQ(area.fullRect.x, c.expected.x);
        EXPECT_EQ(area.fullRect.y, c.expected.y);
        EXPECT_EQ(area.fullRect.width, c.expected.width);
        EXPECT_EQ(area.fullRect.height, c.expected.height);
    }
    EXPECT_EQ(area.router, nullptr); // never takes the mouse
    // A child is placed in the narrowed box.
    area.left = 0.5f, area.top = 0, area.right = 1, area.bottom = 1;
    // The narrowed box starts at 10 + 100 = 110 and is 100 wide. The child sits 5 px in, and its
    // width of 0 takes what is left, 95.
    Control::RectControl child(area, 5, 0, 0, 0);
    container_->updateLayout();
    EXPECT_EQ(child.fullRect.x, 115);
    EXPECT_EQ(child.fullRect.width, 95);
}

TEST_F(ListTitleTest, ListShowsTheBarOnlyWhenItemsOverflowAndNarrowsThem) {
    Control::ListItemControl& list = makeList(18); // 396 px in 400
    EXPECT_FALSE(list.scrollBar.visible);
    EXPECT_EQ(list.contentHeight, 396);
    EXPECT_EQ(entry(17).face.fullRect.width, 800);
    EXPECT_EQ(entry(17).face.fullRect.y, 100 + 17 * 22);

    addEntry();
    addEntry(); // 440 px
    EXPECT_TRUE(list.scrollBar.visible);
    EXPECT_EQ(list.scrollBar.fullRect.x, 800 - Style::ScrollBarSize);
    // Two entries of 22 px.
    EXPECT_EQ(list.scrollBar.lineStep, 44);
    for (const auto& item : list.items)
        EXPECT_EQ(item->control->fullRect.width, 800 - Style::ScrollBarSize);

    // The wheel scrolls through the bar, no further than the content.
    pointerEvent(hwnd(), InputEventType::MouseWheel, 400, 300, 0, -120);
    // The furthest scroll is 440 - 400 = 40, which puts the first entry at 100 - 40 = 60.
    EXPECT_EQ(list.scrollPosition(), 40);
    EXPECT_EQ(entry(0).face.fullRect.y, 60);
    EXPECT_EQ(list.scrollBar.firstVisible, 40);

    // A pan stops at both ends.
    list.procRButtonDown(10, 10);
    // The content follows the pointer, so dragging down lowers the scroll: 40 - 30 = 10. The two
    // drags of 300 px then run into the limits 0 and 40.
    list.procMouseDrag(0, 30);
    EXPECT_EQ(list.scrollPosition(), 10);
    list.procMouseDrag(0, 300);
    EXPECT_EQ(list.scrollPosition(), 0);
    list.procMouseDrag(0, -300);
    EXPECT_EQ(list.scrollPosition(), 40);

    // Fewer items again: the bar goes and the items widen.
    list.items.resize(5);
    // The shrink above went straight to the items, so both layouts are run again. Five entries
    // need 110 px, so the bar goes and the old scroll of 40 falls back to 0.
    list.updateItemLayout();
    container_->updateLayout();
    EXPECT_FALSE(list.scrollBar.visible);
    EXPECT_EQ(list.scrollPosition(), 0);
    EXPECT_EQ(entry(4).face.fullRect.width, 800);
}

TEST_F(ListTitleTest, DraggedItemSwapsPastTheThresholdAndScrollsAboveTheTop) {
    Control::ListItemControl& list = makeList(20);
    Control::DemoListEntry& first = entry(0);
    first.dragItem(100 + 27); // not dragging: nothing
    EXPECT_EQ(list.indexOf(&first), 0);
    first.dragging = true;
    // Each step starts from the order the last one left. With its top at 100, the entry stays at
    // 126 (exactly 26 below) and swaps at 127, which puts its top at 122. From there 148 and 118
    // sit exactly on the limits and change nothing, and 117 swaps it back.
    struct Step {
        int32_t y;
        int index;
    };
    // Down: past min(22, 22) + 4 below its top; up: below -4 above it.
    for (const Step& s : {Step{100 + 5, 0}, Step{100 + 26, 0}, Step{100 + 27, 1}, Step{122 + 26, 1},
                          Step{122 - 4, 1}, Step{122 - 5, 0}})
        EXPECT_EQ((first.dragItem(s.y), list.indexOf(&first)), s.index) << s.y;
    EXPECT_EQ(first.order, 0);
    EXPECT_EQ(entry(1).order, 1);

    // Above the list's top: scrolls by half the distance (DragAutoScrollRatio 50).
    list.setScroll(40);
    Control::DemoListEntry& third = entry(2);
    third.dragging = true;
    // 30 px above the top scrolls back by 15, from 40 to 25.
    third.dragItem(100 - 30);
    EXPECT_EQ(list.scrollPosition(), 25);
    // Below the bottom: forward by half of what is past it.
    list.setScroll(0);
    // 20 px past the bottom edge at 500 scrolls forward by 10.
    third.dragItem(500 + 20);
    EXPECT_EQ(list.scrollPosition(), 10);
}

TEST_F(ListTitleTest, DragOfAnEntryWithThePointerReordersTheList) {
    Control::ListItemControl& list = makeList(4);
    Control::DemoListEntry& first = entry(0);
    pointerEvent(hwnd(), InputEventType::MouseMove, 50, 105);
    pointerEvent(hwnd(), InputEventType::MouseDown, 50, 105);
    EXPECT_TRUE(first.dragging);
    pointerEvent(hwnd(), InputEventType::MouseMove, 50, 110); // 10 below its top
    EXPECT_EQ(list.indexOf(&first), 0);
    // One move swaps one place at most: at 160 the pointer is still 38 px below the entry's new
    // top of 122, past the limit of 26, yet the index stops at 1.
    pointerEvent(hwnd(), InputEventType::MouseMove, 50, 160); // 60 below: past the next one
    EXPECT_EQ(list.indexOf(&first), 1);
    pointerEvent(hwnd(), InputEventType::MouseUp, 50, 160);
    EXPECT_FALSE(first.dragging);
    EXPECT_EQ(first.face.fullRect.y, 122);
}

TEST_F(ListTitleTest, HeaderCloseHidesTheWindowAndItsMenuOffersTheArrangementItems) {
    ::Test::DemoToolWindow& layer = layerWindow();
    layer.setVisible(true);
    service().updateWindowLayout();
    ASSERT_TRUE(layer.controls);
    Control::TitleHeaderControl& header = layer.controls->header;
    EXPECT_EQ(header.fullRect.y, layer.clientRect.y + 24); // below the title bar
    EXPECT_EQ(header.fullRect.height, Style::TitleHeaderHeight + 2);

    std::vector<std::string> labels;
    // Stands in for the popup's own loop: it records the item texts and returns 0 instead of an
    // item's id, so no command is picked.
    PopupMenu::track = [&](MenuHandle& menu, POINT) {
        for (const MenuItem& item : menu.items())
            labels.push_back(item.text);
        return 0;
    };
    header.extraMenuCallback = [](PopupMenu& menu) { menu.insertItem("追加", [] {}); };
    header.menuButton.clickCallback(header.menuButton);
    EXPECT_EQ(labels, (std::vector<std::string>{"ウィンドウを分離", "ウィンドウのグループ化", "追加"}));

    // Both rects are copies, because closing the window lays everything out again and the old
    // width is needed for the comparison.
    const Rect close = header.closeButton.fullRect;
    const Rect timeline = tool("Window.edit").clientRect;
    pointerEvent(hwnd(), InputEventType::MouseMove, close.x + 3, close.y + 3);
    pointerEvent(hwnd(), InputEventType::MouseDown, close.x + 3, close.y + 3);
    pointerEvent(hwnd(), InputEventType::MouseUp, close.x + 3, close.y + 3);
    EXPECT_TRUE(layer.isHidden());
    EXPECT_NE(tool("Window.edit").clientRect.width, timeline.width); // the bottom area laid out again

    const Rect after = tool("Window.edit").clientRect;
    header.closeWindow(); // hidden already: nothing
    EXPECT_TRUE(layer.isHidden());
    EXPECT_EQ(tool("Window.edit").clientRect.width, after.width);
}

TEST_F(ListTitleTest, HeaderSubTextFollowsTheTitleInsteadOfCoveringIt) {
    ::Test::DemoToolWindow& layer = layerWindow();
    layer.setVisible(true);
    service().updateWindowLayout();
    Control::TitleHeaderControl& header = layer.controls->header;
    header.title = "WWWW";
    header.subText = "MM";
    header.procPaint();
    const int32_t h = header.fullRect.height, top = header.fullRect.y, left = header.fullRect.x;
    const int32_t titleWidth = Resource::TextLayout::getSize(*header.font, header.title);
    // Sampled one pixel left of where the title text starts, at half height, so it holds the bare
    // header colour that inked compares with.
    const uint32_t background = shownPixel(left + h + 1, top + Style::TitleHeaderHeight / 2);
    // Tells whether a column, counted from the header's left edge, has a pixel unlike the
    // background. The top and bottom 2 px are left out.
    auto inked = [&](int32_t x) {
        for (int32_t y = top + 2; y < top + Style::TitleHeaderHeight - 2; ++y)
            if (shownPixel(left + x, y) != background)
                return true;
        return false;
    };
    // The sub text is expected 9 px after the title's measured end. The gap check covers offsets 2
    // to 7 after that end, keeping clear of glyph edges on both sides.
    const int32_t subStart = h + 2 + titleWidth + 9;
    bool gap = true;
    for (int32_t x = h + 2 + titleWidth + 2; x < subStart - 1; ++x)
        gap = gap && !inked(x);
    EXPECT_TRUE(gap);
    bool sub = false;
    for (int32_t x = subStart; x < subStart + 12; ++x)
        sub = sub || inked(x);
    EXPECT_TRUE(sub);
}

TEST_F(ListTitleTest, FloatingTitleBarMovesTheWindowAndAClickInPlaceOpensItsMenu) {
    layerWindow().setVisible(true);
    layerWindow().setFloating(true);
    pumpAll();
    ::Test::DemoToolWindow& layer = layerWindow();
    ASSERT_TRUE(layer.isFloating());
    ASSERT_TRUE(layer.controls);
    Component::WindowTitleControl& bar = layer.controls->titleBar;
    EXPECT_TRUE(bar.visible); // kept while floating
    EXPECT_FALSE(layer.controls->header.visible);
    EXPECT_EQ(layer.controls->header.fullRect.width, 0);
    WindowHandle& floating = *layer.floatingWindow->hwnd;
    { // one not kept while floating takes no space
        // The last argument, false, is what makes this bar give up its space while the window
        // floats.
        Component::WindowTitleControl gone(layer.controls->container, layer, 24, "x", nullptr, false);
        layer.controls->container.updateLayout();
        EXPECT_FALSE(gone.visible);
        EXPECT_EQ(gone.fullRect.width, 0);
        EXPECT_FALSE(gone.iconButton.visible);
    }
    int clicks = 0;
    bar.clickCallback = [&](Component::WindowTitleControl&) { ++clicks; };

    Platform::WindowPoint origin = floating.native().position();
    POINT screen{origin.x + 60, origin.y + 10};
    // The lambda reads screen by reference, so assigning to screen later moves the cursor the
    // router sees.
    router().cursorPos = [&] { return screen; };
    pointerEvent(floating, InputEventType::MouseMove, 60, 10);
    pointerEvent(floating, InputEventType::MouseDown, 60, 10);
    pointerEvent(floating, InputEventType::MouseUp, 60, 10);
    EXPECT_EQ(clicks, 1);

    pointerEvent(floating, InputEventType::MouseDown, 60, 10);
    // Set before the move event is sent: the drag is measured in screen points, and the window is
    // expected to shift by (90 - 60, 35 - 10) = (30, 25).
    screen = {origin.x + 90, origin.y + 35};
    pointerEvent(floating, InputEventType::MouseMove, 90, 35);
    const Platform::WindowPoint moved = floating.native().position();
    EXPECT_EQ(moved.x, origin.x + 30);
    EXPECT_EQ(moved.y, origin.y + 25);
    EXPECT_EQ(layer.layout.x, moved.x); // kept for the next start
    EXPECT_EQ(layer.layout.y, moved.y);
    // The window has followed the pointer, so the same screen point is client point (60, 10)
    // again. A press that moved the window does not count as a click.
    pointerEvent(floating, InputEventType::MouseUp, 60, 10);
    EXPECT_EQ(clicks, 1);
}

} // namespace
