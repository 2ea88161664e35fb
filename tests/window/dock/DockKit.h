/*
 * Keeps hand-built docked windows for tests, one parameter block and one raw pointer per add call,
 * so both vectors stay in the same order.
 */
#pragma once

// Docked windows for the layout tests: owned parameters and the docked list over them.

#include "window/dock/DockLayout.h"

#include <memory>
#include <vector>

struct DockWindows {
    std::vector<std::unique_ptr<Window::DockParameters>> owned;
    // Points into owned; the blocks lie on the heap, so these pointers and the references add
    // returns survive the vector's growth.
    std::vector<Window::DockParameters*> docked;

    Window::DockParameters& add(std::string section, const Window::DockDefault& layout) {
        owned.push_back(std::make_unique<Window::DockParameters>(std::move(section), layout));
        docked.push_back(owned.back().get());
        return *owned.back();
    }
    Window::DockParameters& add(const char* name, float l, float t, float r, float b, int32_t area,
                                bool shown = true) {
        return add(name, Window::DockDefault{l, t, r, b, area, shown});
    }
};
