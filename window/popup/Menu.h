#pragma once

// Menus whose items carry callbacks instead of caller-chosen numbers. A root menu owns the map from
// command id to callback; its submenus and items share it, so a command chosen anywhere in the tree
// runs its callback. Ids start at 40000 and are never reused while the root lives.
//
// MenuHandle is the menu itself: its items, each a string, a separator or a submenu, with their
// enabled, checked and radio-mark state. A submenu belongs to the item that holds it (deleting the
// item deletes the submenu).
//
// PopupMenu::show opens the menu at the pointer and runs the choice. While a popup is open, and while
// its command runs, `PopupMenu::popupFlag` is set and `PopupMenu::popupPosition` holds where it opened:
// dialogs opened by the command place themselves there.
//
// Main thread only.

#include "window/WindowMessage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Window {

class MenuHandle;

struct MenuItem {
    enum class Kind : uint8_t { String, Separator, Popup };
    Kind kind = Kind::String;
    // The label: "&" marks the mnemonic ("&&" a plain "&"); a TAB starts the key text.
    std::string text;
    int32_t id = 0;
    std::unique_ptr<MenuHandle> subMenu; // Popup only
    bool enabled = true;
    bool checked = false;
    bool radio = false;

    // The label before the first TAB, and the key text after it.
    std::string_view label() const;
    std::string_view keyText() const;
    // The mnemonic character, lower-cased ASCII; 0 when none.
    char32_t mnemonic() const;
};

class MenuHandle {
public:
    std::vector<MenuItem>& items() { return items_; }
    const std::vector<MenuItem>& items() const { return items_; }
    std::size_t size() const { return items_.size(); }

    void append(MenuItem item) { items_.push_back(std::move(item)); }
    // A position past the end appends.
    void insert(std::size_t position, MenuItem item);
    // False for a position past the end.
    bool remove(std::size_t position);
    void clear() { items_.clear(); }
    // The item with that command id in this menu or any submenu below it; null when none.
    MenuItem* findCommand(int32_t id);
    // The position of the item holding `subMenu`, or -1.
    int32_t findSubMenu(const MenuHandle* subMenu) const;

private:
    std::vector<MenuItem> items_;
};

// The label with "&" mnemonics removed ("&&" stays one "&").
std::string stripMnemonic(std::string_view label);
// The label as the menus show it: translated through "Menu" when a language is active.
std::string translateMenuLabel(std::string_view label);

class RootMenu;

class BaseMenu {
public:
    static constexpr int32_t kFirstCommand = 40000;
    static constexpr int32_t kLastCommand = 65535;

    struct Item {
        MenuHandle* menu = nullptr;
        int32_t id = 0;
        // The check shows as a bullet.
        Item setRadioCheck() const;
    };

    // A submenu appended to `parent` under `label`; it shares the parent's root, and the parent's menu
    // owns its handle.
    BaseMenu(BaseMenu& parent, std::string_view label);
    virtual ~BaseMenu() = default;
    BaseMenu(const BaseMenu&) = delete;
    BaseMenu& operator=(const BaseMenu&) = delete;

    Item insertItem(std::string_view label, std::function<void()> callback);
    // Stores the callback under the next id and returns it. Throws once the ids run out.
    int32_t registerCommand(std::function<void()> callback);
    void insertSeparator();
    // The position of the item whose submenu is `subMenu`; -1 when none.
    int32_t getSubMenuPosition(const BaseMenu& subMenu) const;

    RootMenu* root() const { return root_; }
    MenuHandle* menu() const { return menu_; }

protected:
    BaseMenu(RootMenu* root, MenuHandle* menu) : root_(root), menu_(menu) {}

    RootMenu* root_;
    MenuHandle* menu_;
};

class RootMenu : public BaseMenu {
public:
    explicit RootMenu(MenuHandle* menu) : BaseMenu(this, menu) {}

    // Runs the callback stored under `id`; false when none is stored. What the callback throws is
    // reported (System::reportFailure) and goes no further.
    bool runCommand(int32_t id);
    bool hasCommand(int32_t id) const { return commands_.count(id) != 0; }
    std::size_t commandCount() const { return commands_.size(); }

private:
    friend class BaseMenu;
    std::unordered_map<int32_t, std::function<void()>> commands_;
};

class PopupMenu : public RootMenu {
public:
    PopupMenu();
    ~PopupMenu() override;

    // Opens at the pointer, waits for the choice, then runs the after-close callback (chosen or not),
    // the chosen command, and the router's pending key release.
    void show(std::function<void()> afterClose = {});

    // Stand-ins for the desktop's side (empty: the pointer, and the popup windows with their loop):
    // the pointer on the screen, and the open menu run until a choice (the command id) or a close (0).
    static inline std::function<POINT()> cursorPosition;
    static inline std::function<int32_t(MenuHandle& menu, POINT at)> track;

    static inline bool popupFlag = false;
    static inline POINT popupPosition;

private:
    std::unique_ptr<MenuHandle> owned_;
};

} // namespace Window
