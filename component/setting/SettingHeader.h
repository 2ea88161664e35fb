#pragma once

// The strip above the effect blocks of the object setting window: the section gauge, which draws the
// target object's frames as a bar with its mid-points, the section, the cursor and the times, and
// moves the cursor frame within the object; and two buttons for the whole object (apply a preset, add
// a filter). Its menu adds, deletes and spaces mid-points and changes a section's length.
//
// Threads: main thread. Ownership: owned by the setting window; the gauge points to the window's
// target only while the window has it.

#include "window/WindowClient.h"
#include "window/control/ButtonControl.h"
#include "window/control/LayoutControl.h"

#include "media/draw/PathGeometry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace Edit {
class Object;
} // namespace Edit

namespace Component {
class SettingComponent;
} // namespace Component

namespace Control {

// The gauge's maps between frames and bar pixels, in 64 bits: an object may be near 2^31 frames long.
struct GaugeMap {
    int32_t startFrame = 0;
    int32_t frameCount = 0;
    int32_t barWidth = 0;
    int32_t barMargin = 0;

    // x on the bar of frame `frame`, none when the frame is off the bar.
    std::optional<int64_t> frameToX(int64_t frame) const;
    // Frames from the start for gauge pixel `x` (bar margin included); 0 on a degenerate bar.
    int64_t frameOffset(int64_t x) const;
    bool degenerate() const { return barWidth < 2 || frameCount < 2; }
};

// The point of `object` under gauge pixel `x` within 8 pixels, or -1.
int32_t hitTestGaugePoint(const Edit::Object& object, const GaugeMap& map, int32_t x);

// `geometry` made a circle of `radius` about (cx, cy), one closed figure.
void circleFigure(Media::PathGeometry& geometry, float cx, float cy, float radius);

// "%s%02d:%02d.%02d" of `seconds`: sign, whole minutes, seconds and hundredths.
void formatGaugeTime(double seconds, std::array<char, 48>& text);
// Seconds of `frames` at the scene's rate and scale; 0 with a rate of 0.
double gaugeSeconds(int64_t frames, int32_t rate, int32_t scale);

class SettingHeaderGaugeControl : public Window::WindowControlRenderTarget {
public:
    SettingHeaderGaugeControl(Component::SettingComponent& window, Window::WindowControl& parent, int32_t x,
                              int32_t y, int32_t w, int32_t h);

    void procMouseMove(int32_t x, int32_t y) override;
    void procLButtonDown(int32_t x, int32_t y) override;
    void procMouseDrag(int32_t x, int32_t y) override;
    void procMouseLeave() override;
    void procMouseHover() override;
    void procContextMenu(int32_t x, int32_t y) override;
    void procPaint() override;
    void procMove() override;

    int32_t hitTestPoint(int32_t x) const;
    void showContextMenu();
    // barWidth and barHeight from the size and the text line.
    void updateBar();
    GaugeMap map() const { return {startFrame, frameCount, barWidth, barMargin}; }

    Edit::Object* targetObject = nullptr;
    int32_t startFrame = 0;
    int32_t frameCount = 0;
    int32_t cursorFrame = 0;
    int32_t barWidth = 0;
    int32_t barHeight = 0;
    int32_t hoverPoint = -1;
    int32_t hoverSection = -1;
    int32_t markerBand = 8;
    int32_t barMargin = 12;
    int32_t topPad = 12;
    Resource::TextFormat* textFormat = nullptr;
    int32_t paintCount = 0;

private:
    void setCursorFromX(int32_t x);
    void pointMarker(int32_t x, const Media::Brush& brush);
    void triangle(int32_t x, const Media::Brush& brush);
    void circle(float cx, float cy, float radius, const Media::Brush& brush);

    Component::SettingComponent& window_;
    bool menuShown_ = false;
    ButtonText lengthText_;
    ButtonText cursorText_;
    std::array<char, 48> buffer_{};
    Media::PathGeometry geometry_;
};

} // namespace Control

namespace Component {

class SettingHeader : public Window::WindowControlRenderTarget {
public:
    SettingHeader(SettingComponent& window, Window::ControlContainer& container, int32_t x, int32_t y, int32_t w,
                  int32_t h);

    void updateTarget();
    void procContextMenu(int32_t x, int32_t y) override;
    void procMouseWheel(int32_t x, int32_t y, int32_t delta) override;
    void procPaint() override;

    static int32_t buttonAreaWidth(int32_t hh) { return hh / 4 + 2 * (hh / 2); }

    Control::SettingHeaderGaugeControl gauge;
    Control::LayoutControl buttonArea;
    Control::IconButtonControl presetButton;
    Control::IconButtonControl addFilterButton;

private:
    SettingComponent& window_;
};

} // namespace Component
