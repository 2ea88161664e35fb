/*
 * Turns a stereo level record into two painted bars. procMove works out the pixel geometry and the
 * threshold heights and keeps them in `layout`; procPaint passes each channel of `levels` through
 * planLevelBar, which gives six spans measured upward from the bottom edge, and paintBar flips
 * these into y coordinates and fills them in order. Writing to `levels`, or calling reset or
 * procMove, paints nothing by itself, so a repaint has to follow.
 */
#include "component/player/LevelMeterControl.h"

#include "component/player/TimeCounterControl.h"
#include "window/control/LayoutControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace Component {
namespace {

using Brushes = Resource::ColorBrushList;
using Value = Render::MoviePlayer::LevelMeterValue;

// Halves away from zero; the argument is finite and within the int32 range.
int32_t nearest(double value) {
    return static_cast<int32_t>(std::lround(value));
}

// The fraction of the meter's height at threshold `t` dB.
double thresholdFraction(int32_t t) {
    return (std::clamp(t, -60, 0) + 60) / 60.0;
}

// The marker takes the lit colour of the zone that holds its top edge. A height equal to a
// boundary belongs to the upper zone, as it does for the peak in planLevelBar.
Brushes::Entry holdBrush(const LevelMeterLayout& layout, int32_t height) {
    if (height < layout.yellowY)
        return Brushes::LevelMeterGreen0;
    return height < layout.redY ? Brushes::LevelMeterYellow0 : Brushes::LevelMeterRed0;
}

constexpr int32_t kScaleStep = 5;
constexpr int32_t kLabelCount = 12; // 0, -5, ..., -55

} // namespace

// Width 26 gives bars of (26 - 6) / 2 = 10 px at 2..12 and 14..24, with 2 px left at both sides
// and between them. Height 600 with thresholds -3 and -20 gives redY 570 and yellowY 400.
LevelMeterLayout levelMeterLayout(int32_t width, int32_t height, int32_t thresholdRed,
                                  int32_t thresholdYellow) {
    LevelMeterLayout layout;
    layout.height = height;
    // Kept at 1 or more even for a control of no height, while `height` stays as given for the
    // flip to y coordinates.
    layout.meterHeight = height >= 2 ? height : 1;
    layout.barWidth = std::max(1, (width - 6) / 2);
    layout.leftX0 = 2;
    layout.leftX1 = 2 + layout.barWidth;
    layout.rightX0 = layout.barWidth + 4;
    layout.rightX1 = 2 * layout.barWidth + 4;
    layout.markerHeight = std::max(3, height / 200);
    layout.redY = nearest(layout.meterHeight * thresholdFraction(thresholdRed));
    layout.yellowY = nearest(layout.meterHeight * thresholdFraction(thresholdYellow));
    return layout;
}

int32_t levelMeterHeight(int32_t meterHeight, float level) {
    // -12 dB gives 48 / 60 = 0.8, so 480 px of a 600 px meter. NaN has to be replaced before the
    // clamp: its comparisons are false, so clamp would hand it on to lround, which has no defined
    // result for it.
    double fraction = (static_cast<double>(level) + 60.0) / 60.0;
    // NaN counts as silence; the infinities clamp like any level.
    if (std::isnan(fraction))
        fraction = 0.0;
    return nearest(meterHeight * std::clamp(fraction, 0.0, 1.0));
}

void planLevelBar(const LevelMeterLayout& layout, const LevelMeterChannel& channel, LevelBarPlan& plan) {
    const int32_t m = layout.meterHeight, yy = layout.yellowY, yr = layout.redY;
    const int32_t p = levelMeterHeight(m, channel[Value::Peak]);
    // The peak splits the zone it falls in into a lit and a dim span. With M = 600, boundaries 400
    // and 570 and a peak of -12 dB (480): green lit 0..400, yellow lit 400..480, yellow dim
    // 480..570, red dim 570..600. A peak exactly on a boundary leaves an empty span, which
    // paintBar skips.
    if (p < yy) {
        plan[0] = {0, p, Brushes::LevelMeterGreen0};
        plan[1] = {p, yy, Brushes::LevelMeterGreen1};
        plan[2] = {yy, yr, Brushes::LevelMeterYellow1};
        plan[3] = {yr, m, Brushes::LevelMeterRed1};
    } else if (p < yr) {
        plan[0] = {0, yy, Brushes::LevelMeterGreen0};
        plan[1] = {yy, p, Brushes::LevelMeterYellow0};
        plan[2] = {p, yr, Brushes::LevelMeterYellow1};
        plan[3] = {yr, m, Brushes::LevelMeterRed1};
    } else {
        plan[0] = {0, yy, Brushes::LevelMeterGreen0};
        plan[1] = {yy, yr, Brushes::LevelMeterYellow0};
        plan[2] = {yr, p, Brushes::LevelMeterRed0};
        plan[3] = {p, m, Brushes::LevelMeterRed1};
    }
    const int32_t k = layout.markerHeight;
    const int32_t q = levelMeterHeight(m, channel[Value::PeakHold]);
    // The marker hangs down from the held level and is cut off at the bottom edge; at silence it
    // becomes {0, 0} and is not drawn.
    plan[4] = {std::max(0, q - k), q, holdBrush(layout, q)};
    const int32_t r = levelMeterHeight(m, channel[Value::Rms]);
    plan[5] = {std::max(0, r - k), r, Brushes::Background};
}

LevelMeterControl::LevelMeterControl(Render::MoviePlayer* player, Window::ControlContainer& container,
                                     int32_t x, int32_t y, int32_t w, int32_t h)
    : WindowControlRenderTarget(container, x, y, w, h), player(player) {
    procMove();
}

void LevelMeterControl::reset() {
    constexpr float kFloor = Render::MoviePlayer::kFloorDb;
    levels.left = levels.right = {kFloor, kFloor, kFloor, kFloor};
}

// The thresholds are copied into `layout` here and painting uses that copy. The constructor calls
// this so that the geometry exists before the first paint.
void LevelMeterControl::procMove() {
    layout = levelMeterLayout(fullRect.width, fullRect.height,
                              player != nullptr ? player->getLevelMeterThresholdRed() : -3,
                              player != nullptr ? player->getLevelMeterThresholdYellow() : -20);
}

void LevelMeterControl::paintBar(int32_t x0, int32_t x1, const LevelMeterChannel& channel) {
    Resource::ColorBrushList& brushes = *brushList;
    const int32_t h = layout.height;
    // plan_ is scratch space that both bars share, so it holds only the bar painted last.
    planLevelBar(layout, channel, plan_);
    // Spans count upward and y counts downward, so `to` becomes the top edge and `from` the bottom
    // one.
    const auto fill = [&](const LevelMeterSpan& span) {
        if (span.to > span.from)
            fillRectangle(x0, h - span.to, x1, h - span.from, brushes[span.brush]);
    };
    for (int i = 0; i < 4; ++i)
        fill(plan_[i]);
    // Eleven lines, -5 to -55, go over the zones but under the marker and the RMS notch, which are
    // filled afterwards.
    for (int32_t db = -kScaleStep; db > -60; db -= kScaleStep) {
        const int32_t y = h - levelMeterHeight(layout.meterHeight, static_cast<float>(db));
        fillRectangle(x0, y, x1, y + 1, brushes[Brushes::Background]);
    }
    fill(plan_[4]);
    fill(plan_[5]);
}

void LevelMeterControl::paintLabels() {
    Resource::TextFormat* font = levelMeterFont();
    if (font == nullptr)
        return;
    Resource::ColorBrushList& brushes = *brushList;
    const Media::Brush& outline = brushes[Brushes::Background];
    const Media::Brush& text = brushes[Brushes::Text];
    // Four copies shifted by one pixel in the background colour form an outline that keeps the
    // digits readable over the bars; the text itself must be drawn last.
    constexpr int32_t kOffsets[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
    for (int32_t i = 0; i < kLabelCount; ++i) {
        const int32_t db = -kScaleStep * i;
        Control::ButtonText& label = labels_[static_cast<std::size_t>(i)];
        char digits[8];
        const int length = std::snprintf(digits, sizeof digits, "%d", db);
        label.layout(*font, std::string_view(digits, static_cast<std::size_t>(length)));
        // Right-aligned, with one pixel spared for the outline copy shifted to the right.
        const int32_t x = fullRect.width - 1 - label.width;
        const int32_t y = layout.height - levelMeterHeight(layout.meterHeight, static_cast<float>(db));
        for (const auto& offset : kOffsets)
            drawTextLayout(x + offset[0], y + offset[1], *label.layoutObject.get(), outline);
        drawTextLayout(x, y, *label.layoutObject.get(), text);
    }
}

void LevelMeterControl::procPaint() {
    if (!Control::canPaintControl(*this))
        return;
    Control::ControlPaintScope scope(*this);
    // Clearing everything first also removes the scale labels when the mouse has left.
    fillArea((*brushList)[Brushes::Background]);
    paintBar(layout.leftX0, layout.leftX1, levels.left);
    paintBar(layout.rightX0, layout.rightX1, levels.right);
    if (hovered && player != nullptr && player->isPlaying())
        paintLabels();
}

} // namespace Component
