#pragma once

// A tool window that is a title header over a list of items (the scene list, the object list): the
// header and the list laid out over the client rectangle and painted in one drawing pass.
//
// Threads: main thread only. Ownership: the window owns its header and list; the derived window fills
// the list.

#include "window/WindowClient.h"
#include "window/control/ListItemControl.h"
#include "window/control/TitleControl.h"
#include "window/dock/DockLayout.h"

#include <string>

namespace Component {

class HeaderListWindow : public Window::WindowClientRenderTarget {
public:
    // In the section's built-in place, with `title` in the header.
    HeaderListWindow(const Window::DockBuiltin& builtin, std::string title);

    // Nothing while hidden.
    void procPaint() override;
    void procMove() override;

    Window::ControlContainer controls;
    Control::TitleHeaderControl header;
    Control::ListItemControl list;
};

} // namespace Component
