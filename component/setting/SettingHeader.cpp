/*
 * Draws the gauge strip of the setting window and turns mouse input on it into cursor moves,
 * section commands and menus. GaugeMap converts between frames and bar pixels; hit testing,
 * dragging and painting all go through it, so they agree on where a frame lies. The header pushes
 * the window's target into the gauge with updateTarget(), while section counts, indexes and
 * options are read from the window at the moment of use. Bar sizes come from procMove() and
 * updateBar(), which must have run before a mapping is used. Clicks and the wheel only ask
 * EditService for a new cursor frame.
 */
#include "component/setting/SettingHeader.h"

#include "component/setting/SettingComponent.h"
#include "core/log/Log.h"
#include "core/text/String.h"
#include "edit/EditService.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectBase.h"
#include "effect/EffectPresetManager.h"
#include "media/draw/VectorIcons.h"
#include "window/ToolTips.h"
#include "window/WindowMouseService.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>

namespace Control {

namespace {

using Brushes = Resource::ColorBrushList;
// Hit tolerance of a point, pixels on each side.
constexpr int32_t kHitPixels = 8;

// Null without an edit service, and callers also treat a null scene as nothing to show or move.
std::shared_ptr<Edit::Scene> currentScene() {
    const Edit::EditService* edit = Edit::EditService::Get();
    return edit != nullptr ? edit->getCurrentScene() : nullptr;
}

// Frame of point `point` of `object`; the end point counts as end + 1.
int64_t pointFrame(const Edit::Object& object, int32_t point) {
    // Points run from 0 (the start) through the mid-points to boundaries.size() + 1 (the end).
    // With two mid-points, points 0 to 2 come from the object and point 3 is end + 1. The 64-bit
    // result keeps that + 1 from overflowing when the end is INT32_MAX.
    if (point > static_cast<int32_t>(object.boundaries.size()))
        return int64_t{object.end} + 1;
    return object.getPointFrame(point);
}

int32_t clampFrame(int64_t frame) {
    return static_cast<int32_t>(std::clamp<int64_t>(frame, INT32_MIN, INT32_MAX));
}

} // namespace

// The result counts from the bar's left edge, without barMargin, and is empty for a frame outside
// the range. The last frame lands on the last pixel: with 11 frames on 101 pixels, offset 3 gives
// 3 * 100 / 10 = 30. The end point, one past the last frame, therefore has no x here, and painting
// substitutes the right edge.
std::optional<int64_t> GaugeMap::frameToX(int64_t frame) const {
    const int64_t offset = frame - startFrame;
    if (offset < 0 || offset >= frameCount)
        return std::nullopt;
    // Must precede the division, whose divisor is zero for a one-frame range.
    if (degenerate())
        return 0;
    return offset * (barWidth - 1) / (frameCount - 1);
}

// Inverse of frameToX(), but x is in control coordinates, so the margin is taken off first. Adding
// barWidth / 2 rounds to the nearest frame: with 11 frames on 101 pixels, 34 pixels into the bar
// gives 390 / 100 = 3 and 35 gives 400 / 100 = 4. The result is not limited to the range; an x
// beside the bar gives offsets below 0 or past the end, so callers clamp.
int64_t GaugeMap::frameOffset(int64_t x) const {
    if (degenerate())
        return 0;
    return ((x - barMargin) * (frameCount - 1) + barWidth / 2) / (barWidth - 1);
}

// Returns the point near x, or -1. Only the two ends of the section under x are candidates, and a
// tie goes to the earlier one. The tolerance is compared in frames, by mapping x - 8 and x + 8.
// With 101 frames on 201 pixels and a point at offset 40, 72 pixels into the bar reaches offset 40
// and hits, while 70 reaches only 39 and misses.
int32_t hitTestGaugePoint(const Edit::Object& object, const GaugeMap& map, int32_t x) {
    const int64_t f = map.startFrame + map.frameOffset(x);
    const int32_t s = object.findSectionIndex(clampFrame(f));
    const int64_t prev = pointFrame(object, s), next = pointFrame(object, s + 1);
    const int32_t candidate = std::abs(f - prev) <= std::abs(f - next) ? s : s + 1;
    const int64_t frame = candidate == s ? prev : next;
    const int64_t lo = map.startFrame + map.frameOffset(int64_t{x} - kHitPixels);
    const int64_t hi = map.startFrame + map.frameOffset(int64_t{x} + kHitPixels);
    return lo <= frame && frame <= hi ? candidate : -1;
}

// The frame rate is the fraction rate / scale, so 90 frames at 30000 / 1001 last 3.003 seconds. A
// zero rate, which procPaint() passes when there is no scene, yields 0 instead of a division by
// zero.
double gaugeSeconds(int64_t frames, int32_t rate, int32_t scale) {
    if (rate == 0)
        return 0.0;
    return static_cast<double>(frames) * scale / rate;
}

// Writes minutes, seconds and hundredths, cutting off the rest: 75.5 becomes 01:15.50. The sign is
// split off first so that -0.5 reads -00:00.50; the integer parts alone would lose it. Minutes are
// not folded into hours.
void formatGaugeTime(double seconds, std::array<char, 48>& text) {
    const char* sign = seconds < 0 ? "-" : "";
    double magnitude = std::fabs(seconds);
    // Keeps the hundredths inside 64 bits.
    if (!(magnitude < 9.0e15))
        magnitude = std::isnan(magnitude) ? 0.0 : 9.0e15;
    const auto whole = static_cast<long long>(magnitude);
    const auto hundredths = static_cast<long long>(magnitude * 100.0) % 100;
    std::snprintf(text.data(), text.size(), "%s%02lld:%02lld.%02lld", sign, whole / 60, whole % 60, hundredths);
}

// ---- the gauge

SettingHeaderGaugeControl::SettingHeaderGaugeControl(Component::SettingComponent& window,
                                                     Window::WindowControl& parent, int32_t x, int32_t y,
                                                     int32_t w, int32_t h)
    : WindowControlRenderTarget(parent, x, y, w, h), textFormat(controlFont()), window_(window) {
    takesContextMenu = true;
}

// Derives the bar from the control's present size and font height, never below zero. It reads
// barMargin and topPad, so procMove() has to set those first. Input and paint handlers call it
// again before mapping.
void SettingHeaderGaugeControl::updateBar() {
    const float line = textFormat != nullptr ? textFormat->getHeight() : 0.0f;
    barWidth = std::max(fullRect.width - 2 * barMargin, 0);
    barHeight = std::max(fullRect.height - topPad - static_cast<int32_t>(std::ceil(line)), 0);
}

int32_t SettingHeaderGaugeControl::hitTestPoint(int32_t x) const {
    return targetObject != nullptr ? hitTestGaugePoint(*targetObject, map(), x) : -1;
}

// All proportions scale with the height: at 40 pixels the marker band is 5 + 2 = 7, the side
// margin 10 and the top padding 9.
void SettingHeaderGaugeControl::procMove() {
    const double H = fullRect.height;
    markerBand = static_cast<int32_t>(std::lround(H * 0.125)) + 2;
    barMargin = static_cast<int32_t>(std::lround(H * 0.25));
    topPad = static_cast<int32_t>(std::lround(H / 4.5));
    updateBar();
}

// Recomputes the hovered point and section and repaints only when either differs from the last
// move.
void SettingHeaderGaugeControl::procMouseMove(int32_t x, int32_t) {
    if (targetObject == nullptr)
        return;
    updateBar();
    const int32_t point = hitTestPoint(x);
    bool repaint = point != hoverPoint;
    hoverPoint = point;
    if (point >= 0 && router != nullptr) {
        trackMouseLeave();
        router->setCursor(Window::Cursor::Hand);
    }
    // In mode 2 the hover section stays -1, and painting highlights the window's current section
    // instead.
    int32_t section = -1;
    if (window_.options.sectionViewMode != 2) {
        const int64_t f = startFrame + map().frameOffset(x);
        // The window's count can be 0 after resetSection(); at least 1 keeps the upper clamp limit
        // from falling below the lower one.
        const int32_t count = std::max(window_.sectionCount, 1);
        section = std::clamp(targetObject->findSectionIndex(clampFrame(f)), 0, count - 1);
    }
    repaint |= section != hoverSection;
    hoverSection = section;
    if (repaint)
        procPaint();
}

// A press on a point jumps to that point's exact frame, not the frame under the mouse; elsewhere
// the cursor goes to the frame under x. Both start a drag, and from then on procMouseDrag()
// follows x without sticking to points.
void SettingHeaderGaugeControl::procLButtonDown(int32_t x, int32_t y) {
    if (targetObject == nullptr || router == nullptr || router->pressedTarget != this)
        return;
    updateBar();
    const int32_t point = hitTestPoint(x);
    if (point >= 0) {
        router->beginDrag(x, y, Window::Cursor::Hand);
        // The end point counts as end + 1, so the clamp brings it back onto the object: with an
        // end of 99, its frame 100 becomes 99.
        const int32_t frame =
            clampFrame(std::clamp<int64_t>(pointFrame(*targetObject, point), targetObject->start, targetObject->end));
        if (Edit::EditService* edit = Edit::EditService::Get())
            edit->setCursorFrame(frame);
        return;
    }
    router->beginDrag(x, y, Window::Cursor::Arrow);
    setCursorFromX(x);
}

void SettingHeaderGaugeControl::procMouseDrag(int32_t x, int32_t) {
    if (targetObject == nullptr)
        return;
    if (router != nullptr)
        router->setCursor(Window::Cursor::Arrow);
    setCursorFromX(x);
}

void SettingHeaderGaugeControl::setCursorFromX(int32_t x) {
    updateBar();
    // With fewer than two pixels or frames, an x cannot select a frame, so the cursor stays where
    // it is.
    if (targetObject == nullptr || barWidth < 2 || frameCount < 2)
        return;
    const int64_t frame = std::clamp<int64_t>(startFrame + map().frameOffset(x), targetObject->start, targetObject->end);
    if (Edit::EditService* edit = Edit::EditService::Get())
        edit->setCursorFrame(static_cast<int32_t>(frame));
}

void SettingHeaderGaugeControl::procMouseLeave() {
    if (hoverPoint != -1) {
        hoverPoint = -1;
        procPaint();
    }
    // The open menu keeps the section it was opened on.
    if (!menuShown_ && hoverSection != -1) {
        hoverSection = -1;
        procPaint();
    }
}

// Shows the hovered point's time in the scene, then its time from the object's start in brackets.
// At 30 frames per second, a point at frame 150 of an object starting at 60 gives 5 seconds and (
// 00:03.00 ).
void SettingHeaderGaugeControl::procMouseHover() {
    if (targetObject == nullptr || hoverPoint < 0 || targetObject->layerIndex < 0)
        return;
    const std::shared_ptr<Edit::Scene> scene = currentScene();
    if (!scene)
        return;
    // The upper limit is one above INT32_MAX because the end point may lie at end + 1.
    const int64_t frame = std::clamp<int64_t>(pointFrame(*targetObject, hoverPoint), INT32_MIN, int64_t{INT32_MAX} + 1);
    const std::string absolute =
        System::String::formatTimeFraction(gaugeSeconds(frame, scene->videoRate, scene->videoScale));
    formatGaugeTime(gaugeSeconds(frame - startFrame, scene->videoRate, scene->videoScale), buffer_);
    char text[96];
    std::snprintf(text, sizeof text, "%s ( %s )", absolute.c_str(), buffer_.data());
    Window::ToolTips::showAtCursor(text, 0);
}

void SettingHeaderGaugeControl::procContextMenu(int32_t, int32_t) {
    showContextMenu();
}

// Also called by the header for right clicks outside the gauge. Without a target only the window's
// own entries appear.
void SettingHeaderGaugeControl::showContextMenu() {
    Window::PopupMenu menu;
    // The shared pointer is captured by value in each command, so the object stays alive while the
    // menu can still run one. The cursor and section are copied too, fixing the commands to the
    // state at opening.
    const std::shared_ptr<Edit::Object> target = window_.targetObject;
    if (target) {
        const int32_t cursor = cursorFrame;
        const int32_t section = window_.sectionIndex;
        const int32_t midPoints = static_cast<int32_t>(target->boundaries.size());
        // Outside mode 2 the window's sectionIndex is a point, not a section, so the section under
        // the mouse is used; -1 means there is none and greys the length entry.
        const int32_t lengthSection = window_.options.sectionViewMode == 2 ? section : hoverSection;
        const auto enable = [](const Window::BaseMenu::Item& item, bool on) {
            if (Window::MenuItem* shown = item.menu->findCommand(item.id))
                shown->enabled = on;
        };
        enable(menu.insertItem("カーソル位置に中間点を追加",
                               [target, cursor] { Edit::EditCommand::createSection(target, cursor); }),
               target->isInsideSection(cursor));
        // Only mid-points can be deleted: with two of them, indexes 1 and 2 enable the entry,
        // while 0 (the start) and 3 (the end) do not.
        enable(menu.insertItem("中間点を削除", [target, section] { Edit::EditCommand::deleteSection(target, section); }),
               section > 0 && section < midPoints + 1);
        menu.insertSeparator();
        enable(menu.insertItem("中間点を均等配置", [target] { Edit::EditCommand::changeSectionSpaceEvenly(target); }),
               window_.sectionCount >= 2);
        enable(menu.insertItem("選択区間の長さを変更",
                               [target, lengthSection] { Edit::EditCommand::changeSectionLength(target, lengthSection); }),
               lengthSection != -1);
        menu.insertSeparator();
    }
    window_.appendContextMenu(menu);
    // Set before show() so that a mouse leave during the menu does not clear the highlighted
    // section. It is reset on an exception as well, since a flag left set would stop
    // procMouseLeave() from clearing the highlight.
    menuShown_ = true;
    try {
        menu.show();
    } catch (...) {
        menuShown_ = false;
        throw;
    }
    menuShown_ = false;
    hoverSection = -1;
    procPaint();
}

// Two half-circle arcs, from the right edge to the left and back, because a single arc cannot end
// where it starts.
void circleFigure(Media::PathGeometry& geometry, float cx, float cy, float radius) {
    geometry.clear();
    geometry.beginFigure({cx + radius, cy});
    geometry.addArc({{cx - radius, cy}, {radius, radius}});
    geometry.addArc({{cx + radius, cy}, {radius, radius}});
    geometry.endFigure(true);
}

void SettingHeaderGaugeControl::circle(float cx, float cy, float radius, const Media::Brush& brush) {
    circleFigure(geometry_, cx, cy, radius);
    target->fillGeometry(geometry_, brush, {static_cast<float>(originX), static_cast<float>(originY)});
}

// A one-pixel line below the marker band with a dot of radius 2 inside it. The added 0.5 centres
// the dot on the pixel column of the line.
void SettingHeaderGaugeControl::pointMarker(int32_t x, const Media::Brush& brush) {
    fillRectangle(x, markerBand, x + 1, barHeight, brush);
    circle(static_cast<float>(x) + 0.5f, static_cast<float>(markerBand / 2 - 1) + 0.5f, 2.0f, brush);
}

// Points down at the column x. With a band of 7 and x = 50, the top corners are at 45 and 56 and
// the tip at 50.5, midway between them.
void SettingHeaderGaugeControl::triangle(int32_t x, const Media::Brush& brush) {
    const auto fx = static_cast<float>(x);
    const Media::Point2F corners[3] = {{fx - static_cast<float>(markerBand) + 2.0f, 1.0f},
                                       {fx + static_cast<float>(markerBand) - 1.0f, 1.0f},
                                       {fx + 0.5f, static_cast<float>(markerBand)}};
    fillPath(corners, brush);
}

// Later layers cover earlier ones: bar, section highlight, borders and markers, hover, current
// position, texts, then the cursor line on top.
void SettingHeaderGaugeControl::procPaint() {
    if (!canPaintControl(*this) || brushList == nullptr)
        return;
    ++paintCount;
    ControlPaintScope scope(*this);
    Brushes& brushes = *brushList;
    fillRectangle(0, 0, fullRect.width, fullRect.height, brushes[Brushes::Grouping]);
    updateBar();
    if (barWidth <= 0)
        return;
    // From here on coordinates count from the bar's corner, which matches the values of
    // frameToX(). The background above had to be filled before this shift.
    originX += barMargin;
    originY += topPad;
    const int32_t right = barWidth - 1;
    fillRectangle(0, 0, barWidth, markerBand, brushes[Brushes::Background]);
    fillGradientRectangle(0, markerBand, barWidth, barHeight, brushes.gradient(Brushes::ObjectVideo));
    // Right-aligns a text at rightEdge and returns its left edge, so the next text can be placed
    // before it. Without a font nothing is drawn and the edge comes back unchanged.
    const auto textAt = [&](ButtonText& text, std::string_view value, int32_t rightEdge, const Media::Brush& brush) {
        if (textFormat == nullptr)
            return rightEdge;
        text.layout(*textFormat, value);
        drawTextLayout(rightEdge - text.width, barHeight - 1, *text.layoutObject.get(), brush);
        return rightEdge - text.width;
    };
    if (targetObject == nullptr) {
        fillRectangle(0, 0, 1, barHeight, brushes[Brushes::Border]);
        fillRectangle(right, 0, right + 1, barHeight, brushes[Brushes::Border]);
        textAt(lengthText_, "--:--.-- / --:--.--", right, brushes[Brushes::TextDisable]);
        return;
    }
    const Edit::Object& object = *targetObject;
    const GaugeMap m = map();
    const int32_t sectionCount = window_.sectionCount;
    const int32_t sectionIndex = window_.sectionIndex;
    const bool spanMode = window_.options.sectionViewMode == 2;
    const auto xOf = [&](int32_t point) { return m.frameToX(pointFrame(object, point)); };
    // Every x fits the bar, which is at most the control's width.
    const auto pointX = [&](int32_t point) {
        const std::optional<int64_t> x = xOf(point);
        return x ? static_cast<int32_t>(*x) : -1;
    };

    // A hovered section takes precedence over the current one. A lone section is not highlighted
    // in mode 2, as it would colour the whole bar.
    int32_t highlight = hoverSection;
    if (highlight == -1 && sectionCount >= 2 && spanMode)
        highlight = sectionIndex;
    if (highlight >= 0) {
        const int32_t left = pointX(highlight);
        // The last section ends at the bar's edge because its end point lies outside the range and
        // has no x.
        const int32_t end = highlight >= sectionCount - 1 ? right : pointX(highlight + 1);
        fillRectangle(left, markerBand, end, barHeight, brushes[Brushes::ObjectVideoSelect]);
    }
    fillRectangle(0, 0, 1, barHeight, brushes[Brushes::Border]);
    fillRectangle(right, 0, right + 1, barHeight, brushes[Brushes::Border]);
    // Neighbouring points can fall on one pixel, and only the first is drawn. With 1000 frames on
    // 101 pixels, offsets 500 and 505 both give 50. Start and end are left out of the loop, as the
    // border lines mark them.
    int32_t previous = INT32_MIN;
    for (int32_t point = 1; point <= sectionCount - 1; ++point) {
        const std::optional<int64_t> x = xOf(point);
        if (!x || static_cast<int32_t>(*x) == previous)
            continue;
        previous = static_cast<int32_t>(*x);
        pointMarker(previous, brushes[Brushes::Border]);
    }
    const int32_t endPoint = static_cast<int32_t>(object.boundaries.size()) + 1;
    if (hoverPoint == 0) {
        fillRectangle(0, 0, 1, barHeight, brushes[Brushes::BorderSelect]);
    } else if (hoverPoint >= endPoint) {
        fillRectangle(right, 0, right + 1, barHeight, brushes[Brushes::BorderSelect]);
    } else if (hoverPoint > 0) {
        if (const std::optional<int64_t> x = xOf(hoverPoint))
            pointMarker(static_cast<int32_t>(*x), brushes[Brushes::BorderSelect]);
    }
    // Marks a point with a triangle, placing the end point at the right edge. Mode 2 marks both
    // ends of the current section, other modes the one current point.
    const auto current = [&](int32_t point) {
        const std::optional<int64_t> x = point >= sectionCount ? std::optional<int64_t>(right) : xOf(point);
        if (x)
            triangle(static_cast<int32_t>(*x),
                     brushes[point == hoverPoint ? Brushes::BorderSelect : Brushes::ObjectSection]);
    };
    current(sectionIndex);
    if (spanMode)
        current(sectionIndex + 1);

    const std::shared_ptr<Edit::Scene> scene = currentScene();
    const int32_t rate = scene ? scene->videoRate : 0, scale = scene ? scene->videoScale : 0;
    // The line reads cursor time, slash, length, but is laid out from the right: the length comes
    // first and its left edge positions the cursor time. That time is negative while the cursor is
    // before the object.
    formatGaugeTime(gaugeSeconds(frameCount, rate, scale), buffer_);
    char line[64];
    std::snprintf(line, sizeof line, " %s", buffer_.data());
    const int32_t left = textAt(lengthText_, line, right, brushes[Brushes::Text]);
    formatGaugeTime(gaugeSeconds(int64_t{cursorFrame} - startFrame, rate, scale), buffer_);
    std::snprintf(line, sizeof line, "%s /", buffer_.data());
    const bool inside = cursorFrame >= object.start && cursorFrame <= object.end;
    textAt(cursorText_, line, left, brushes[inside ? Brushes::Text : Brushes::TextDisable]);
    // Empty when the cursor is outside the object's range, and then no line is drawn.
    if (const std::optional<int64_t> x = m.frameToX(cursorFrame)) {
        const auto cx = static_cast<int32_t>(*x);
        fillRectangle(cx, 0, cx + 1, barHeight, brushes[Brushes::FrameCursor]);
    }
}

} // namespace Control

namespace Component {

// The second button starts at h / 2 + h / 8, which leaves a gap of h / 8: at a height of 40, the
// first covers 0 to 20 and the second starts at 25. Both start disabled until updateTarget() sees
// an object, and their callbacks read the window's target at click time.
SettingHeader::SettingHeader(SettingComponent& window, Window::ControlContainer& container, int32_t x, int32_t y,
                             int32_t w, int32_t h)
    : WindowControlRenderTarget(container, x, y, w, h),
      gauge(window, *this, 0, 0, -buttonAreaWidth(h), 0),
      buttonArea(*this, -buttonAreaWidth(h), h / 4, 0, -(h / 4)),
      presetButton(buttonArea, 0, 0, h / 2, 0, &Media::IconList),
      addFilterButton(buttonArea, h / 2 + h / 8, 0, h / 2, 0, &Media::IconPlus), window_(window) {
    takesContextMenu = true;
    takesWheel = true;
    presetButton.tooltipText = "プリセットを適用";
    addFilterButton.tooltipText = "フィルタ効果を追加";
    presetButton.enabled = addFilterButton.enabled = false;
    presetButton.clickCallback = [this](Control::ButtonControl&) {
        const std::shared_ptr<Edit::Object> object = window_.targetObject;
        // The first effect is dereferenced below, so an object without effects has to stop here.
        if (!object || object->effects.empty())
            return;
        Effect::EffectPresetManager::showEffectPresetMenu(object, *object->effects.front(), true);
    };
    addFilterButton.clickCallback = [this](Control::ButtonControl&) {
        if (!window_.targetObject)
            return;
        Window::PopupMenu menu;
        window_.insertFilterEffects(menu, nullptr);
        // No popup is opened when no effect was inserted for this target.
        if (menu.menu()->size() != 0)
            menu.show();
    };
}

// Has to run after each change of the window's targetObject: the gauge holds a plain pointer that
// does not keep the object alive. Without an object the old range stays in the gauge, which does
// not read it while its target is null.
void SettingHeader::updateTarget() {
    const std::shared_ptr<Edit::Object>& object = window_.targetObject;
    gauge.targetObject = object.get();
    if (object) {
        gauge.startFrame = object->start;
        // Both ends are included, so 100 to 199 gives 100 frames. The 64-bit sum and the cap cover
        // ranges longer than an int32_t can count.
        gauge.frameCount = static_cast<int32_t>(
            std::min<int64_t>(int64_t{object->end} - object->start + 1, INT32_MAX));
    }
    gauge.procPaint();
    for (Control::IconButtonControl* button : {&presetButton, &addFilterButton}) {
        if (button->enabled != static_cast<bool>(object)) {
            button->enabled = static_cast<bool>(object);
            button->procPaint();
        }
    }
}

void SettingHeader::procContextMenu(int32_t, int32_t) {
    gauge.showContextMenu();
}

// Steps the cursor by one frame, forward for a delta of zero or less and back for a positive one.
// The clamp also pulls in a cursor from outside: at frame 500 with an object from 100 to 199, one
// step lands on 199. At an end, where nothing changes, no request is sent.
void SettingHeader::procMouseWheel(int32_t, int32_t, int32_t delta) {
    const std::shared_ptr<Edit::Object>& object = window_.targetObject;
    const std::shared_ptr<Edit::Scene> scene = Control::currentScene();
    Edit::EditService* edit = Edit::EditService::Get();
    if (!object || !scene || edit == nullptr)
        return;
    const int64_t frame =
        std::clamp<int64_t>(int64_t{scene->cursorFrame} + (delta <= 0 ? 1 : -1), object->start, object->end);
    if (frame != scene->cursorFrame)
        edit->setCursorFrame(static_cast<int32_t>(frame));
}

// The background's paint scope is closed before the children paint, since the gauge opens a scope
// of its own. They come after the fill, which would otherwise cover them.
void SettingHeader::procPaint() {
    if (!Control::canPaintControl(*this) || brushList == nullptr)
        return;
    {
        Control::ControlPaintScope scope(*this);
        fillRectangle(0, 0, fullRect.width, fullRect.height, (*brushList)[Resource::ColorBrushList::Grouping]);
    }
    gauge.procPaint();
    presetButton.procPaint();
    addFilterButton.procPaint();
}

} // namespace Component
