/*
 * Stacks a title header over an item list in a dockable window and paints both in one draw
 * section. The list starts at the header's height, or at 0 when the header is hidden; a move
 * updates the controls' layout before the list's items.
 */
#include "component/timeline/HeaderListWindow.h"

#include <algorithm>
#include <utility>

namespace Component {

HeaderListWindow::HeaderListWindow(const Window::DockBuiltin& builtin, std::string title)
    : WindowClientRenderTarget(builtin.title, builtin.section, builtin.layout, builtin.flags),
      controls(hostWindow, depth, &clientRect, &clientRect), header(controls, *this, std::move(title)),
      list(controls, header.visible ? header.h : 0) {}

void HeaderListWindow::procPaint() {
    if (isHidden() || target == nullptr)
        return;
    // A negative client width or height counts as 0, so the right and bottom edges never precede
    // the left and top.
    DrawSection section(*this, clientRect.x, clientRect.y, clientRect.x + std::max(clientRect.width, 0),
                        clientRect.y + std::max(clientRect.height, 0), true);
    header.procPaint();
    list.procPaint();
}

void HeaderListWindow::procMove() {
    controls.updateLayout();
    list.updateItemLayout();
}

} // namespace Component
