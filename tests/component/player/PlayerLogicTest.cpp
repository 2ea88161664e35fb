// The arithmetic of the playback bar's controls, without a window: the level meter's layout and fills
// and the zoom drag.

#include "component/player/LevelMeterControl.h"
#include "component/player/ZoomButtonControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Brushes = Resource::ColorBrushList;
using Component::LevelBarPlan;
using Component::LevelMeterChannel;
using Component::LevelMeterLayout;

LevelMeterChannel peakAt(float peak) {
    return {peak, -60.0f, -60.0f, -60.0f};
}

TEST(LevelMeterLayout, BarWidthsAndBoundaries) {
    const struct {
        int32_t width;
        int32_t bar;
    } widths[] = {{0, 1}, {7, 1}, {9, 1}, {10, 2}, {11, 2}, {24, 9}};
    for (const auto& c : widths) {
        const LevelMeterLayout layout = Component::levelMeterLayout(c.width, 300, -3, -20);
        EXPECT_EQ(layout.barWidth, c.bar) << c.width;
        EXPECT_EQ(layout.leftX1 - layout.leftX0, c.bar);
        EXPECT_EQ(layout.rightX1 - layout.rightX0, c.bar);
        EXPECT_EQ(layout.rightX0, layout.leftX1 + 2) << "2 px between the bars";
    }
    // 300 px: red at nearest(300 * 57 / 60) = 285, yellow at 200; the marker 3 px until H / 200 exceeds it.
    LevelMeterLayout layout = Component::levelMeterLayout(24, 300, -3, -20);
    EXPECT_EQ(layout.redY, 285);
    EXPECT_EQ(layout.yellowY, 200);
    EXPECT_EQ(layout.markerHeight, 3);
    EXPECT_EQ(Component::levelMeterLayout(24, 1000, -3, -20).markerHeight, 5);
    // One pixel high or none: a meter of 1 px.
    EXPECT_EQ(Component::levelMeterLayout(24, 1, -3, -20).meterHeight, 1);
    EXPECT_EQ(Component::levelMeterLayout(24, 0, -3, -20).meterHeight, 1);
    // Thresholds outside -60..0 clamp to the ends.
    layout = Component::levelMeterLayout(24, 300, 12, -99);
    EXPECT_EQ(layout.redY, 300);
    EXPECT_EQ(layout.yellowY, 0);
}

TEST(LevelMeterLayout, ZonesAtTheBoundaries) {
    const LevelMeterLayout layout = Component::levelMeterLayout(24, 300, -3, -20);
    const struct {
        float peak;
        LevelBarPlan zones;
    } cases[] = {
        // -20 dB: green lit exactly to the yellow boundary, no yellow lit.
        {-20.0f,
         {{{0, 200, Brushes::LevelMeterGreen0},
           {200, 200, Brushes::LevelMeterYellow0},
           {200, 285, Brushes::LevelMeterYellow1},
           {285, 300, Brushes::LevelMeterRed1}}}},
        // -3 dB: green and yellow full, no red lit.
        {-3.0f,
         {{{0, 200, Brushes::LevelMeterGreen0},
           {200, 285, Brushes::LevelMeterYellow0},
           {285, 285, Brushes::LevelMeterRed0},
           {285, 300, Brushes::LevelMeterRed1}}}},
        // 0 dB: every zone lit to the top.
        {0.0f,
         {{{0, 200, Brushes::LevelMeterGreen0},
           {200, 285, Brushes::LevelMeterYellow0},
           {285, 300, Brushes::LevelMeterRed0},
           {300, 300, Brushes::LevelMeterRed1}}}},
        {-40.0f,
         {{{0, 100, Brushes::LevelMeterGreen0},
           {100, 200, Brushes::LevelMeterGreen1},
           {200, 285, Brushes::LevelMeterYellow1},
           {285, 300, Brushes::LevelMeterRed1}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peak);
        LevelBarPlan plan;
        Component::planLevelBar(layout, peakAt(c.peak), plan);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(plan[i].from, c.zones[i].from) << i;
            EXPECT_EQ(plan[i].to, c.zones[i].to) << i;
            EXPECT_EQ(plan[i].brush, c.zones[i].brush) << i;
        }
    }
}

TEST(LevelMeterLayout, HoldMarkerRmsNotchAndLevelsThatAreNoNumbers) {
    const LevelMeterLayout layout = Component::levelMeterLayout(24, 300, -3, -20);
    LevelBarPlan plan;
    // Held peak at -10 dB (250 px) lies in the yellow zone; the RMS notch at -30 dB (150 px).
    Component::planLevelBar(layout, {-40.0f, -30.0f, -10.0f, -60.0f}, plan);
    EXPECT_EQ(plan[4].from, 247);
    EXPECT_EQ(plan[4].to, 250);
    EXPECT_EQ(plan[4].brush, Brushes::LevelMeterYellow0);
    EXPECT_EQ(plan[5].from, 147);
    EXPECT_EQ(plan[5].to, 150);
    EXPECT_EQ(plan[5].brush, Brushes::Background);
    // Near the bottom the marker is cut at 0.
    Component::planLevelBar(layout, {-60.0f, -59.5f, -60.0f, -60.0f}, plan);
    EXPECT_EQ(plan[5].from, 0);
    EXPECT_EQ(plan[5].to, 3);

    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(Component::levelMeterHeight(300, kNaN), 0);
    EXPECT_EQ(Component::levelMeterHeight(300, -kInf), 0);
    EXPECT_EQ(Component::levelMeterHeight(300, kInf), 300);
    EXPECT_EQ(Component::levelMeterHeight(300, 60.0f), 300);
    Component::planLevelBar(layout, {kNaN, kInf, -kInf, kNaN}, plan);
    EXPECT_EQ(plan[0].to, 0);
    EXPECT_EQ(plan[4].to, 0);
    EXPECT_EQ(plan[5].to, 300);
}

TEST(ZoomDrag, OnePercentPerTwoPixels) {
    const struct {
        int32_t start;
        int32_t dy;
        int32_t zoom;
    } cases[] = {
        {100, -200, 270}, // nearest(100 * 1.01^100)
        {100, -1, 100},   // under two pixels: no step
        {100, 2, 99},
        {10, 2, 10}, // the floor holds
        {10, 400, 10},
        {10, -2, 11}, // 10.1 rounds back to 10: small zooms still move
        {50, -2, 51},
        {4000, -2, 4000},
        {3999, -2000000000, 4000}, // 1.01^1e9 is no number to round: clamped first
        {200, 2000000000, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Component::dragPreviewZoom(c.start, c.dy), c.zoom) << c.start << " " << c.dy;
    EXPECT_EQ(Component::previewZoomText(0), "WindowSize");
    EXPECT_EQ(Component::previewZoomText(150), "150%");
}

} // namespace
