/*
 * Lays the demo controls over the main window's dock area and paints them once the layout is set.
 */
#include "tests/window/demo/DemoArea.h"

#include "window/StyleValue.h"
#include "window/WindowService.h"

#include <algorithm>

namespace Test {
namespace {

constexpr int32_t kX = 16, kY = 16, kWidth = 320, kHeight = 120;

Window::Rect mainArea(const Window::WindowService& service) {
    const int32_t s = Window::Style::WindowSeparatorSize;
    return {1, service.dockTop(), std::max(0, service.dockWidth() - s),
            std::max(0, service.dockHeight() - s)};
}

} // namespace

// The container is given pointers to `area`, so `area` is declared, and so filled, first. The row
// starts at y 152 and the ranges at 192.
DemoArea::DemoArea(Window::WindowService& service)
    : area(mainArea(service)), container(service.getWindowHandle(), 0, &area, &area),
      control(container, kX, kY, kWidth, kHeight), buttons(container, kX, kY + kHeight + 16),
      ranges(container, kX, kY + kHeight + 16 + 24 + 16) {
    container.updateLayout();
    procPaint();
}

void DemoArea::procPaint() {
    control.procPaint();
    buttons.procPaint();
    ranges.procPaint();
}

} // namespace Test
