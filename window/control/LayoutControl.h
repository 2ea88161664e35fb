#pragma once

// The plain structural controls of the tool windows.
//
//   LayoutControl  an invisible sub-area that takes no input and narrows its box by four fractions, so
//                  that the controls placed in it share a row or column by proportion
//   RectControl    a filled rectangle, with an optional paint callback drawing inside it
//   TextControl    a static text (no input), aligned by mode:
//                    0 left, centred vertically   1 centred   2 left, trimmed with an ellipsis
//                    3 at the corner (4 px in with a border, 2 without)   other: top-left
//
// Main thread only.

#include "window/WindowClient.h"
#include "window/control/ButtonControl.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace Control {

class LayoutControl : public Window::WindowControl {
public:
    // Leaves the input router: the area never takes the mouse.
    LayoutControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h);
    LayoutControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h);

    void procPaint() override {}
    // The box of the base rule, then (x0 + bw * left, y0 + bh * top, x0 + bw * right, y0 + bh * bottom),
    // truncated.
    void updateLayout() override;

    float left = 0.0f;
    float top = 0.0f;
    float right = 1.0f;
    float bottom = 1.0f;
};

class RectControl : public Window::WindowControlRenderTarget {
public:
    RectControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h);
    RectControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h);

    void procPaint() override;

    const Media::Brush* fillBrush = nullptr;
    // Called inside the control's draw section (origin at its top-left).
    std::function<void(RectControl&)> paintCallback;
};

class TextControl : public Window::WindowControlRenderTarget {
public:
    // Leaves the input router.
    TextControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h,
                std::string text, int32_t alignment);
    TextControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h, std::string text,
                int32_t alignment);

    void procPaint() override;
    // A layout of the text measured untrimmed beforehand (a dialog's label): the first paint lays out
    // nothing again. One of another text or format is laid out anew as usual.
    void takeMeasured(ButtonText measured) { measured_ = std::move(measured); }

    Resource::TextFormat* font = nullptr;
    std::string text;
    int32_t alignment = 0;
    Resource::TextFormat* textFormat = nullptr; // the font by default
    const Media::Brush* textBrush = nullptr;    // Text by default
    const Media::Brush* backgroundBrush = nullptr;
    const Media::Brush* borderBrush = nullptr;

private:
    void setUp();
    ButtonText measured_;
};

// Opens a draw section over the control's visible part with the origin at its full rectangle's top-left.
class ControlPaintScope {
public:
    explicit ControlPaintScope(Window::WindowControlRenderTarget& control);

private:
    Media::RenderTarget::DrawSection section_;
};

// False while hidden, with nothing visible or without a target to draw on.
bool canPaintControl(const Window::WindowControlRenderTarget& control);

} // namespace Control
