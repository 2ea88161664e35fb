#pragma once

// The main window's menu bar: five top menus, the command map of every item in them, and the state
// callbacks evaluated each time one of them opens (enabled, checked, label), together with the item
// lists whose entries are computed then (recent projects, backups, plug-in commands).
//
// The five builders (Menu::MenuBase) fill the bar at start-up in the order File, Edit, Display,
// Setting, Etc, and again after a language change, which empties the bar first. Ids are never reused,
// so rebuilt items get new ones while the old callbacks stay in the command map.
//
// Main thread only; the callbacks run inside the main window's message handling.

#include "media/draw/ResourceService.h"
#include "window/popup/Menu.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Media {
class RenderTargetWindow;
}

namespace Menu {
class MenuBase;
}

namespace Window {

class WindowHandle;
class WindowMenuManager;

class WindowMenu : public BaseMenu {
public:
    struct Item : BaseMenu::Item {
        WindowMenuManager* manager = nullptr;
        std::string category; // the untranslated label of the top menu above the item

        Item setEnable(std::function<bool()> enabled) const;
        Item setCheck(std::function<bool()> checked) const;
        // Registers the item's shortcut under getShortcutName; the key shows after a TAB.
        Item setShortcut(int32_t defaultCode) const;
        // "<category>:<item text>", the category translated when a language is active.
        std::string getShortcutName() const;
    };

    class ItemList {
    public:
        // Rebuilds the list's items; a frozen list stays as it is.
        void updateItemList(bool numbered);
        // Builds the plain list once, freezes it and registers a shortcut for every entry.
        void registerShortcuts(const WindowMenu& topMenu);

        MenuHandle* menu = nullptr; // owned entirely by the list
        int32_t firstId = 0;
        int32_t count = 0;
        std::function<std::vector<std::string>()> labels;
        // A numbered list may read its entries in place instead: each "&" is doubled as the item's
        // text is written, so an opening copies nothing and allocates nothing once the texts have room.
        std::function<const std::vector<std::string>&()> entriesInPlace;
        bool frozen = false;
        bool nested = false; // a "\" in a label opens a submenu
    };

    WindowMenu(WindowMenuManager& manager, std::string label, int32_t position);

    // An item of the top menu, with this menu's label as its category.
    Item insertItem(std::string_view label, std::function<void()> action);
    // Reserves `count` consecutive ids bound to action(0) ... action(count - 1); the list never shows
    // more entries than that.
    ItemList& insertItemList(MenuHandle* menu, int32_t count, std::function<void(int32_t)> action,
                             std::function<std::vector<std::string>()> labels);
    // The label's part after its first TAB becomes `keyText` (no TAB when empty).
    static void setShortcutText(MenuHandle* menu, int32_t id, const std::string& keyText);
    // The label's part before its first TAB becomes `label`.
    static void setItemLabel(MenuHandle* menu, int32_t id, const std::string& label);
    // The top menu's own entry in the bar shows its (translated) label again.
    void updateTitle();

    const std::string& label() const { return label_; }
    int32_t position() const { return position_; }
    WindowMenuManager& manager() const { return *manager_; }

private:
    WindowMenuManager* manager_;
    std::string label_;
    int32_t position_;
};

class WindowMenuManager : public RootMenu {
public:
    static constexpr int32_t kMenuCount = 5;
    static constexpr const char* kLabels[kMenuCount] = {"ファイル", "編集", "表示", "設定", "その他"};

    WindowMenuManager();
    virtual ~WindowMenuManager();
    WindowMenuManager(const WindowMenuManager&) = delete;
    WindowMenuManager& operator=(const WindowMenuManager&) = delete;

    // The window the bar belongs to.
    void setWindowMenu(WindowHandle* window);
    WindowHandle* menuWindow() const { return window_; }

    // WM_INITMENUPOPUP: every enable, check and label callback once, then every item list (numbered).
    void initMenuPopup();
    // WM_COMMAND from a menu: runs the id's callback; false when none is stored.
    bool menuCommand(int32_t id) { return runCommand(id); }

    // The builders, run in registration order by initializeMenus and again after a language change.
    void addBuilder(Menu::MenuBase* builder) { builders_.push_back(builder); }
    void removeBuilder(Menu::MenuBase* builder);
    void initializeMenus();
    // The language change: empties the bar, drops the menus' shortcuts and state callbacks, re-labels
    // the bar and runs the builders again.
    void rebuildMenus();
    // Removes every item of the five top menus.
    void DeleteMenuItem();
    // Forgets the state callbacks and item lists.
    void clearCallbacks();
    // Re-labels the bar and runs the builders.
    void refillMenus();
    // Repaints the bar.
    virtual void DrawMenuBar() {}
    // Enables or greys the five top menus by position; a greyed one does not open. Not repainted.
    void enableTopMenus(bool enabled);
    bool topMenuEnabled(int32_t position) const;

    WindowMenu& getMenu(int32_t position) { return *menus_[static_cast<std::size_t>(position)]; }

    // The strip at the top of the window: the "Control" font's line height plus padding.
    int32_t menuBarHeight() const;
    // Draws the strip across `width` pixels of the window's target.
    void paintMenuBar(Media::RenderTargetWindow& window, int32_t width);
    // The top menu whose title lies at x of the strip; -1 when none.
    int32_t menuBarHit(int32_t x) const;
    // The bar's share of the window's messages: presses on the strip, Alt, F10 and Alt with a mnemonic.
    // True when the bar took the message.
    bool menuBarMessage(uint32_t message, WPARAM wParam, LPARAM lParam);
    // Alt or F10 made the bar active: it reads the keys until a title opens, Escape, a press in the
    // window or the loss of the keyboard.
    bool menuBarKeyboardMode() const { return keyboardMode_; }
    void leaveMenuBarKeyboardMode();
    // Opens the top menu at `position` (sending WM_INITMENUPOPUP first, WM_COMMAND after a choice) and
    // follows the pointer or the arrows to the neighbouring menus until the menu closes.
    void openMenu(int32_t position, bool byKey);

    std::unordered_map<int32_t, std::function<bool()>> enableCallbacks;
    std::unordered_map<int32_t, std::function<bool()>> checkCallbacks;
    std::unordered_map<int32_t, std::function<std::string()>> labelCallbacks;
    std::vector<std::unique_ptr<WindowMenu::ItemList>> itemLists;

    // The bar alive now; null when none.
    static WindowMenuManager* current() { return current_; }

private:
    MenuHandle bar_;
    std::array<std::unique_ptr<WindowMenu>, kMenuCount> menus_;
    std::vector<Menu::MenuBase*> builders_;
    WindowHandle* window_ = nullptr;
    struct TitleLayout {
        std::string text;
        Resource::TextLayout layout;
        int32_t width = 0;
        int32_t height = 0;
    };
    std::vector<TitleLayout> titleLayouts_;
    std::vector<std::pair<int32_t, int32_t>> titles_; // left and right of each title, from the last paint
    int32_t hotTitle_ = -1;
    bool altPressed_ = false;   // Alt went down with no other key since
    bool keyboardMode_ = false; // Alt or F10 activated the bar
    static inline WindowMenuManager* current_ = nullptr;
};

} // namespace Window

namespace Menu {

// A builder of one top menu of the bar. It keeps no state of its own: initialize fills the menu each
// time it runs.
class MenuBase {
public:
    explicit MenuBase(Window::WindowMenu& menu) : menu(menu) {}
    virtual ~MenuBase() = default;
    virtual void initialize() = 0;

    Window::WindowMenu& menu;
};

} // namespace Menu
