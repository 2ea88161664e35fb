/*
 * Draws the header strips of tool windows and turns presses on them into menus, closing or a
 * window move. The constructors read the floating state once and choose the click behaviour and
 * the collapsed controls from it. Added buttons go into buttonArea, where buttonCount sets both
 * the area's left edge and the new button's slot. In WindowTitleControl a press on a live floating
 * window starts a move, which the drag, release and cancel handlers follow through moving,
 * moveStartRect and moveStartPointer. Painting fills the bar first and then draws text and buttons
 * over it.
 */
#include "window/control/TitleControl.h"

#include "core/text/TranslateService.h"
#include "media/draw/VectorIcons.h"
#include "window/StyleValue.h"
#include "window/WindowMouseService.h"
#include "window/WindowService.h"
#include "window/dock/DockMenu.h"
#include "window/dock/WindowFloating.h"
#include "window/popup/Menu.h"

namespace Control {
namespace {

using Brushes = Resource::ColorBrushList;

// Falls back to the text as given when translation is off or no service exists. The result is not
// written back to the stored title, so a later paint or update can translate the source text
// again.
std::string translated(const std::string& text) {
    if (!Translate::isActive())
        return text;
    const Translate::TranslateService* translation = Translate::TranslateService::Get();
    return translation != nullptr ? std::string(translation->translateText(std::string_view(text))) : text;
}

void collapse(Window::WindowControl& control) {
    control.x = -1;
    control.w = -1;
    control.visible = false;
}

// The strip is two rows higher than its TitleHeader fill. Were TitleHeaderHeight 24, the strip
// would be 26 high and its square buttons 22.
int32_t headerHeight() {
    return Window::Style::TitleHeaderHeight + 2;
}

} // namespace

void closeToolWindow(Window::WindowClient& window) {
    if (window.isHidden())
        return;
    window.setVisible(false);
    // The window is hidden before this pass, so the layout already sees it as gone. Without a
    // service the window is still hidden and only the layout is left out.
    if (Window::WindowService* service = Window::WindowService::Get())
        service->updateWindowLayout();
}

void showToolWindowMenu(Window::WindowClient& window, const std::function<void(Window::PopupMenu&)>& extra) {
    Window::PopupMenu menu;
    Window::appendDockFloatGroupItems(menu, window);
    if (extra)
        extra(menu);
    // Both sources may add nothing, and an empty menu is not opened.
    if (menu.menu()->size() != 0)
        menu.show();
}

// ---- TitleHeaderControl

TitleHeaderControl::TitleHeaderControl(Window::ControlContainer& container, Window::WindowClient& window,
                                       std::string title)
    : WindowControlRenderTarget(container, 0, 0, 0, headerHeight()), window(window), font(controlFont()),
      title(std::move(title)),
      menuButton(*this, 2, 2, headerHeight() - 4, headerHeight() - 4, &Media::IconGrid),
      closeButton(*this, -headerHeight(), 2, headerHeight() - 4, headerHeight() - 4, &Media::IconClose),
      buttonArea(*this, -1, 2, 0, -2) {
    if (window.isFloating()) {
        collapse(*this);
        collapse(menuButton);
        collapse(closeButton);
    } else {
        for (IconButtonControl* button : {&menuButton, &closeButton}) {
            // The buttons keep addresses of entries in brushList, so those entries must stay in
            // place as long as the buttons use them.
            button->iconBrush = &(*brushList)[Brushes::Text];
            button->backgroundBrush = &(*brushList)[Brushes::TitleHeader];
        }
        menuButton.clickCallback = [this](ButtonControl&) { showWindowMenu(); };
        closeButton.clickCallback = [this](ButtonControl&) { closeWindow(); };
    }
    // Only the buttons take input.
    if (router != nullptr)
        router->removeMouse(this);
    router = nullptr;
}

void TitleHeaderControl::showWindowMenu() {
    showToolWindowMenu(window, extraMenuCallback);
}

void TitleHeaderControl::closeWindow() {
    closeToolWindow(window);
}

IconButtonControl& TitleHeaderControl::addIconButton(const Media::VectorIcon* icon) {
    const int32_t h = headerHeight();
    ++buttonCount;
    // With one button the area starts at -2h, with two at -3h, while the buttons sit at offsets 0
    // and h inside it. The newest button therefore stays at -2h, beside the close button at -h,
    // and the earlier ones shift one slot to the left.
    buttonArea.x = -(buttonCount + 1) * h;
    buttonArea.w = -h;
    // Each button has its own allocation, so the returned reference stays valid when the vector
    // grows.
    iconButtons.push_back(
        std::make_unique<IconButtonControl>(buttonArea, (buttonCount - 1) * h, 0, h - 4, 0, icon));
    IconButtonControl& button = *iconButtons.back();
    button.iconBrush = &(*brushList)[Brushes::Text];
    button.backgroundBrush = &(*brushList)[Brushes::TitleHeader];
    if (container != nullptr)
        container->updateLayout();
    return button;
}

void TitleHeaderControl::procPaint() {
    if (!canPaintControl(*this))
        return;
    ControlPaintScope scope(*this);
    const int32_t w = fullRect.width, h = fullRect.height, th = Window::Style::TitleHeaderHeight;
    fillRectangle(0, 0, w, th, (*brushList)[Brushes::TitleHeader]);
    fillRectangle(0, th, w, h, (*brushList)[Brushes::Background]);
    // Without a font the strip keeps its two fills only: this return also skips the buttons below.
    if (font == nullptr)
        return;
    const Media::Brush& text = (*brushList)[Brushes::Text];
    titleText_.layout(*font, translated(title));
    // The text starts at h + 2, clear of the menu button, which ends at h - 2. Vertically it is
    // centred and then lowered by one: a 14 high text in a 24 high bar starts at (24 - 14) / 2 + 1
    // = 6.
    drawTextLayout(h + 2, (th - titleText_.height) / 2 + 1, *titleText_.layoutObject.get(), text);
    if (!subText.empty()) {
        // After the title, not over its end.
        subTextText_.layout(*font, subText);
        drawTextLayout(h + 2 + titleText_.width + 9, (th - subTextText_.height) / 2 + 1,
                       *subTextText_.layoutObject.get(), text);
    }
    for (Window::WindowControl* button : {static_cast<Window::WindowControl*>(&menuButton),
                                          static_cast<Window::WindowControl*>(&closeButton)})
        if (button->visible)
            button->procPaint();
    for (const auto& button : iconButtons)
        if (button->visible)
            button->procPaint();
}

} // namespace Control

namespace Component {

using Control::ButtonControl;
using Brushes = Resource::ColorBrushList;

// The order of the members matters: children must be declared ahead of iconButton, titleText and
// buttonArea, which are built on it. It holds pointers to this control's own rectangles.
WindowTitleControl::WindowTitleControl(Window::ControlContainer& container, Window::WindowClient& window,
                                       int32_t height, std::string title, const Media::Bitmap* icon,
                                       bool keepWhenFloating)
    : WindowControlRenderTarget(container, 0, 0, 0, height), window(window), font(Control::controlFont()),
      title(std::move(title)), iconBitmap(icon), children(hostWindow, depth, &visibleRect, &fullRect),
      iconButton(children, 2, 2, height - 4, height - 4, icon),
      titleText(children, height + 2, 0, 0, 0, "", 0), buttonArea(children, -1, 2, 0, -2) {
    iconButton.backgroundBrush = &(*brushList)[Brushes::Background];
    if (window.isFloating()) {
        if (!keepWhenFloating) {
            Control::collapse(*this);
            Control::collapse(iconButton);
            Control::collapse(titleText);
        }
        // The callback receives the bar as its argument and captures nothing. An owner may replace
        // or clear it; a cleared one also turns off the hover colour.
        clickCallback = [](WindowTitleControl& self) { self.showSystemMenu(); };
    } else {
        clickCallback = [](WindowTitleControl& self) { Control::showToolWindowMenu(self.window, {}); };
    }
    // The children need their places before updateTitle, which paints at once.
    children.updateLayout();
    updateTitle();
}

// Each test guards the next dereference, so callers may use window.floatingWindow->hwnd->native()
// only after this returns true.
bool WindowTitleControl::floatingHere() const {
    return window.isFloating() && window.floatingWindow && window.floatingWindow->hwnd &&
           !window.floatingWindow->hwnd->isDestroyed();
}

// Leaves the stored title alone, so the next updateTitle brings that one back.
void WindowTitleControl::setTitle(const std::string& text) {
    const std::string shown = Control::translated(text);
    if (floatingHere())
        window.floatingWindow->hwnd->native().setTitle(shown);
    titleText.text = shown;
    titleText.textBrush = &(*brushList)[Brushes::Text];
    // The text has no fill of its own: the bar's fill clears the old title first.
    procPaint();
}

void WindowTitleControl::updateTitle() {
    const std::string shown = Control::translated(title);
    if (floatingHere())
        window.floatingWindow->hwnd->native().setTitle(shown);
    titleText.text = shown;
    titleText.textBrush = &(*brushList)[Brushes::TextDisable];
    procPaint();
}

// The caller must have raised buttonCount already. With h = 30 the first button gets x = 0 and the
// area x = -30; the second gets x = 30 and the area x = -60. The three button lists share the one
// count, so their slots do not collide.
void WindowTitleControl::placeNextButton(Window::WindowControl& button) {
    // Before the first layout fullRect may have no height yet; the requested height stands in for
    // it.
    const int32_t h = fullRect.height > 0 ? fullRect.height : this->h;
    button.x = (buttonCount - 1) * h;
    button.y = 0;
    button.w = h - 4;
    button.h = 0;
    buttonArea.x = -(buttonCount * h);
    buttonArea.w = 0;
    children.updateLayout();
}

Control::BitmapButtonControl& WindowTitleControl::addBitmapButton(const Media::Bitmap* bitmap) {
    ++buttonCount;
    // The 1 by 1 size is a placeholder that placeNextButton replaces.
    bitmapButtons.push_back(std::make_unique<Control::BitmapButtonControl>(buttonArea, 0, 0, 1, 1, bitmap));
    Control::BitmapButtonControl& button = *bitmapButtons.back();
    button.backgroundBrush = &(*brushList)[Brushes::Background];
    placeNextButton(button);
    return button;
}

Control::IconButtonControl& WindowTitleControl::addIconButton(const Media::VectorIcon* icon) {
    ++buttonCount;
    iconButtons.push_back(std::make_unique<Control::IconButtonControl>(buttonArea, 0, 0, 1, 1, icon));
    Control::IconButtonControl& button = *iconButtons.back();
    button.iconBrush = &(*brushList)[Brushes::Text];
    placeNextButton(button);
    return button;
}

Control::CheckBitmapButtonControl& WindowTitleControl::addCheckBitmapButton() {
    ++buttonCount;
    checkBitmapButtons.push_back(std::make_unique<Control::CheckBitmapButtonControl>(buttonArea, 0, 0, 1, 1));
    Control::CheckBitmapButtonControl& button = *checkBitmapButtons.back();
    placeNextButton(button);
    return button;
}

Control::IconButtonControl& WindowTitleControl::addCloseButton(Window::WindowClient& client) {
    Control::IconButtonControl& button = addIconButton(&Media::IconClose);
    // Only the address is kept, so the client must outlive the button. It need not be the window
    // this bar belongs to.
    Window::WindowClient* target = &client;
    button.clickCallback = [target](ButtonControl&) { Control::closeToolWindow(*target); };
    return button;
}

Control::IconButtonControl& WindowTitleControl::addMenuButton(std::function<void()> open) {
    Control::IconButtonControl& button = addIconButton(&Media::IconChevronDown);
    button.clickCallback = [open = std::move(open)](ButtonControl&) {
        if (open)
            open();
    };
    return button;
}

Window::Rect WindowTitleControl::windowRect() const {
    if (!floatingHere())
        return {};
    const Platform::NativeWindow& native = window.floatingWindow->hwnd->native();
    const Platform::WindowPoint p = native.position();
    const Platform::WindowSize s = native.size();
    return {p.x, p.y, s.width, s.height};
}

Window::POINT WindowTitleControl::screenPointer() const {
    if (router != nullptr && router->cursorPos)
        return router->cursorPos();
    // Without the desktop's pointer: the last move in the window, which moves with the window.
    Window::POINT p{0, 0};
    if (hostWindow != nullptr && !hostWindow->isDestroyed()) {
        const Platform::WindowPoint origin = hostWindow->native().position();
        p = {origin.x, origin.y};
    }
    if (router != nullptr && router->lastMouseMove != -1) {
        // The position is packed as two signed 16-bit halves, x in the low one. The casts keep the
        // sign: 0xFFFB becomes -5, a pointer left of the window, and not 65531. A packed value of
        // -1 counts as no position.
        p.x += static_cast<int16_t>(router->lastMouseMove & 0xFFFF);
        p.y += static_cast<int16_t>((router->lastMouseMove >> 16) & 0xFFFF);
    }
    return p;
}

void WindowTitleControl::showSystemMenu() {
    if (!floatingHere())
        return;
    const Platform::WindowPoint origin = hostWindow->native().position();
    window.floatingWindow->showSystemMenu({origin.x + fullRect.x, origin.y + fullRect.y + fullRect.height});
}

void WindowTitleControl::procLButtonDown(int32_t x, int32_t y) {
    // In a floating window the click waits for procLButtonUp, since only the release tells a click
    // from a move. Otherwise the callback runs on the press itself.
    if (floatingHere() && router != nullptr && router->pressedTarget == this) {
        // Our own move loop: the press holds the capture; each drag step places the window by the
        // pointer's travel on the screen.
        router->beginDrag(x, y);
        moving = true;
        moveStartRect = windowRect();
        moveStartPointer = screenPointer();
        return;
    }
    if (clickCallback)
        clickCallback(*this);
}

void WindowTitleControl::procMouseDrag(int32_t, int32_t) {
    if (!moving || !floatingHere())
        return;
    const Window::POINT p = screenPointer();
    // The step is worked out from the state at the press and not from the drag arguments, so
    // errors do not add up while the window travels under the pointer. A window at 100 pressed at
    // 500 goes to 130 when the pointer reaches 530.
    const int32_t x = moveStartRect.x + p.x - moveStartPointer.x,
                  y = moveStartRect.y + p.y - moveStartPointer.y;
    window.floatingWindow->hwnd->native().setPosition(x, y);
    // SDL reports no move it made itself: the saved place is kept here.
    window.layout.x = x;
    window.layout.y = y;
}

void WindowTitleControl::procLButtonUp(int32_t, int32_t) {
    if (!moving)
        return;
    // Cleared before the callback runs, so that the callback finds no move in progress.
    moving = false;
    const Window::Rect now = windowRect();
    // Compares places, not pointer travel: a window dragged away and back to its exact start
    // counts as clicked.
    const bool moved = now.x != moveStartRect.x || now.y != moveStartRect.y ||
                       now.width != moveStartRect.width || now.height != moveStartRect.height;
    if (!moved && clickCallback)
        clickCallback(*this);
}

// The window stays where the last drag step put it, and a release that still arrives does nothing.
void WindowTitleControl::procDragCancel() {
    moving = false;
}

void WindowTitleControl::procMouseEnter() {
    // The bar's colour depends on hovering only when there is a callback, so without one a repaint
    // would change nothing.
    if (clickCallback)
        procPaint();
}

void WindowTitleControl::procMouseLeave() {
    if (clickCallback)
        procPaint();
}

void WindowTitleControl::procPickColor(const std::array<uint8_t, 3>* color) {
    if (colorPickCallback)
        colorPickCallback(color);
}

void WindowTitleControl::procPaint() {
    if (!Control::canPaintControl(*this))
        return;
    Control::ControlPaintScope scope(*this);
    const Media::Brush& brush =
        (*brushList)[hovered && clickCallback ? Brushes::GroupingSelect : Brushes::Grouping];
    fillArea(brush);
    // The buttons take the bar's current brush before they are painted, so their background
    // follows the hover colour. This replaces the brush set when they were added.
    iconButton.backgroundBrush = &brush;
    for (const auto& button : bitmapButtons)
        button->backgroundBrush = &brush;
    for (const auto& button : iconButtons)
        button->backgroundBrush = &brush;
    for (Window::WindowControl* child : children.controls)
        if (child->visible)
            child->procPaint();
}

} // namespace Component
