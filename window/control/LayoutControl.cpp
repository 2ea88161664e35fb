/*
 * Places and paints the plain controls. LayoutControl lets the base rule compute its box and then
 * cuts it down to a fraction of itself. The painting controls share one path: canPaintControl
 * turns away a control that cannot be drawn, then a ControlPaintScope stays alive for the rest of
 * procPaint, so that drawing coordinates count from the control's top-left. Controls without input
 * are taken off the mouse router while they are constructed.
 */
#include "window/control/LayoutControl.h"

#include "window/WindowMouseService.h"

#include <algorithm>

namespace Control {
namespace {

using Brushes = Resource::ColorBrushList;

// Clearing the pointer after the removal leaves the control with no router to refer to; a control
// that had none is left as it is.
void leaveRouter(Window::WindowMouse& target) {
    if (target.router != nullptr)
        target.router->removeMouse(&target);
    target.router = nullptr;
}

} // namespace

// Painters rely on this for their pointers: ListItemControl::procPaint, for one, dereferences
// brushList without a test of its own.
bool canPaintControl(const Window::WindowControlRenderTarget& control) {
    return control.visible && control.visibleRect.width > 0 && control.visibleRect.height > 0 &&
           control.target != nullptr && control.brushList != nullptr;
}

ControlPaintScope::ControlPaintScope(Window::WindowControlRenderTarget& control)
    : section_(control, control.visibleRect.x, control.visibleRect.y,
               control.visibleRect.x + control.visibleRect.width,
               control.visibleRect.y + control.visibleRect.height, true) {
    // The origin follows fullRect, not the clipped part: with fullRect.y at -20 and visibleRect.y
    // at 0, a line drawn at y 25 appears 5 pixels below the visible top.
    control.originX = control.fullRect.x;
    control.originY = control.fullRect.y;
}

// ---- LayoutControl

LayoutControl::LayoutControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h)
    : WindowControl(container, x, y, w, h) {
    leaveRouter(*this);
}

LayoutControl::LayoutControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h)
    : WindowControl(parent, x, y, w, h) {
    leaveRouter(*this);
}

void LayoutControl::updateLayout() {
    WindowControl::updateLayout();
    // A copy, since placeControl below overwrites fullRect while the fractions refer to the box of
    // the base rule.
    const Window::Rect box = fullRect;
    const auto bw = static_cast<float>(box.width), bh = static_cast<float>(box.height);
    // Edges are truncated, not widths, so neighbours sharing a fraction meet without a gap: a box
    // 101 wide split at 0.5 gives 0 to 50 and 50 to 101.
    const int32_t x0 = box.x + static_cast<int32_t>(bw * left), y0 = box.y + static_cast<int32_t>(bh * top);
    const int32_t x1 = box.x + static_cast<int32_t>(bw * right),
                  y1 = box.y + static_cast<int32_t>(bh * bottom);
    // Starting at half of INT32_MIN keeps x + width within int32_t despite the INT32_MAX size.
    static const Window::Rect unclipped{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX, INT32_MAX};
    Window::placeControl({x0, y0, 0, 0}, clipRect ? *clipRect : unclipped, 0, 0, std::max(0, x1 - x0),
                         std::max(0, y1 - y0), fullRect, visibleRect);
    // A zero size stretches in the placement rule: an empty box stays empty.
    if (x1 <= x0)
        fullRect.width = visibleRect.width = 0;
    if (y1 <= y0)
        fullRect.height = visibleRect.height = 0;
}

// ---- RectControl

RectControl::RectControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h)
    : WindowControlRenderTarget(container, x, y, w, h) {}

RectControl::RectControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h)
    : WindowControlRenderTarget(parent, x, y, w, h) {}

void RectControl::procPaint() {
    if (!canPaintControl(*this))
        return;
    ControlPaintScope scope(*this);
    if (fillBrush != nullptr)
        fillArea(*fillBrush);
    // Comes after the fill, which would otherwise cover what the callback draws.
    if (paintCallback)
        paintCallback(*this);
}

// ---- TextControl

TextControl::TextControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h,
                         std::string text, int32_t alignment)
    : WindowControlRenderTarget(container, x, y, w, h), text(std::move(text)), alignment(alignment) {
    setUp();
}

TextControl::TextControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h,
                         std::string text, int32_t alignment)
    : WindowControlRenderTarget(parent, x, y, w, h), text(std::move(text)), alignment(alignment) {
    setUp();
}

void TextControl::setUp() {
    font = controlFont();
    textFormat = font;
    // Without a brush list textBrush stays null, and procPaint then leaves the text out.
    if (brushList != nullptr)
        textBrush = &(*brushList)[Brushes::Text];
    leaveRouter(*this);
}

void TextControl::procPaint() {
    if (!canPaintControl(*this))
        return;
    ControlPaintScope scope(*this);
    const int32_t w = fullRect.width, h = fullRect.height;
    if (backgroundBrush != nullptr)
        fillArea(*backgroundBrush);
    if (textFormat != nullptr && textBrush != nullptr) {
        const int32_t e = borderBrush != nullptr ? 2 : 0;
        // Must precede the reads of width and height. Mode 2 alone passes a limit, 96 for a
        // control 100 wide.
        measured_.layout(*textFormat, text, alignment == 2 ? static_cast<float>(std::max(0, w - 4)) : -1.0f);
        const int32_t tw = measured_.width, th = measured_.height;
        int32_t x = e, y = e;
        switch (alignment) {
        case 0:
        case 2:
            // With h 30, th 16 and no border y is 7; text taller than the control gives a negative
            // y and spills over both edges.
            y = e + (h - th) / 2;
            break;
        case 1:
            x = e + (w - tw) / 2;
            y = e + (h - th) / 2;
            break;
        case 3:
            x = y = borderBrush != nullptr ? 4 : 2;
            break;
        default:
            break;
        }
        drawTextLayout(x, y, *measured_.layoutObject.get(), *textBrush);
    }
    if (borderBrush != nullptr)
        drawRectangle(0, 0, w, h, *borderBrush, 2);
}

} // namespace Control
