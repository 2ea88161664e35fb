#pragma once

// Where a popup (a menu level) goes on the screen, as desktop menus go: below and right of the point
// it opens at while it fits the work area; else flipped to the other side of what it opens from (the
// pointer, the menu bar's title, the parent level), else moved to the area's edge; a popup taller
// than the area takes the area's height and scrolls.

#include "window/WindowMessage.h"

#include <climits>
#include <cstdint>

namespace Window {

struct PopupArea {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct PopupPlace {
    int32_t x = 0;
    int32_t y = 0;
    int32_t height = 0;   // the popup's, or the area's when it scrolls
    bool scrolls = false; // taller than the area
};

// `at`: the top-left corner wanted. `leftEdge`: where the right edge goes when flipped left (the parent
// level's left, or at.x). `topEdge`: where the bottom goes when flipped up (at.y for the pointer, the
// title's top for the menu bar); INT32_MIN never flips up (a submenu moves up instead).
PopupPlace placePopup(const PopupArea& area, POINT at, int32_t width, int32_t height, int32_t leftEdge,
                      int32_t topEdge);

// The work area of the screen at a point: the desktop's, else the settings' screen.
PopupArea popupArea(POINT at);

} // namespace Window
