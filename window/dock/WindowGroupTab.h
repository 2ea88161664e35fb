#pragma once

// The tab strip above a docked, grouped tool window: one tab per grouped window of its area (hidden
// ones included), numbered 1, 2, ... by their group numbers on every paint. Clicking a hidden window's
// tab shows it in the group's place; dragging the shown window's tab along the strip reorders the
// tabs; a right click offers the arrangement items of the tab under the mouse.
//
// Made and destroyed by its owner's updateClientRect while the owner is shown, docked and grouped.
// Main thread only.

#include "window/WindowClient.h"
#include "window/control/ButtonControl.h"

#include <memory>
#include <vector>

namespace Window {

class WindowGroupTab {
public:
    class Control final : public WindowControlRenderTarget {
    public:
        Control(WindowGroupTab& strip, ControlContainer& container);

        void procMouseMove(int32_t x, int32_t y) override;
        void procMouseDrag(int32_t dx, int32_t dy) override;
        void procLButtonDown(int32_t x, int32_t y) override;
        void procMouseLeave() override;
        void procDragCancel() override;
        void procContextMenu(int32_t x, int32_t y) override;
        void procPaint() override;
        // Directly above the owner's rectangle, its width, the strip's height.
        void updateLayout() override;

        // The grouped windows of the owner's area, renumbered.
        const std::vector<WindowClient*>& tabs() const { return tabs_; }
        WindowClient* hovered = nullptr;
        bool dragging = false;

    private:
        void rebuildTabs();
        WindowClient* tabAt(int32_t x);
        // From the router's last pointer position, when nothing is hovered.
        void hoverFromPointer();

        WindowGroupTab& strip_;
        std::vector<WindowClient*> tabs_;
        std::vector<std::unique_ptr<::Control::ButtonText>> titles_;
    };

    explicit WindowGroupTab(WindowClient& owner);

    void updateLayout() { container.updateLayout(); }
    void paint() { control->procPaint(); }
    // Out of sight and out of reach until it is destroyed.
    void hide();

    WindowClient& owner;
    int32_t height = 0;
    ControlContainer container;
    std::unique_ptr<Control> control;
};

} // namespace Window
