#include "dialog/menu/MainMenus.h"

#include <utility>

namespace Menu {

MainMenus::MainMenus(Window::WindowMenuManager& bar, Edit::EditService& edit, Plugin::OutputService* output,
                     Plugin::CommonPluginService* plugins, DisplayAccess* display)
    : bar_(bar), file_(bar.getMenu(0), edit, output, plugins), display_(bar.getMenu(2), display),
      setting_(bar.getMenu(3)), etc_(bar.getMenu(4)) {}

MainMenus::~MainMenus() {
    unregisterBuilders();
}

void MainMenus::setEditMenu(std::unique_ptr<MenuBase> edit) {
    unregisterBuilders();
    edit_ = std::move(edit);
    if (!built_)
        return;
    registerBuilders();
    bar_.rebuildMenus();
}

void MainMenus::build() {
    unregisterBuilders();
    registerBuilders();
    bar_.initializeMenus();
    built_ = true;
}

void MainMenus::registerBuilders() {
    bar_.addBuilder(&file_);
    if (edit_)
        bar_.addBuilder(edit_.get());
    bar_.addBuilder(&display_);
    bar_.addBuilder(&setting_);
    bar_.addBuilder(&etc_);
}

void MainMenus::unregisterBuilders() {
    for (MenuBase* builder : {static_cast<MenuBase*>(&file_), edit_.get(), static_cast<MenuBase*>(&display_),
                              static_cast<MenuBase*>(&setting_), static_cast<MenuBase*>(&etc_)})
        if (builder != nullptr)
            bar_.removeBuilder(builder);
}

} // namespace Menu
