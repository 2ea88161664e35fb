// The menu bar's model with a small builder: item lists, the refresh when a menu opens, shortcuts on
// items, and the rebuild of a language change.

#include "window/popup/WindowMenu.h"
#include "platform/KeyMap.h"
#include "tests/core/FreshAppData.h"
#include "window/popup/Shortcut.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace Window;

// Flattens one menu level to strings. A submenu is put in brackets, so a popup named A cannot be
// mistaken for a plain entry A.
std::vector<std::string> texts(const MenuHandle& menu) {
    std::vector<std::string> out;
    for (const MenuItem& item : menu.items())
        out.push_back(item.kind == MenuItem::Kind::Popup ? "[" + item.text + "]" : item.text);
    return out;
}

// Starts each test with application data of its own, so a key setting written by one cannot reach
// another.
class WindowMenuTest : public Test::FreshAppData {
protected:
    std::filesystem::path root() const { return appData(); }
};

// An Edit menu in small: a delete item with a key, a state item, a submenu holding a list.
class EditBuilder : public Menu::MenuBase {
public:
    using MenuBase::MenuBase;
    // Runs at the first build and again at a rebuild. It overwrites every handle below, so the
    // fields refer to the newest items; code that needs an old id must copy it first.
    void initialize() override {
        ++runs;
        deleteItem = menu.insertItem("削除", [this] { ran.push_back("delete"); });
        // Key code 46 is the Delete key, which is why the item's text later ends in a tab and
        // "Delete".
        deleteItem.setShortcut(46);
        // Both callbacks read the builder's fields when they are asked, so a test changes a flag
        // and then opens the menu to see the effect.
        stateItem = menu.insertItem("状態", [] {}).setEnable([this] { return enabled; }).setCheck([this] {
            return checked;
        });
        BaseMenu recent(menu, "最近");
        // Reserves four ids in a row. The action gets the index of the chosen label, and the
        // labels are fetched anew through the last callback.
        list = &menu.insertItemList(
            recent.menu(), 4, [this](int32_t i) { ran.push_back(std::to_string(i)); },
            [this] { return labels; });
        listMenu = recent.menu();
        // The delete and state items take positions 0 and 1, so the submenu is found at 2.
        listPosition = menu.getSubMenuPosition(recent);
    }

    int runs = 0;
    bool enabled = true;
    bool checked = false;
    std::vector<std::string> labels;
    std::vector<std::string> ran;
    WindowMenu::Item deleteItem;
    WindowMenu::Item stateItem;
    WindowMenu::ItemList* list = nullptr;
    MenuHandle* listMenu = nullptr;
    int32_t listPosition = -1;
};

// Runs one list through several label sets by updating it directly, then once through the opening
// of a menu, and checks both the shown texts and the ids behind them.
TEST_F(WindowMenuTest, ItemListsFollowTheirLabels) {
    WindowMenuManager bar;
    EditBuilder edit(bar.getMenu(1));
    // The builder must be added before the menus are initialised, since that step runs it. Index 1
    // is the second menu of the bar.
    bar.addBuilder(&edit);
    bar.initializeMenus();
    EXPECT_EQ(texts(*bar.menu()),
              (std::vector<std::string>{"[ファイル]", "[編集]", "[表示]", "[設定]", "[その他]"}));
    EXPECT_EQ(edit.listPosition, 2);

    // One label set with its two switches: whether entries get a number as access key, and whether
    // a backslash groups them into submenus.
    struct Case {
        std::vector<std::string> labels;
        bool numbered;
        bool nested;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {{"a", "b", "c"}, true, false, {"&1 a", "&2 b", "&3 c"}},
        {{}, true, false, {}},
        {{"A\\x", "B\\y"}, false, false, {"A\\x", "B\\y"}},
        {{"A\\x", "B\\y", "A\\z", "w"}, false, true, {"[A]", "[B]", "w"}},
        // Only a backslash inside the text splits it, and only the first.
        {{"\\a", "b\\", "c\\d\\e"}, false, true, {"\\a", "[c]", "b\\"}},
        // Never more entries than reserved ids.
        {{"1", "2", "3", "4", "5"}, false, false, {"1", "2", "3", "4"}},
    };
    for (const Case& c : cases) {
        edit.labels = c.labels;
        edit.list->nested = c.nested;
        // The update replaces the earlier entries; the second case empties the list and the third
        // fills it again. The nesting switch must be set before it is called.
        edit.list->updateItemList(c.numbered);
        EXPECT_EQ(texts(*edit.listMenu), c.shown);
        // Ids follow the order of the labels, wherever an entry lands.
        std::vector<std::string> leaves;
        for (const MenuItem& item : edit.listMenu->items()) {
            if (!item.subMenu) {
                // An id less the list's first id is the index of its label. "A\\z" is the third
                // label and keeps 2, although it is shown inside the first submenu.
                leaves.push_back(item.text + "=" + std::to_string(item.id - edit.list->firstId));
                continue;
            }
            for (const MenuItem& inner : item.subMenu->items())
                leaves.push_back(item.text + "/" + inner.text + "=" +
                                 std::to_string(inner.id - edit.list->firstId));
        }
        // Of the two nested cases one has four labels and the other three, so the count tells them
        // apart.
        if (c.nested && c.labels.size() == 4) {
            EXPECT_EQ(leaves, (std::vector<std::string>{"A/x=0", "A/z=2", "B/y=1", "w=3"}));
        } else if (c.nested) {
            EXPECT_EQ(leaves, (std::vector<std::string>{"\\a=0", "c/d\\e=2", "b\\=1"}));
        } else if (!c.shown.empty()) {
            // For flat lists the last entry is enough: with five labels and four ids it is "4"
            // with index 3.
            EXPECT_EQ(leaves.back(), c.shown.back() + "=" + std::to_string(c.shown.size() - 1));
        }
    }

    // Choosing the second entry of a numbered list runs the action with 1.
    edit.labels = {"a", "b", "c"};
    edit.list->nested = false;
    // Opening the menu refreshes the list by itself, in the numbered form.
    bar.initMenuPopup();
    EXPECT_EQ(texts(*edit.listMenu), (std::vector<std::string>{"&1 a", "&2 b", "&3 c"}));
    EXPECT_TRUE(bar.menuCommand(edit.listMenu->items()[1].id));
    EXPECT_EQ(edit.ran, std::vector<std::string>{"1"});
}

// One opening must refresh the enabled state, the check mark and the label, with none of them
// disturbing another.
TEST_F(WindowMenuTest, OpeningRefreshesEnableCheckAndLabelIndependently) {
    System::Singleton<Shortcut>::Holder table;
    WindowMenuManager bar;
    EditBuilder edit(bar.getMenu(1));
    bar.addBuilder(&edit);
    bar.initializeMenus();
    std::string label = "一";
    // Keyed by the item's id, which exists just after the menus are built. The callback refers to
    // the local label, so changing that is enough for the next opening.
    bar.labelCallbacks[edit.deleteItem.id] = [&] { return label; };
    // Taken once and read after every opening, so a refresh has to change the item in place rather
    // than insert it anew.
    const MenuItem& state = *bar.menu()->findCommand(edit.stateItem.id);
    // The four combinations of the two flags. The first one flips both of the builder's starting
    // values, so an opening that refreshed nothing would not go unnoticed.
    for (const auto& [enabled, checked] :
         {std::pair{false, true}, {true, false}, {false, false}, {true, true}}) {
        edit.enabled = enabled;
        edit.checked = checked;
        bar.initMenuPopup();
        EXPECT_EQ(state.enabled, enabled);
        EXPECT_EQ(state.checked, checked);
    }
    // A new label keeps the key text.
    label = "二";
    bar.initMenuPopup();
    EXPECT_EQ(bar.menu()->findCommand(edit.deleteItem.id)->text, "二\tDelete");
}

// Follows two keys, one set in code and one from the settings file, from the first build through a
// frozen list to a rebuild.
TEST_F(WindowMenuTest, ShortcutsRunMenuItemsAndComeBackAfterALanguageChange) {
    // Written and closed within this statement, before the shortcut table is made. The entry names
    // its item as menu, colon, label, and 66 is the code of 'B'.
    std::ofstream(root() / "keyboard.ini") << "[shortcut.0]\nname=編集:b\ncode=66\n";
    System::Singleton<Shortcut>::Holder table;
    WindowMenuManager bar;
    EditBuilder edit(bar.getMenu(1));
    bar.addBuilder(&edit);
    edit.labels = {"a", "b"};
    bar.initializeMenus();
    // Ties the stored key to the label "b". From here on the list is frozen, because a key bound
    // to an index would run another entry if the labels changed.
    edit.list->registerShortcuts(bar.getMenu(1));
    EXPECT_TRUE(edit.list->frozen);

    EXPECT_EQ(edit.deleteItem.getShortcutName(), "編集:削除");
    EXPECT_EQ(bar.menu()->findCommand(edit.deleteItem.id)->text, "削除\tDelete");
    EXPECT_EQ(texts(*edit.listMenu), (std::vector<std::string>{"a", "b\tB"}));
    // Delete runs the item's own action. 'B' runs the list's action with 1, the index of "b".
    EXPECT_TRUE(Shortcut::Get()->execute(46, 0));
    EXPECT_TRUE(Shortcut::Get()->execute('B', 0));
    EXPECT_EQ(edit.ran, (std::vector<std::string>{"delete", "1"}));

    // A frozen list keeps its entries at every opening.
    edit.labels = {"z"};
    bar.initMenuPopup();
    EXPECT_EQ(texts(*edit.listMenu), (std::vector<std::string>{"a", "b\tB"}));

    // The language change: new ids, the old callbacks kept, the key texts shown again.
    const int32_t oldId = edit.deleteItem.id;
    bar.rebuildMenus();
    EXPECT_EQ(edit.runs, 2);
    EXPECT_NE(edit.deleteItem.id, oldId);
    // A command sent with an old id still finds its callback, although the new menu has no item
    // with that id.
    EXPECT_TRUE(bar.hasCommand(oldId));
    EXPECT_EQ(bar.menu()->findCommand(oldId), nullptr);
    EXPECT_EQ(bar.menu()->findCommand(edit.deleteItem.id)->text, "削除\tDelete");
    EXPECT_EQ(Shortcut::Get()->entries().size(), 1u);
    // Delete item, state item and submenu. Had the second run added to the old menu instead of
    // replacing its contents, there would be six.
    EXPECT_EQ(bar.getMenu(1).menu()->size(), 3u);
    edit.ran.clear();
    EXPECT_TRUE(Shortcut::Get()->execute(46, 0));
    // One record, not two: the key is bound to the rebuilt item and no longer to the old one as
    // well.
    EXPECT_EQ(edit.ran, std::vector<std::string>{"delete"});
}

} // namespace
