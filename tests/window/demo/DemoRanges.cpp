/*
 * Stacks a scroll bar, a track bar, a zoom gauge and a framed text field, and answers the requests
 * of the first three. Each callback writes the requested value back to its control and repaints
 * it. The frame is declared before the field and its bar because both are built on it; it paints
 * nothing itself.
 */
#include "tests/window/demo/DemoRanges.h"

#include "media/draw/VectorIcons.h"
#include "window/StyleValue.h"

#include <algorithm>

namespace Window {
namespace {

constexpr int32_t kWidth = 320, kHeight = 18, kGap = 8, kFieldHeight = 120;
// The field sits lower, clear of the other demo controls' row.
constexpr int32_t kFieldY = 324;

// Cells lit up to the zoom's place in the table.
int32_t litCells(int32_t zoom) {
    // Index of the largest step not above `zoom`: upper_bound finds the first step beyond it, and
    // one is taken off. In a table starting 25, 50, 100 a zoom of 60 would give 2 - 1 = 1. A zoom
    // below the first step gives -1.
    return static_cast<int32_t>(std::upper_bound(Edit::FrameZoom::kZoomSteps.begin(),
                                                 Edit::FrameZoom::kZoomSteps.end(), zoom) -
                                Edit::FrameZoom::kZoomSteps.begin()) -
           1;
}

} // namespace

DemoRanges::DemoRanges(ControlContainer& container, int32_t x, int32_t y)
    : scrollBar(container, x, y, kWidth, kHeight), trackBar(container, x, y + kHeight + kGap, kWidth, 24),
      zoomGauge(container, x, y + kHeight + kGap + 24 + kGap, kWidth, kHeight),
      fieldFrame(container, x, y + kFieldY, kWidth, kFieldHeight), field(fieldFrame, 0, -kHeight),
      fieldBar(fieldFrame, field, -kHeight, kHeight) {
    // A fixed size leaves the end buttons bare.
    scrollBar.backButton.icon = &Media::IconTriangleLeft;
    scrollBar.forwardButton.icon = &Media::IconTriangleRight;
    scrollBar.maximum = 99;
    scrollBar.setViewRange(0, 9);
    scrollBar.scrollCallback = [](Control::ScrollBarControl& bar, int32_t first) {
        // Keeps the visible span: a view of 0 to 9 asked to start at 20 becomes 20 to 29.
        bar.setViewRange(first, first + (bar.lastVisible - bar.firstVisible));
        bar.procPaint();
    };

    trackBar.setRange(0, 300);
    trackBar.setSelectionRange(50, 120);
    trackBar.setHighlightRange(150, 200);
    trackBar.positionCallback = [](Control::TrackBarControl& bar, int32_t position) {
        bar.setPosition(position);
        bar.procPaint();
    };

    zoomGauge.litCellCount = litCells(zoomGauge.zoom);
    zoomGauge.changeCallback = [](Control::ZoomGaugeControl& gauge, const Edit::FrameZoom& zoom) {
        gauge.zoom = zoom.get();
        // The cells are worked out from the new zoom, so that is stored first.
        gauge.litCellCount = litCells(gauge.zoom);
        gauge.procPaint();
    };

    field.takeRightButton = true;
    field.text = L"A field of several lines.\nType, select, copy and paste here;\n"
                 L"the input method's text comes in too.\n\n日本語も入力できます。";
    // The text was assigned directly, so its layout is updated here, and the scroll state after
    // it.
    field.updateTextLayout();
    field.updateScroll();
}

void DemoRanges::procPaint() {
    scrollBar.procPaint();
    trackBar.procPaint();
    zoomGauge.procPaint();
    field.procPaint();
    fieldBar.procPaint();
}

} // namespace Window
