/*
 * Builds the drop-down menus of the menu bar and keeps them current. Builders insert commands
 * through WindowMenu, and the manager holds the enable, check and label callbacks by command id,
 * along with the item lists. Opening a popup runs those callbacks and writes their answers into
 * the bar. A rebuild or language reload empties the menus, drops their shortcuts and callbacks,
 * then lets the builders fill them again; the clearing must come first, or it would remove the new
 * entries.
 */
#include "window/WindowMenu.h"

#include "core/String.h"
#include "core/TranslateService.h"
#include "window/Shortcut.h"

#include <algorithm>

namespace Window {
namespace {

// Counted in characters, not bytes, and including the ampersand, number and space put before the
// text.
constexpr std::size_t kMaxNumberedText = 520;

// At most `limit` characters, cut at a character boundary.
std::string cutCharacters(std::string text, std::size_t limit) {
    std::size_t position = 0;
    // position is a byte offset that decodeCodePoint moves on by one character, so a two-byte
    // letter counts once. A text within the limit ends with position at its size and stays whole.
    for (std::size_t count = 0; position < text.size() && count < limit; ++count) {
        bool valid = true;
        System::String::decodeCodePoint(text, position, valid);
    }
    text.resize(position);
    return text;
}

MenuItem stringItem(std::string text, int32_t id) {
    MenuItem item;
    item.text = std::move(text);
    item.id = id;
    return item;
}

void removeMenuShortcuts() {
    if (Shortcut* table = Shortcut::Get())
        table->unregisterIf([](const Shortcut::Entry& entry) { return entry.menu != nullptr; });
}

// The language change, step by step, as the translation service reloads.
const bool reloadSteps = [] {
    // Registered during static initialization, before a manager need exist, so the steps look up
    // the current one when they run and do nothing without it.
    Translate::registerReloadStep(Translate::ReloadStage::ClearMenuBar, [] {
        if (WindowMenuManager* bar = WindowMenuManager::current())
            bar->DeleteMenuItem();
    });
    Translate::registerReloadStep(Translate::ReloadStage::RemoveLinkedShortcuts, removeMenuShortcuts);
    Translate::registerReloadStep(Translate::ReloadStage::ClearCommandHandlers, [] {
        if (WindowMenuManager* bar = WindowMenuManager::current())
            bar->clearCallbacks();
    });
    Translate::registerReloadStep(Translate::ReloadStage::RefillMenus, [] {
        if (WindowMenuManager* bar = WindowMenuManager::current())
            bar->refillMenus();
    });
    Translate::registerReloadStep(Translate::ReloadStage::RedrawMenuBar, [] {
        if (WindowMenuManager* bar = WindowMenuManager::current())
            bar->DrawMenuBar();
    });
    return true;
}();

} // namespace

// The function is kept by command id and first asked in initMenuPopup; an empty one leaves the
// item enabled.
WindowMenu::Item WindowMenu::Item::setEnable(std::function<bool()> enabled) const {
    manager->enableCallbacks[id] = std::move(enabled);
    return *this;
}

WindowMenu::Item WindowMenu::Item::setCheck(std::function<bool()> checked) const {
    manager->checkCallbacks[id] = std::move(checked);
    return *this;
}

// The item must already be in its menu, because the shortcut's name is read from its label.
WindowMenu::Item WindowMenu::Item::setShortcut(int32_t defaultCode) const {
    if (Shortcut* table = Shortcut::Get())
        table->registerShortcut(getShortcutName(), defaultCode, {}, menu, id);
    return *this;
}

std::string WindowMenu::Item::getShortcutName() const {
    std::string name = translateMenuLabel(category);
    name += ':';
    if (const MenuItem* item = menu != nullptr ? menu->findCommand(id) : nullptr)
        name += item->label();
    return name;
}

// The base is initialized before label_, so it copies label before the move empties it.
WindowMenu::WindowMenu(WindowMenuManager& manager, std::string label, int32_t position)
    : BaseMenu(manager, label), manager_(&manager), label_(std::move(label)), position_(position) {}

WindowMenu::Item WindowMenu::insertItem(std::string_view label, std::function<void()> action) {
    const BaseMenu::Item item = BaseMenu::insertItem(label, std::move(action));
    Item result;
    result.menu = item.menu;
    result.id = item.id;
    result.manager = manager_;
    result.category = label_;
    return result;
}

WindowMenu::ItemList& WindowMenu::insertItemList(MenuHandle* menu, int32_t count,
                                                 std::function<void(int32_t)> action,
                                                 std::function<std::vector<std::string>()> labels) {
    auto list = std::make_unique<ItemList>();
    list->menu = menu;
    list->count = std::max(count, 0);
    list->labels = std::move(labels);
    for (int32_t i = 0; i < list->count; ++i) {
        // Ids are reserved once for the largest size of the list. updateItemList counts up from
        // firstId, so it relies on these ids being consecutive: with firstId 100 and count 3, id
        // 102 calls action(2).
        const int32_t id = registerCommand([action, i] {
            if (action)
                action(i);
        });
        if (i == 0)
            list->firstId = id;
    }
    // The list lives on the heap, so the returned reference survives growth of itemLists, but ends
    // with clearCallbacks.
    manager_->itemLists.push_back(std::move(list));
    return *manager_->itemLists.back();
}

void WindowMenu::setShortcutText(MenuHandle* menu, int32_t id, const std::string& keyText) {
    MenuItem* item = menu != nullptr ? menu->findCommand(id) : nullptr;
    if (item == nullptr)
        return;
    std::string text(item->label());
    if (!keyText.empty())
        text.append(1, '\t').append(keyText);
    item->text = std::move(text);
}

void WindowMenu::setItemLabel(MenuHandle* menu, int32_t id, const std::string& label) {
    MenuItem* item = menu != nullptr ? menu->findCommand(id) : nullptr;
    if (item == nullptr)
        return;
    // The key text after the tab is kept: "Undo", tab, "Ctrl+Z" with the new label "Undo Move"
    // becomes "Undo Move", tab, "Ctrl+Z".
    const std::size_t tab = item->text.find('\t');
    item->text = tab == std::string::npos ? label : label + item->text.substr(tab);
}

void WindowMenu::updateTitle() {
    std::vector<MenuItem>& items = manager_->menu()->items();
    // label_ stays untranslated, so it can be translated afresh after a language change.
    if (static_cast<std::size_t>(position_) < items.size())
        items[static_cast<std::size_t>(position_)].text = translateMenuLabel(label_);
}

void WindowMenu::ItemList::updateItemList(bool numbered) {
    if (frozen || menu == nullptr)
        return;
    // The whole menu is emptied, so a list needs a menu of its own; other items in it would be
    // lost.
    menu->clear();
    std::vector<std::string> texts = labels ? labels() : std::vector<std::string>{};
    // Never more entries than ids were reserved.
    if (texts.size() > static_cast<std::size_t>(count))
        texts.resize(static_cast<std::size_t>(count));
    int32_t id = firstId;
    // Numbering wins over nesting: the first text "a.txt" shows as "&1 a.txt".
    if (numbered) {
        for (std::size_t i = 0; i < texts.size(); ++i, ++id)
            menu->append(stringItem(
                cutCharacters(std::to_string(i + 1).insert(0, 1, '&').append(1, ' ').append(texts[i]),
                              kMaxNumberedText),
                id));
        return;
    }
    if (!nested) {
        for (std::string& text : texts)
            menu->append(stringItem(std::move(text), id++));
        return;
    }
    std::vector<std::pair<std::string, MenuHandle*>> folders;
    for (const std::string& text : texts) {
        // The search starts at the second character, so a leading backslash makes no folder.
        // "Fx\Echo" becomes Echo in folder Fx, "a\b\c" becomes "b\c" in folder a, and "Fx\" stays
        // one plain item.
        const std::size_t split = text.size() > 2 ? text.find('\\', 1) : std::string::npos;
        if (split == std::string::npos || split + 1 >= text.size()) {
            menu->append(stringItem(text, id++));
            continue;
        }
        const std::string name = text.substr(0, split);
        auto found = std::find_if(folders.begin(), folders.end(),
                                  [&](const auto& folder) { return folder.first == name; });
        MenuHandle* folder = nullptr;
        if (found == folders.end()) {
            MenuItem popup;
            popup.kind = MenuItem::Kind::Popup;
            popup.text = name;
            popup.subMenu = std::make_unique<MenuHandle>();
            // Moving the popup into the menu moves only the owning pointer, so this address stays
            // good for later entries of the same folder.
            folder = popup.subMenu.get();
            folders.emplace_back(name, folder);
            menu->insert(folders.size(), std::move(popup));
        } else {
            folder = found->second;
        }
        // The id follows the text's place in labels(), not its place in the folder, so the action
        // still receives the right index.
        folder->append(stringItem(text.substr(split + 1), id++));
    }
}

void WindowMenu::ItemList::registerShortcuts(const WindowMenu& topMenu) {
    updateItemList(false);
    // Without this, the next popup would refill the menu from labels() and the ids could stand for
    // other texts than the registered shortcuts.
    frozen = true;
    Shortcut* table = Shortcut::Get();
    if (table == nullptr || !labels)
        return;
    const std::string category = translateMenuLabel(topMenu.label());
    // labels() was already called by updateItemList; both calls must give the same order for names
    // and ids to match.
    std::vector<std::string> texts = labels();
    if (texts.size() > static_cast<std::size_t>(count))
        texts.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < texts.size(); ++i)
        table->registerShortcut(category + ":" + texts[i], 0, {}, menu, firstId + static_cast<int32_t>(i));
}

WindowMenuManager::WindowMenuManager() : RootMenu(&bar_) {
    for (int32_t i = 0; i < kMenuCount; ++i)
        menus_[static_cast<std::size_t>(i)] = std::make_unique<WindowMenu>(*this, kLabels[i], i);
    current_ = this;
    // The function captures this manager, so the destructor has to take it back.
    Shortcut::runMenuCommand = [this](int32_t id) { return runCommand(id); };
}

WindowMenuManager::~WindowMenuManager() {
    // A manager made later has replaced both, and they must then stay.
    if (current_ == this) {
        current_ = nullptr;
        Shortcut::runMenuCommand = nullptr;
    }
}

void WindowMenuManager::setWindowMenu(WindowHandle* window) {
    window_ = window;
}

void WindowMenuManager::initMenuPopup() {
    // Callbacks must not add or clear callbacks, since that would disturb the map being walked.
    // Ids not found in the bar are skipped.
    for (const auto& [id, enabled] : enableCallbacks)
        if (MenuItem* item = bar_.findCommand(id))
            item->enabled = !enabled || enabled();
    for (const auto& [id, checked] : checkCallbacks)
        if (MenuItem* item = bar_.findCommand(id))
            item->checked = checked && checked();
    for (const auto& [id, label] : labelCallbacks)
        if (label)
            WindowMenu::setItemLabel(&bar_, id, label());
    for (const std::unique_ptr<WindowMenu::ItemList>& list : itemLists)
        list->updateItemList(true);
}

void WindowMenuManager::removeBuilder(Menu::MenuBase* builder) {
    // The builders are plain pointers that initializeMenus calls through, so one must be removed
    // before it is destroyed.
    builders_.erase(std::remove(builders_.begin(), builders_.end(), builder), builders_.end());
}

void WindowMenuManager::initializeMenus() {
    for (Menu::MenuBase* builder : builders_)
        builder->initialize();
}

// Follows the same order as the language reload steps, but at once.
void WindowMenuManager::rebuildMenus() {
    DeleteMenuItem();
    removeMenuShortcuts();
    clearCallbacks();
    refillMenus();
    DrawMenuBar();
}

void WindowMenuManager::clearCallbacks() {
    enableCallbacks.clear();
    checkCallbacks.clear();
    labelCallbacks.clear();
    itemLists.clear();
}

void WindowMenuManager::refillMenus() {
    for (const std::unique_ptr<WindowMenu>& menu : menus_)
        menu->updateTitle();
    initializeMenus();
}

void WindowMenuManager::DeleteMenuItem() {
    // Only the drop-down contents go; the bar keeps its titles, so the positions updateTitle uses
    // still hold.
    for (const std::unique_ptr<WindowMenu>& menu : menus_)
        menu->menu()->clear();
}

} // namespace Window
