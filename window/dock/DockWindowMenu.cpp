/*
 * Fills a menu with checked items that toggle the tool windows. The service's clients are sorted
 * by their order number; ordinary ones become items at once, while explorers are held back for the
 * submenu. Callbacks capture the section name and look the window up each time they run, so none
 * of them holds a window pointer.
 */
#include "window/dock/DockWindowMenu.h"

#include "window/WindowClient.h"
#include "window/WindowService.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Window {
namespace {

void toggle(const std::string& section) {
    if (WindowService* service = WindowService::Get())
        if (WindowClient* client = service->findClient(section))
            service->toggleClientWindow(*client);
}

bool shown(const std::string& section) {
    WindowService* service = WindowService::Get();
    // A missing service or window counts as hidden, which leaves the item unchecked.
    WindowClient* client = service != nullptr ? service->findClient(section) : nullptr;
    return client != nullptr && !client->isHidden();
}

} // namespace

void insertDockWindowItems(WindowMenu& menu) {
    WindowService* service = WindowService::Get();
    if (service == nullptr)
        return;
    // The pointers refer to keys of the service's map, which must not change before the loop below
    // is done. Pairs sort by order first.
    std::vector<std::pair<int32_t, const std::string*>> windows;
    for (const auto& [section, reference] : service->getClientNameMap())
        if (reference.client != nullptr)
            windows.emplace_back(reference.order, &section);
    std::sort(windows.begin(), windows.end());
    WindowMenuManager& manager = menu.manager();
    std::vector<std::pair<std::string, std::string>> explorers; // section, title
    for (const auto& [order, section] : windows) {
        WindowClient* client = service->findClient(*section);
        if (section->rfind("Window.explorer", 0) == 0) {
            explorers.emplace_back(*section, client->getWindowTitle());
            continue;
        }
        // A copy, because the callbacks outlive this function and must not depend on the map's
        // key.
        const std::string name = *section;
        menu.insertItem(client->getWindowTitle(), [name] { toggle(name); }).setCheck([name] {
            return shown(name);
        });
    }
    BaseMenu submenu(menu, "メディアエクスプローラー");
    for (const auto& [section, title] : explorers) {
        const std::string name = section;
        const BaseMenu::Item item = submenu.insertItem(title, [name] { toggle(name); });
        manager.checkCallbacks[item.id] = [name] { return shown(name); };
        // The title from when the menu was built serves as the label while the window cannot be
        // found.
        manager.labelCallbacks[item.id] = [name, title = title] {
            WindowService* windows = WindowService::Get();
            WindowClient* client = windows != nullptr ? windows->findClient(name) : nullptr;
            return client != nullptr ? client->getWindowTitle() : title;
        };
    }
}

} // namespace Window
