#pragma once

// The two-channel level meter beside a preview picture. Each bar spans -60 dB (bottom) to 0 dB (top)
// in three zones, green up to the yellow threshold, yellow up to the red one, red above: the part
// below the peak level is lit, the rest dim. Over them lie a scale line every 5 dB, the held peak as a
// lit marker and the RMS level as a notch in the background colour; while the mouse is over the meter
// during playback the scale is labelled.
//
// The arithmetic is kept apart (levelMeterLayout, planLevelBar) so that it can be checked and fuzzed
// without a window. Levels that are not finite count as silence (-inf and NaN) or full scale (+inf).
//
// Main thread only. The window that owns the meter copies the player's record into `levels` and
// repaints.

#include "render/MoviePlayer.h"
#include "window/WindowClient.h"
#include "window/control/ButtonControl.h"

#include <array>
#include <cstdint>

namespace Component {

// One channel in dB, as the player's record holds it: peak, RMS, held peak, held RMS.
using LevelMeterChannel = std::array<float, 4>;

struct LevelMeterLayout {
    int32_t height = 0;      // H, the control's height
    int32_t meterHeight = 1; // M
    int32_t barWidth = 1;
    int32_t leftX0 = 2, leftX1 = 3;
    int32_t rightX0 = 5, rightX1 = 6;
    int32_t markerHeight = 3;
    int32_t redY = 0; // boundary heights above the bottom edge
    int32_t yellowY = 0;
};

// The layout of a meter of that size with the two thresholds (dB; clamped into -60..0).
LevelMeterLayout levelMeterLayout(int32_t width, int32_t height, int32_t thresholdRed,
                                  int32_t thresholdYellow);
// Pixels above the bottom edge where the level lies, 0..meterHeight.
int32_t levelMeterHeight(int32_t meterHeight, float level);

// A fill of one bar: heights above the bottom edge, from `from` up to `to`; nothing when to <= from.
struct LevelMeterSpan {
    int32_t from = 0;
    int32_t to = 0;
    Resource::ColorBrushList::Entry brush = Resource::ColorBrushList::Background;
};

// The fills of one bar: four zone spans bottom to top, then the held-peak marker, then the RMS notch.
using LevelBarPlan = std::array<LevelMeterSpan, 6>;
void planLevelBar(const LevelMeterLayout& layout, const LevelMeterChannel& channel, LevelBarPlan& plan);

class LevelMeterControl : public Window::WindowControlRenderTarget {
public:
    // `player` (its two thresholds; null: -3 and -20 dB) outlives the meter.
    LevelMeterControl(Render::MoviePlayer* player, Window::ControlContainer& container, int32_t x, int32_t y,
                      int32_t w, int32_t h);

    void procMove() override;
    void procPaint() override;
    void procMouseEnter() override { procPaint(); }
    void procMouseLeave() override { procPaint(); }

    // Every level -60 dB (the frame stays).
    void reset();

    Render::MoviePlayer::LevelMeterValue levels;
    Render::MoviePlayer* player;

    LevelMeterLayout layout;

private:
    void paintBar(int32_t x0, int32_t x1, const LevelMeterChannel& channel);
    void paintLabels();

    LevelBarPlan plan_;
    std::array<Control::ButtonText, 12> labels_;
};

} // namespace Component
