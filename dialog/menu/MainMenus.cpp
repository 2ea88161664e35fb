/*
 * Ties five menu builders to menus 0 to 4 of a bar and controls how long the bar knows them.
 * Construction only binds each builder to its menu and services; build then registers them and has
 * the bar fill its menus. The bar is handed pointers to members of this object, so the destructor
 * takes them back before those members go.
 */
#include "dialog/menu/MainMenus.h"

namespace Menu {

MainMenus::MainMenus(Window::WindowMenuManager& bar, Edit::EditService& edit, Undo::UndoService& undo,
                     Plugin::OutputService* output, Plugin::CommonPluginService* plugins, DisplayAccess* display,
                     Plugin::InputService* input)
    : bar_(bar), file_(bar.getMenu(0), edit, output, plugins), edit_(bar.getMenu(1), edit, undo),
      display_(bar.getMenu(2), display), setting_(bar.getMenu(3), plugins, input),
      etc_(bar.getMenu(4), input, output, plugins) {}

MainMenus::~MainMenus() {
    unregisterBuilders();
}

void MainMenus::build() {
    // Taking the builders off first lets build run again without registering one on top of its
    // earlier registration.
    unregisterBuilders();
    registerBuilders();
    bar_.initializeMenus();
}

void MainMenus::registerBuilders() {
    bar_.addBuilder(&file_);
    bar_.addBuilder(&edit_);
    bar_.addBuilder(&display_);
    bar_.addBuilder(&setting_);
    bar_.addBuilder(&etc_);
}

void MainMenus::unregisterBuilders() {
    for (MenuBase* builder : {static_cast<MenuBase*>(&file_), static_cast<MenuBase*>(&edit_),
                              static_cast<MenuBase*>(&display_), static_cast<MenuBase*>(&setting_),
                              static_cast<MenuBase*>(&etc_)})
        bar_.removeBuilder(builder);
}

} // namespace Menu
