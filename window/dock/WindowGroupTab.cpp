/*
 * Lays out, paints and answers the mouse for a strip of tabs above a docked window. Pointer
 * handlers turn an x position into a window through a list rebuilt from the service's dock list,
 * so the tabs follow the present docking. `hovered` and `dragging` carry state from one mouse
 * message to the next, and painting reads them to pick fills and borders. Reordering swaps two
 * group numbers and repaints; the new order comes out of the next rebuild.
 */
#include "window/dock/WindowGroupTab.h"

#include "window/popup/Menu.h"
#include "window/WindowMouseService.h"
#include "window/WindowService.h"
#include "window/dock/DockArrange.h"
#include "window/dock/DockMenu.h"

#include <algorithm>

namespace Window {
namespace {

using Brushes = Resource::ColorBrushList;
constexpr std::size_t kControlFont = 0;

} // namespace

// Member order matters: the container is built before the control that takes it and destroyed
// after it. The height is still 0 here; the control picks up later values in updateLayout.
WindowGroupTab::WindowGroupTab(WindowClient& client)
    : owner(client), container(client.hostWindow, 200, &client.clientRect, &client.clientRect) {
    control = std::make_unique<Control>(*this, container);
}

// Both are needed: with the flag still set, the next updateLayout would bring the rectangle back.
void WindowGroupTab::hide() {
    control->visible = false;
    control->visibleRect = {};
}

WindowGroupTab::Control::Control(WindowGroupTab& strip, ControlContainer& container)
    : WindowControlRenderTarget(container, 0, 0, 0, strip.height), strip_(strip) {
    takesContextMenu = true;
}

void WindowGroupTab::Control::updateLayout() {
    const Rect& r = strip_.owner.clientRect;
    h = strip_.height;
    // An owner at y 100 with a strip height of 24 puts the strip at y 76, ending where the owner
    // begins.
    fullRect = {r.x, r.y - strip_.height, r.width, strip_.height};
    visibleRect = visible ? fullRect : Rect{};
}

void WindowGroupTab::Control::rebuildTabs() {
    // Cleared before the service check, so without a service the strip has no tabs rather than
    // stale pointers.
    tabs_.clear();
    WindowService* service = strip_.owner.service;
    if (service == nullptr)
        return;
    for (DockParameters* layout : dockGroupTabs(service->dockList(), strip_.owner.layout.area))
        if (WindowClient* client = service->clientOf(layout))
            tabs_.push_back(client);
}

WindowClient* WindowGroupTab::Control::tabAt(int32_t x) {
    rebuildTabs();
    const int32_t index = dockTabAt(x, fullRect.width, static_cast<int32_t>(tabs_.size()));
    return index < 0 ? nullptr : tabs_[static_cast<std::size_t>(index)];
}

void WindowGroupTab::Control::hoverFromPointer() {
    if (hovered != nullptr || router == nullptr || router->lastMouseMove == -1)
        return;
    // The low word holds the pointer's x, while tabAt counts from the strip's left edge: x 350 on
    // a strip starting at 300 becomes 50.
    hovered = tabAt(loWord(router->lastMouseMove) - fullRect.x);
}

void WindowGroupTab::Control::procMouseMove(int32_t x, int32_t) {
    WindowClient* tab = tabAt(x);
    if (tab == hovered)
        return;
    hovered = tab;
    procPaint();
}

void WindowGroupTab::Control::procMouseLeave() {
    hovered = nullptr;
    procPaint();
}

void WindowGroupTab::Control::procLButtonDown(int32_t, int32_t) {
    hoverFromPointer();
    WindowClient* tab = hovered;
    if (tab == nullptr)
        return;
    if (tab->isHidden()) {
        // Showing it hides this strip's owner, whose strip goes after this message.
        if (WindowService* service = strip_.owner.service)
            service->showClientWindow(*tab);
        return;
    }
    if (router != nullptr)
        router->beginDrag(0, 0, Cursor::Exchange32653);
    dragging = true;
    procPaint();
}

void WindowGroupTab::Control::procMouseDrag(int32_t dx, int32_t) {
    if (!dragging || hovered == nullptr)
        return;
    // `dx` is used directly as a position in the strip, matching the drag begun at 0, 0.
    WindowClient* tab = tabAt(dx);
    if (tab == nullptr || tab == hovered)
        return;
    // `hovered` keeps pointing at the dragged window, so the held border moves with it to its new
    // place.
    std::swap(tab->layout.group, hovered->layout.group);
    procPaint(); // renumbers
}

void WindowGroupTab::Control::procDragCancel() {
    dragging = false;
    if (router != nullptr)
        router->stopDrag();
    procPaint();
}

void WindowGroupTab::Control::procContextMenu(int32_t, int32_t) {
    hoverFromPointer();
    if (hovered == nullptr)
        return;
    PopupMenu menu;
    appendDockAreaItems(menu, *hovered);
    // The move menu acts on the strip's owner, the other two groups on the tab under the mouse,
    // which may be a hidden window.
    appendDockMoveMenu(menu, strip_.owner);
    appendDockFloatGroupItems(menu, *hovered);
    menu.show();
}

void WindowGroupTab::Control::procPaint() {
    if (!visible || fullRect.width <= 0 || fullRect.height <= 0 || target == nullptr)
        return;
    updateLayout();
    const Rect r = fullRect;
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    fillArea((*brushList)[Brushes::Grouping]);
    rebuildTabs();
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    const auto count = static_cast<int32_t>(tabs_.size());
    // Titles are kept by position and not removed when tabs go, so there may be more titles than
    // tabs.
    while (titles_.size() < tabs_.size())
        titles_.push_back(std::make_unique<::Control::ButtonText>());
    for (int32_t i = 0; i < count; ++i) {
        WindowClient* tab = tabs_[static_cast<std::size_t>(i)];
        const auto [left, right] = dockTabSpan(i, r.width, count);
        const int32_t width = right - left;
        DrawSection tabSection(*this, left, 0, right, r.height, false);
        if (!tab->isHidden())
            fillArea((*brushList)[Brushes::GroupingSelect]);
        else if (tab == hovered)
            fillArea((*brushList)[Brushes::GroupingHover]);
        if (resources != nullptr) {
            ::Control::ButtonText& title = *titles_[static_cast<std::size_t>(i)];
            title.layout(resources->textFormats[kControlFont], tab->getTabTitle());
            // A 60 wide title in a 100 wide tab starts at 20; a 120 wide one would start at -10
            // and is held at 2, so its beginning stays visible.
            drawTextLayout(std::max((width - title.width) / 2, 2), (r.height - title.height) / 2,
                           *title.layoutObject.get(),
                           (*brushList)[tab->isHidden() ? Brushes::TextDisable : Brushes::Text]);
        }
        const bool held = dragging && tab == hovered;
        drawRectangle(0, 0, width, r.height,
                      (*brushList)[held ? Brushes::BorderFocus : Brushes::WindowBorder], held ? 2 : 1);
    }
}

} // namespace Window
