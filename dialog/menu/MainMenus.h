#pragma once

// The five builders of the main menu bar, File, Edit, Display, Setting and Etc, held together and
// registered with the bar in that order: the Edit menu's keys are taken before the Display menu's
// (both offer the numeric pad's + and -). The Setting and Etc menus are empty for now.
//
// Main thread only. Made once the plug-ins, the writers, the edit service and the windows exist; it
// removes its builders from the bar when it goes.

#include "dialog/menu/DisplayMenu.h"
#include "dialog/menu/FileMenu.h"

#include <memory>

namespace Menu {

class MainMenus {
public:
    MainMenus(Window::WindowMenuManager& bar, Edit::EditService& edit, Plugin::OutputService* output,
              Plugin::CommonPluginService* plugins, DisplayAccess* display);
    ~MainMenus();
    MainMenus(const MainMenus&) = delete;
    MainMenus& operator=(const MainMenus&) = delete;

    // The Edit menu's builder, on the bar's second menu (bar.getMenu(1)); set after a build, the bar is
    // built again.
    void setEditMenu(std::unique_ptr<MenuBase> edit);
    // Registers the builders and fills the bar.
    void build();

    FileMenu& file() { return file_; }
    DisplayMenu& display() { return display_; }
    MenuBase* edit() { return edit_.get(); }

private:
    class EmptyMenu final : public MenuBase {
    public:
        using MenuBase::MenuBase;
        void initialize() override {}
    };

    void registerBuilders();
    void unregisterBuilders();

    Window::WindowMenuManager& bar_;
    FileMenu file_;
    std::unique_ptr<MenuBase> edit_;
    DisplayMenu display_;
    EmptyMenu setting_;
    EmptyMenu etc_;
    bool built_ = false;
};

} // namespace Menu
