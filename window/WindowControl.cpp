/*
 * Turns a control's layout values into a full rectangle and a clipped one for hit tests. Controls
 * add themselves to their container on construction and leave it on destruction.
 * ControlContainer::updateLayout first moves its inner rectangle by the scroll offset, then places
 * the controls in list order; a child points at its parent's rectangles, so the parent must come
 * first there, which construction order gives.
 */
#include "window/WindowControl.h"

#include <algorithm>

namespace Window {

void placeControl(const Rect& reference, const Rect& clip, int32_t x, int32_t y, int32_t w, int32_t h,
                  Rect& full, Rect& visible) {
    // With a reference at 100, 400 wide: x = -50 gives left 450; then w = 0 gives right 500, w =
    // -10 gives 490, and w = -80, which would end left of the start, gives 450 and no width.
    const int32_t left = x + (x < 0 ? reference.x + reference.width : reference.x);
    const int32_t top = y + (y < 0 ? reference.y + reference.height : reference.y);
    const int32_t right = w > 0 ? left + w : std::max(left, reference.x + reference.width + w);
    const int32_t bottom = h > 0 ? top + h : std::max(top, reference.y + reference.height + h);
    full = {left, top, right - left, bottom - top};
    auto clampX = [&clip](int32_t v) { return std::min(std::max(v, clip.x), clip.x + clip.width); };
    auto clampY = [&clip](int32_t v) { return std::min(std::max(v, clip.y), clip.y + clip.height); };
    // Both edges are clamped, so a control wholly outside gets a size of 0 on the clip's border,
    // not a negative one.
    visible.x = clampX(left);
    visible.y = clampY(top);
    visible.width = clampX(right) - visible.x;
    visible.height = clampY(bottom) - visible.y;
}

void ControlContainer::updateLayout() {
    if (outerRect != nullptr)
        innerRect = {outerRect->x - scrollX, outerRect->y - scrollY, outerRect->width, outerRect->height};
    for (WindowControl* control : controls) {
        control->updateLayout();
        control->procMove();
    }
}

// The constructors cannot run the virtual updateLayout of a derived control; the base rule places the
// control, and a container's updateLayout reaches the derived one afterwards.
WindowControl::WindowControl(ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h)
    : WindowMouse(container.hostWindow, &visibleRect, container.depth + 1), container(&container), x(x), y(y),
      w(w), h(h), clipRect(container.clipRect), referenceRect(&container.innerRect) {
    container.controls.push_back(this);
    WindowControl::updateLayout();
}

WindowControl::WindowControl(WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h)
    : WindowMouse(parent.hostWindow, &visibleRect, parent.depth + 1), container(parent.container), x(x), y(y),
      w(w), h(h), clipRect(&parent.visibleRect), referenceRect(&parent.fullRect) {
    if (container != nullptr)
        container->controls.push_back(this);
    WindowControl::updateLayout();
}

WindowControl::~WindowControl() {
    if (container != nullptr) {
        auto found = std::find(container->controls.begin(), container->controls.end(), this);
        if (found != container->controls.end())
            container->controls.erase(found);
    }
}

void WindowControl::updateLayout() {
    // Starts at half the minimum so that x + width stays within int32_t: -1073741824 + 2147483647
    // is 1073741823.
    static const Rect unclipped{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX, INT32_MAX};
    placeControl(referenceRect ? *referenceRect : Rect{}, clipRect ? *clipRect : unclipped, x, y, w, h,
                 fullRect, visibleRect);
}

} // namespace Window
