/*
 * Hosts the demo controls in a dock tool window, and supplies the factory and the lookup that go
 * with it. The factory hands `owner` to each window it makes, and the window calls it only when it
 * is to be re-created, so the list is looked up at that moment. Without a resource service
 * `controls` stays null, and moving and painting skip it.
 */
#include "tests/window/demo/DemoToolWindow.h"

#include "media/draw/ResourceService.h"

#include <stdexcept>

namespace Test {

DemoToolWindow::DemoToolWindow(const Window::DockBuiltin& builtin,
                               std::function<Window::DockPlaceholders*()> owner)
    : WindowClientRenderTarget(builtin.title, builtin.section, builtin.layout, builtin.flags),
      owner_(std::move(owner)) {
    takesContextMenu = true;
    if (Resource::ResourceService::Get() != nullptr)
        controls = std::make_unique<Control::DemoToolControls>(*this);
}

// The controls leave the router before the window does.
DemoToolWindow::~DemoToolWindow() {
    controls.reset();
}

void DemoToolWindow::procMove() {
    if (controls)
        controls->procMove();
}

void DemoToolWindow::procPaint() {
    const Window::Rect r = clientRect;
    if (isHidden() || r.width <= 0 || r.height <= 0 || target == nullptr)
        return;
    // Stays open to the end of the method, so the controls are painted over the background inside
    // it.
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    fillArea((*brushList)[Resource::ColorBrushList::Background]);
    if (controls)
        controls->procPaint();
}

void DemoToolWindow::recreateClient() {
    // With an empty `owner_` or a null list, nothing happens.
    if (Window::DockPlaceholders* tools = owner_ ? owner_() : nullptr)
        tools->recreate(*this);
}

Window::DockPlaceholders::WindowFactory demoToolWindows(std::function<Window::DockPlaceholders*()> owner) {
    return [owner = std::move(owner)](
               const Window::DockBuiltin& builtin) -> std::unique_ptr<Window::WindowClient> {
        // Compares the whole value, so FloatWithoutCaption joined with another flag is declined
        // too.
        if (builtin.flags != Window::WindowClient::FloatWithoutCaption)
            return nullptr;
        return std::make_unique<DemoToolWindow>(builtin, owner);
    };
}

DemoToolWindow& demoToolWindow(const Window::DockPlaceholders& tools, const std::string& section) {
    // An entry whose window is null or of another type is passed over, and the search goes on.
    for (const Window::DockPlaceholders::Entry& entry : tools.entries)
        if (entry.section == section)
            if (auto* window = dynamic_cast<DemoToolWindow*>(entry.real.get()))
                return *window;
    throw std::logic_error("no demo tool window for " + section);
}

} // namespace Test
