#pragma once

// The Setting menu ("設定"): the shortcut key dialog, the settings dialogs, and the submenu of the
// plug-ins' own settings (the general plug-ins' entries in registration order, then every reader with
// a settings dialog in the input service's order), greyed when it holds none. The top entries are
// shortcut entries without a default key; the plug-in entries are not.
//
// Main thread only; built after the plug-ins are in, and again after a language change.

#include "window/popup/WindowMenu.h"

#include <cstdint>

namespace Plugin {
class CommonPluginService;
class InputService;
} // namespace Plugin

namespace Menu {

// The main window as the plug-ins know it (its X window id); null without one.
void* pluginParentWindow();

class SettingMenu final : public MenuBase {
public:
    // `plugins` and `input` may be null: their entries are missing.
    SettingMenu(Window::WindowMenu& menu, Plugin::CommonPluginService* plugins, Plugin::InputService* input);
    void initialize() override;

    // The plug-in settings entries, as initialize lists them.
    int32_t pluginEntryCount() const;

private:
    Plugin::CommonPluginService* plugins_;
    Plugin::InputService* input_;
};

} // namespace Menu
