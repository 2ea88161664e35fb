/*
 * Feeds the main window's mouse messages into the separator drag that the window service holds. A
 * press starts that drag and the router's own drag together; each later offset yields a step that
 * says whether to lay out the windows, stop, move the origin or change the cursor. Stopping and
 * cancelling end alike: the list is cleared and the frame redrawn.
 */
#include "window/dock/DockSeparatorInput.h"

#include "window/StyleValue.h"
#include "window/WindowMouseService.h"
#include "window/WindowService.h"

namespace Window {
namespace {

Cursor sizingCursor(bool vertical) {
    return vertical ? Cursor::SizeWE : Cursor::SizeNS;
}

} // namespace

DockSeparatorInput::DockSeparatorInput(WindowService& service)
    : WindowMouse(service.getWindowHandle(), &area, 0), service_(service) {}

void DockSeparatorInput::procMouseMove(int32_t x, int32_t y) {
    if (router == nullptr)
        return;
    const std::optional<DockSeparator> hit = hitDockSeparator(
        service_.dockList(), x, y, service_.dockWidth(), service_.dockHeight(), Style::WindowSeparatorSize);
    if (hit)
        router->setCursor(sizingCursor(hit->vertical));
}

void DockSeparatorInput::procLButtonDown(int32_t x, int32_t y) {
    DockSeparatorDrag& drag = service_.separatorDrag;
    // A press that finds no separator, or a broken line, starts nothing in the router either.
    if (router == nullptr || !drag.start(service_.dockList(), x, y, service_.dockWidth(),
                                         service_.dockHeight(), Style::WindowSeparatorSize))
        return;
    router->beginDrag(x, y, sizingCursor(drag.vertical()));
    service_.drawDockFrame(true);
}

void DockSeparatorInput::procMouseDrag(int32_t dx, int32_t dy) {
    DockSeparatorDrag& drag = service_.separatorDrag;
    if (!drag.active())
        return;
    const DockSeparatorDrag::Step step = drag.drag(service_.dockList(), dx, dy, service_.dockWidth(),
                                                   service_.dockHeight(), Style::WindowSeparatorSize);
    // The layout comes before the router test, since the fractions have already changed and the
    // windows must follow them.
    if (step.changed)
        service_.layoutClients();
    if (router == nullptr)
        return;
    // The separator list is empty by now, so this leaves before the origin and cursor are touched.
    if (step.ended) {
        router->stopDrag();
        return;
    }
    // The step counts from the docking area, the router from the main window: 200 with area.x = 4
    // becomes 204.
    if (step.originMoved)
        router->dragOrigin = {step.originX + area.x, step.originY + area.y};
    const bool vertical = drag.vertical();
    router->setCursor(step.cursor == DockCursor::Exchange
                          ? (vertical ? Cursor::Exchange32653 : Cursor::Exchange32652)
                          : sizingCursor(vertical));
}

void DockSeparatorInput::procDragCancel() {
    service_.separatorDrag.cancel();
    service_.drawDockFrame(true);
}

void DockSeparatorInput::procDragStop() {
    procDragCancel();
}

} // namespace Window
