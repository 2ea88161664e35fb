// The Edit menu's "プラグイン" submenu: a general plug-in's edit entry is listed under its name, is a
// shortcut entry without a key, and choosing it runs the plug-in's edit section. The File menu's import
// and export entries and the edit entry each change the project as one undo step.

#include "dialog/menu/EditMenu.h"
#include "dialog/menu/FileMenu.h"
#include "tests/plugin/GeneralPluginKit.h"
#include "window/popup/Shortcut.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

class EditMenuPlugin : public Test::GeneralPluginTest {};

TEST_F(EditMenuPlugin, EditEntriesRunFromTheSubmenu) {
    // The shortcut table is created first and so destroyed last: the entry for the plug-in is
    // looked up in it through Shortcut::Get() further down.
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

    // The hook is a lambda without captures, so its counter has to be static. It is set to zero by
    // hand because a static keeps its value if the test runs again in the same process.
    static int calls;
    calls = 0;
    // Only kind 4 with a section adds 1, and any other call adds 100. A total of 1 therefore
    // proves one call of the right kind; a wrong kind gives 100, a second run 2.
    setHooks([](int kind, Plugin::EDIT_SECTION* section) { calls += kind == 4 && section != nullptr ? 1 : 100; },
             nullptr, nullptr);
    EXPECT_TRUE(bar.menuCommand(entry.id));
    EXPECT_EQ(calls, 1);
    // The bar was given a plain pointer to the menu, and the menu, declared later, is destroyed
    // first. Removing it here keeps the bar from holding a dangling pointer.
    bar.removeBuilder(&menu);
}

// Looks one level down: the popup's text and then the entry's text must both match. The result
// points into the menu's own items, so it is good only as long as those stay as they are; nullptr
// means no match.
const Window::MenuItem* entryOf(const Window::MenuHandle& menu, std::string_view submenu, std::string_view label) {
    for (const Window::MenuItem& item : menu.items())
        if (item.kind == Window::MenuItem::Kind::Popup && item.text == submenu)
            for (const Window::MenuItem& entry : item.subMenu->items())
                if (entry.text == label)
                    return &entry;
    return nullptr;
}

TEST_F(EditMenuPlugin, ImportExportAndEditEntriesChangeTheProjectAsOneStepEach) {
    System::Singleton<Window::Shortcut>::Holder table;
    Window::WindowMenuManager bar;
    Menu::FileMenu file(bar.getMenu(0), edit(), nullptr, &plugins());
    Menu::EditMenu editMenu(bar.getMenu(1), edit(), undo());
    bar.addBuilder(&file);
    bar.addBuilder(&editMenu);
    bar.initializeMenus();
    bar.initMenuPopup();
    // The object on layer 0, frames 0 to 9, is the one the hook finds with find_object(0, 0).
    place(0, 0, 9);

    // Each entry's section sets the object's value twice: one step, one record.
    static int kindRun;
    // The final value depends on the kind: 10 for import, 11 for export, 14 for edit. The search
    // for "X=" in the saved text thus can't be satisfied by the value another case wrote.
    setHooks(
        [](int kind, Plugin::EDIT_SECTION* section) {
            kindRun = kind;
            Plugin::OBJECT_HANDLE object = section->find_object(0, 0);
            section->set_object_item_value(object, L"試験数値入力", L"X", "1");
            section->set_object_item_value(object, L"試験数値入力", L"X", std::to_string(10 + kind).c_str());
        },
        nullptr, nullptr);
    struct Case {
        int menu;
        const char* submenu;
        const char* label;
        int kind;
    };
    const Case cases[] = {
        {0, "インポート", "読み込みテスト", 0},
        {0, "エクスポート", "書き出しテスト", 1},
        {1, "プラグイン", "編集テスト", 4},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        const Window::MenuItem* entry = entryOf(*bar.getMenu(test.menu).menu(), test.submenu, test.label);
        ASSERT_NE(entry, nullptr);
        // Import is kind 0, so only a value outside the kinds, -1, shows that the hook did not
        // run.
        kindRun = -1;
        const std::size_t steps = stepCount();
        const std::string before = savedText();
        EXPECT_TRUE(bar.menuCommand(entry->id));
        EXPECT_EQ(kindRun, test.kind);
        EXPECT_EQ(stepCount(), steps + 1);
        EXPECT_EQ(records().size(), 1u);
        EXPECT_NE(savedText().find("X=" + std::to_string(10 + test.kind)), std::string::npos);
        expectUndoRedo(before);
    }
    bar.removeBuilder(&editMenu);
    bar.removeBuilder(&file);
}

} // namespace
