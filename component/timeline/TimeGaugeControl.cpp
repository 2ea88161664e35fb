/*
 * Paints the time ruler and turns input on it into actions of the owning EditComponent. Each paint
 * reads zoom, first visible frame, selected range and cursor frame anew from the owner's scene, so
 * the control keeps no timeline state of its own, only a label buffer and a cache of label
 * layouts. Frames become pixels through owner_.frameToX, tick spacing comes from tickStep and
 * label text from formatTime. Presses, pointer moves and the wheel are passed to the owner or its
 * object area.
 */
#include "component/timeline/TimeGaugeControl.h"

#include "component/timeline/EditComponent.h"
#include "component/timeline/EditLayerObjectControl.h"
#include "core/app/SettingService.h"
#include "edit/model/Scene.h"
#include "media/draw/ResourceService.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace Component {

namespace {

using Brushes = Resource::ColorBrushList;
constexpr std::size_t kTimeGaugeFont = 5;
// Cairo's fixed-point coordinates wrap past about 8 million pixels: rectangles are clipped first.
constexpr std::int64_t kClipMargin = 2;
// Seconds past this are shown as this: the hundredths of a larger time overflow 64 bits.
constexpr double kMaxSeconds = 9.0e15;
// The first label lies at most one label step left of the view, about a hundred pixels per DPI scale.
constexpr std::int64_t kLabelReach = 4096;

} // namespace

TimeGaugeControl::TimeGaugeControl(EditComponent& owner, Window::WindowControl& parent, std::int32_t x,
                                   std::int32_t y, std::int32_t w, std::int32_t h)
    : WindowControlRenderTarget(parent, x, y, w, h), owner_(owner) {
    takesContextMenu = true;
    takesRightButton = true;
    takesWheel = true;
}

// The last argument tells the two buttons apart: false here, true for the right button.
void TimeGaugeControl::procLButtonDown(int32_t x, int32_t y) {
    owner_.handPressToObjectArea(*this, x, y, false);
}

void TimeGaugeControl::procRButtonDown(int32_t x, int32_t y) {
    owner_.handPressToObjectArea(*this, x, y, true);
}

void TimeGaugeControl::procMouseMove(int32_t, int32_t) {
    owner_.notePointer();
}

// The point arrives relative to this control and has to be relative to the object area, so this
// origin is added and the area's taken off. With the ruler's top at 20 and the area's at 50, y =
// 10 becomes -20: a point above the area is passed on as a negative one.
void TimeGaugeControl::procMouseWheel(int32_t x, int32_t y, int32_t delta) {
    EditLayerObjectControl& area = *owner_.objectArea;
    area.procMouseWheel(x + hitRect->x - area.hitRect->x, y + hitRect->y - area.hitRect->y, delta);
}

void TimeGaugeControl::procContextMenu(int32_t, int32_t) {
    const Edit::Scene& scene = owner_.scene();
    Window::PopupMenu menu;
    // Two -1 ends mean no range; procPaint also treats a negative end as no selection.
    const Window::BaseMenu::Item clear =
        menu.insertItem("フレーム範囲選択を解除", [this] { owner_.setSelectRange(-1, -1); });
    // The item can only be picked while both ends are set, the same test that decides whether
    // procPaint draws a range.
    if (Window::MenuItem* shown = clear.menu->findCommand(clear.id))
        shown->enabled = scene.selectFrameStart >= 0 && scene.selectFrameEnd >= 0;
    menu.insertSeparator();
    owner_.appendContextMenu(menu);
    menu.show();
}

// Ticks lie about ten pixels per DPI scale apart, and 10000 zoom units make one pixel per frame.
// At scale 1.0, zoom 10000 gives 10 frames, zoom 1000 gives 100, and zoom 200000 gives 0, raised
// to 1 because the paint loop advances by this step and takes remainders by ten times it.
std::int64_t TimeGaugeControl::tickStep(std::int32_t zoom, double dpiScale) {
    const auto pixels = static_cast<std::int64_t>(std::lround(dpiScale * 10.0));
    return std::max<std::int64_t>(pixels * 10000 / std::max(zoom, 1), 1);
}

bool TimeGaugeControl::formatTime(std::int64_t frame, std::int32_t rate, std::int32_t scale, TimeText& text) {
    if (rate <= 0 || scale <= 0)
        return false;
    // The product is formed in double, so a large frame number cannot overflow an integer, and
    // frames before zero show as zero.
    const double seconds =
        std::clamp(static_cast<double>(frame) * scale / static_cast<double>(rate), 0.0, kMaxSeconds);
    const auto whole = static_cast<std::int64_t>(seconds);
    // Both parts are cut off, not rounded. Frame 108045 at 30 / 1 is 3601.5 seconds: whole is
    // 3601, hundredths are 360150 % 100 = 50, and the text reads 01:00:01.50.
    const auto hundredths = static_cast<std::int64_t>(seconds * 100.0) % 100;
    std::snprintf(text.data(), text.size(), "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%02" PRId64, whole / 3600,
                  whole % 3600 / 60, whole % 60, hundredths);
    return true;
}

// Layers go from back to front: background, range, labels and ticks, then the cursor over them
// all.
void TimeGaugeControl::procPaint() {
    const std::int32_t W = fullRect.width, H = fullRect.height;
    if (!visible || W <= 0 || H <= 0 || visibleRect.width <= 0 || visibleRect.height <= 0 ||
        target == nullptr || brushList == nullptr)
        return;
    DrawSection section(*this, visibleRect.x, visibleRect.y, visibleRect.x + visibleRect.width,
                        visibleRect.y + visibleRect.height, true);
    originX = fullRect.x;
    originY = fullRect.y;
    Brushes& brushes = *brushList;
    const Edit::Scene& scene = owner_.scene();
    const std::int64_t zoom = scene.displayZoom.get();
    const std::int64_t first = scene.displayFrame;
    // The gauge's x is the object area's: both start at the window's frame column.
    const auto x = [this](std::int64_t frame) { return owner_.frameToX(frame); };
    // Clamps in 64 bits before narrowing: with W = 800, a pixel at five billion becomes 802 and
    // one far to the left becomes -2, both just out of view.
    const auto clip = [W](std::int64_t px) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(px, -kClipMargin, W + kClipMargin));
    };

    Resource::ResourceService* resources = Resource::ResourceService::Get();
    // Without the resource service there is no font: labels are left out, but ticks, range and
    // cursor are still drawn.
    Resource::TextFormat* format = resources != nullptr ? &resources->textFormats[kTimeGaugeFont] : nullptr;
    const float lineHeight = format != nullptr ? format->getHeight() : 0.0f;
    const auto half = static_cast<std::int32_t>(H * 0.5);
    const auto threeQuarter = static_cast<std::int32_t>(H * 0.75);
    // Puts the label's lower edge near the middle line: H = 40 and a line height of 14 give 20 -
    // 14 + 1 = 7.
    const auto labelTop = static_cast<std::int32_t>(std::lround(H * 0.5 - lineHeight)) + 1;

    fillRectangle(0, 0, W, H, brushes[Brushes::Background]);
    if (scene.selectFrameStart >= 0 && scene.selectFrameEnd >= 0) {
        fillRectangle(0, half + 1, W, H, brushes[Brushes::FrameRangeOutside]);
        // The end frame belongs to the range, so the fill runs to the left edge of the frame after
        // it: frames 10 to 19 span x(10) to x(20).
        fillRectangle(clip(x(scene.selectFrameStart)), half + 1,
                      clip(x(std::int64_t{scene.selectFrameEnd} + 1)), H, brushes[Brushes::FrameRangeSelect]);
    }

    const Setting::SettingService* settings = Setting::SettingService::Get();
    const std::int64_t t = tickStep(static_cast<std::int32_t>(zoom), settings ? settings->system.dpiScale : 1.0);
    const std::int64_t T = 10 * t;
    // Starts at the label position at or before the first visible frame, so that steps of t meet
    // each multiple of T. With first = 1234 and t = 10, T is 100 and the loop starts at 1200. The
    // break is its only way out, which relies on x growing with the frame.
    for (std::int64_t frame = first - first % T;; frame += t) {
        const std::int64_t px = x(frame);
        if (px >= W)
            break;
        const bool labelled = frame % T == 0;
        // A label left of the view is still drawn: its text can reach into view.
        if (labelled && format != nullptr && formatTime(frame, scene.videoRate, scene.videoScale, label_))
            if (const Media::TextLayout* layout = labels_.get(*format, label_.data()))
                drawTextLayout(static_cast<std::int32_t>(std::max<std::int64_t>(px, -kLabelReach)), labelTop, W,
                               std::max(H - labelTop, 0), *layout, brushes[Brushes::Text]);
        // One-pixel lines as filled columns: a stroked line would cover its end rows by halves.
        if (px >= 0)
            fillRectangle(static_cast<std::int32_t>(px), labelled ? half : threeQuarter,
                          static_cast<std::int32_t>(px) + 1, H, brushes[Brushes::Border]);
    }

    // The cursor covers its whole frame, from its own left edge to that of the next frame.
    const std::int64_t cursorLeft = x(scene.cursorFrame), cursorRight = x(std::int64_t{scene.cursorFrame} + 1);
    if (cursorRight < 0 || cursorLeft >= W)
        return;
    const std::int32_t K = clip(cursorLeft), R = clip(cursorRight);
    // At a zoom where a frame is no wider than a pixel there is no width to show, so the cursor is
    // a single line whatever the setting.
    if (cursorRight - cursorLeft <= 1) {
        fillRectangle(K, 0, K + 1, H, brushes[Brushes::FrameCursor]);
    } else if (owner_.settings.displayFrameCursorWide == 0) {
        // With the wide display off, a full-height line marks the frame's start, and a strip in
        // the lowest quarter shows how far the frame reaches.
        fillRectangle(K, 0, K + 1, H, brushes[Brushes::FrameCursor]);
        fillRectangle(K, threeQuarter + 1, R, H, brushes[Brushes::FrameCursorWide]);
    } else {
        fillRectangle(K, 0, R, H, brushes[Brushes::FrameCursorWide]);
    }
}

} // namespace Component
