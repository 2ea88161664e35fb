#pragma once

// The header strips of the tool windows.
//
// Control::TitleHeaderControl: a strip TitleHeaderHeight + 2 high with the title, an optional sub-text
// after it, a menu button (the window's arrangement items and the owner's extra items), a close button
// and icon buttons the owner adds from the right. In a floating window the header takes no space.
//
// Component::WindowTitleControl: the title bar of a docked window (icon, title, buttons added from the
// right). A click opens the window menu. In a floating window it disappears unless kept; a kept one moves
// the window: dragging it moves the window with the pointer (SDL has no call that hands the move to the
// window manager), and a click that does not move the window opens the window's system menu below the
// bar.
//
// Main thread only.

#include "window/WindowClient.h"
#include "window/control/ButtonControl.h"
#include "window/control/LayoutControl.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Window {
class PopupMenu;
}

namespace Control {

class TitleHeaderControl : public Window::WindowControlRenderTarget {
public:
    // Layout (0, 0, 0, TitleHeaderHeight + 2) in `container`, for the tool window `window`.
    TitleHeaderControl(Window::ControlContainer& container, Window::WindowClient& window, std::string title);

    // The next button from the right; the caller sets its click callback.
    IconButtonControl& addIconButton(const Media::VectorIcon* icon);
    // The arrangement items of the window, then the extra items, at the pointer.
    void showWindowMenu();
    // Hides the window and lays the main window out again; nothing for a hidden window.
    void closeWindow();

    void procPaint() override;

    Window::WindowClient& window;
    Resource::TextFormat* font = nullptr;
    std::string title;
    std::string subText;
    std::function<void(Window::PopupMenu&)> extraMenuCallback;
    IconButtonControl menuButton;
    IconButtonControl closeButton;
    LayoutControl buttonArea;
    std::vector<std::unique_ptr<IconButtonControl>> iconButtons;
    int32_t buttonCount = 0;

private:
    ButtonText titleText_;
    ButtonText subTextText_;
};

// Hides `window` unless it is hidden already, and lays the main window out again.
void closeToolWindow(Window::WindowClient& window);
// The arrangement items of `window` ("ウィンドウを分離", "ウィンドウのグループ化"), then `extra`'s, at
// the pointer.
void showToolWindowMenu(Window::WindowClient& window, const std::function<void(Window::PopupMenu&)>& extra);

} // namespace Control

namespace Component {

class WindowTitleControl : public Window::WindowControlRenderTarget {
public:
    WindowTitleControl(Window::ControlContainer& container, Window::WindowClient& window, int32_t height,
                       std::string title, const Media::Bitmap* icon, bool keepWhenFloating);

    // The floating window's caption and the shown title, translated; shown in Text. The whole bar is
    // painted again.
    void setTitle(const std::string& text);
    // The same with the stored title, shown in TextDisable.
    void updateTitle();
    Control::BitmapButtonControl& addBitmapButton(const Media::Bitmap* bitmap);
    Control::IconButtonControl& addIconButton(const Media::VectorIcon* icon);
    Control::CheckBitmapButtonControl& addCheckBitmapButton();
    // An icon button with IconClose that closes `client`.
    Control::IconButtonControl& addCloseButton(Window::WindowClient& client);
    // An icon button with IconChevronDown that runs `open` (the window's menu).
    Control::IconButtonControl& addMenuButton(std::function<void()> open);
    // The window's system menu at the bar's bottom-left corner (floating windows only).
    void showSystemMenu();

    void procLButtonDown(int32_t x, int32_t y) override;
    void procMouseDrag(int32_t dx, int32_t dy) override;
    void procLButtonUp(int32_t x, int32_t y) override;
    void procDragCancel() override;
    void procMouseEnter() override;
    void procMouseLeave() override;
    void procPickColor(const std::array<uint8_t, 3>* color) override;
    void procMove() override { children.updateLayout(); }
    void procPaint() override;

    Window::WindowClient& window;
    Resource::TextFormat* font = nullptr;
    std::string title;
    const Media::Bitmap* iconBitmap = nullptr;
    int32_t buttonCount = 0;
    std::function<void(WindowTitleControl&)> clickCallback;
    std::function<void(const std::array<uint8_t, 3>*)> colorPickCallback;
    Window::ControlContainer children;
    Control::BitmapButtonControl iconButton;
    Control::TextControl titleText;
    Control::LayoutControl buttonArea;
    std::vector<std::unique_ptr<Control::BitmapButtonControl>> bitmapButtons;
    std::vector<std::unique_ptr<Control::IconButtonControl>> iconButtons;
    std::vector<std::unique_ptr<Control::CheckBitmapButtonControl>> checkBitmapButtons;

    // The window move in progress: the window's rectangle and the pointer (screen) at the press.
    bool moving = false;
    Window::Rect moveStartRect;
    Window::POINT moveStartPointer;

private:
    bool floatingHere() const;
    // The next slot of the button area, which grows by one bar height.
    void placeNextButton(Window::WindowControl& button);
    Window::POINT screenPointer() const;
    Window::Rect windowRect() const;
};

} // namespace Component
