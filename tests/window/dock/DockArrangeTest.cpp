/*
 * Checks the docking arithmetic on bare DockParameters: which moves are offered, how windows in a
 * column trade places, how a group shares one rectangle, and how tabs divide a width. Positions
 * are fractions from 0 to 1, and `hide` is 1 for a hidden window. The calls change the windows in
 * place, so tests that need windows build their own; `owned` gives them in the order they were
 * added.
 */
#include "window/dock/DockArrange.h"

#include "tests/window/dock/DockKit.h"

#include <gtest/gtest.h>

namespace {

using Window::DockMove;
using Window::DockParameters;

// Spans come out of float sums such as 0.5 + 0.2, so they are compared within a margin.
constexpr float Tol = 1e-4F;

struct Windows : DockWindows {
    // Three shown windows stacked in the right column: a 0-0.2, b 0.2-0.5, c 0.5-1.
    static Windows column() {
        Windows w;
        w.add("a", 0.0F, 0.0F, 1.0F, 0.2F, Window::AreaRight);
        w.add("b", 0.0F, 0.2F, 1.0F, 0.5F, Window::AreaRight);
        w.add("c", 0.0F, 0.5F, 1.0F, 1.0F, Window::AreaRight);
        return w;
    }
};

void expectSpan(const DockParameters& p, float top, float bottom) {
    EXPECT_NEAR(p.top, top, Tol) << p.section();
    EXPECT_NEAR(p.bottom, bottom, Tol) << p.section();
}

TEST(DockArrange, MoveItemsGreyAtTheEndsAndInALoneArea) {
    Windows w = Windows::column();
    // `a` is at the top, so just the ways down are open to it; for `c` at the bottom it is the
    // reverse.
    const Window::DockMoveItems first = Window::dockMoveItems(w.docked, *w.owned[0]);
    EXPECT_TRUE(first.present);
    EXPECT_FALSE(first.first);
    EXPECT_FALSE(first.up);
    EXPECT_TRUE(first.down);
    EXPECT_TRUE(first.last);
    const Window::DockMoveItems last = Window::dockMoveItems(w.docked, *w.owned[2]);
    EXPECT_TRUE(last.first && last.up);
    EXPECT_FALSE(last.down || last.last);

    Windows lone;
    lone.add("only", 0.0F, 0.0F, 1.0F, 1.0F, Window::AreaTop);
    const Window::DockMoveItems alone = Window::dockMoveItems(lone.docked, *lone.owned[0]);
    EXPECT_TRUE(alone.present);
    EXPECT_FALSE(alone.first || alone.up || alone.down || alone.last);
    // A hidden window gets an empty submenu.
    lone.owned[0]->hide = 1;
    EXPECT_FALSE(Window::dockMoveItems(lone.docked, *lone.owned[0]).present);
}

TEST(DockArrange, MovesKeepSpansAndReorderTheColumn) {
    {
        Windows w = Windows::column();
        // `c` keeps its height of 0.5 and goes to 0; `a` (0.2) and `b` (0.3) follow in their old
        // order, from 0.5 and 0.7.
        Window::dockMoveWindow(w.docked, *w.owned[2], DockMove::First);
        expectSpan(*w.owned[2], 0.0F, 0.5F);
        expectSpan(*w.owned[0], 0.5F, 0.7F);
        expectSpan(*w.owned[1], 0.7F, 1.0F);
    }
    {
        Windows w = Windows::column();
        Window::dockMoveWindow(w.docked, *w.owned[0], DockMove::Last);
        expectSpan(*w.owned[1], 0.0F, 0.3F);
        expectSpan(*w.owned[2], 0.3F, 0.8F);
        expectSpan(*w.owned[0], 0.8F, 1.0F);
    }
    {
        Windows w = Windows::column();
        // The two exchange their fractions whole.
        Window::dockMoveWindow(w.docked, *w.owned[1], DockMove::Up);
        // Unlike First and Last, a single step does not keep the heights: `b` shrinks from 0.3 to
        // 0.2 and `a` grows from 0.2 to 0.3.
        expectSpan(*w.owned[1], 0.0F, 0.2F);
        expectSpan(*w.owned[0], 0.2F, 0.5F);
        Window::dockMoveWindow(w.docked, *w.owned[1], DockMove::Up); // already first
        expectSpan(*w.owned[1], 0.0F, 0.2F);
        Window::dockMoveWindow(w.docked, *w.owned[1], DockMove::Down);
        expectSpan(*w.owned[0], 0.0F, 0.2F);
    }
}

TEST(DockArrange, GroupingShowsOneMemberAndTabsRenumber) {
    Windows w;
    DockParameters& a = w.add("a", 0.0F, 0.0F, 1.0F, 0.5F, Window::AreaLeft);
    DockParameters& b = w.add("b", 0.0F, 0.5F, 1.0F, 1.0F, Window::AreaLeft);
    DockParameters& c = w.add("c", 0.0F, 0.0F, 1.0F, 1.0F, Window::AreaLeft, false);
    Window::dockSetGroup(w.docked, a, true);
    Window::dockSetGroup(w.docked, b, true);
    // One member of the group stays shown, here the one that joined last.
    EXPECT_EQ(a.hide, 1);
    EXPECT_EQ(b.hide, 0);
    std::vector<DockParameters*> tabs = Window::dockGroupTabs(w.docked, Window::AreaLeft);
    ASSERT_EQ(tabs.size(), 2U);
    EXPECT_EQ(tabs[0], &a);
    EXPECT_EQ(a.group, 1);
    EXPECT_EQ(b.group, 2);

    // A tab drag exchanges the numbers; the next paint keeps the new order.
    std::swap(a.group, b.group);
    tabs = Window::dockGroupTabs(w.docked, Window::AreaLeft);
    EXPECT_EQ(tabs[0], &b);

    // A hidden member shown takes the group's rectangle.
    c.group = 3;
    Window::dockSwapGroupClient(w.docked, c);
    c.hide = 0;
    EXPECT_EQ(b.hide, 1);
    expectSpan(c, b.top, b.bottom);
    EXPECT_NEAR(c.right, b.right, Tol);

    // Ungrouping the shown member leaves it shown and shows the first other member.
    Window::dockSetGroup(w.docked, c, false);
    EXPECT_EQ(c.hide, 0);
    EXPECT_EQ(c.group, 0);
    // `a` comes back although `b` has the lower number since the swap, so the tab order does not
    // decide this.
    EXPECT_EQ(a.hide, 0);
    EXPECT_EQ(b.hide, 1);
    // The two shown windows share the column by the stacking rule.
    EXPECT_NEAR(std::min(a.top, c.top), 0.0F, Tol);
    EXPECT_NEAR(std::max(a.bottom, c.bottom), 1.0F, Tol);
}

TEST(DockArrange, MovingAGroupMemberPassesTheGroupOn) {
    Windows w;
    DockParameters& a = w.add("a", 0.0F, 0.0F, 0.3F, 1.0F, Window::AreaLeft);
    DockParameters& b = w.add("b", 0.0F, 0.0F, 0.3F, 1.0F, Window::AreaLeft, false);
    DockParameters& t = w.add("t", 0.3F, 0.0F, 1.0F, 1.0F, Window::AreaTop);
    a.group = 1;
    b.group = 2;
    t.group = 1;
    // `a` leaves one group and joins another: `b`, hidden until now, takes over on the left, and
    // `t` gives way to `a` at the top.
    Window::dockMoveToArea(w.docked, a, Window::AreaTop);
    EXPECT_EQ(b.hide, 0);
    EXPECT_EQ(t.hide, 1);
    EXPECT_EQ(a.hide, 0);
    EXPECT_EQ(a.area, Window::AreaTop);
    EXPECT_NEAR(a.left, b.right, Tol);
    const std::vector<DockParameters*> tabs = Window::dockGroupTabs(w.docked, Window::AreaTop);
    ASSERT_EQ(tabs.size(), 2U);
    EXPECT_EQ(tabs[0], &t);
    // The newcomer goes behind the member already there, though both came with number 1.
    EXPECT_EQ(tabs[1], &a);
}

TEST(DockArrange, TabGeometry) {
    struct Case {
        int32_t x, width, count, tab;
    };
    // A tab is 100 wide at 300 for 3, so 99 is still in the first and 100 in the second. Points
    // outside go to the nearest end tab; no width or no tabs gives -1.
    for (const Case& c :
         {Case{0, 300, 3, 0}, Case{99, 300, 3, 0}, Case{100, 300, 3, 1}, Case{299, 300, 3, 2},
          Case{-5, 300, 3, 0}, Case{900, 300, 3, 2}, Case{10, 0, 3, -1}, Case{10, 300, 0, -1}})
        EXPECT_EQ(Window::dockTabAt(c.x, c.width, c.count), c.tab) << c.x << " " << c.width << " " << c.count;
    // 100 does not divide by 3: the inner edges round down to 33 and 66, and the last tab takes
    // the rest up to 100, so no gap is left.
    EXPECT_EQ(Window::dockTabSpan(1, 100, 3), std::make_pair(33, 66));
    EXPECT_EQ(Window::dockTabSpan(2, 100, 3), std::make_pair(66, 100));
}

} // namespace
