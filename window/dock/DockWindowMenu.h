#pragma once

// The window items of the Display menu ("表示"): one checked item per tool window, in the order the
// windows first came, the media explorers in the submenu "メディアエクスプローラー". Choosing an item
// shows a hidden window in its place or hides a shown one. The items find their window by its section
// each time, so that a window made again (docked or floated) keeps its item.
//
// Main thread only; built after the tool windows exist, and again after a language change.

#include "window/popup/WindowMenu.h"

namespace Window {

class DockWindowMenu final : public Menu::MenuBase {
public:
    using MenuBase::MenuBase;
    void initialize() override;
};

} // namespace Window
