#pragma once

// The preview's zoom button (magnifier picture). A left drag zooms the preview, one percent per two
// pixels upward (compounded), starting from the fitted zoom when the preview fits; a right drag pans
// it; the context menu offers the preview's zoom choices. The zoom shows beside the button while the
// drag lasts.
//
// Main thread only. The preview control outlives the button.

#include "window/control/ButtonControl.h"

#include <cstdint>
#include <string>

namespace Window {
enum class Cursor : uint8_t;
}

namespace Component {

class PreviewControl;

// The zoom a drag step gives from `start` (10..4000, not 0) with a vertical offset `dy`.
int32_t dragPreviewZoom(int32_t start, int32_t dy);
// "150%", or "WindowSize" for a fitted zoom (0).
std::string previewZoomText(int32_t zoom);

class ZoomButtonControl : public Control::BitmapButtonControl {
public:
    enum class DragMode : uint8_t { Zoom, Pan };

    // Laid out at (x, 0, w, 0), with the window's picture 149.
    ZoomButtonControl(PreviewControl& preview, Window::WindowControl& parent, int32_t x, int32_t w);

    void procLButtonDown(int32_t x, int32_t y) override;
    void procRButtonDown(int32_t x, int32_t y) override;
    void procMouseDrag(int32_t dx, int32_t dy) override;
    void procDragCancel() override;
    void procContextMenu(int32_t x, int32_t y) override;

    PreviewControl& preview;
    DragMode mode = DragMode::Zoom;
    int32_t startZoom = 0;
    int32_t startScrollX = 0;
    int32_t startScrollY = 0;

private:
    // A press of either button starts a drag of `dragMode` under `cursor`.
    void beginDrag(int32_t x, int32_t y, Window::Cursor cursor, DragMode dragMode);
};

} // namespace Component
