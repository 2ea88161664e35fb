/*
 * Drives the separator drag with plain parameters and no real window: a test adds windows by their
 * fractions, presses at a pixel with start, then feeds drag with offsets. An offset counts from
 * the press, or from the new line once an exchange has moved the origin, and not from the previous
 * call. The drag object holds the windows on the grabbed line between calls, while the results
 * land in the parameters themselves, so the tests check both.
 */
#include "window/dock/DockSeparatorDrag.h"

#include "tests/window/dock/DockKit.h"

#include <gtest/gtest.h>

namespace DockSeparatorDragTests {

using Window::DockCursor;
using Window::DockParameters;
using Window::DockSeparatorDrag;

constexpr int32_t W = 1000;
constexpr int32_t H = 500;
constexpr int32_t S = 4;
// In fractions of the area: 0.1 pixel across and 0.05 pixel down.
constexpr float Tol = 1e-4F;

TEST(DockSeparatorDrag, TwoWindowStackStopsAtTwentyFourPixelsThenExchanges) {
    DockWindows w;
    DockParameters& a = w.add("a", 0.0F, 0.0F, 1.0F, 0.5F, Window::AreaRight);
    DockParameters& b = w.add("b", 0.0F, 0.5F, 1.0F, 1.0F, Window::AreaRight);
    DockSeparatorDrag drag;
    // The shared edge 0.5 lies at pixel 250 and the 4-pixel separator ends there, so 248 hits its
    // middle.
    ASSERT_TRUE(drag.start(w.docked, 500, 248, W, H, S));
    EXPECT_FALSE(drag.vertical());
    EXPECT_EQ(drag.list().size(), 2U);

    // 250 - 100 = 150 pixels, and 150 / 500 = 0.3.
    DockSeparatorDrag::Step step = drag.drag(w.docked, 0, -100, W, H, S);
    EXPECT_EQ(step.cursor, DockCursor::Sizing);
    EXPECT_TRUE(step.changed);
    EXPECT_NEAR(a.bottom, 0.3F, Tol);
    EXPECT_NEAR(b.top, 0.3F, Tol);

    // Within 24 px of a's top: the exchange cursor, and the sizes stay as they were.
    step = drag.drag(w.docked, 0, -230, W, H, S);
    EXPECT_EQ(step.cursor, DockCursor::Exchange);
    EXPECT_FALSE(step.changed);
    EXPECT_NEAR(a.bottom, 0.3F, Tol);

    // Beyond it the two change places; no separator lies above, so the drag ends.
    step = drag.drag(w.docked, 0, -260, W, H, S);
    EXPECT_EQ(step.cursor, DockCursor::Exchange);
    EXPECT_TRUE(step.changed);
    EXPECT_TRUE(step.ended);
    EXPECT_FALSE(drag.active());
    // The halves come from the sizes at the press, not from the 0.3 split the first move left
    // behind.
    EXPECT_NEAR(b.top, 0.0F, Tol);
    EXPECT_NEAR(b.bottom, 0.5F, Tol);
    EXPECT_NEAR(a.top, 0.5F, Tol);
    EXPECT_NEAR(a.bottom, 1.0F, Tol);
}

TEST(DockSeparatorDrag, ExchangeTowardsTheEndMovesTheNextWindowUpAndGoesOn) {
    DockWindows w;
    DockParameters& p = w.add("p", 0.0F, 0.0F, 1.0F, 0.3F, Window::AreaLeft);
    DockParameters& q = w.add("q", 0.0F, 0.3F, 1.0F, 0.6F, Window::AreaLeft);
    DockParameters& n = w.add("n", 0.0F, 0.6F, 1.0F, 1.0F, Window::AreaLeft);
    DockSeparatorDrag drag;
    ASSERT_TRUE(drag.start(w.docked, 500, 148, W, H, S));
    // The line goes from 150 to 310 pixels, past q's end at 300, which asks for an exchange with
    // n.
    const DockSeparatorDrag::Step step = drag.drag(w.docked, 0, 160, W, H, S);
    EXPECT_EQ(step.cursor, DockCursor::Exchange);
    ASSERT_TRUE(step.originMoved);
    EXPECT_NEAR(p.bottom, 0.3F, Tol);
    EXPECT_NEAR(n.top, 0.3F, Tol);
    // The windows trade slots and the edges stay: n, 0.4 long before, now fills 0.3 to 0.6.
    EXPECT_NEAR(n.bottom, 0.6F, Tol);
    EXPECT_NEAR(q.top, 0.6F, Tol);
    ASSERT_EQ(drag.list().size(), 2U);
    EXPECT_EQ(drag.list()[0].window, &n);
    EXPECT_EQ(drag.list()[1].window, &q);
    EXPECT_NEAR(drag.position(), 0.6F, Tol);
    // The new origin lies inside the separator that ends at 0.6 * 500 = 300, here at 297, so later
    // offsets count from there.
    EXPECT_EQ(step.originY, 300 - S + 1);

    // The last window of the stack has nothing to exchange with: nothing at all happens.
    const DockSeparatorDrag::Step last = drag.drag(w.docked, 0, 250, W, H, S);
    EXPECT_EQ(last.cursor, DockCursor::Exchange);
    EXPECT_FALSE(last.changed);
    EXPECT_TRUE(drag.active());
    EXPECT_NEAR(q.top, 0.6F, Tol);
}

TEST(DockSeparatorDrag, ChainMovesEveryWindowOnTheLineAndKeepsEachTwentyFourPixels) {
    DockWindows w;
    DockParameters& l1 = w.add("l1", 0.0F, 0.0F, 0.3F, 0.5F, Window::AreaLeft);
    DockParameters& l2 = w.add("l2", 0.0F, 0.5F, 0.3F, 1.0F, Window::AreaLeft);
    DockParameters& t = w.add("t", 0.3F, 0.0F, 1.0F, 0.5F, Window::AreaTop);
    DockParameters& b = w.add("b", 0.3F, 0.5F, 1.0F, 1.0F, Window::AreaBottom);
    Window::clampDockLayout(w.docked);
    // Clamping and carving come first, as in a real layout, so the four windows meet exactly at
    // 0.3.
    Window::carveDockAreas(w.docked);

    DockSeparatorDrag drag;
    ASSERT_TRUE(drag.start(w.docked, 299, 100, W, H, S));
    EXPECT_TRUE(drag.vertical());
    EXPECT_EQ(drag.list().size(), 4U);
    EXPECT_TRUE(drag.contains(&l2));
    EXPECT_TRUE(drag.contains(&b));

    // 300 + 50 = 350 of 1000 pixels gives 0.35 on both sides of the line.
    drag.drag(w.docked, 50, 0, W, H, S);
    for (const DockParameters* p : {&l1, &l2})
        EXPECT_NEAR(p->right, 0.35F, Tol) << p->section();
    for (const DockParameters* p : {&t, &b})
        EXPECT_NEAR(p->left, 0.35F, Tol) << p->section();

    // Four windows on the line: no exchange, the left column stops at 24 px.
    const DockSeparatorDrag::Step step = drag.drag(w.docked, -400, 0, W, H, S);
    EXPECT_EQ(step.cursor, DockCursor::Sizing);
    EXPECT_NEAR(l1.right, 0.024F, Tol);
    EXPECT_NEAR(t.left, 0.024F, Tol);
}

TEST(DockSeparatorDrag, DefaultLineBetweenExplorerAndPreviewTakesTheWindowsBelow) {
    DockWindows w;
    DockParameters& explorer = w.add("explorer", 0.0F, 0.0F, 0.2F, 0.7F, Window::AreaLeft);
    DockParameters& scenes = w.add("scenes", 0.0F, 0.7F, 0.2F, 1.0F, Window::AreaLeft);
    DockParameters& preview = w.add("preview", 0.2F, 0.0F, 1.0F, 0.7F, Window::AreaTop);
    DockParameters& edit = w.add("edit", 0.2F, 0.7F, 1.0F, 1.0F, Window::AreaBottom);
    DockSeparatorDrag drag;
    // The press touches the upper pair only; the list starts with that pair and then follows the
    // line down, the before side ahead of the after side.
    ASSERT_TRUE(drag.start(w.docked, 199, 100, W, H, S));
    ASSERT_EQ(drag.list().size(), 4U);
    EXPECT_EQ(drag.list()[0].window, &explorer);
    EXPECT_EQ(drag.list()[1].window, &preview);
    EXPECT_EQ(drag.list()[2].window, &scenes);
    EXPECT_EQ(drag.list()[3].window, &edit);
}

TEST(DockSeparatorDrag, GapsAndBrokenLinesStartNothing) {
    DockWindows gap;
    gap.add("a", 0.0F, 0.0F, 0.5F, 1.0F, Window::AreaLeft);
    // 0.505 leaves 5 pixels between the edges, so there is no shared line although the press lies
    // right beside it.
    gap.add("b", 0.505F, 0.0F, 1.0F, 1.0F, Window::AreaRight);
    DockSeparatorDrag drag;
    EXPECT_FALSE(drag.start(gap.docked, 500, 100, W, H, S));
    EXPECT_FALSE(drag.active());

    // The before side ends halfway down and no window continues it on the line.
    DockWindows broken;
    broken.add("upper", 0.0F, 0.0F, 0.3F, 0.5F, Window::AreaLeft);
    broken.add("lower", 0.0F, 0.5F, 0.4F, 1.0F, Window::AreaLeft);
    // This window runs the full height, so the before side would have to reach 1.0 too, but lower
    // has its right edge at 0.4.
    broken.add("whole", 0.3F, 0.0F, 1.0F, 1.0F, Window::AreaTop);
    EXPECT_FALSE(drag.start(broken.docked, 299, 100, W, H, S));

    // Two hidden zero-length windows on the line cannot keep the walk going.
    DockWindows loop;
    loop.add("left", 0.0F, 0.0F, 0.5F, 0.5F, Window::AreaLeft);
    loop.add("right", 0.5F, 0.0F, 1.0F, 1.0F, Window::AreaRight);
    // Both start and end at 0.5, so stepping from one to the other never gets nearer to the 1.0
    // where right ends.
    loop.add("z1", 0.0F, 0.5F, 0.5F, 0.5F, Window::AreaLeft).hide = 1;
    loop.add("z2", 0.0F, 0.5F, 0.5F, 0.5F, Window::AreaLeft).hide = 1;
    EXPECT_FALSE(drag.start(loop.docked, 499, 100, W, H, S));
}

} // namespace DockSeparatorDragTests
