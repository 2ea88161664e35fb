// Where a menu level goes in the work area: each case worked by hand.

#include "window/popup/PopupPlacement.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using Window::placePopup;
using Window::PopupArea;
using Window::PopupPlace;

TEST(PopupPlacement, FitsFlipsMovesOrScrollsInsideTheArea) {
    struct Case {
        const char* name;
        PopupArea area;
        Window::POINT at;
        int32_t width, height, leftEdge, topEdge;
        PopupPlace expected;
    };
    const PopupArea screen{0, 0, 1280, 720};
    const Case cases[] = {
        {"fits", screen, {100, 100}, 200, 300, 100, 100, {100, 100, 300, false}},
        {"fits exactly at the corner", screen, {1080, 420}, 200, 300, 1080, 420, {1080, 420, 300, false}},
        // Past the right edge: the right edge goes to the point (a menu at the pointer)...
        {"flipped left of the pointer", screen, {1200, 100}, 200, 300, 1200, 100, {1000, 100, 300, false}},
        // ... or to the parent level's left (a submenu).
        {"submenu left of its parent", screen, {1198, 50}, 200, 300, 1000, INT32_MIN, {800, 50, 300, false}},
        // No room on the left either: against the right edge.
        {"moved to the right edge", {0, 0, 300, 720}, {250, 0}, 200, 100, 150, 0, {100, 0, 100, false}},
        // Past the bottom: the bottom goes to the pointer...
        {"flipped above the pointer", screen, {100, 600}, 200, 300, 100, 600, {100, 300, 300, false}},
        // ... unless it does not fit there: up against the bottom edge.
        {"moved up, no room above", screen, {100, 200}, 200, 600, 100, 200, {100, 120, 600, false}},
        {"submenu moves up", screen, {100, 600}, 200, 300, 100, INT32_MIN, {100, 420, 300, false}},
        // A bar's menu: above the bar's top when it fits there, else over the bar.
        {"above the bar", screen, {10, 700}, 200, 300, 10, 680, {10, 380, 300, false}},
        {"over the bar", screen, {10, 45}, 200, 700, 10, 20, {10, 20, 700, false}},
        // Taller than the area: the area's height, from its top, scrolling.
        {"scrolls", screen, {10, 45}, 200, 900, 10, 20, {10, 0, 720, true}},
        {"scrolls in a work area", {0, 30, 1280, 690}, {10, 400}, 200, 691, 10, 400, {10, 30, 690, true}},
        // A work area that leaves out a panel: nothing over it.
        {"kept off a panel", {100, 30, 1000, 600}, {50, 10}, 200, 100, 50, 10, {100, 30, 100, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PopupPlace place = placePopup(c.area, c.at, c.width, c.height, c.leftEdge, c.topEdge);
        EXPECT_EQ(place.x, c.expected.x);
        EXPECT_EQ(place.y, c.expected.y);
        EXPECT_EQ(place.height, c.expected.height);
        EXPECT_EQ(place.scrolls, c.expected.scrolls);
    }
}

} // namespace
