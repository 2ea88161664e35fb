#pragma once

// The playback bar under a preview area on the main window (SDL's offscreen driver), over the real
// edit, render and player services (PreviewKit's services), with pointer events of either button.

#include "tests/component/preview/PreviewFrameKit.h"
#include "tests/window/MainWindowKit.h"

#include "component/player/LevelMeterControl.h"
#include "component/player/PlayerNavigateControl.h"
#include "component/preview/PreviewControl.h"
#include "render/RenderService.h"
#include "window/popup/Menu.h"

#include <optional>
#include <string_view>

namespace PlayerBarKit {

constexpr int32_t kBarHeight = 32;

class PlayerBarTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
        services_.emplace();
        container_.emplace(&hwnd(), 0, &area_, &area_);
        preview_.emplace(*container_, 0, 0, 0, -kBarHeight, &zoom_);
        bar_.emplace(*container_, *preview_, -kBarHeight, kBarHeight);
        container_->updateLayout();
    }
    void TearDown() override {
        Window::PopupMenu::track = nullptr;
        if (Render::RenderService* render = Render::RenderService::Get())
            render->player().stop(false);
        meter_.reset();
        bar_.reset();
        preview_.reset();
        container_.reset();
        services_.reset();
        MainWindowKit::TearDown();
    }

    PreviewKit::PreviewServices& services() { return *services_; }
    Edit::Scene& scene() { return *services().scene; }
    Render::MoviePlayer& player() { return Render::RenderService::Get()->player(); }
    Component::PlayerNavigateControl& bar() { return *bar_; }

    // A pointer event of either button at a window point.
    void mouse(Platform::InputEventType type, int32_t x, int32_t y,
               Platform::MouseButton button = Platform::MouseButton::Left) {
        pointerEvent(hwnd(), type, x, y, 0, 0, button);
    }
    // Presses the control in its middle and moves the pointer by (dx, dy) from there.
    void dragBy(const Window::WindowControl& control, int32_t dx, int32_t dy,
                Platform::MouseButton button = Platform::MouseButton::Left) {
        const int32_t x = control.fullRect.x + control.fullRect.width / 2;
        const int32_t y = control.fullRect.y + control.fullRect.height / 2;
        mouse(Platform::InputEventType::MouseMove, x, y);
        mouse(Platform::InputEventType::MouseDown, x, y, button);
        mouse(Platform::InputEventType::MouseMove, x + dx, y + dy, button);
    }
    void release(const Window::WindowControl& control, int32_t dx, int32_t dy,
                 Platform::MouseButton button = Platform::MouseButton::Left) {
        mouse(Platform::InputEventType::MouseUp, control.fullRect.x + control.fullRect.width / 2 + dx,
              control.fullRect.y + control.fullRect.height / 2 + dy, button);
    }
    void click(const Window::WindowControl& control) {
        dragBy(control, 0, 0);
        release(control, 0, 0);
    }

    // 0xRRGGBB of a theme brush of the window.
    uint32_t brushColour(Resource::ColorBrushList::Entry entry) {
        const Media::Color::RGBBytes c = Media::Color::toBytes(bar_->brushList->solid(entry).getColor());
        return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    }

    Window::Rect area_{0, 0, 800, 500};
    int32_t zoom_ = 0;
    std::optional<PreviewKit::PreviewServices> services_;
    std::optional<Window::ControlContainer> container_;
    std::optional<Component::PreviewControl> preview_;
    std::optional<Component::PlayerNavigateControl> bar_;
    std::optional<Component::LevelMeterControl> meter_;
};

// The item of a menu with that label (searched through submenus), or null.
inline Window::MenuItem* findItem(Window::MenuHandle& menu, std::string_view label) {
    for (Window::MenuItem& item : menu.items()) {
        if (item.kind == Window::MenuItem::Kind::String && item.label() == label)
            return &item;
        if (item.subMenu)
            if (Window::MenuItem* found = findItem(*item.subMenu, label))
                return found;
    }
    return nullptr;
}

} // namespace PlayerBarKit
