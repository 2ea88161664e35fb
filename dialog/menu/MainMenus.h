#pragma once

// The five builders of the main menu bar, File, Edit, Display, Setting and Etc, held together and
// registered with the bar in that order: the Edit menu's keys are taken before the Display menu's
// (both offer the numeric pad's + and -).
//
// Main thread only. Made once the plug-ins, the writers, the edit service and the windows exist; it
// removes its builders from the bar when it goes.

#include "dialog/menu/DisplayMenu.h"
#include "dialog/menu/EditMenu.h"
#include "dialog/menu/EtcMenu.h"
#include "dialog/menu/FileMenu.h"
#include "dialog/menu/SettingMenu.h"

namespace Menu {

class MainMenus {
public:
    MainMenus(Window::WindowMenuManager& bar, Edit::EditService& edit, Undo::UndoService& undo,
              Plugin::OutputService* output, Plugin::CommonPluginService* plugins, DisplayAccess* display,
              Plugin::InputService* input = nullptr);
    ~MainMenus();
    MainMenus(const MainMenus&) = delete;
    MainMenus& operator=(const MainMenus&) = delete;

    // Registers the builders and fills the bar.
    void build();

    FileMenu& file() { return file_; }
    DisplayMenu& display() { return display_; }
    EditMenu& edit() { return edit_; }
    SettingMenu& setting() { return setting_; }
    EtcMenu& etc() { return etc_; }

private:

    void registerBuilders();
    void unregisterBuilders();

    Window::WindowMenuManager& bar_;
    FileMenu file_;
    EditMenu edit_;
    DisplayMenu display_;
    SettingMenu setting_;
    EtcMenu etc_;
};

} // namespace Menu
