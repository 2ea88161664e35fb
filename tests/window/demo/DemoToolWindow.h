#pragma once

// A stand-in tool window that shows the demo tool controls (title bar, header, sliders, list), made in
// place of the built-in windows without a caption (flags 2) by the factory below, so that tests reach
// those controls as a user does in a tool window.
//
// Main thread only; owned by the DockPlaceholders that made it.

#include "tests/window/demo/DemoToolControls.h"
#include "window/dock/DockPlaceholder.h"

#include <functional>
#include <memory>
#include <string>

namespace Test {

class DemoToolWindow final : public Window::WindowClientRenderTarget {
public:
    // `owner` gives the list that made the window, for its re-creation.
    DemoToolWindow(const Window::DockBuiltin& builtin, std::function<Window::DockPlaceholders*()> owner);
    ~DemoToolWindow() override;

    void procPaint() override;
    void procMove() override;
    void recreateClient() override;

    std::unique_ptr<Control::DemoToolControls> controls;

private:
    std::function<Window::DockPlaceholders*()> owner_;
};

// Makes a DemoToolWindow for every built-in window without a caption, nothing for the others.
Window::DockPlaceholders::WindowFactory demoToolWindows(std::function<Window::DockPlaceholders*()> owner);
// The DemoToolWindow of `section` in `tools`; fails the test when there is none.
DemoToolWindow& demoToolWindow(const Window::DockPlaceholders& tools, const std::string& section);

} // namespace Test
