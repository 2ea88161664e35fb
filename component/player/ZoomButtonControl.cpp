/*
 * Turns mouse drags on a button into zoom or scroll changes of the preview control. A press
 * records the mode and the starting zoom or scroll position, and each move computes the new value
 * from that start and the whole offset since the press, so rounding does not add up. The press
 * must therefore come before the moves.
 */
#include "component/player/ZoomButtonControl.h"

#include "component/preview/PreviewControl.h"
#include "window/ToolTips.h"
#include "window/WindowMouseService.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Component {
namespace {

constexpr int32_t kMinimumZoom = 10;
constexpr int32_t kMaximumZoom = 4000;

} // namespace

// Each two pixels give one factor of 1.01: from 100, dy = -20 gives n = 10 and 100 * 1.01^10,
// which rounds to 110. An offset of one pixel leaves the zoom as it is.
int32_t dragPreviewZoom(int32_t start, int32_t dy) {
    const int32_t n = dy / -2;
    // Clamped before rounding: a long drag would leave the integer range.
    const double scaled = std::clamp(start * std::pow(1.01, n), double(kMinimumZoom), double(kMaximumZoom));
    int32_t zoom = static_cast<int32_t>(std::lround(scaled));
    // Small zooms move by at least one per step.
    if (zoom == start && dy / 2 != 0)
        zoom = dy / 2 < 0 ? start + 1 : start - 1;
    return std::clamp(zoom, kMinimumZoom, kMaximumZoom);
}

std::string previewZoomText(int32_t zoom) {
    if (zoom == 0)
        return "WindowSize";
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", zoom);
    return text;
}

ZoomButtonControl::ZoomButtonControl(PreviewControl& preview, Window::WindowControl& parent, int32_t x,
                                     int32_t w)
    : BitmapButtonControl(parent, x, 0, w, 0, nullptr), preview(preview) {
    if (bitmapList != nullptr)
        bitmap = &(*bitmapList)[Resource::BitmapList::ZoomIn];
    takesRightButton = true;
    takesContextMenu = true;
}

void ZoomButtonControl::beginDrag(int32_t x, int32_t y, Window::Cursor cursor, DragMode dragMode) {
    // The router's drag is started only when this button is the pressed target.
    if (router != nullptr && router->pressedTarget == this) {
        router->beginDrag(x, y, cursor);
        router->updateWindowCursor();
    }
    procPaint();
    mode = dragMode;
}

void ZoomButtonControl::procLButtonDown(int32_t x, int32_t y) {
    beginDrag(x, y, Window::Cursor::Program143, DragMode::Zoom);
    startZoom = preview.getZoom();
    Window::ToolTips::showBeside(*this, previewZoomText(startZoom));
}

void ZoomButtonControl::procRButtonDown(int32_t x, int32_t y) {
    beginDrag(x, y, Window::Cursor::SizeAll, DragMode::Pan);
    startScrollX = preview.horizontalBar.firstVisible;
    startScrollY = preview.verticalBar.firstVisible;
}

void ZoomButtonControl::procMouseDrag(int32_t dx, int32_t dy) {
    if (mode == DragMode::Pan) {
        if (router != nullptr)
            router->setCursor(Window::Cursor::SizeAll);
        // Subtracting moves the content with the pointer: from scroll position 100, a drag of 30
        // to the right gives 70.
        preview.setScrollPosition(startScrollX - dx, startScrollY - dy);
        return;
    }
    // Zero stands for the fitted zoom and cannot be scaled, so the first move replaces it with the
    // actual percentage. Later moves find it set and keep the same base.
    if (startZoom == 0)
        startZoom = std::clamp(preview.getFitZoom(), kMinimumZoom, kMaximumZoom);
    const int32_t zoom = dragPreviewZoom(startZoom, dy);
    preview.setZoom(zoom);
    Window::ToolTips::showBeside(*this, previewZoomText(zoom));
}

// Zoom and scroll position stay as the last move left them; only the display of the drag is ended.
void ZoomButtonControl::procDragCancel() {
    procPaint();
    Window::ToolTips::hide();
}

void ZoomButtonControl::procContextMenu(int32_t, int32_t) {
    Window::PopupMenu menu;
    preview.appendZoomMenu(menu);
    menu.show();
}

} // namespace Component
