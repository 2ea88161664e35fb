/*
 * Builds menu trees in memory and runs the callback behind a chosen item. Inserting an item stores
 * its callback in the root's map and puts the resulting id into the item; submenus write to the
 * same map, so an id is unique across the tree. Showing a popup yields an id, or 0 for a close,
 * and the root looks it up and runs it. Item texts are translated when inserted, so a later
 * language change does not reach a menu already built.
 */
#include "window/popup/Menu.h"

#include "core/app/InterfaceGuard.h"
#include "core/log/Exception.h"
#include "core/text/String.h"
#include "core/text/TranslateService.h"
#include "platform/Pointer.h"
#include "window/popup/PopupMenuWindow.h"
#include "window/WindowMouseService.h"

namespace Window {

// Without a TAB, find returns npos and the whole text is the label. The result is a view into
// `text` and ends with it.
std::string_view MenuItem::label() const {
    const std::string_view all(text);
    return all.substr(0, all.find('\t'));
}

std::string_view MenuItem::keyText() const {
    const std::size_t tab = text.find('\t');
    return tab == std::string::npos ? std::string_view() : std::string_view(text).substr(tab + 1);
}

// A doubled "&" is skipped as a pair: "Cut && &Paste" gives 'p'. An "&" at the very end has no
// character to mark and is ignored.
char32_t MenuItem::mnemonic() const {
    const std::string_view all = label();
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        if (all[i] != '&')
            continue;
        if (all[i + 1] == '&') {
            ++i;
            continue;
        }
        std::size_t position = i + 1;
        bool valid = true;
        char32_t c = System::String::decodeCodePoint(all, position, valid);
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        return c;
    }
    return 0;
}

void MenuHandle::insert(std::size_t position, MenuItem item) {
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(position, items_.size())),
                  std::move(item));
}

bool MenuHandle::remove(std::size_t position) {
    if (position >= items_.size())
        return false;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
    return true;
}

// Searches depth first. The kind is tested because separators and submenus keep the default id 0.
// The pointer goes stale once items are added to or removed from the menu holding it.
MenuItem* MenuHandle::findCommand(int32_t id) {
    for (MenuItem& item : items_) {
        if (item.kind == MenuItem::Kind::String && item.id == id)
            return &item;
        if (item.subMenu)
            if (MenuItem* found = item.subMenu->findCommand(id))
                return found;
    }
    return nullptr;
}

int32_t MenuHandle::findSubMenu(const MenuHandle* subMenu) const {
    // The null test matters: an item without a submenu holds null and would otherwise match a null
    // argument.
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].subMenu.get() == subMenu && subMenu != nullptr)
            return static_cast<int32_t>(i);
    return -1;
}

std::string stripMnemonic(std::string_view label) {
    std::string out;
    out.reserve(label.size());
    for (std::size_t i = 0; i < label.size(); ++i) {
        // Skips the marker and copies the next character unexamined, so "A&&B" becomes "A&B" and
        // "&File" becomes "File". A lone "&" at the end is dropped.
        if (label[i] == '&' && i + 1 < label.size())
            ++i;
        else if (label[i] == '&')
            continue;
        out.push_back(label[i]);
    }
    return out;
}

std::string translateMenuLabel(std::string_view label) {
    if (!Translate::isActive())
        return std::string(label);
    if (const Translate::TranslateService* service = Translate::TranslateService::Get())
        return std::string(service->translateText(label));
    return std::string(label);
}

BaseMenu::BaseMenu(BaseMenu& parent, std::string_view label) : root_(parent.root_), menu_(nullptr) {
    MenuItem item;
    item.kind = MenuItem::Kind::Popup;
    item.text = translateMenuLabel(label);
    item.subMenu = std::make_unique<MenuHandle>();
    // Taken before the item is moved away. The handle lives on the heap, so the pointer stays
    // valid when the parent's item list grows.
    menu_ = item.subMenu.get();
    parent.menu_->append(std::move(item));
}

BaseMenu::Item BaseMenu::insertItem(std::string_view label, std::function<void()> callback) {
    // Registered first, so running out of ids throws before an item is added.
    const int32_t id = registerCommand(std::move(callback));
    MenuItem item;
    item.text = translateMenuLabel(label);
    item.id = id;
    menu_->append(std::move(item));
    return Item{menu_, id};
}

// The next id follows from the number of stored callbacks, which works because none are removed.
// The first gets 40000, the 25536th gets 65535, and one more throws.
int32_t BaseMenu::registerCommand(std::function<void()> callback) {
    const auto count = static_cast<int64_t>(root_->commands_.size());
    if (kFirstCommand + count > kLastCommand)
        throw System::Exception::fromMessage("Window::BaseMenu::registerCommand",
                                             "menu command ids exhausted.");
    const int32_t id = kFirstCommand + static_cast<int32_t>(count);
    root_->commands_.emplace(id, std::move(callback));
    return id;
}

void BaseMenu::insertSeparator() {
    MenuItem item;
    item.kind = MenuItem::Kind::Separator;
    menu_->append(std::move(item));
}

int32_t BaseMenu::getSubMenuPosition(const BaseMenu& subMenu) const {
    return menu_->findSubMenu(subMenu.menu_);
}

// Changes the style of the mark, not whether the item is checked.
BaseMenu::Item BaseMenu::Item::setRadioCheck() const {
    if (menu != nullptr)
        if (MenuItem* item = menu->findCommand(id))
            item->radio = true;
    return *this;
}

// True means a callback was started, even if it then failed.
bool RootMenu::runCommand(int32_t id) {
    auto found = commands_.find(id);
    if (found == commands_.end() || !found->second)
        return false;
    // A copy: the callback may register new commands, which may rehash the map.
    std::function<void()> callback = found->second;
    // A failing command is reported and the editor goes on.
    System::callGuarded("Window::RootMenu::runCommand", callback);
    return true;
}

// The base is built before `owned_` exists, so it starts with null and the handle is filled in
// here.
PopupMenu::PopupMenu() : RootMenu(nullptr), owned_(std::make_unique<MenuHandle>()) {
    menu_ = owned_.get();
}

PopupMenu::~PopupMenu() = default;

void PopupMenu::show(std::function<void()> afterClose) {
    // The position is fixed before the menu opens, so it stays put however far the pointer travels
    // during the choice.
    if (cursorPosition) {
        popupPosition = cursorPosition();
    } else {
        const Platform::ScreenPoint pointer = Platform::pointerPosition();
        popupPosition = {pointer.x, pointer.y};
    }
    // Clears the flag on leaving the scope, also when an exception passes through. Two separate
    // scopes leave it cleared while `afterClose` runs.
    struct Flag {
        Flag() { popupFlag = true; }
        ~Flag() { popupFlag = false; }
    };
    int32_t chosen = 0;
    {
        Flag flag;
        chosen = track ? track(*menu_, popupPosition) : trackPopupMenu(*menu_, popupPosition);
    }
    if (afterClose)
        afterClose();
    // 0 can stand for a close because command ids start at 40000.
    if (chosen != 0) {
        Flag flag;
        runCommand(chosen);
    }
    if (WindowMouseService* router = WindowMouseService::Get())
        router->checkKeyRelease();
}

} // namespace Window
