/*
 * Turns mouse input on a scroll bar, a track bar and a zoom gauge into requested values, and lays
 * out and paints the three. A press, drag or wheel step computes a value and hands it to a
 * callback; the stored value changes when the owner answers through a setter. The range setters
 * keep fractions of the range and derive pixel positions from them, so a resize needs the
 * fractions alone. They do not paint, so the owner paints after them. A drag records the value at
 * the press and adds the scaled distance to it.
 */
#include "window/control/RangeControl.h"

#include "media/draw/VectorIcons.h"
#include "window/StyleValue.h"
#include "window/ToolTips.h"
#include "window/WindowMouseService.h"
#include "window/control/EditControl.h"

#include <algorithm>
#include <cmath>

namespace Control {
namespace {

using Brushes = Resource::ColorBrushList;

// The paint methods start with this test because they also run from hover changes and presses,
// when the control may be hidden or have no target; past it, `target` and `brushList` are
// dereferenced without further tests.
bool canPaint(const Window::WindowControlRenderTarget& control) {
    return control.visible && control.visibleRect.width > 0 && control.visibleRect.height > 0 &&
           control.target != nullptr && control.brushList != nullptr;
}

// A draw over the control's visible part with the origin at its top-left.
class PaintScope {
public:
    // The section is clipped to the visible part, but the origin is that of the full rectangle. A
    // control partly cut off by its parent therefore draws with the same coordinates as a whole
    // one.
    explicit PaintScope(Window::WindowControlRenderTarget& control)
        : section_(control, control.visibleRect.x, control.visibleRect.y,
                   control.visibleRect.x + control.visibleRect.width,
                   control.visibleRect.y + control.visibleRect.height, true) {
        control.originX = control.fullRect.x;
        control.originY = control.fullRect.y;
    }

private:
    // Held as a member so that the section lasts as long as the scope object; drawing belongs
    // inside that object's lifetime.
    Media::RenderTarget::DrawSection section_;
};

// Fractional pixels, relative to the origin.
void fillF(Media::RenderTarget& target, float left, float top, float right, float bottom,
           const Media::Brush& brush) {
    // The fill goes straight to the inner target with float coordinates, so the origin has to be
    // added by hand here.
    const auto ox = static_cast<float>(target.originX), oy = static_cast<float>(target.originY);
    target.target->fillRectangle({left + ox, top + oy, right + ox, bottom + oy}, brush);
}

// The order of the tests is the priority: a disabled part looks disabled even while pressed, and a
// pressed one looks pressed although the pointer is also over it.
const Media::Brush& stateBrush(Resource::ColorBrushList& brushes, const Window::WindowMouse& part) {
    if (!part.enabled)
        return brushes[Brushes::ButtonBodyDisable];
    if (part.pressed)
        return brushes[Brushes::ButtonBodyPress];
    if (part.hovered)
        return brushes[Brushes::ButtonBodyHover];
    return brushes[Brushes::ButtonBody];
}

} // namespace

// The base gets the address of `rect`, so the layout code moves the input area just by writing
// that member. `rect` is not yet constructed at this point, so only its address may be used here.
RangePart::RangePart(Window::WindowControl& bar)
    : WindowMouse(bar.hostWindow, &rect, bar.depth + 1), bar_(bar) {}

// Starts a drag only while the router still holds this part as the pressed target. Code that
// passes a press on to a part must therefore set `pressedTarget` before calling the part's
// procLButtonDown.
void RangePart::beginDrag(int32_t x, int32_t y) {
    if (router != nullptr && router->pressedTarget == this)
        router->beginDrag(x, y);
}

// ---- ScrollBarControl

void ScrollBarControl::BarMouse::procLButtonDown(int32_t x, int32_t y) {
    beginDrag(x, y);
    // The drag adds its distance to this value instead of to the current position, so rounding
    // does not build up from one mouse move to the next.
    bar_.dragStart = bar_.firstVisible;
    bar_.procPaint();
}

void ScrollBarControl::BarMouse::procMouseDrag(int32_t dx, int32_t dy) {
    // A bar too short to have a track would divide by zero below.
    if (bar_.trackLength <= 0)
        return;
    const int64_t d = bar_.vertical ? dy : dx;
    // The product of range and distance is taken in 64 bits, as it can exceed 32. With a range of
    // 1000 on a track of 200 pixels, a drag of 10 pixels asks for `dragStart` + 50; setPosition
    // then cuts the result to the range.
    const int64_t range = static_cast<int64_t>(bar_.maximum) - bar_.minimum;
    bar_.setPosition(static_cast<int32_t>(range * d / bar_.trackLength) + bar_.dragStart);
}

ScrollBarControl::ScrollBarControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w,
                                   int32_t h)
    : WindowControlRenderTarget(container, x, y, w, h), children(hostWindow, depth, &visibleRect, &fullRect),
      backButton(children), forwardButton(children), thumb(*this) {
    setUp();
}

ScrollBarControl::ScrollBarControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h)
    : WindowControlRenderTarget(parent, x, y, w, h), children(hostWindow, depth, &visibleRect, &fullRect),
      backButton(children), forwardButton(children), thumb(*this) {
    setUp();
}

void ScrollBarControl::setUp() {
    if (brushList != nullptr)
        backgroundBrush = &(*brushList)[Brushes::Background];
    takesWheel = true;
    // With both sizes positive the longer side decides and the buttons get no icon here. A
    // stretched side (0 or less) overrides that below, the height being tested first.
    vertical = w < h;
    if (h <= 0) {
        vertical = true;
        backButton.icon = &Media::IconTriangleUp;
        forwardButton.icon = &Media::IconTriangleDown;
    } else if (w <= 0) {
        vertical = false;
        backButton.icon = &Media::IconTriangleLeft;
        forwardButton.icon = &Media::IconTriangleRight;
    }
    // The callbacks read `lineStep` at the click, so an owner or derived class may set it after
    // construction. They go through setPosition, so the end buttons obey the same limits as a
    // drag.
    backButton.clickCallback = [this](ButtonControl&) { setPosition(firstVisible - lineStep); };
    forwardButton.clickCallback = [this](ButtonControl&) { setPosition(firstVisible + lineStep); };
    // Has to follow the choice of `vertical`, which decides along which side the buttons and the
    // track are laid out.
    procMove();
}

// Stores the view without calling the scroll callback, which lets an owner call it from inside
// that callback without a loop. Both ends are inclusive, hence the + 1: in a range of 0 to 99, a
// view of 20 to 39 gives the fractions 0.2 and 0.4. The inner std::max calls keep the bounds of
// std::clamp in order when `maximum` is below `minimum`.
void ScrollBarControl::setViewRange(int32_t first, int32_t last) {
    firstVisible = std::clamp(first, minimum, std::max(minimum, maximum));
    lastVisible = std::clamp(last, firstVisible, std::max(firstVisible, maximum));
    const double count = static_cast<double>(maximum) - minimum + 1.0;
    thumbStartFraction = static_cast<float>((firstVisible - static_cast<double>(minimum)) / count);
    thumbEndFraction = static_cast<float>((lastVisible - static_cast<double>(minimum) + 1.0) / count);
    layoutThumb();
}

// `largest` is the first index at which the view ends on `maximum`: with 0 to 99 and a view of 20
// to 39 it is 80, so a request for 95 reports 80. This relies on the view lying inside the range,
// so call setViewRange again after changing `minimum` or `maximum`. A request that ends where the
// view already is reports nothing.
void ScrollBarControl::setPosition(int32_t first) {
    const int32_t largest = maximum - (lastVisible - firstVisible);
    const int32_t result = first > largest ? largest : std::max(first, minimum);
    if (result != firstVisible)
        scrollCallback(*this, result);
}

// Unlike setPosition, this moves the view itself and does not call the scroll callback. For 0 to
// 99 with a view of 20 to 39, a fraction of 0.5 gives 100 * 0.5 - 9.5 = 40.5, rounded to 41, so
// the view becomes 41 to 60.
void ScrollBarControl::setViewFromRatio(float fraction) {
    const int32_t range = maximum - minimum, span = lastVisible - firstVisible;
    if (range <= span)
        return;
    const auto a = static_cast<int32_t>(std::lround((range + 1.0) * fraction - span * 0.5));
    int32_t first = minimum + a;
    if (first > maximum - span)
        first = maximum - span;
    first = std::max(first, minimum);
    setViewRange(first, first + span);
}

// Pages toward the side of the thumb's middle that was pressed. One index stays in view as an
// anchor: from 20 to 39, a page back asks for 1 (1 to 20) and a page forward asks for 39 (39 to
// 58).
void ScrollBarControl::procLButtonDown(int32_t x, int32_t y) {
    const int32_t p = (vertical ? y : x) - buttonSize;
    if (static_cast<float>(p) < (thumbStart + thumbEnd) / 2.0f)
        setPosition(2 * firstVisible - lastVisible);
    else
        setPosition(lastVisible);
}

void ScrollBarControl::procMouseWheel(int32_t, int32_t, int32_t delta) {
    // Only the sign of `delta` counts: one `lineStep` per message, and a delta of 0 moves forward.
    setPosition(delta <= 0 ? firstVisible + lineStep : firstVisible - lineStep);
}

void ScrollBarControl::procMove() {
    const int32_t vw = visibleRect.width, vh = visibleRect.height;
    if (vertical) {
        // Square buttons shrink on a short bar so that some track remains. At 17 by 100 pixels
        // they are 17 long and leave a track of 66; at a height of 20 they are 7 and leave 6; at a
        // height of 6 they vanish.
        buttonSize = std::min(vw, std::max(0, vh / 2 - 3));
        trackLength = std::max(0, vh - 2 * buttonSize);
        // A width of 0 stretches the button across the bar.
        backButton.x = 0, backButton.y = 0, backButton.w = 0, backButton.h = buttonSize;
        forwardButton.x = 0, forwardButton.y = vh - buttonSize, forwardButton.w = 0,
        forwardButton.h = buttonSize;
    } else {
        buttonSize = std::min(vh, std::max(0, vw / 2 - 3));
        trackLength = std::max(0, vw - 2 * buttonSize);
        backButton.x = 0, backButton.y = 0, backButton.w = buttonSize, backButton.h = 0;
        forwardButton.x = vw - buttonSize, forwardButton.y = 0, forwardButton.w = buttonSize,
        forwardButton.h = 0;
    }
    // A zero-sized button would stretch over the bar: keep it out of the way instead.
    backButton.visible = forwardButton.visible = buttonSize > 0;
    layoutThumb();
    // Comes after the buttons' sizes and visibility are set, so that the layout works from the new
    // values.
    children.updateLayout();
}

// The thumb is widened by 3 pixels at each end, so that it can still be grabbed when the view is a
// tiny part of the range. With a track of 200 and fractions 0.2 and 0.4 it runs from 37 to 83, and
// its hit rectangle is 47 long. Both values count from the start of the track, and at the ends of
// the range they pass beyond it.
void ScrollBarControl::layoutThumb() {
    thumbEnd = static_cast<float>(trackLength) * thumbEndFraction + 3.0f;
    thumbStart = static_cast<float>(trackLength) * thumbStartFraction - 3.0f;
    const int32_t start = static_cast<int32_t>(std::lround(thumbStart));
    const int32_t length = static_cast<int32_t>(std::lround(thumbEnd - thumbStart)) + 1;
    if (vertical)
        thumb.rect = {visibleRect.x, visibleRect.y + buttonSize + start, visibleRect.width, length};
    else
        thumb.rect = {visibleRect.x + buttonSize + start, visibleRect.y, length, visibleRect.height};
}

void ScrollBarControl::procPaint() {
    if (!canPaint(*this))
        return;
    PaintScope scope(*this);
    if (backgroundBrush != nullptr)
        fillArea(*backgroundBrush);
    if (buttonSize > 0) {
        backButton.procPaint();
        forwardButton.procPaint();
    }
    // The thumb, clipped to the track between the buttons.
    const int32_t left = fullRect.x + (vertical ? 0 : buttonSize);
    const int32_t top = fullRect.y + (vertical ? buttonSize : 0);
    const int32_t right = vertical ? fullRect.x + fullRect.width : left + trackLength;
    const int32_t bottom = vertical ? top + trackLength : fullRect.y + fullRect.height;
    // Without this narrower section the thumb's extra 3 pixels would cover the end buttons when
    // the view is at either end of the range.
    Media::RenderTarget::DrawSection track(*this, left, top, right, bottom, true);
    const float thickness = static_cast<float>(vertical ? fullRect.width : fullRect.height);
    // The thumb leaves a fifth of the bar's thickness free on each side, so a bar 15 pixels thick
    // shows a thumb of 9.
    const float inset = std::max(0.5f, 0.2f * thickness);
    const Media::Brush& face = stateBrush(*brushList, thumb);
    if (vertical)
        fillF(*this, inset, thumbStart, static_cast<float>(fullRect.width) - inset, thumbEnd, face);
    else
        fillF(*this, thumbStart, inset, thumbEnd, static_cast<float>(fullRect.height) - inset, face);
}

// ---- EditScrollBarControl

EditScrollBarControl::EditScrollBarControl(Window::WindowControl& parent, EditControl& link, int32_t x,
                                           int32_t w)
    : ScrollBarControl(parent, x, 0, w, 0), edit(&link) {
    link.scrollBarLink = this;
    // One step is two text lines in whole pixels: a line height of 15.2 gives 2 * 16 = 32.
    lineStep = 2 * static_cast<int32_t>(std::ceil(link.lineHeight()));
    link.scrollCallback = [this](EditControl&) { updateFromEdit(); };
    // The edit holds the real scroll position: it is written there and painted, then read back
    // into the bar. Since setViewRange reports nothing, this does not call itself again.
    scrollCallback = [this](ScrollBarControl&, int32_t first) {
        if (edit == nullptr)
            return;
        edit->verticalScroll = first;
        edit->procPaint();
        updateFromEdit();
    };
    updateFromEdit();
}

// The edit's callback captures this bar, so it must be cleared before the bar goes. The link is
// compared first, because another bar may have taken over the edit, and its link must stay.
EditScrollBarControl::~EditScrollBarControl() {
    if (edit == nullptr || edit->scrollBarLink != this)
        return;
    edit->scrollBarLink = nullptr;
    edit->scrollCallback = nullptr;
    edit->takesWheel = false;
}

void EditScrollBarControl::updateFromEdit() {
    if (edit == nullptr)
        return;
    // An edit less than 9 pixels high gets an empty range. At a height of 208 with 500 pixels of
    // text and a line height of 15.2, the view is 200 long and the range ends at 500 + 16 = 516;
    // in a low edit the extra room is held to a quarter of its height.
    const int32_t ha = edit->visibleRect.height;
    const int32_t inner = ha >= 9 ? ha - 8 : 0;
    const int32_t extent =
        ha >= 9 ? edit->textHeight + std::min(ha / 4, static_cast<int32_t>(std::ceil(edit->lineHeight())))
                : 0;
    minimum = std::min(0, extent);
    maximum = std::max(0, extent);
    setViewRange(firstVisible, lastVisible);
    // The clamping affects the bar's copy only; the edit's own `verticalScroll` is left as it is.
    setViewRange(edit->verticalScroll, edit->verticalScroll + inner);
    procPaint();
}

// ---- TrackBarControl

void TrackBarControl::BarMouse::procLButtonDown(int32_t x, int32_t y) {
    beginDrag(x, y);
    // Runs for a press on the handle and for one passed on by the bar, so in both cases the drag
    // counts from the position held at this moment.
    bar_.dragStartPosition = bar_.position;
    bar_.procPaint();
}

void TrackBarControl::BarMouse::procMouseDrag(int32_t dx, int32_t) {
    if (bar_.trackLength <= 0)
        return;
    const int64_t range = static_cast<int64_t>(bar_.maximum) - bar_.minimum;
    bar_.changePosition(static_cast<int32_t>(range * dx / bar_.trackLength) + bar_.dragStartPosition);
}

TrackBarControl::TrackBarControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w,
                                 int32_t h)
    : WindowControlRenderTarget(container, x, y, w, h), handle(*this) {
    updateGeometry();
}

TrackBarControl::TrackBarControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h)
    : WindowControlRenderTarget(parent, x, y, w, h), handle(*this) {
    updateGeometry();
}

TrackBarControl::TrackBarControl(Window::WindowControl& parent, int32_t x, int32_t width)
    : TrackBarControl(parent, x, 0, width, 0) {
    // The delegated constructor has already built the handle, so only its hover time is left to
    // change.
    handle.hoverTime = kPlaybackHandleHoverTime;
}

// The stored values are passed through their setters again to fit the new limits. A cut is
// permanent: a position of 80 becomes 50 under a range ending at 50, and a later, larger range
// does not bring 80 back.
void TrackBarControl::setRange(int32_t, int32_t n) {
    minimum = std::min(0, n);
    maximum = std::max(0, n);
    setPosition(position);
    setSelectionRange(selectionFirst, selectionLast);
    setHighlightRange(highlightFirst, highlightLast);
}

void TrackBarControl::setPosition(int32_t requested) {
    position = std::clamp(requested, minimum, maximum);
    // The count includes both ends, so the last position stays below 1: position 99 in 0 to 99
    // gives 0.99. The handle therefore stops one position's width before the end of the track.
    positionFraction = static_cast<float>((position - static_cast<double>(minimum)) /
                                          (static_cast<double>(maximum) - minimum + 1.0));
    updateGeometry();
}

namespace {

// Clamps a range into the bar's and gives its fractions.
void clampRange(int32_t minimum, int32_t maximum, int32_t& first, int32_t& last, float& firstFraction,
                float& lastFraction) {
    // `last` is limited from below by the clamped `first`, so reversed ends collapse into an empty
    // range: 30 and 10 become 30 and 30, which procPaint does not draw. Unlike in the scroll bar,
    // `last` gets no + 1, so its mark stands where the handle's middle is at that position.
    first = std::clamp(first, minimum, maximum);
    last = std::clamp(last, first, maximum);
    const double count = static_cast<double>(maximum) - minimum + 1.0;
    firstFraction = static_cast<float>((first - static_cast<double>(minimum)) / count);
    lastFraction = static_cast<float>((last - static_cast<double>(minimum)) / count);
}

} // namespace

void TrackBarControl::setSelectionRange(int32_t first, int32_t last) {
    selectionFirst = first;
    selectionLast = last;
    clampRange(minimum, maximum, selectionFirst, selectionLast, selectionFirstFraction,
               selectionLastFraction);
    updateGeometry();
}

void TrackBarControl::setHighlightRange(int32_t first, int32_t last) {
    highlightFirst = first;
    highlightLast = last;
    clampRange(minimum, maximum, highlightFirst, highlightLast, highlightFirstFraction,
               highlightLastFraction);
    updateGeometry();
}

// The request is clamped before it is compared, so dragging on past an end reports nothing new
// once the owner has set the end position.
void TrackBarControl::changePosition(int32_t requested) {
    requested = std::clamp(requested, minimum, maximum);
    if (requested != position && positionCallback)
        positionCallback(*this, requested);
}

// `positionPixel` is the handle's left edge, while the range pixels are shifted by half a handle
// to match its middle. At 212 by 40 pixels the markers are 5 high, the half width is 6 and the
// track is 200 long. A bar narrower than its handle gets a negative track, which the mouse methods
// test for.
void TrackBarControl::updateGeometry() {
    const auto h = static_cast<float>(visibleRect.height);
    markerSize = h / 8.0f;
    handleHalfWidth = std::max(3.0f, (h - 2.0f * h / 8.0f) * 0.2f);
    const auto d = static_cast<int32_t>(std::lround(2.0f * handleHalfWidth));
    trackLength = visibleRect.width - d;
    const auto track = static_cast<float>(trackLength);
    positionPixel = track * positionFraction;
    selectionFirstPixel = track * selectionFirstFraction + handleHalfWidth;
    selectionLastPixel = track * selectionLastFraction + handleHalfWidth;
    highlightFirstPixel = track * highlightFirstFraction + handleHalfWidth;
    highlightLastPixel = track * highlightLastFraction + handleHalfWidth;
    handle.rect = {visibleRect.x + static_cast<int32_t>(std::lround(positionPixel)), visibleRect.y, d,
                   visibleRect.height};
}

void TrackBarControl::procLButtonDown(int32_t x, int32_t y) {
    if (trackLength > 0) {
        const int64_t range = static_cast<int64_t>(maximum) - minimum;
        // Subtracting half a handle puts the handle's middle under the pointer. With a range of 0
        // to 100, a half width of 6 and a track of 200, a press at 106 asks for 50.
        changePosition(static_cast<int32_t>(static_cast<double>(range) *
                                            (static_cast<float>(x) - handleHalfWidth) / trackLength));
    }
    // The press goes on as a drag of the handle from here.
    if (router != nullptr && router->pressedTarget == this) {
        router->pressedTarget = &handle;
        pressed = false;
        // Converts the point from the bar's coordinates to the handle's. `pressedTarget` is
        // already the handle here, as beginDrag requires.
        handle.procLButtonDown(x + fullRect.x - handle.rect.x, y + fullRect.y - handle.rect.y);
    }
}

void TrackBarControl::drawMarker(float x) {
    const auto h = static_cast<float>(fullRect.height);
    const Media::Brush& brush = (*brushList)[Brushes::ButtonBodyDisable];
    fillF(*this, x - 0.5f, 0.0f, x + 0.5f, h, brush);
    const float s = markerSize;
    // The triangles, pointing inward from both edges, appear only when the bar is more than 8
    // pixels high; below that the line alone marks the place.
    if (s > 1.0f) {
        const auto ox = static_cast<float>(originX), oy = static_cast<float>(originY);
        const Media::Point2F top[3] = {{x - s, 0.0f}, {x + s, 0.0f}, {x, s}};
        const Media::Point2F bottom[3] = {{x - s, h}, {x + s, h}, {x, h - s}};
        target->fillPolygon(top, 3, brush, {ox, oy});
        target->fillPolygon(bottom, 3, brush, {ox, oy});
    }
}

void TrackBarControl::procPaint() {
    if (!canPaint(*this))
        return;
    PaintScope scope(*this);
    Resource::ColorBrushList& brushes = *brushList;
    fillArea(brushes[Brushes::Background]);
    const auto width = static_cast<float>(fullRect.width), h = static_cast<float>(fullRect.height);
    // The drawing order is the stacking order: the selection and its markers lie under the groove,
    // the highlight fills the groove, and the handle covers them all.
    if (selectionFirst != selectionLast) {
        fillF(*this, selectionFirstPixel, 1.0f, selectionLastPixel, h - 1.0f,
              brushes[Brushes::TrackBarRange]);
        drawMarker(selectionFirstPixel);
        drawMarker(selectionLastPixel);
    }
    const float top = (h - handleHalfWidth) / 2.0f, bottom = (h + handleHalfWidth) / 2.0f;
    fillF(*this, handleHalfWidth, top, width - handleHalfWidth, bottom, brushes[Brushes::ButtonBodyDisable]);
    if (highlightFirst != highlightLast)
        fillF(*this, highlightFirstPixel, top, highlightLastPixel, bottom,
              brushes[Brushes::FrameRangeSelect]);
    fillF(*this, positionPixel, markerSize - 1.0f, positionPixel + 2.0f * handleHalfWidth,
          h - markerSize + 1.0f, stateBrush(brushes, handle));
}

// ---- ZoomGaugeControl

int32_t stepTimelineZoom(int32_t zoom, bool up) {
    // Relies on the table being in ascending order. upper_bound finds the first larger entry, and
    // the one before lower_bound is strictly smaller, so a zoom between two entries moves to its
    // neighbour on either side. In a table of 10, 20 and 40, a zoom of 25 goes to 40 or 20.
    const auto& table = Edit::FrameZoom::kZoomSteps;
    if (up) {
        const auto next = std::upper_bound(table.begin(), table.end(), zoom);
        return next != table.end() ? *next : table.back();
    }
    const auto next = std::lower_bound(table.begin(), table.end(), zoom);
    return next != table.begin() ? *(next - 1) : table.front();
}

ZoomGaugeControl::ZoomGaugeControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w,
                                   int32_t h)
    : WindowControlRenderTarget(container, x, y, w, h) {
    takesWheel = true;
    procMove();
}

ZoomGaugeControl::ZoomGaugeControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h)
    : WindowControlRenderTarget(parent, x, y, w, h) {
    takesWheel = true;
    procMove();
}

void ZoomGaugeControl::procMouseMove(int32_t x, int32_t) {
    if (pressed)
        setFromX(x);
}

void ZoomGaugeControl::procLButtonDown(int32_t x, int32_t) {
    if (router != nullptr && router->pressedTarget == this) {
        pressed = true;
        // The drag counts as started at the press itself, whereas RangePart leaves a threshold to
        // pass.
        router->dragStarted = true;
    }
    setFromX(x);
}

void ZoomGaugeControl::procMouseWheel(int32_t, int32_t, int32_t delta) {
    notify(stepTimelineZoom(zoom, delta > 0));
}

void ZoomGaugeControl::procMouseHover() {
    Window::ToolTips::showAtCursor("レイヤー表示の拡大率を変更", -1);
}

void ZoomGaugeControl::procMove() {
    // One cell stands for the gap between two neighbouring table entries, so the table needs at
    // least two. Leftover pixels are split between the sides: 103 pixels and 10 cells give cells
    // of 10 and a margin of 1.
    cellCount = static_cast<int32_t>(Edit::FrameZoom::kZoomSteps.size()) - 1;
    cellWidth = std::max(1, visibleRect.width / cellCount);
    leftMargin = (visibleRect.width - cellCount * cellWidth) / 2;
}

void ZoomGaugeControl::setFromX(int32_t x) {
    const auto& table = Edit::FrameZoom::kZoomSteps;
    // The left edge of the first cell means entry 1, and entry 0 is reached one cell further left.
    // With cells of 10 and no margin, a press at 25 gives 3.5, halfway between entries 3 and 4.
    // std::floor, unlike a cast, keeps values just below 0 out of the first gap.
    const double b = static_cast<double>(x - leftMargin) / cellWidth + 1.0;
    const double whole = std::floor(b);
    const double f = b - whole;
    int32_t chosen = 0;
    // Outside the gaps the nearest end entry is taken; this also keeps `i + 1` below inside the
    // table.
    if (whole < 0.0 || whole >= cellCount) {
        chosen = table[static_cast<std::size_t>(std::clamp(whole, 0.0, static_cast<double>(cellCount)))];
    } else {
        const auto i = static_cast<std::size_t>(whole);
        chosen = static_cast<int32_t>(std::lround((1.0 - f) * table[i] + f * table[i + 1]));
    }
    notify(chosen);
}

// Only reports the choice. This class writes neither `zoom` nor `litCellCount`, so the owner has
// to set both and paint for the gauge to follow.
void ZoomGaugeControl::notify(int32_t chosen) {
    if (chosen != zoom && changeCallback)
        changeCallback(*this, Edit::FrameZoom(chosen));
}

void ZoomGaugeControl::procPaint() {
    if (!canPaint(*this))
        return;
    PaintScope scope(*this);
    Resource::ColorBrushList& brushes = *brushList;
    fillArea(brushes[Brushes::Background]);
    const int32_t bottom = visibleRect.height - 2;
    for (int32_t i = 0; i < cellCount; ++i) {
        const int32_t left = leftMargin + i * cellWidth;
        // `hovered` belongs to the whole control, so the row changes colour together and not just
        // the cell under the pointer.
        const Brushes::Entry entry = i < litCellCount
                                         ? (hovered ? Brushes::ZoomGaugeHover : Brushes::ZoomGauge)
                                         : (hovered ? Brushes::ZoomGaugeOffHover : Brushes::ZoomGaugeOff);
        fillRectangle(left, 2, left + cellWidth - 1, bottom, brushes[entry]);
    }
}

} // namespace Control
