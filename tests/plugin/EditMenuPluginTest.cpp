// The Edit menu's "プラグイン" submenu: a general plug-in's edit entry is listed under its name, is a
// shortcut entry without a key, and choosing it runs the plug-in's edit section.

#include "dialog/menu/EditMenu.h"
#include "tests/plugin/GeneralPluginKit.h"
#include "window/popup/Shortcut.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

class EditMenuPlugin : public Test::GeneralPluginTest {};

TEST_F(EditMenuPlugin, EditEntriesRunFromTheSubmenu) {
    System::Singleton<Window::Shortcut>::Holder table;
    Window::WindowMenuManager bar;
    Menu::EditMenu menu(bar.getMenu(1), edit(), undo());
    bar.addBuilder(&menu);
    bar.initializeMenus();
    bar.initMenuPopup();

    const Window::MenuItem* submenu = nullptr;
    for (const Window::MenuItem& item : bar.getMenu(1).menu()->items())
        if (item.kind == Window::MenuItem::Kind::Popup && item.text == "プラグイン")
            submenu = &item;
    ASSERT_NE(submenu, nullptr);
    ASSERT_EQ(submenu->subMenu->size(), 1u);
    const Window::MenuItem& entry = submenu->subMenu->items().front();
    EXPECT_EQ(entry.text, "編集テスト");
    const Window::Shortcut::Entry* shortcut = nullptr;
    for (const Window::Shortcut::Entry& candidate : Window::Shortcut::Get()->entries())
        if (candidate.name == "編集:編集テスト")
            shortcut = &candidate;
    ASSERT_NE(shortcut, nullptr);
    EXPECT_EQ(shortcut->code, 0);

    static int calls;
    calls = 0;
    setHooks([](int kind, Plugin::EDIT_SECTION* section) { calls += kind == 4 && section != nullptr ? 1 : 100; },
             nullptr, nullptr);
    EXPECT_TRUE(bar.menuCommand(entry.id));
    EXPECT_EQ(calls, 1);
    bar.removeBuilder(&menu);
}

} // namespace
