/*
 * Buttons that paint themselves and react to the mouse through handlers called from outside. A
 * press goes through press(), which marks the button pressed, repaints it and then runs
 * clickCallback; the check button puts its toggle into that callback, and the repeat button goes
 * on clicking from a timer. A paint first checks canPaint(), then opens a PaintScope, which sets
 * the origin the drawing helpers count from, and takes its body colour from stateBrush(). Captions
 * are measured once and cached in a ButtonText. The text field with the clear cross is no
 * ButtonControl and repeats the paint preparations itself.
 */
#include "window/control/ButtonControl.h"

#include "core/app/SettingService.h"
#include "core/log/Exception.h"
#include "media/draw/VectorIcons.h"
#include "window/ToolTips.h"
#include "window/WindowMouseService.h"

#include <algorithm>
#include <cmath>

namespace Control {
namespace {

using Brushes = Resource::ColorBrushList;
constexpr std::size_t kControlFont = 0;

void showTooltip(const std::string& text) {
    if (!text.empty())
        Window::ToolTips::showAtCursor(text, -1);
}

// The point of the router's last pointer move relative to the control; (0, 0) without one.
Window::POINT lastPointer(const Window::WindowControl& control) {
    // The value -1 marks that no move has been recorded, so it must be tested before the
    // coordinates are unpacked.
    if (control.router == nullptr || control.router->lastMouseMove == -1)
        return {0, 0};
    const Window::LPARAM l = control.router->lastMouseMove;
    // The low 16 bits hold x and the next 16 hold y. The signed casts keep coordinates left of or
    // above the window negative. With 0x00140032 the pointer is at (50, 20); for a control at (40,
    // 10) the result is (10, 10).
    return {static_cast<int16_t>(l & 0xFFFF) - control.fullRect.x,
            static_cast<int16_t>((l >> 16) & 0xFFFF) - control.fullRect.y};
}

} // namespace

// Gives a pointer into the resource service's own format list, or null when the service does not
// exist. The paint methods test for null and then leave out the text.
Resource::TextFormat* controlFont() {
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    return resources != nullptr ? &resources->textFormats[kControlFont] : nullptr;
}

// ---- ButtonControl

ButtonControl::ButtonControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h)
    : WindowControlRenderTarget(container, x, y, w, h) {}

ButtonControl::ButtonControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h)
    : WindowControlRenderTarget(parent, x, y, w, h) {}

// The section covers the visible part alone, but the origin is the corner of the full rectangle. A
// partly hidden button therefore draws with the same coordinates as a fully visible one, and its
// content does not shift.
ButtonControl::PaintScope::PaintScope(ButtonControl& button)
    : section_(button, button.visibleRect.x, button.visibleRect.y,
               button.visibleRect.x + button.visibleRect.width,
               button.visibleRect.y + button.visibleRect.height, true) {
    button.originX = button.fullRect.x;
    button.originY = button.fullRect.y;
}

// To be asked before a PaintScope is made, since the scope opens a draw section on the button
// without any test of its own.
bool ButtonControl::canPaint() const {
    return visible && visibleRect.width > 0 && visibleRect.height > 0 && target != nullptr;
}

// The order of the tests is the rule: disabled wins over pressed, and pressed over hovered. A
// button that is held down under the pointer thus shows the pressed colour.
const Media::Brush& ButtonControl::stateBrush() const {
    if (!enabled)
        return brush(Brushes::ButtonBodyDisable);
    if (pressed)
        return brush(Brushes::ButtonBodyPress);
    if (hovered)
        return brush(Brushes::ButtonBodyHover);
    return brush(Brushes::ButtonBody);
}

void ButtonControl::press() {
    // A button never drags: no threshold, no drag mode.
    if (router != nullptr && router->pressedTarget == this) {
        // Set just when the router names this button as its pressed target. A press() called from
        // code, without the mouse, runs the click but leaves no pressed look behind.
        pressed = true;
        router->dragStarted = true;
    }
    // Painted before the callback, so the pressed look is drawn even if the click takes long. The
    // callback comes last, and press() touches no member after it.
    procPaint();
    if (clickCallback)
        clickCallback(*this);
}

void ButtonControl::procLButtonDown(int32_t, int32_t) {
    press();
}

void ButtonControl::procMouseHover() {
    showTooltip(tooltipText);
}

// ---- ButtonText

void ButtonText::layout(Resource::TextFormat& format, std::string_view text, float trimmedWidth) {
    // The cache key is the format's address, the text and the trimming width. Painting an
    // unchanged caption again ends here without a new layout or measurement.
    if (layoutObject.get() != nullptr && format_ == &format && text_ == text && trimmedWidth_ == trimmedWidth)
        return;
    // The existing layout is kept if neither the old nor the new text is trimmed and the format is
    // the same. A text with an embedded NUL goes through create() instead of setText().
    const bool reuse = layoutObject.get() != nullptr && format_ == &format && trimmedWidth < 0.0f &&
                       trimmedWidth_ < 0.0f && text.find('\0') == std::string_view::npos;
    format_ = nullptr; // until measured
    // A changed text in the same format keeps its layout: a dragged value lays out nothing new.
    if (reuse)
        layoutObject.get()->setText(text);
    else
        layoutObject.create(format, text);
    // A negative width means no trimming, while 0 is a real width and does trim.
    if (trimmedWidth >= 0.0f)
        layoutObject.setTrimming(trimmedWidth, format.getTrimmingSign());
    Media::TextMetrics metrics;
    // A failed measurement leaves format_ null, so neither the early return nor the reuse test can
    // match and the next call builds the layout afresh. The error is passed on under the name of
    // the call that failed.
    try {
        metrics = layoutObject.getMetrics();
    } catch (const std::exception& error) {
        throw System::Exception::fromMessage("Resource::TextLayout::getSize", "get()->GetMetrics",
                                             error.what());
    }
    // Rounded up so that the whole-pixel size is not smaller than the text: a width of 41.2
    // becomes 42.
    width = static_cast<int32_t>(std::ceil(metrics.width));
    height = static_cast<int32_t>(std::ceil(metrics.height));
    // The key is stored last, once width and height belong to it.
    format_ = &format;
    text_.assign(text);
    trimmedWidth_ = trimmedWidth;
}

// ---- TextButtonControl

TextButtonControl::TextButtonControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w,
                                     int32_t h, int32_t alignment)
    : ButtonControl(parent, x, y, w, h), textFormat(controlFont()), alignment(alignment) {}

TextButtonControl::TextButtonControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w,
                                     int32_t h, int32_t alignment)
    : ButtonControl(container, x, y, w, h), textFormat(controlFont()), alignment(alignment) {}

// Starts with an empty rectangle and centred text; canPaint() refuses to paint until the button
// has been given a size.
TextButtonControl::TextButtonControl(Window::WindowControl& parent)
    : TextButtonControl(parent, 0, 0, 0, 0, 0) {}

// Alignment 0 centres the text, 1 puts it at the left with a downward arrow at the right end, and
// 2 centres it trimmed to the button. Any other value leaves it at the top left corner, 3 pixels
// in.
void TextButtonControl::procPaint() {
    if (!canPaint())
        return;
    PaintScope scope(*this);
    fillArea(stateBrush());
    const int32_t w = fullRect.width, h = fullRect.height;
    if (textFormat != nullptr) {
        ButtonText& measured = measured_;
        // Leaves 2 pixels on either side: a button 100 wide trims at 96. The lower bound of 0
        // matters because a negative width would switch trimming off in layout().
        measured.layout(*textFormat, text, alignment == 2 ? static_cast<float>(std::max(0, w - 4)) : -1.0f);
        const int32_t tw = measured.width, th = measured.height;
        int32_t tx = 0, ty = 0;
        switch (alignment) {
        case 0:
        case 2:
            tx = (w - tw) / 2;
            ty = (h - th) / 2;
            break;
        case 1:
            tx = th / 6;
            ty = (h - th) / 2;
            break;
        default:
            break;
        }
        // Text larger than the button would get a negative start: 60 pixels in a width of 40 give
        // -10. It starts at 3 instead and runs over the far edge.
        tx = std::max(tx, 3);
        ty = std::max(ty, 3);
        drawTextLayout(tx, ty, *measured.layoutObject.get(),
                       brush(enabled ? Brushes::Text : Brushes::TextDisable));
        if (alignment == 1) {
            // The arrow scales with the text height. With th = 16, w = 100 and h = 24, c is 3.2, d
            // is 96 and m is 12, so the corners are (96, 8.8), (86.4, 8.8) and the tip (91.2,
            // 15.2).
            const float c = static_cast<float>(th) / 5.0f,
                        d = static_cast<float>(w) - static_cast<float>(th) / 4.0f,
                        m = static_cast<float>(h / 2);
            const Media::Point2F corners[3] = {{d, m - c}, {d - 3 * c, m - c}, {d - 1.5f * c, m + c}};
            fillPath(corners, brush(Brushes::Text));
        }
    }
    // Drawn last, so that the border lies over the body and the text.
    drawRectangle(0, 0, w, h, brush(Brushes::Border), 2);
}

// ---- TextButtonWheelControl

void TextButtonWheelControl::procMouseEnter() {
    // The wheel is claimed just while the pointer is over the button, and not at all without a
    // wheelCallback. procMouseLeave gives it back.
    if (wheelCallback)
        takesWheel = true;
    procPaint();
}

void TextButtonWheelControl::procMouseLeave() {
    if (wheelCallback)
        takesWheel = false;
    procPaint();
}

void TextButtonWheelControl::procMouseWheel(int32_t, int32_t, int32_t delta) {
    // Tests the same two conditions as canMouseWheel(), but not wheelFilter: the filter has its
    // say in canMouseWheel() alone.
    if (wheelCallback && hovered)
        wheelCallback(*this, delta);
}

bool TextButtonWheelControl::canMouseWheel() {
    if (!wheelCallback || !hovered)
        return false;
    // Without a filter the wheel is accepted; with one, the filter decides anew at every call.
    return wheelFilter ? wheelFilter(*this) : true;
}

// ---- IconButtonControl

IconButtonControl::IconButtonControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w,
                                     int32_t h, const Media::VectorIcon* icon)
    : ButtonControl(parent, x, y, w, h), icon(icon) {}

IconButtonControl::IconButtonControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w,
                                     int32_t h, const Media::VectorIcon* icon)
    : ButtonControl(container, x, y, w, h), icon(icon) {}

void IconButtonControl::procPaint() {
    if (!canPaint())
        return;
    PaintScope scope(*this);
    // A selected button, or one with a fixed icon colour, shows its state by the body, because its
    // icon does not change with hover or press. Otherwise the body stays plain and the icon
    // carries the state.
    if (selected || iconBrush != nullptr) {
        // The button's own background stands in for the state colour just while it is idle and has
        // an icon brush. A selected button without an icon brush shows the state colour even if it
        // has a background.
        if (backgroundBrush != nullptr && iconBrush != nullptr && !hovered && !pressed)
            fillArea(*backgroundBrush);
        else
            fillArea(stateBrush());
    } else if (backgroundBrush != nullptr) {
        fillArea(*backgroundBrush);
    }
    // The order is a fixed icon brush first, then the text colour on a selected button, else the
    // state colour, which makes the icon itself light up under the pointer.
    const Media::Brush& iconColor = iconBrush != nullptr ? *iconBrush
                                    : selected ? brush(enabled ? Brushes::Text : Brushes::TextDisable)
                                               : stateBrush();
    if (icon != nullptr)
        drawIcon(*icon, 0, 0, static_cast<float>(fullRect.width), static_cast<float>(fullRect.height),
                 iconColor);
    if (selected)
        drawRectangle(0, 0, fullRect.width, fullRect.height, brush(Brushes::Border), 2);
}

// ---- RepeatClickButtonControl

RepeatClickButtonControl::RepeatClickButtonControl(Window::ControlContainer& container,
                                                   const Media::VectorIcon* icon)
    : IconButtonControl(container, 0, 0, 0, 0, icon), timer_(Window::ControlTimer::create()) {}

RepeatClickButtonControl::RepeatClickButtonControl(Window::WindowControl& parent, int32_t x, int32_t w,
                                                   const Media::VectorIcon* icon)
    : IconButtonControl(parent, x, 0, w, 0, icon), timer_(Window::ControlTimer::create()) {}

RepeatClickButtonControl::~RepeatClickButtonControl() {
    // The timer's closures hold a bare pointer to this button, so the timer must be stopped before
    // the button goes.
    timer_->clear();
}

// The order is pressCallback, the first click, then the timer. With a delay of 500 and an interval
// of 100, clicks come at about 0, 500, 600 and 700 ms.
void RepeatClickButtonControl::procLButtonDown(int32_t, int32_t) {
    if (pressCallback)
        pressCallback(*this);
    press();
    // Used while there is no setting service; otherwise the button repeats at the keyboard's rate.
    int32_t delay = 500, interval = 100;
    if (Setting::SettingService* settings = Setting::SettingService::Get()) {
        delay = settings->system.keyboardDelay;
        interval = settings->system.keyboardRepeat;
    }
    // At least 1, because a negative setting would become a huge number in the unsigned type.
    const auto repeatInterval = static_cast<uint32_t>(std::max(1, interval));
    // Armed after press() has returned, so the time the first click takes does not shorten the
    // delay.
    timer_->set(static_cast<uint32_t>(std::max(1, delay)), [this, repeatInterval] {
        // The first tick re-arms the timer at the repeat rate; each tick clicks.
        timer_->set(repeatInterval, [this] {
            if (clickCallback)
                clickCallback(*this);
        });
        if (clickCallback)
            clickCallback(*this);
    });
}

void RepeatClickButtonControl::procDragCancel() {
    // The repeat is stopped before releaseCallback runs, which makes that callback the end of the
    // series begun by pressCallback.
    timer_->clear();
    procPaint();
    if (releaseCallback)
        releaseCallback(*this);
}

// ---- BitmapButtonControl

BitmapButtonControl::BitmapButtonControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w,
                                         int32_t h, const Media::Bitmap* bitmap)
    : ButtonControl(parent, x, y, w, h), bitmap(bitmap), backgroundBrush(&brush(Brushes::Background)) {}

BitmapButtonControl::BitmapButtonControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w,
                                         int32_t h, const Media::Bitmap* bitmap)
    : ButtonControl(container, x, y, w, h), bitmap(bitmap), backgroundBrush(&brush(Brushes::Background)) {}

void BitmapButtonControl::procPaint() {
    if (!canPaint())
        return;
    PaintScope scope(*this);
    // A null backgroundBrush turns off the state colours too, so hover and press do not show on
    // the body then.
    if (backgroundBrush != nullptr)
        fillArea(selected || hovered || pressed ? stateBrush() : *backgroundBrush);
    if (bitmap != nullptr)
        drawBitmap(*bitmap, 0, 0, fullRect.width, fullRect.height, 1.0f,
                   Media::BitmapInterpolationMode::Linear);
    if (selected)
        drawRectangle(0, 0, fullRect.width, fullRect.height, brush(Brushes::Border), 2);
}

// ---- CheckButtonControl

CheckButtonControl::CheckButtonControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w,
                                       int32_t h)
    : ButtonControl(parent, x, y, w, h), idleBrush(&brush(Brushes::Grouping)) {}

CheckButtonControl::CheckButtonControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w,
                                       int32_t h)
    : ButtonControl(container, x, y, w, h), idleBrush(&brush(Brushes::Grouping)) {}

// The toggle itself lives in clickCallback, which this call replaces. Assigning clickCallback
// afterwards removes the toggle, and without this call a click does not change `checked` here.
void CheckButtonControl::setCheckCallback(std::function<void(CheckButtonControl&)> callback) {
    checkCallback = std::move(callback);
    clickCallback = [](ButtonControl& button) {
        // The cast holds because press() passes the button it runs on, and this closure is
        // installed on a CheckButtonControl.
        auto& check = static_cast<CheckButtonControl&>(button);
        // Flipped before checkCallback runs, so the callback reads the new state.
        check.checked = !check.checked;
        if (check.checkCallback)
            check.checkCallback(check);
    };
}

void CheckButtonControl::procPaint() {
    if (!canPaint())
        return;
    PaintScope scope(*this);
    // The first match wins: the state colour, then the brush from brushSelector, then idleBrush. A
    // framed button keeps the state colour while checked; an unframed one shows it just under the
    // pointer or when pressed.
    if (hovered || pressed || (framed && checked))
        fillArea(stateBrush());
    else if (brushSelector)
        fillArea(brushSelector(false));
    else if (idleBrush != nullptr)
        fillArea(*idleBrush);
    // Virtual step for what shows the checked state. It runs inside the PaintScope, because the
    // versions of it here rely on the origin being set.
    drawCheck();
    if (framed)
        drawRectangle(0, 0, fullRect.width, fullRect.height, brush(Brushes::Border), 2);
}

void CheckButtonControl::drawCheck() {
    if (!checked)
        return;
    // The mark fits a square of the shorter side at the top left, so on a wide button it stays at
    // the left end.
    const float s = static_cast<float>(std::min(fullRect.width, fullRect.height));
    const Media::Brush& text = brush(Brushes::Text);
    // The lines go straight to the target, past the helpers that count from the origin, so the
    // origin is added here. For a 20 by 20 button at (100, 50) the mark runs from (104, 60)
    // through (108, 65) to (116, 55), 2.2 thick.
    const float ox = static_cast<float>(originX), oy = static_cast<float>(originY);
    const Media::StrokeStyle* roundCap = nullptr;
    if (Resource::ResourceService* resources = Resource::ResourceService::Get())
        roundCap = resources->strokeStyles.roundCap();
    // Float coordinates: the mark scales with the button, so whole pixels would bend it.
    target->drawLine({ox + 0.2f * s, oy + 0.5f * s}, {ox + 0.4f * s, oy + 0.75f * s}, text, 0.11f * s,
                     roundCap);
    target->drawLine({ox + 0.4f * s, oy + 0.75f * s}, {ox + 0.8f * s, oy + 0.25f * s}, text, 0.11f * s,
                     roundCap);
}

// Replaces the mark by one picture for either state. A missing picture leaves the body bare in
// that state.
void CheckBitmapButtonControl::drawCheck() {
    const Media::Bitmap* shown = checked ? checkedBitmap : uncheckedBitmap;
    if (shown != nullptr)
        drawBitmap(*shown, 0, 0, fullRect.width, fullRect.height, 1.0f,
                   Media::BitmapInterpolationMode::Linear);
}

CheckTextButtonControl::CheckTextButtonControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w,
                                               int32_t h)
    : CheckButtonControl(parent, x, y, w, h), textFormat(controlFont()) {}

CheckTextButtonControl::CheckTextButtonControl(Window::ControlContainer& container, int32_t x, int32_t y,
                                               int32_t w, int32_t h)
    : CheckButtonControl(container, x, y, w, h), textFormat(controlFont()) {}

// The caption is drawn in both states and its colour tells them apart: the normal text colour when
// checked, the disabled one when not.
void CheckTextButtonControl::drawCheck() {
    if (textFormat == nullptr)
        return;
    ButtonText& measured = measured_;
    measured.layout(*textFormat, text);
    drawTextLayout(std::max(2, (fullRect.width - measured.width) / 2),
                   std::max(2, (fullRect.height - measured.height) / 2), *measured.layoutObject.get(),
                   brush(checked ? Brushes::Text : Brushes::TextDisable));
}

// ---- TextIconButtonControl

TextIconButtonControl::IconControl::IconControl(TextIconButtonControl& button)
    : WindowMouse(button.hostWindow, &rect, button.depth + 1), button_(button) {}

// The icon has a click of its own, which goes to iconClickCallback and does not pass through
// press(), so the button is neither marked pressed nor repainted here.
void TextIconButtonControl::IconControl::procLButtonDown(int32_t, int32_t) {
    if (button_.iconClickCallback)
        button_.iconClickCallback(button_);
}

void TextIconButtonControl::IconControl::procMouseHover() {
    showTooltip(button_.iconTooltipText);
}

TextIconButtonControl::TextIconButtonControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w,
                                             int32_t h)
    : ButtonControl(parent, x, y, w, h), textFormat(controlFont()), iconControl(*this) {
    procMove();
}

TextIconButtonControl::TextIconButtonControl(Window::ControlContainer& container, int32_t x, int32_t y,
                                             int32_t w, int32_t h)
    : ButtonControl(container, x, y, w, h), textFormat(controlFont()), iconControl(*this) {
    procMove();
}

// Places the icon's mouse area as a square at the right end, as high as the visible part. It is in
// window coordinates: a visible part at (10, 5) of 120 by 24 gives the square (106, 5) of 24 by
// 24.
void TextIconButtonControl::procMove() {
    const int32_t side = visibleRect.height;
    iconControl.visible = iconBitmap != nullptr;
    iconControl.rect = {visibleRect.x + visibleRect.width - side, visibleRect.y, side, side};
    // Without a bitmap the area is also made empty, so it covers no point of the button.
    if (!iconControl.visible)
        iconControl.rect.width = 0;
}

void TextIconButtonControl::procPaint() {
    if (!canPaint())
        return;
    // Repeated at each paint because iconBitmap may have been set or cleared since the last move.
    // The drawing below uses the rectangle found here.
    procMove();
    PaintScope scope(*this);
    fillArea(stateBrush());
    if (textFormat != nullptr) {
        ButtonText& measured = measured_;
        measured.layout(*textFormat, text);
        drawTextLayout(std::max(3, (fullRect.width - measured.width) / 2),
                       std::max(3, (fullRect.height - measured.height) / 2), *measured.layoutObject.get(),
                       brush(enabled ? Brushes::Text : Brushes::TextDisable));
    }
    if (iconBitmap != nullptr) {
        const Window::Rect& r = iconControl.rect;
        // The icon's rectangle is in window coordinates, while the drawing helpers count from the
        // button's corner.
        const int32_t left = r.x - fullRect.x, top = r.y - fullRect.y;
        const bool active = iconControl.hovered || iconSelected;
        // A selected icon keeps the pressed colour even while the pointer is over it.
        if (active)
            fillRectangle(left, top, left + r.width, top + r.height,
                          brush(iconSelected ? Brushes::ButtonBodyPress : Brushes::ButtonBodyHover));
        drawBitmap(*iconBitmap, left + 3, top + 3, left + r.width - 3, top + r.height - 3,
                   active ? 1.0f : 0.6f, Media::BitmapInterpolationMode::Linear);
    }
    drawRectangle(0, 0, fullRect.width, fullRect.height, brush(Brushes::Border), 2);
}

// ---- TextClearButtonControl

TextClearButtonControl::TextClearButtonControl(Window::WindowControl& parent, int32_t x)
    : WindowControlRenderTarget(parent, x, 0, 0, 0), textFormat(controlFont()) {}

void TextClearButtonControl::procMouseEnter() {
    // Without a clearCallback the cross never appears, as this is where showClear gets set.
    if (!clearCallback)
        return;
    const Window::POINT p = lastPointer(*this);
    // The filter is given the pointer's place within the control. This event brings no
    // coordinates, so they come from the router's last move.
    showClear = !clearFilter || clearFilter(p.x, p.y);
    procPaint();
}

void TextClearButtonControl::procMouseLeave() {
    if (clearCallback) {
        showClear = false;
        overClear = false;
    }
    procPaint();
}

void TextClearButtonControl::procMouseMove(int32_t x, int32_t) {
    // While the cross is hidden overClear stays false, which in turn makes procLButtonDown ignore
    // the press.
    if (!showClear)
        return;
    // The cross is a box at the right end, about as wide as the control is high. With 100 by 20
    // the pointer counts as over it from x = 82, and the box is drawn from 84 to 100.
    const bool over = x >= fullRect.width - fullRect.height + 2;
    // Repaints when the pointer crosses the edge of the box, not at every move.
    if (over != overClear) {
        overClear = over;
        procPaint();
    }
}

void TextClearButtonControl::procLButtonDown(int32_t, int32_t) {
    if (!overClear)
        return;
    // Cleared before the callback, so a paint made by it no longer shows the cross. The cross
    // comes back when the pointer enters again.
    showClear = false;
    overClear = false;
    if (clearCallback)
        clearCallback(*this);
}

void TextClearButtonControl::procMouseHover() {
    if (hoverCallback)
        hoverCallback(*this);
}

void TextClearButtonControl::procPaint() {
    if (!visible || visibleRect.width <= 0 || visibleRect.height <= 0 || target == nullptr)
        return;
    Media::RenderTarget::DrawSection section(*this, visibleRect.x, visibleRect.y,
                                             visibleRect.x + visibleRect.width,
                                             visibleRect.y + visibleRect.height, true);
    originX = fullRect.x;
    originY = fullRect.y;
    const int32_t w = fullRect.width, h = fullRect.height;
    // Asked at each paint, so the background may change between paints; a null brush leaves it
    // unpainted.
    if (backgroundProvider)
        if (const Media::Brush* background = backgroundProvider())
            fillArea(*background);
    if (textFormat != nullptr) {
        ButtonText& measured = measured_;
        measured.layout(*textFormat, text);
        drawTextLayout(0, (h - measured.height) / 2, *measured.layoutObject.get(),
                       (*brushList)[Brushes::Text]);
    }
    // Drawn after the text, so the cross covers the end of a long text.
    if (showClear) {
        fillRectangle(w - h + 4, 2, w, h - 2,
                      (*brushList)[overClear ? Brushes::ButtonBodyHover : Brushes::ButtonBody]);
        drawIcon(Media::IconClose, w - h + 4, 2, static_cast<float>(h - 4), static_cast<float>(h - 4),
                 (*brushList)[Brushes::Text]);
        drawRectangle(w - h + 4, 2, w, h - 2, (*brushList)[Brushes::Border], 1);
    }
}

} // namespace Control
