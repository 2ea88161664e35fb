#pragma once

// Looks into the menus the bar's builders filled: the labels of one menu, and an item found by its
// label anywhere below a menu.

#include "window/popup/Menu.h"

#include <string>
#include <string_view>
#include <vector>

namespace Test::MenuTree {

// The labels in order, "-" for a separator.
inline std::vector<std::string> labels(const Window::MenuHandle& menu) {
    std::vector<std::string> texts;
    for (const Window::MenuItem& item : menu.items())
        texts.emplace_back(item.kind == Window::MenuItem::Kind::Separator ? "-" : std::string(item.label()));
    return texts;
}

// The first item with that label, depth first; null when none.
inline const Window::MenuItem* findItem(const Window::MenuHandle& menu, std::string_view label) {
    for (const Window::MenuItem& item : menu.items()) {
        if (item.label() == label)
            return &item;
        if (item.subMenu)
            if (const Window::MenuItem* found = findItem(*item.subMenu, label))
                return found;
    }
    return nullptr;
}

} // namespace Test::MenuTree
