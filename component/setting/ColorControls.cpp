// The colour window's circle, slider rows and swatch.

#include "component/setting/ColorSettingComponent.h"
#include "component/setting/EffectItemValueControls.h"
#include "component/setting/SettingComponent.h"
#include "edit/undo/UndoService.h"
#include "window/WindowMouseService.h"
#include "window/control/TitleControl.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Component {

namespace {

using Brushes = Resource::ColorBrushList;

// The rectangle (l, t)-(r, b) outlined through its corners.
void outline(Media::RenderTarget& target, float l, float t, float r, float b, const Media::Brush& brush,
             float width) {
    const Media::Point2F corners[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
    target.drawPath(corners, 4, brush, width);
}

void setBrush(Media::SolidColorBrush& brush, const Media::Color::RGBA& colour) {
    // A brush makes its pattern again only when its colour changes.
    if (brush.getColor() != colour)
        brush.setColor(colour);
}

// Takes only the colour channels into account; the grey itself is opaque.
Media::Color::RGBA contrastGrey(const Media::Color::RGBA& colour) {
    const Media::Color::RGBBytes bytes = Media::Color::toBytes(colour);
    const float level = swatchOutlineLevel(bytes.r, bytes.g, bytes.b);
    return {level, level, level, 1.0f};
}

} // namespace

// ---- circle

EffectColorCircleControl::EffectColorCircleControl(Window::ControlContainer& container,
                                                   EffectColorSettingComponent& owner)
    : WindowControlRenderTarget(container, 0, 0, 1, 1), window(owner) {}

EffectColorCircleControl::~EffectColorCircleControl() = default;

// The hit test, the drag and the painting all read the geometry stored here, so it has to follow
// every change of size.
void EffectColorCircleControl::procMove() {
    geometry = circleGeometry(fullRect.width, fullRect.height);
    updateBitmap();
}

// Brings the pixel buffer up to date with the window's hue and base angle, redoing only what
// changed. ringAngle_ and squareHue_ remember what the buffer holds. It only fills memory;
// procPaint copies the buffer into the bitmap.
void EffectColorCircleControl::updateBitmap() {
    const int32_t c = geometry.c;
    if (c <= 0)
        return;
    const std::size_t size = static_cast<std::size_t>(c) * static_cast<std::size_t>(c);
    // r, q and o all follow from c, so an unchanged c means the old pixels still fit, even when
    // the control has moved.
    if (pixels.size() != size || !bitmap_ || bitmap_->width() != c) {
        pixels.assign(size, 0);
        bitmap_ = std::make_unique<Media::Bitmap>(c, c);
        // No angle in 0..360 equals -1, so the new, empty buffer gets its ring below.
        ringAngle_ = -1;
    }
    // The ring and the square share no pixel: a new hue makes only the square again.
    if (ringAngle_ != window.circleAngle) {
        fillHueRing(pixels, geometry, window.circleAngle);
        ringAngle_ = window.circleAngle;
        // fillHueRing also clears the pixels inside the ring, the square among them, so the square
        // has to be filled again even for the same hue.
        squareHue_ = -1.0f;
    }
    if (squareHue_ != window.hue) {
        fillValueSquare(pixels, geometry, window.hue);
        squareHue_ = window.hue;
    }
}

// Repaints only when the pointer passes from one part to another, not on each move.
void EffectColorCircleControl::procMouseMove(int32_t x, int32_t y) {
    const int32_t part = circleHitPart(geometry, controlX(x), controlY(y));
    if (part == hoverPart)
        return;
    hoverPart = part;
    procPaint();
}

void EffectColorCircleControl::procMouseLeave() {
    hoverPart = 0;
    procPaint();
}

// Starts a drag on the part under the pointer and applies the pressed point at once, so a plain
// click already sets the colour. A press away from both parts opens no drag step.
void EffectColorCircleControl::procLButtonDown(int32_t x, int32_t y) {
    // A second press during a drag would open another step that endDrag closes only once.
    if (dragPart != 0)
        return;
    hoverPart = circleHitPart(geometry, controlX(x), controlY(y));
    if (hoverPart == 0)
        return;
    dragPart = hoverPart;
    if (router != nullptr && router->pressedTarget == this)
        router->beginDrag(x, y, Window::Cursor::Program130);
    // The press point stays fixed for the whole drag; procMouseDrag adds its offsets to it.
    pressX_ = controlX(x);
    pressY_ = controlY(y);
    // Opened before the first change, so that the change made by the press belongs to the step
    // too.
    window.beginDragStep();
    applyDrag(static_cast<float>(pressX_), static_cast<float>(pressY_));
}

void EffectColorCircleControl::procMouseDrag(int32_t dx, int32_t dy) {
    if (dragPart != 0)
        applyDrag(static_cast<float>(pressX_ + dx), static_cast<float>(pressY_ + dy));
}

// The part chosen at the press stays in force: a ring drag that crosses the square still turns the
// hue only. The colour is derived from hue, saturation and value, so the hue survives while the
// colour is grey or black.
void EffectColorCircleControl::applyDrag(float x, float y) {
    if (dragPart == 1) {
        float hue = window.hue;
        // The exact centre has no direction; the hue stays as it was.
        if (!ringHueAt(geometry, x, y, window.circleAngle, hue))
            return;
        window.hue = hue;
    } else if (dragPart == 2) {
        squareValueAt(geometry, x, y, window.saturation, window.value);
    } else {
        return;
    }
    window.current = Media::Color::hsvToRgb(window.hue, window.saturation, window.value);
    window.applyColor();
}

// The common end for button release, key release and cancel. Whichever comes first clears dragPart
// and the others then do nothing, so each beginDragStep gets one endDragStep.
void EffectColorCircleControl::endDrag() {
    if (dragPart == 0)
        return;
    dragPart = 0;
    window.endDragStep();
    if (router != nullptr && router->lastMouseMove != -1) {
        // The last position is packed as x in the low and y in the high 16 bits. The signed casts
        // keep positions left of or above the origin negative: 0xFFFB is -5. A value of -1 means
        // that there is no position, and the hover part stays.
        const auto px = static_cast<int16_t>(router->lastMouseMove & 0xFFFF);
        const auto py = static_cast<int16_t>((router->lastMouseMove >> 16) & 0xFFFF);
        hoverPart = circleHitPart(geometry, px - fullRect.x, py - fullRect.y);
    }
    procPaint();
}

void EffectColorCircleControl::procLButtonUp(int32_t, int32_t) {
    endDrag();
}

void EffectColorCircleControl::procKeyRelease() {
    endDrag();
}

void EffectColorCircleControl::procDragCancel() {
    endDrag();
}

// Approximates the circle by 48 straight pieces of 7.5 degrees; at a radius of 49 they stray from
// it by about a tenth of a pixel.
void EffectColorCircleControl::drawCircle(float cx, float cy, float radius, const Media::Brush& brush,
                                          float width) {
    constexpr int kPoints = 48;
    Media::Point2F points[kPoints];
    for (int i = 0; i < kPoints; ++i) {
        const double angle = 2.0 * std::numbers::pi * i / kPoints;
        points[i] = {cx + static_cast<float>(radius * std::cos(angle)), cy + static_cast<float>(radius * std::sin(angle))};
    }
    drawPath(points, kPoints, brush, width);
}

// Paints from back to front: background, ring and square, hover outline, then the two markers,
// which must stay visible over the colours.
void EffectColorCircleControl::procPaint() {
    if (!Control::canPaintControl(*this))
        return;
    Control::ControlPaintScope scope(*this);
    fillArea((*brushList)[Brushes::Grouping]);
    const CircleGeometry& g = geometry;
    if (g.c <= 0)
        return;
    // The hue or base angle may have changed since the last move or paint, for example through the
    // slider rows, so the buffer is checked here again.
    updateBitmap();
    bitmap_->copyFromMemory(pixels.data(), g.c * 4);
    drawBitmap(*bitmap_, g.x0, g.y0, g.x0 + g.c, g.y0 + g.c, 1.0f, Media::BitmapInterpolationMode::Linear);
    const float cx = static_cast<float>(g.x0) + static_cast<float>(g.c) / 2.0f;
    const float cy = static_cast<float>(g.y0) + static_cast<float>(g.c) / 2.0f;
    const Media::Brush& hoverBrush = (*brushList)[Brushes::AnchorHover];
    if (hoverPart == 1) {
        drawCircle(cx, cy, static_cast<float>(g.c) / 2.0f, hoverBrush, 1.5f);
        // The inner edge of the ring: with c = 98 and r = 12 the two radii are 49 and 37.
        drawCircle(cx, cy, static_cast<float>(g.c - 2 * g.r) / 2.0f, hoverBrush, 1.5f);
    } else if (hoverPart == 2) {
        // Half a pixel more than half the side keeps the outline around the square instead of on
        // its outer pixels.
        const float e = static_cast<float>(g.q) / 2.0f + 0.5f;
        outline(*this, cx - e, cy - e, cx + e, cy + e, hoverBrush, 1.2f);
    }
    // The hue marker: a bar across the middle of the ring.
    const double angle = (window.hue - window.circleAngle / 360.0) * 2.0 * std::numbers::pi;
    // The reverse of ringHueAt: angle 0 points up and grows clockwise, so x takes the sine and y
    // the negative cosine. Hue 0.25 at base angle 0 lies to the right of the centre.
    const auto sinA = static_cast<float>(std::sin(angle)), cosA = static_cast<float>(std::cos(angle));
    const float middle = static_cast<float>(g.c - g.r) / 2.0f;
    const float px = cx + middle * sinA, py = cy - middle * cosA;
    // The bar ends one pixel short of both ring edges: with c = 98 and r = 12, middle is 43 and
    // half is 5, so it reaches from 38 to 48.
    const float half = static_cast<float>(g.r - 2) / 2.0f;
    // A vector at right angles to the radius; 1.5 to each side makes the bar 3 pixels wide before
    // its stroke.
    const float nx = -1.5f * cosA, ny = -1.5f * sinA;
    const float ox = px + half * sinA, oy = py - half * cosA;
    const float ix = px - half * sinA, iy = py + half * cosA;
    const Media::Point2F bar[4] = {{ox + nx, oy + ny}, {ix + nx, iy + ny}, {ix - nx, iy - ny}, {ox - nx, oy - ny}};
    drawPath(bar, 4, (*brushList)[Brushes::Anchor], 2.0f);
    // The saturation-value marker.
    const float mx = cx + (window.saturation - 0.5f) * static_cast<float>(g.q);
    // Value grows upwards while y grows downwards, hence the reversed sign; value 1 lands on the
    // top edge of the square.
    const float my = cy + (0.5f - window.value) * static_cast<float>(g.q);
    // The wider stroke goes first; the narrower one on top leaves a rim of one pixel on both
    // sides.
    drawCircle(mx, my, 3.5f, (*brushList)[Brushes::AnchorEdge], 4.0f);
    drawCircle(mx, my, 3.5f, (*brushList)[Brushes::Anchor], 2.0f);
}

// ---- value rows

EffectColorInputBase::EffectColorInputBase(Window::ControlContainer& container, EffectColorSettingComponent& owner,
                                           const std::array<const char*, 3>& labels)
    : WindowControlRenderTarget(container, 0, 0, 1, 1), window(owner), rowHeight(owner.itemHeight),
      rowPitch(owner.itemHeight + 2), children(hostWindow, depth, &visibleRect, &fullRect) {
    // One group object is shared by the edits of all three rows.
    const auto group = std::make_shared<Control::EditFocusGroup::Members>();
    for (int32_t k = 0; k < 3; ++k) {
        // The label is a square at the left and the slider begins where it ends. The pitch leaves
        // two pixels between rows: an item height of 20 puts them at 0, 22 and 44.
        labelTexts[k] = std::make_unique<Control::TextControl>(children, 0, k * rowPitch, rowHeight, rowHeight,
                                                               labels[static_cast<std::size_t>(k)], 1);
        sliders[k] = std::make_unique<Control::SliderInputControl>(children, rowHeight, k * rowPitch, rowHeight);
        Control::SliderInputControl& slider = *sliders[k];
        slider.alwaysShowButtons = true;
        slider.edit.joinGroup(group);
        // Begin and end enclose the value changes between them in one drag step of the window, as
        // a drag on the circle does.
        slider.beginChangeCallback = [this](Control::SliderInputControl&) { window.beginDragStep(); };
        slider.valueChangedCallback = [this, k](Control::SliderInputControl& changed) {
            applyRow(k, changed.getValue());
        };
        slider.endChangeCallback = [this](Control::SliderInputControl&) { window.endDragStep(); };
    }
}

// The sliders are destroyed after this body has run; without their end callback they can no longer
// reach the window from there.
EffectColorInputBase::~EffectColorInputBase() {
    for (const std::unique_ptr<Control::SliderInputControl>& slider : sliders)
        slider->endChangeCallback = nullptr;
}

// Pulls the values from the window through rowValue, which each derived class defines in its own
// units. The mouse and cursor settings are read once per call and so are the same for all rows.
void EffectColorInputBase::updateValue() {
    const Control::SliderSettings settings = Control::SliderSettings::read();
    for (int32_t k = 0; k < 3; ++k) {
        Control::SliderInputControl& slider = *sliders[static_cast<std::size_t>(k)];
        slider.hideMouse = settings.mouseHidden;
        slider.showCursorBar = !settings.cursorHidden;
        slider.setValue(rowValue(k));
    }
}

// The children are placed relative to this control's rectangles and have to be laid out again when
// those change.
void EffectColorInputBase::procMove() {
    children.updateLayout();
}

void EffectColorInputBase::procPaint() {
    if (!Control::canPaintControl(*this))
        return;
    Control::ControlPaintScope scope(*this);
    fillArea((*brushList)[Brushes::Grouping]);
    // Children are painted here, after the background, which would otherwise cover them.
    for (Window::WindowControl* child : children.controls)
        if (child->visible)
            child->procPaint();
}

EffectColorInputRGBControl::EffectColorInputRGBControl(Window::ControlContainer& container,
                                                       EffectColorSettingComponent& owner)
    : EffectColorInputBase(container, owner, {"R", "G", "B"}) {
    for (const std::unique_ptr<Control::SliderInputControl>& slider : sliders)
        slider->setRange(0, 0, 255, 1);
}

// Shows the colour rounded to bytes, while the window keeps its exact channels.
double EffectColorInputRGBControl::rowValue(int32_t row) const {
    const Media::Color::RGBBytes bytes = Media::Color::toBytes(window.current);
    return row == 0 ? bytes.r : row == 1 ? bytes.g : bytes.b;
}

// Replaces one channel and leaves the other two unrounded. Fractions are cut off: 127.9 becomes
// 127 / 255.
void EffectColorInputRGBControl::applyRow(int32_t row, double value) {
    Media::Color::RGBA colour = window.current;
    const float channel = static_cast<float>(std::trunc(value)) / 255.0f;
    (row == 0 ? colour.r : row == 1 ? colour.g : colour.b) = channel;
    window.setColor(colour);
    window.applyColor();
}

EffectColorInputHSVControl::EffectColorInputHSVControl(Window::ControlContainer& container,
                                                       EffectColorSettingComponent& owner)
    : EffectColorInputBase(container, owner, {"H", "S", "V"}) {
    sliders[0]->setRange(0, 0, 360, 0.1);
    sliders[1]->setRange(0, 0, 100, 0.1);
    sliders[2]->setRange(0, 0, 100, 0.1);
}

// Hue is shown in degrees, saturation and value in percent; applyRow divides by the same factors.
double EffectColorInputHSVControl::rowValue(int32_t row) const {
    return row == 0 ? window.hue * 360.0 : row == 1 ? window.saturation * 100.0 : window.value * 100.0;
}

// Writes the one component directly and derives the colour from all three, so the hue is not lost
// at saturation 0. A hue of 360 is stored as 1, not wrapped to 0, and the row keeps showing 360.
void EffectColorInputHSVControl::applyRow(int32_t row, double value) {
    const auto part = static_cast<float>(std::clamp(value / (row == 0 ? 360.0 : 100.0), 0.0, 1.0));
    (row == 0 ? window.hue : row == 1 ? window.saturation : window.value) = part;
    window.current = Media::Color::hsvToRgb(window.hue, window.saturation, window.value);
    window.applyColor();
}

// ---- swatch

EffectColorPreviewControl::EffectColorPreviewControl(Window::ControlContainer& container,
                                                     EffectColorSettingComponent& owner)
    : WindowControlRenderTarget(container, 0, 0, 1, 1), window(owner) {}

// The previous colour's patch takes the last quarter of each side: 80 x 40 pixels put its corner
// at (60, 30). Hit test and painting both use these values.
void EffectColorPreviewControl::procMove() {
    cornerX = fullRect.width * 3 / 4;
    cornerY = fullRect.height * 3 / 4;
}

void EffectColorPreviewControl::procMouseMove(int32_t x, int32_t y) {
    // The point is relative to the visible part; the offset between the two rectangles makes it
    // relative to the whole control, as the corner is.
    const bool over = x + visibleRect.x - fullRect.x >= cornerX && y + visibleRect.y - fullRect.y >= cornerY;
    if (over == hoveredCorner)
        return;
    hoveredCorner = over;
    procPaint();
}

void EffectColorPreviewControl::procMouseLeave() {
    if (!hoveredCorner)
        return;
    hoveredCorner = false;
    procPaint();
}

void EffectColorPreviewControl::procLButtonDown(int32_t x, int32_t y) {
    // Tests the pressed point itself, so the result does not depend on an earlier mouse move.
    procMouseMove(x, y);
    if (hoveredCorner)
        swapColors();
}

// Exchanges the current and the previous colour as one undo step. Colours that are equal as bytes
// are left alone, so no empty step is recorded.
void EffectColorPreviewControl::swapColors() {
    if (Media::Color::toBytes(window.previous) == Media::Color::toBytes(window.current))
        return;
    Undo::UndoService* undo = Undo::UndoService::Get();
    Undo::GestureStep step;
    // The old state has to be recorded before either colour changes. Without a target or an undo
    // service the swap still happens, only without a step.
    if (window.hasTarget() && undo != nullptr) {
        step.begin();
        undo->addColorSetting(window.colorSetting());
        window.recordEffects();
    }
    // Kept aside because the next line overwrites it.
    const Media::Color::RGBA old = window.previous;
    window.previous = window.current;
    window.setColor(old);
    window.applyColor();
    step.end();
    procPaint();
}

// Both colours are painted opaque, whatever their alpha. The current one stops 3 pixels short of
// the right and bottom edges; the previous one is painted over its corner and reaches them.
void EffectColorPreviewControl::procPaint() {
    if (!Control::canPaintControl(*this))
        return;
    Control::ControlPaintScope scope(*this);
    const int32_t w = fullRect.width, h = fullRect.height;
    fillArea((*brushList)[Brushes::Grouping]);
    setBrush(currentFill_, {window.current.r, window.current.g, window.current.b, 1.0f});
    setBrush(currentOutline_, contrastGrey(window.current));
    fillRectangle(0, 0, w - 3, h - 3, currentFill_);
    drawRectangle(0, 0, w - 3, h - 3, currentOutline_, 1);
    setBrush(previousFill_, {window.previous.r, window.previous.g, window.previous.b, 1.0f});
    setBrush(previousOutline_, contrastGrey(window.previous));
    fillRectangle(cornerX, cornerY, w, h, previousFill_);
    outline(*this, static_cast<float>(cornerX), static_cast<float>(cornerY), static_cast<float>(w),
            static_cast<float>(h), previousOutline_, 1.5f);
    if (hoveredCorner) {
        drawRectangle(cornerX + 1, cornerY + 1, w - 1, h - 1, (*brushList)[Brushes::AnchorEdge], 3);
        drawRectangle(cornerX + 1, cornerY + 1, w - 1, h - 1, (*brushList)[Brushes::AnchorHover], 2);
    }
}

} // namespace Component
