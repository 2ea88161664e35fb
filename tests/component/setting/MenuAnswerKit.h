#pragma once

// Popup menus of the setting window answered by the test: each shown menu goes to a look-up that returns
// the command to run (0: closed without a choice).

#include "window/popup/Menu.h"

#include <functional>
#include <string>
#include <string_view>

namespace SettingKit {

// The item labelled `label` in `menu` or its submenus, or null.
inline Window::MenuItem* findLabel(Window::MenuHandle& menu, std::string_view label) {
    for (Window::MenuItem& item : menu.items()) {
        if (item.text == label)
            return &item;
        if (item.subMenu)
            if (Window::MenuItem* found = findLabel(*item.subMenu, label))
                return found;
    }
    return nullptr;
}

class MenuAnswers {
public:
    ~MenuAnswers() { Window::PopupMenu::track = nullptr; }

    // Every popup goes to `look`, which answers the command to run.
    void answer(std::function<int32_t(Window::MenuHandle&)> look) {
        Window::PopupMenu::track = [this, look = std::move(look)](Window::MenuHandle& menu, Window::POINT) {
            ++shown;
            return look(menu);
        };
    }
    // Chooses the item labelled `label` of the next popups, when it is enabled.
    void choose(std::string label) {
        answer([label](Window::MenuHandle& menu) {
            Window::MenuItem* item = findLabel(menu, label);
            EXPECT_NE(item, nullptr) << label;
            return item != nullptr && item->enabled ? item->id : 0;
        });
    }

    int shown = 0;
};

} // namespace SettingKit
