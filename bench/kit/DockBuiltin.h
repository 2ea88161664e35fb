#pragma once

// The built-in docking place of a tool window section, for benches that make the window themselves.

#include "window/dock/DockLayout.h"

#include <cstdlib>
#include <string_view>

namespace Bench {

inline const Window::DockBuiltin& dockBuiltin(std::string_view section) {
    for (const Window::DockBuiltin& entry : Window::dockBuiltins())
        if (section == entry.section)
            return entry;
    std::abort();
}

} // namespace Bench
