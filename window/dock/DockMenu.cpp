/*
 * Builds the arrangement menu of one tool window from the window's state at that moment. The
 * builders insert items whose callbacks hold the client by reference, so it must outlive the menu,
 * while the service is looked up again on use because it may be null. Check marks and enabled
 * states are set once at building and do not follow later changes.
 */
#include "window/dock/DockMenu.h"

#include "window/popup/Menu.h"
#include "window/WindowClient.h"
#include "window/WindowService.h"
#include "window/dock/DockArrange.h"

#include <array>

namespace Window {
namespace {

// Indexed by the area number, so the order must match DockArea.
constexpr std::array<const char*, 5> kAreaLabels = {"左側エリア", "右側エリア", "上側エリア", "下側エリア",
                                                    "中央エリア"};

void setItem(const BaseMenu::Item& item, bool enabled, bool checked) {
    // The inserted item is only a handle; its entry is found through the menu by id, and nothing
    // is set when there is none.
    if (MenuItem* entry = item.menu != nullptr ? item.menu->findCommand(item.id) : nullptr) {
        entry->enabled = enabled;
        entry->checked = checked;
    }
}

void moveItem(BaseMenu& menu, const char* label, WindowClient& client, DockMove move, bool enabled) {
    const BaseMenu::Item item = menu.insertItem(label, [&client, move] {
        WindowService* service = client.service;
        if (service == nullptr)
            return;
        // The move only changes fractions; updateWindowLayout must follow to bring the result to
        // the windows.
        dockMoveWindow(service->dockList(), client.layout, move);
        service->updateWindowLayout();
    });
    setItem(item, enabled, false);
}

} // namespace

void appendDockAreaItems(BaseMenu& menu, WindowClient& client) {
    for (int32_t area = AreaLeft; area <= AreaCentre; ++area) {
        const BaseMenu::Item item = menu.insertItem(kAreaLabels[static_cast<std::size_t>(area)],
                                                    [&client, area] { client.moveToArea(area); })
                                        .setRadioCheck();
        setItem(item, true, client.layout.area == area);
    }
    menu.insertSeparator();
}

void appendDockMoveMenu(BaseMenu& menu, WindowClient& client) {
    // Created ahead of the checks, so the submenu is there even when no item goes into it.
    BaseMenu sub(menu, "ウィンドウの移動");
    if (client.service == nullptr)
        return;
    const DockMoveItems items = dockMoveItems(client.service->dockList(), client.layout);
    if (!items.present)
        return;
    moveItem(sub, "先頭に移動", client, DockMove::First, items.first);
    moveItem(sub, "上に移動", client, DockMove::Up, items.up);
    moveItem(sub, "下に移動", client, DockMove::Down, items.down);
    moveItem(sub, "最後に移動", client, DockMove::Last, items.last);
}

void appendDockFloatGroupItems(BaseMenu& menu, WindowClient& client) {
    // An equality test on the whole flags value, not a test of one bit.
    if (client.flags != WindowClient::DockOnly)
        menu.insertItem("ウィンドウを分離", [&client] { client.setFloating(true); });
    const bool grouped = client.layout.group != 0;
    // `grouped` is copied at building, so the item asks for the opposite of the check mark shown,
    // even if the group has changed since.
    const BaseMenu::Item group = menu.insertItem("ウィンドウのグループ化", [&client, grouped] {
        if (client.service != nullptr)
            client.service->setGroup(client, !grouped);
    });
    setItem(group, true, grouped);
}

void appendDockArrangementMenu(BaseMenu& menu, WindowClient& client) {
    {
        // The block ends the submenu object's life before the separator and the close item are
        // added to the parent menu.
        BaseMenu arrangement(menu, "ウィンドウ配置");
        if (client.isFloating()) {
            arrangement.insertItem("ウィンドウを統合", [&client] { client.setFloating(false); });
        } else {
            appendDockAreaItems(arrangement, client);
            appendDockMoveMenu(arrangement, client);
            appendDockFloatGroupItems(arrangement, client);
        }
    }
    menu.insertSeparator();
    menu.insertItem("ウィンドウを閉じる", [&client] {
        if (client.service != nullptr)
            client.service->toggleClientWindow(client);
    });
}

} // namespace Window
