/*
 * Stacks items of varying height in a scrolling list and lets them be dragged into a new order.
 * Two containers share the list's rectangles: children holds the scroll bar, itemContainer the
 * items' controls, shifted by the scroll position. Scrolling by bar, drag or auto-scroll goes
 * through setScroll, which clamps the position and shows or hides the bar;
 * itemContainer.updateLayout must follow to move the controls, then procPaint. Order lives in the
 * items' order values, so a reorder changes those, sorts and lays out again.
 */
#include "window/control/ListItemControl.h"

#include "core/app/SettingService.h"
#include "window/StyleValue.h"
#include "window/WindowMouseService.h"
#include "window/control/LayoutControl.h"

#include <algorithm>
#include <cmath>

namespace Control {
namespace {

using Brushes = Resource::ColorBrushList;

// A percentage of the distance by which the pointer has left the list.
int32_t autoScrollRatio() {
    const Setting::SettingService* settings = Setting::SettingService::Get();
    return settings != nullptr ? settings->dragAutoScrollRatio : 50;
}

} // namespace

// ---- ListItemBase

void ListItemBase::dragItem(int32_t y) {
    if (!dragging || control == nullptr)
        return;
    const int32_t visibleTop = list.visibleRect.y, visibleHeight = list.visibleRect.height;
    // Becomes the signed overshoot: negative above the list, and past the bottom the distance
    // below it. At a ratio of 50, 30 pixels below scrolls by 15 and 30 above by -15.
    int32_t e = y - visibleTop;
    if (e < 0 || e > visibleHeight) {
        if (e > visibleHeight)
            e -= visibleHeight;
        const auto by = static_cast<int32_t>(std::lround(e * autoScrollRatio() / 100.0));
        list.setScroll(list.scrollPosition() + by);
        // Refreshes the items' rectangles, which the swap test below reads.
        list.itemContainer.updateLayout();
        list.procPaint();
    }
    if (!isMovable())
        return;
    const int32_t index = list.indexOf(this);
    const auto count = static_cast<int32_t>(list.items.size());
    if (index < 0)
        return;
    const int32_t d = y - control->fullRect.y;
    const int32_t h = control->fullRect.height;
    if (d < 0) {
        if (index == 0 || count <= 1)
            return;
        ListItemBase& previous = *list.items[static_cast<std::size_t>(index - 1)];
        const int32_t ph = previous.control != nullptr ? previous.control->fullRect.height : 0;
        // The thresholds keep a swap from undoing itself. With h 20 and ph 40 the pointer must be
        // over 14 above the top; at 15 the item moves up by 40, d becomes 25, and swapping back
        // down needs more than 34.
        const int32_t threshold = std::min(0, (h - ph) / 2) - 4;
        if (d < threshold)
            swapItem(previous);
    } else {
        if (index + 1 >= count)
            return;
        ListItemBase& next = *list.items[static_cast<std::size_t>(index + 1)];
        const int32_t nh = next.control != nullptr ? next.control->fullRect.height : 0;
        const int32_t threshold = std::min(nh, (h + nh) / 2) + 4;
        if (d > threshold)
            swapItem(next);
    }
}

// Both items must be movable, so a fixed item cannot be passed. With equal order values nothing
// moves, as the sort is stable.
void ListItemBase::swapItem(ListItemBase& other) {
    if (!isMovable() || !other.isMovable())
        return;
    const int order = getOrder();
    setOrder(other.getOrder());
    other.setOrder(order);
    // Sorting comes first because updateItemLayout takes the positions from the vector's order;
    // procMove then turns them into rectangles.
    list.sortItems();
    list.updateItemLayout();
    list.procMove();
    list.procPaint();
}

// ---- ListItemControl

ListItemControl::ListItemControl(Window::ControlContainer& container, int32_t y)
    : WindowControlRenderTarget(container, 0, y, 0, 0), children(hostWindow, depth, &visibleRect, &fullRect),
      itemContainer(hostWindow, depth, &visibleRect, &fullRect),
      scrollBar(children, -Window::Style::ScrollBarSize, 0, Window::Style::ScrollBarSize, 0) {
    takesWheel = true;
    takesRightButton = true;
    // Starts without a bar; setScroll brings it in once the content is higher than the view.
    hideBar();
    scrollBar.scrollCallback = [this](ScrollBarControl&, int32_t first) {
        setScroll(first);
        itemContainer.updateLayout();
        procPaint();
    };
    children.updateLayout();
}

ListItemControl::~ListItemControl() {
    // The items' controls may point back at the list: they go first.
    items.clear();
}

void ListItemControl::hideBar() {
    scrollBar.visible = false;
    scrollBar.x = scrollBar.y = scrollBar.w = scrollBar.h = -1;
}

// Takes ownership. The reference stays valid when the vector grows or is sorted, since just the
// pointers move. Sorting and layout are left to the caller.
ListItemBase& ListItemControl::addItem(std::unique_ptr<ListItemBase> item) {
    items.push_back(std::move(item));
    return *items.back();
}

int32_t ListItemControl::indexOf(const ListItemBase* item) const {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == item)
            return static_cast<int32_t>(i);
    return -1;
}

void ListItemControl::sortItems() {
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a->getOrder() < b->getOrder(); });
}

// Heights of 20, 30 and 20 give y 0, 20 and 50 and a contentHeight of 70. Items without a control
// take no room.
void ListItemControl::updateItemLayout() {
    contentHeight = 0;
    const int32_t w = barShown() ? -Window::Style::ScrollBarSize : 0;
    for (const auto& item : items) {
        Window::WindowControl* control = item->control;
        if (control == nullptr)
            continue;
        control->x = 0;
        control->y = contentHeight;
        control->w = w;
        contentHeight += control->h;
    }
}

void ListItemControl::setScroll(int32_t position) {
    const int32_t visibleHeight = fullRect.height;
    // Content of 500 in a view of 200 scrolls from 0 to 300; content that fits stays at 0.
    const int32_t largest = std::max(0, contentHeight - visibleHeight);
    position = std::clamp(position, 0, largest);
    scrollBar.minimum = std::min(0, contentHeight);
    scrollBar.maximum = std::max(0, contentHeight);
    scrollBar.setViewRange(scrollBar.firstVisible, scrollBar.lastVisible);
    scrollBar.setViewRange(position, position + visibleHeight);
    itemContainer.scrollY = position;
    // Showing or hiding the bar changes the items' width but not contentHeight, so the new layout
    // cannot flip the decision back.
    if (contentHeight > visibleHeight && !barShown()) {
        scrollBar.visible = true;
        scrollBar.x = -Window::Style::ScrollBarSize;
        scrollBar.y = 0;
        scrollBar.w = Window::Style::ScrollBarSize;
        scrollBar.h = 0;
        const auto count = static_cast<int32_t>(items.size());
        // Two average items per step: 20 items over 500 pixels give 50.
        scrollBar.lineStep = count > 0 ? std::max(1, 2 * contentHeight / count) : 1;
        updateItemLayout();
    } else if (contentHeight <= visibleHeight && barShown()) {
        hideBar();
        updateItemLayout();
    }
}

void ListItemControl::procMouseWheel(int32_t x, int32_t y, int32_t delta) {
    // Converts from the list's coordinates to the bar's: x 10 in a list at 100 with the bar at 280
    // becomes -170.
    scrollBar.procMouseWheel(x + visibleRect.x - scrollBar.visibleRect.x,
                             y + visibleRect.y - scrollBar.visibleRect.y, delta);
}

void ListItemControl::procRButtonDown(int32_t x, int32_t y) {
    if (router != nullptr && router->pressedTarget == this) {
        router->beginDrag(x, y, Window::Cursor::SizeAll);
        router->updateWindowCursor();
    }
    // Drag moves are measured from this position, not from the current one, so clamping at an end
    // does not build up an error: from 100, a dy of 30 gives 70.
    dragStart = scrollPosition();
}

void ListItemControl::procMouseDrag(int32_t, int32_t dy) {
    setScroll(dragStart - dy);
    itemContainer.updateLayout();
    procPaint();
}

void ListItemControl::procMove() {
    // Goes first, as a new size can change the clamped position and the bar, and both layouts
    // below depend on those.
    setScroll(scrollPosition());
    children.updateLayout();
    itemContainer.updateLayout();
}

void ListItemControl::procPaint() {
    if (!canPaintControl(*this))
        return;
    ControlPaintScope scope(*this);
    // Clears the part below the last item, or the whole area when the list is empty.
    if (contentHeight < fullRect.height)
        fillRectangle(0, contentHeight - scrollPosition(), fullRect.width, fullRect.height,
                      (*brushList)[Brushes::Background]);
    for (Window::WindowControl* child : children.controls)
        if (child->visible)
            child->procPaint();
    for (Window::WindowControl* child : itemContainer.controls)
        if (child->visible)
            child->procPaint();
}

} // namespace Control
