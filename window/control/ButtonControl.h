#pragma once

// The button family: every small clickable surface of the tool windows. A button acts when the left
// button goes down (the click callback runs inside the press); the release only ends the pressed look.
// Each paints with the window's theme brushes, by its state:
//   disabled -> ButtonBodyDisable, pressed -> ButtonBodyPress, hovered -> ButtonBodyHover, else
//   ButtonBody.
// A non-empty tooltip text shows at the cursor when the pointer rests on the button and goes at the
// next move.
//
//   TextButtonControl        a text, centred (0), left with a drop-down mark (1), centred and trimmed
//                            to the width (2), or at the corner (any other mode)
//   TextButtonWheelControl   a text button that takes the wheel while hovered, when it has a callback
//   IconButtonControl        a vector icon over the whole button; selected or icon-brushed faces
//   RepeatClickButtonControl an icon button that clicks again while held, at the keyboard's repeat
//                            delay and rate
//   BitmapButtonControl      a bitmap stretched over the button
//   CheckButtonControl       a check mark; Check*ButtonControl show bitmaps or a text instead
//   TextIconButtonControl    a text button with an icon area of its own at its right end
//   TextClearButtonControl   a text with a clear box at the right end while hovered
//
// Main thread only. Icons, bitmaps and brushes handed to a button are the window's or the program's
// shared ones: they outlive the button, which keeps plain pointers.

#include "media/draw/RenderTarget.h"
#include "media/draw/ResourceService.h"
#include "window/ControlTimer.h"
#include "window/WindowClient.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Control {

// The "Control" font of the shared resources; null while the resource service does not run.
Resource::TextFormat* controlFont();

class ButtonControl : public Window::WindowControlRenderTarget {
public:
    ButtonControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h);
    ButtonControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h);

    void procLButtonDown(int32_t x, int32_t y) override;
    void procMouseEnter() override { procPaint(); }
    void procMouseLeave() override { procPaint(); }
    void procDragCancel() override { procPaint(); }
    void procMouseHover() override;

    std::function<void(ButtonControl&)> clickCallback;
    std::string tooltipText;

protected:
    // Pressed look without a drag threshold, repaint, then the click callback.
    void press();
    // The brush of the state: disabled, pressed, hovered or idle.
    const Media::Brush& stateBrush() const;
    const Media::Brush& brush(Resource::ColorBrushList::Entry entry) const { return (*brushList)[entry]; }
    // False while hidden or with nothing visible.
    bool canPaint() const;

    // Opens a draw section over the visible part with the origin at the control's top-left.
    class PaintScope {
    public:
        explicit PaintScope(ButtonControl& button);

    private:
        Media::RenderTarget::DrawSection section_;
    };
};

// One text laid out in a format and measured, its size rounded up to whole pixels. Kept by its button
// and laid out again only when the text, format or trimming width changes, so a repaint of the same
// text allocates nothing.
struct ButtonText {
    // A negative width: no trimming. Throws "get()->GetMetrics" in "Resource::TextLayout::getSize" when
    // the text cannot be measured.
    void layout(Resource::TextFormat& format, std::string_view text, float trimmedWidth = -1.0f);
    Resource::TextLayout layoutObject;
    int32_t width = 0;
    int32_t height = 0;

private:
    const Resource::TextFormat* format_ = nullptr;
    std::string text_;
    float trimmedWidth_ = -1.0f;
};

class TextButtonControl : public ButtonControl {
public:
    TextButtonControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h,
                      int32_t alignment);
    TextButtonControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h,
                      int32_t alignment);
    explicit TextButtonControl(Window::WindowControl& parent);

    void procPaint() override;

    Resource::TextFormat* textFormat = nullptr; // the "Control" font by default
    std::string text;
    int32_t alignment = 0;

private:
    ButtonText measured_;
};

class TextButtonWheelControl : public TextButtonControl {
public:
    using TextButtonControl::TextButtonControl;

    void procMouseEnter() override;
    void procMouseLeave() override;
    void procMouseWheel(int32_t x, int32_t y, int32_t delta) override;
    bool canMouseWheel() override;

    std::function<void(TextButtonWheelControl&, int32_t delta)> wheelCallback;
    std::function<bool(TextButtonWheelControl&)> wheelFilter;
};

class IconButtonControl : public ButtonControl {
public:
    IconButtonControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h,
                      const Media::VectorIcon* icon);
    IconButtonControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h,
                      const Media::VectorIcon* icon);

    void procPaint() override;

    const Media::VectorIcon* icon = nullptr;
    bool selected = false;
    const Media::Brush* backgroundBrush = nullptr;
    const Media::Brush* iconBrush = nullptr;
};

class RepeatClickButtonControl : public IconButtonControl {
public:
    explicit RepeatClickButtonControl(Window::ControlContainer& container,
                                      const Media::VectorIcon* icon = nullptr);
    // Laid out at (x, 0, w, 0) in the parent: the playback bars' frame steps.
    RepeatClickButtonControl(Window::WindowControl& parent, int32_t x, int32_t w,
                             const Media::VectorIcon* icon);
    ~RepeatClickButtonControl() override;

    void procLButtonDown(int32_t x, int32_t y) override;
    void procDragCancel() override;

    std::function<void(RepeatClickButtonControl&)> pressCallback;
    std::function<void(RepeatClickButtonControl&)> releaseCallback;

private:
    std::unique_ptr<Window::ControlTimer> timer_;
};

class BitmapButtonControl : public ButtonControl {
public:
    BitmapButtonControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h,
                        const Media::Bitmap* bitmap);
    BitmapButtonControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h,
                        const Media::Bitmap* bitmap);

    void procPaint() override;

    const Media::Bitmap* bitmap = nullptr;
    bool selected = false;
    const Media::Brush* backgroundBrush = nullptr; // the window's Background brush at construction
};

class CheckButtonControl : public ButtonControl {
public:
    CheckButtonControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h);
    CheckButtonControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h);

    void procPaint() override;
    virtual void drawCheck();

    // Stores `callback` and makes the click invert the checked flag before calling it.
    void setCheckCallback(std::function<void(CheckButtonControl&)> callback);

    bool checked = false;
    bool framed = true;
    const Media::Brush* idleBrush = nullptr; // the window's Grouping brush at construction
    std::function<void(CheckButtonControl&)> checkCallback;
    std::function<const Media::Brush&(bool)> brushSelector;
};

class CheckBitmapButtonControl : public CheckButtonControl {
public:
    using CheckButtonControl::CheckButtonControl;
    void drawCheck() override;

    const Media::Bitmap* checkedBitmap = nullptr;
    const Media::Bitmap* uncheckedBitmap = nullptr;
};

class CheckTextButtonControl : public CheckButtonControl {
public:
    CheckTextButtonControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h);
    CheckTextButtonControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h);
    void drawCheck() override;

    Resource::TextFormat* textFormat = nullptr;
    std::string text;

private:
    ButtonText measured_;
};

class TextIconButtonControl : public ButtonControl {
public:
    // The icon area at the right end: visible exactly while an icon bitmap is set.
    class IconControl : public Window::WindowMouse {
    public:
        explicit IconControl(TextIconButtonControl& button);
        void procMouseEnter() override { button_.procPaint(); }
        void procMouseLeave() override { button_.procPaint(); }
        void procDragCancel() override { button_.procPaint(); }
        void procLButtonDown(int32_t x, int32_t y) override;
        void procMouseHover() override;

        Window::Rect rect;

    private:
        TextIconButtonControl& button_;
    };

    TextIconButtonControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h);
    TextIconButtonControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h);

    void procMove() override;
    void procPaint() override;

    Resource::TextFormat* textFormat = nullptr;
    std::string text;
    std::string iconTooltipText;
    const Media::Bitmap* iconBitmap = nullptr;
    std::function<void(TextIconButtonControl&)> iconClickCallback;
    bool iconSelected = false;
    IconControl iconControl;

private:
    ButtonText measured_;
};

class TextClearButtonControl : public Window::WindowControlRenderTarget {
public:
    TextClearButtonControl(Window::WindowControl& parent, int32_t x);

    void procMouseEnter() override;
    void procMouseLeave() override;
    void procMouseMove(int32_t x, int32_t y) override;
    void procLButtonDown(int32_t x, int32_t y) override;
    void procMouseHover() override;
    void procPaint() override;

    Resource::TextFormat* textFormat = nullptr;
    std::string text;
    bool showClear = false;
    bool overClear = false;
    std::function<void(TextClearButtonControl&)> hoverCallback;
    std::function<void(TextClearButtonControl&)> clearCallback;
    std::function<bool(int32_t x, int32_t y)> clearFilter;
    std::function<const Media::Brush*()> backgroundProvider;

private:
    ButtonText measured_;
};

} // namespace Control
