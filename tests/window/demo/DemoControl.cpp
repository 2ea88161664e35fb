/*
 * Turns input events into a line of text and a marker position that tests can read back. Handlers
 * with something to report update the fields and call `show`, which stores the line and repaints;
 * a plain move sets the cursor, and a lost focus or a cancelled drag just repaints. A press stores
 * the point that later drag offsets are added to, and `dropped_` carries the news of a drop over
 * to the leave that follows it.
 */
#include "tests/window/demo/DemoControl.h"

#include "media/draw/ResourceService.h"
#include "window/popup/Menu.h"
#include "window/WindowMouseService.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace Window {
namespace {

constexpr std::size_t kTextFormat = 7;
constexpr int32_t kMarker = 6;

} // namespace

DemoControl::DemoControl(ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h)
    : WindowControlRenderTarget(container, x, y, w, h) {
    takesWheel = true;
    takesRightButton = true;
    takesContextMenu = true;
    takesDrops = true;
    // The marker starts in the centre: 320 x 120 puts it at (160, 60).
    markerX_ = w / 2;
    markerY_ = h / 2;
}

void DemoControl::show(std::string text) {
    text_ = std::move(text);
    procPaint();
}

void DemoControl::procPaint() {
    const Rect& r = visibleRect;
    if (r.width <= 0 || r.height <= 0 || target == nullptr)
        return;
    using Brushes = Resource::ColorBrushList;
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    // A control both pressed and hovered gets the pressed brush.
    const Brushes::Entry body = pressed   ? Brushes::ButtonBodyPress
                                : hovered ? Brushes::ButtonBodyHover
                                          : Brushes::ButtonBody;
    fillArea((*brushList)[body]);
    drawRectangle(0, 0, fullRect.width, fullRect.height,
                  (*brushList)[focused ? Brushes::BorderFocus : Brushes::Border], 2);
    // Clamps what is drawn, not what is stored: at width 320 a marker at 400 appears at 314, while
    // markerX() still gives 400. std::clamp needs a low bound not above the high one, so the
    // control must be at least 12 wide and 12 high.
    const int32_t mx = std::clamp(markerX_, kMarker, fullRect.width - kMarker);
    const int32_t my = std::clamp(markerY_, kMarker, fullRect.height - kMarker);
    fillRectangle(mx - kMarker, my - kMarker, mx + kMarker, my + kMarker,
                  (*brushList)[Brushes::SliderCursor]);
    // Without the service or the format, the box and the marker still appear, just without text.
    if (Resource::ResourceService* resources = Resource::ResourceService::Get())
        if (const Media::TextFormat* format = resources->textFormats[kTextFormat].createResource())
            drawText(text_, *format, 8, 4, fullRect.width - 16, 24, (*brushList)[Brushes::Text]);
}

void DemoControl::procMouseEnter() {
    show("hover");
}

void DemoControl::procMouseLeave() {
    show("left");
}

void DemoControl::procMouseMove(int32_t, int32_t) {
    if (router != nullptr)
        router->setCursor(Cursor::Hand);
}

void DemoControl::procLButtonDown(int32_t x, int32_t y) {
    if (router != nullptr) {
        router->setFocus(this);
        router->beginDrag(x, y, Cursor::SizeAll);
    }
    pressX_ = x;
    pressY_ = y;
    markerX_ = x;
    markerY_ = y;
    show(router != nullptr && router->doubleClick ? "double click" : "press");
}

void DemoControl::procLButtonUp(int32_t, int32_t) {
    show("release");
}

void DemoControl::procMouseDrag(int32_t dx, int32_t dy) {
    // The offsets count from the press, not from the last move: pressed at (40, 30), a drag of 15,
    // -5 puts the marker at (55, 25).
    markerX_ = pressX_ + dx;
    markerY_ = pressY_ + dy;
    char line[48];
    std::snprintf(line, sizeof line, "drag %d, %d", dx, dy);
    show(line);
}

void DemoControl::procDragCancel() {
    procPaint();
}

void DemoControl::procMouseWheel(int32_t, int32_t, int32_t delta) {
    // The second of two turns of 120 reads "wheel +120 (+240)": the turn, then the running total.
    wheel_ += delta;
    char line[48];
    std::snprintf(line, sizeof line, "wheel %+d (%+d)", delta, wheel_);
    show(line);
}

bool DemoControl::procKeyDown(int32_t virtualKey) {
    char line[48];
    std::snprintf(line, sizeof line, "key 0x%02X", static_cast<unsigned>(virtualKey));
    show(line);
    return true;
}

bool DemoControl::procChar(char32_t c) {
    // Control characters are reported as not handled and leave the text unchanged.
    if (c < 0x20)
        return false;
    std::string utf8;
    if (c < 0x80) {
        utf8.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        utf8 += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
        // The first byte holds the top four bits, the other two six bits each: U+65E5 gives E6 97
        // A5.
        utf8 += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (c & 0x3F))};
    } else {
        utf8 += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                 static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    show("char " + utf8);
    return true;
}

void DemoControl::procContextMenu(int32_t, int32_t) {
    PopupMenu menu;
    menu.insertItem("Reset the &wheel total", [this] {
        wheel_ = 0;
        show("wheel reset");
    });
    menu.insertItem("Centre the &marker", [this] {
        markerX_ = visibleRect.width / 2;
        markerY_ = visibleRect.height / 2;
        show("marker centred");
    });
    menu.show();
}

void DemoControl::procKillFocus(WindowMouse*) {
    // The border brush depends on `focused`, so losing the focus needs a repaint.
    procPaint();
}

bool DemoControl::procDragOver(int32_t x, int32_t y, DropRecord& record) {
    // Clears the mark of an earlier drop, so that leaving without a drop is shown.
    dropped_ = false;
    markerX_ = x;
    markerY_ = y;
    show("drag " + std::to_string(record.files.size()) + " file(s)");
    return true;
}

bool DemoControl::procDrop(int32_t, int32_t, DropRecord& record) {
    dropped_ = true;
    // Shows the first path, with dots when more came, so `files` must not be empty.
    show("dropped " + record.files.front() + (record.files.size() > 1 ? " ..." : ""));
    return true;
}

void DemoControl::procDragLeave() {
    // The drop's line stays after the leave that ends every drop.
    if (!dropped_)
        show("drag left");
    dropped_ = false;
}

} // namespace Window
