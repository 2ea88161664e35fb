#pragma once

// A vertically scrolled list of item controls, in display order, that the user may reorder by
// dragging an item past its neighbour. The scroll bar shows only while the items are taller than the
// list; the items then narrow by its width. The wheel scrolls, a right-button drag pans.
//
// The items' controls live in `itemContainer`, whose scroll offset is the list's scroll position.
// ListItemBase joins one control to the list with its order: the list sorts by ascending order after a
// swap, and the owner stores the order (in its data) through setOrder.
//
// Main thread only.

#include "window/WindowClient.h"
#include "window/control/RangeControl.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Control {

class ListItemControl;

class ListItemBase {
public:
    ListItemBase(ListItemControl& list, Window::WindowControl* control) : list(list), control(control) {}
    virtual ~ListItemBase() = default;
    ListItemBase(const ListItemBase&) = delete;
    ListItemBase& operator=(const ListItemBase&) = delete;

    virtual int getOrder() const { return 0; }
    virtual void setOrder(int) {}
    virtual bool isMovable() const { return false; }

    // While the item's control is dragged: `y` is the pointer's window y. Scrolls when it leaves the
    // list (by "DragAutoScrollRatio" percent of the distance), and swaps a movable item with its
    // neighbour once it passes the threshold.
    void dragItem(int32_t y);
    // Exchanges the orders of two movable items, sorts, lays out and repaints the list.
    void swapItem(ListItemBase& other);

    ListItemControl& list;
    Window::WindowControl* control = nullptr;
    bool dragging = false;
};

class ListItemControl : public Window::WindowControlRenderTarget {
public:
    // Layout (0, y, 0, 0): to the container's right and bottom edges. Takes the wheel and the right
    // button.
    ListItemControl(Window::ControlContainer& container, int32_t y);
    ~ListItemControl() override;

    // Items in display order, each control at the full width (less the bar while it shows).
    void updateItemLayout();
    // Clamps the position, updates the bar and shows or hides it as the content needs.
    void setScroll(int32_t position);
    int32_t scrollPosition() const { return itemContainer.scrollY; }
    int32_t indexOf(const ListItemBase* item) const;
    // Takes the item at the end of the list.
    ListItemBase& addItem(std::unique_ptr<ListItemBase> item);
    // Items in ascending order (stable).
    void sortItems();

    void procMouseWheel(int32_t x, int32_t y, int32_t delta) override;
    void procRButtonDown(int32_t x, int32_t y) override;
    void procMouseDrag(int32_t dx, int32_t dy) override;
    void procMove() override;
    void procPaint() override;

    int32_t contentHeight = 0;
    int32_t dragStart = 0;
    Window::ControlContainer children;
    Window::ControlContainer itemContainer;
    std::vector<std::unique_ptr<ListItemBase>> items;
    ScrollBarControl scrollBar;

private:
    bool barShown() const { return scrollBar.visible; }
    void hideBar();
};

} // namespace Control
