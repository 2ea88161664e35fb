/*
 * Lays out a tool window's controls from top to bottom and lets list entries be dragged to a new
 * place. A press on an entry's face starts a drag in the router, each drag step passes the
 * pointer's height to the entry's `dragItem`, and release or cancel clears `dragging`. Rows are
 * placed in the constructor; a later move of the window just updates the container's layout.
 */
#include "tests/window/demo/DemoToolControls.h"

#include "window/WindowMouseService.h"

namespace Control {
namespace {

constexpr int32_t kTitleBarHeight = 24;
constexpr int32_t kRowHeight = 22;

} // namespace

DemoListEntry::Face::Face(Window::ControlContainer& container, DemoListEntry& entry, int32_t height)
    : TextButtonControl(container, 0, 0, 0, height, 0), entry(entry) {}

void DemoListEntry::Face::procLButtonDown(int32_t x, int32_t y) {
    // Goes on only when the router holds this face as its pressed target; otherwise no drag
    // starts.
    if (router == nullptr || router->pressedTarget != this)
        return;
    router->beginDrag(x, y, Window::Cursor::SizeNS);
    router->updateWindowCursor();
    entry.dragging = true;
    procPaint();
}

void DemoListEntry::Face::procMouseDrag(int32_t, int32_t dy) {
    // The pointer's window y: the press point moved by the drag.
    entry.dragItem(router != nullptr ? router->dragOrigin.y + dy : fullRect.y + dy);
}

void DemoListEntry::Face::procLButtonUp(int32_t, int32_t) {
    entry.dragging = false;
    procPaint();
}

void DemoListEntry::Face::procDragCancel() {
    entry.dragging = false;
    procPaint();
}

// The base is built before `face` exists, so it gets nullptr and the pointer is set in the body.
// The face keeps a reference to its entry, so the entry must stay at one address.
DemoListEntry::DemoListEntry(ListItemControl& list, std::string text, int order, int32_t height)
    : ListItemBase(list, nullptr), order(order), face(list.itemContainer, *this, height) {
    control = &face;
    face.text = std::move(text);
}

DemoToolControls::DemoToolControls(Window::WindowClient& window)
    : container(window.hostWindow, window.depth, &window.clientRect, &window.clientRect),
      titleBar(container, window, kTitleBarHeight, window.title, nullptr, true),
      header(container, window, "プロパティ"), opacity(container, 4, 0, kRowHeight),
      scale(container, 4, 0, kRowHeight), list(container, 0) {
    const int32_t headerTop = titleBar.visible ? kTitleBarHeight : 0;
    header.y = headerTop;
    // A hidden title bar or header takes no room. With the title bar shown and a header 20 high,
    // the sliders would sit at 48 and 74 and the list at 100.
    const int32_t firstRow = headerTop + (header.visible ? header.h : 0) + 4;
    opacity.y = firstRow;
    opacity.w = -4;
    opacity.setRange(100.0, 0.0, 100.0, 0.1);
    scale.y = firstRow + kRowHeight + 4;
    scale.w = -4;
    scale.setRange(1.0, 0.0, 10.0, 0.01);
    list.y = firstRow + 2 * (kRowHeight + 4);
    titleBar.addCloseButton(window);
    for (int i = 0; i < 8; ++i)
        list.addItem(std::make_unique<DemoListEntry>(list, "項目 " + std::to_string(i + 1), i, kRowHeight));
    list.updateItemLayout();
    container.updateLayout();
}

void DemoToolControls::procPaint() {
    titleBar.procPaint();
    header.procPaint();
    opacity.procPaint();
    scale.procPaint();
    list.procPaint();
}

} // namespace Control
