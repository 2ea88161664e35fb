#pragma once

// Test controls over a tool window: a title bar (kept while floating, so the window moves by it), a
// header with the close and menu buttons, two number sliders and a list whose entries reorder by
// dragging. DemoToolWindow is a stand-in tool window that shows them.
//
// Main thread only; owned by its tool window.

#include "window/WindowClient.h"
#include "window/control/ListItemControl.h"
#include "window/control/SliderInputControl.h"
#include "window/control/TitleControl.h"

#include <memory>
#include <string>

namespace Control {

// A list entry: a text button that drags the entry through the list.
class DemoListEntry : public ListItemBase {
public:
    class Face : public TextButtonControl {
    public:
        Face(Window::ControlContainer& container, DemoListEntry& entry, int32_t height);
        void procLButtonDown(int32_t x, int32_t y) override;
        void procMouseDrag(int32_t dx, int32_t dy) override;
        void procLButtonUp(int32_t x, int32_t y) override;
        void procDragCancel() override;

        DemoListEntry& entry;
    };

    DemoListEntry(ListItemControl& list, std::string text, int order, int32_t height);

    int getOrder() const override { return order; }
    void setOrder(int value) override { order = value; }
    bool isMovable() const override { return true; }

    int order = 0;
    Face face;
};

class DemoToolControls {
public:
    // Over `window`'s client rectangle.
    explicit DemoToolControls(Window::WindowClient& window);

    void procMove() { container.updateLayout(); }
    void procPaint();

    Window::ControlContainer container;
    Component::WindowTitleControl titleBar;
    TitleHeaderControl header;
    SliderInputControl opacity;
    SliderInputControl scale;
    ListItemControl list;
};

} // namespace Control
