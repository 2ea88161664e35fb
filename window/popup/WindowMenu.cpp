/*
 * Maintains the menu bar's menus and runs the bar as an input surface. Items and lists get command
 * ids, and the manager keeps their callbacks under those ids. Before a menu opens, initMenuPopup
 * pulls enabled, checked and label states from the callbacks and refills the lists. paintMenuBar
 * records the title spans that menuBarHit and openMenu read, so hits follow the last paint.
 * openMenu shows one popup after another until a command is chosen or no menu follows, then passes
 * the command on. A language change or rebuildMenus clears items, linked shortcuts and callbacks
 * before the builders run again.
 */
#include "window/popup/WindowMenu.h"

#include "core/text/String.h"
#include "core/text/TranslateService.h"
#include "media/draw/RenderTargetWindow.h"
#include "media/draw/ResourceService.h"
#include "platform/InputEvent.h"
#include "window/WindowHandle.h"
#include "window/popup/PopupMenuWindow.h"
#include "window/popup/Shortcut.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Window {
namespace {

constexpr std::size_t kMaxNumberedText = 520;

// At most `limit` characters, cut at a character boundary.
std::string cutCharacters(std::string text, std::size_t limit) {
    // Relies on decodeCodePoint moving position past the character it reads. A text shorter than
    // the limit stays whole.
    std::size_t position = 0;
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

// Entries of menu items must go before the menus are refilled. An old entry left in the table
// would still hold its key, and the same item registered again with that default would get 0.
// Entries without a menu stay.
void removeMenuShortcuts() {
    if (Shortcut* table = Shortcut::Get())
        table->unregisterIf([](const Shortcut::Entry& entry) { return entry.menu != nullptr; });
}

// The language change, step by step, as the translation service reloads.
const bool reloadSteps = [] {
    // The steps are registered during static initialization, when no manager needs to exist yet,
    // so each one looks up the current manager when it runs. rebuildMenus does the same work
    // directly; a change to one belongs in the other.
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

// The callback is stored under the command id and asked at each initMenuPopup; setting it again
// replaces the earlier one. Returning the item lets calls be chained.
WindowMenu::Item WindowMenu::Item::setEnable(std::function<bool()> enabled) const {
    manager->enableCallbacks[id] = std::move(enabled);
    return *this;
}

WindowMenu::Item WindowMenu::Item::setCheck(std::function<bool()> checked) const {
    manager->checkCallbacks[id] = std::move(checked);
    return *this;
}

// The command is left empty because execute runs an entry with a menu by its id through
// Shortcut::runMenuCommand. The name is taken from the item's label at this moment, so the label
// must already be in place.
WindowMenu::Item WindowMenu::Item::setShortcut(int32_t defaultCode) const {
    if (Shortcut* table = Shortcut::Get())
        table->registerShortcut(getShortcutName(), defaultCode, {}, menu, id);
    return *this;
}

// Gives the name under which the key is saved, such as "File:Open" for the category "File" and the
// label "Open". If the item is not found, the name ends at the colon.
std::string WindowMenu::Item::getShortcutName() const {
    std::string name = translateMenuLabel(category);
    name += ':';
    if (const MenuItem* item = menu != nullptr ? menu->findCommand(id) : nullptr)
        name += item->label();
    return name;
}

// BaseMenu reads the label before it is moved into label_, since bases are initialized before
// members.
WindowMenu::WindowMenu(WindowMenuManager& manager, std::string label, int32_t position)
    : BaseMenu(manager, label), manager_(&manager), label_(std::move(label)), position_(position) {}

// Adds to the base item what setEnable, setCheck and getShortcutName need: the manager and this
// menu's label.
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
    // One command id is reserved for each possible entry, so a refill only changes items and
    // registers nothing. updateItemList counts up from firstId, which needs these ids to be
    // consecutive: with count 3 and a first id of 40, the ids 40, 41 and 42 call action with 0, 1
    // and 2.
    for (int32_t i = 0; i < list->count; ++i) {
        const int32_t id = registerCommand([action, i] {
            if (action)
                action(i);
        });
        if (i == 0)
            list->firstId = id;
    }
    // The list lives on the heap, so the returned reference survives growth of itemLists. It ends
    // when clearCallbacks empties them.
    manager_->itemLists.push_back(std::move(list));
    return *manager_->itemLists.back();
}

void WindowMenu::setShortcutText(MenuHandle* menu, int32_t id, const std::string& keyText) {
    MenuItem* item = menu != nullptr ? menu->findCommand(id) : nullptr;
    if (item == nullptr)
        return;
    // Needs label() to leave out the part after the tab; otherwise each change of key would append
    // to the old key text. An empty keyText removes the tab too.
    std::string text(item->label());
    if (!keyText.empty())
        text.append(1, '\t').append(keyText);
    item->text = std::move(text);
}

void WindowMenu::setItemLabel(MenuHandle* menu, int32_t id, const std::string& label) {
    MenuItem* item = menu != nullptr ? menu->findCommand(id) : nullptr;
    if (item == nullptr)
        return;
    const std::size_t tab = item->text.find('\t');
    // Keeps the key text: "Undo\tCtrl+Z" with the label "Undo paste" becomes "Undo paste\tCtrl+Z".
    item->text = tab == std::string::npos ? label : label + item->text.substr(tab);
}

void WindowMenu::updateTitle() {
    std::vector<MenuItem>& items = manager_->menu()->items();
    if (static_cast<std::size_t>(position_) < items.size())
        items[static_cast<std::size_t>(position_)].text = translateMenuLabel(label_);
}

void WindowMenu::ItemList::updateItemList(bool numbered) {
    // A list frozen by registerShortcuts carries key texts in its items, and a refill would wipe
    // them.
    if (frozen || menu == nullptr)
        return;
    if (numbered && entriesInPlace) {
        const std::vector<std::string>& entries = entriesInPlace();
        const std::size_t shown = std::min(entries.size(), static_cast<std::size_t>(std::max(count, 0)));
        std::vector<MenuItem>& items = menu->items();
        items.resize(shown);
        char number[16];
        for (std::size_t i = 0; i < shown; ++i) {
            MenuItem& item = items[i];
            // The item may be left over from an earlier opening, so each of these fields has to be
            // set again, not just the text.
            item.kind = MenuItem::Kind::String;
            item.subMenu.reset();
            item.id = firstId + static_cast<int32_t>(i);
            item.enabled = true;
            item.checked = false;
            item.radio = false;
            // std::to_chars writes no terminator, so the digits are appended as the range up to
            // written.ptr.
            const auto written = std::to_chars(number, number + sizeof number, i + 1);
            item.text.assign(1, '&').append(number, written.ptr).append(1, ' ');
            // An ampersand marks the mnemonic in a menu text, so a literal one is doubled: the
            // first entry "A & B" becomes "&1 A && B".
            for (const char c : entries[i]) {
                item.text.push_back(c);
                if (c == '&')
                    item.text.push_back('&');
            }
            if (item.text.size() > kMaxNumberedText)
                item.text = cutCharacters(std::move(item.text), kMaxNumberedText);
        }
        return;
    }
    std::vector<std::string> texts = labels ? labels() : std::vector<std::string>{};
    // Never more entries than ids were reserved.
    if (texts.size() > static_cast<std::size_t>(count))
        texts.resize(static_cast<std::size_t>(count));
    // The id runs on through each form below, submenus included, so the text at index n keeps
    // firstId + n and reaches action(n) wherever its item ends up.
    int32_t id = firstId;
    if (numbered) {
        // The items are refilled in place: at each opening their texts keep their storage.
        std::vector<MenuItem>& items = menu->items();
        items.resize(texts.size());
        char number[16];
        for (std::size_t i = 0; i < texts.size(); ++i, ++id) {
            MenuItem& item = items[i];
            item.kind = MenuItem::Kind::String;
            item.subMenu.reset();
            item.id = id;
            item.enabled = true;
            item.checked = false;
            item.radio = false;
            const auto written = std::to_chars(number, number + sizeof number, i + 1);
            item.text.assign(1, '&').append(number, written.ptr).append(1, ' ').append(texts[i]);
            // A byte count within the limit is a character count within it.
            if (item.text.size() > kMaxNumberedText)
                item.text = cutCharacters(std::move(item.text), kMaxNumberedText);
        }
        return;
    }
    menu->clear();
    if (!nested) {
        for (std::string& text : texts)
            menu->append(stringItem(std::move(text), id++));
        return;
    }
    std::vector<std::pair<std::string, MenuHandle*>> folders;
    for (const std::string& text : texts) {
        // Only the first backslash after the first character splits: "Tools\Trim" puts "Trim" into
        // the folder "Tools", and "A\B\C" puts "B\C" into "A". "\Trim" and "Tools\" stay whole, as
        // one of their parts would be empty.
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
            // The pointer is taken before the item is moved into the menu. Moving a unique_ptr
            // leaves its object at the same address, so the pointers in folders remain usable for
            // later texts.
            folder = popup.subMenu.get();
            folders.emplace_back(name, folder);
            menu->insert(folders.size(), std::move(popup));
        } else {
            folder = found->second;
        }
        folder->append(stringItem(text.substr(split + 1), id++));
    }
}

void WindowMenu::ItemList::registerShortcuts(const WindowMenu& topMenu) {
    // The plain form is built first and then frozen, because registerShortcut writes key texts
    // into these very items. The list is frozen even when there is no shortcut table.
    updateItemList(false);
    frozen = true;
    Shortcut* table = Shortcut::Get();
    if (table == nullptr || !labels)
        return;
    const std::string category = translateMenuLabel(topMenu.label());
    // The index ties a text to its id, so labels must give the same order here as in the refill
    // just done.
    std::vector<std::string> texts = labels();
    if (texts.size() > static_cast<std::size_t>(count))
        texts.resize(static_cast<std::size_t>(count));
    // The default code is 0, so an entry gets a key here only from the saved codes. The name has
    // the same "category:label" form as in getShortcutName.
    for (std::size_t i = 0; i < texts.size(); ++i)
        table->registerShortcut(category + ":" + texts[i], 0, {}, menu, firstId + static_cast<int32_t>(i));
}

WindowMenuManager::WindowMenuManager() : RootMenu(&bar_) {
    for (int32_t i = 0; i < kMenuCount; ++i)
        menus_[static_cast<std::size_t>(i)] = std::make_unique<WindowMenu>(*this, kLabels[i], i);
    // The manager constructed last takes over both the current pointer and the shortcut hook. The
    // hook captures this, so it must not outlive the manager.
    current_ = this;
    Shortcut::runMenuCommand = [this](int32_t id) { return runCommand(id); };
}

WindowMenuManager::~WindowMenuManager() {
    // A manager that a newer one has replaced must leave the newer one's pointer and hook alone.
    if (current_ == this) {
        current_ = nullptr;
        Shortcut::runMenuCommand = nullptr;
    }
}

void WindowMenuManager::setWindowMenu(WindowHandle* window) {
    window_ = window;
}

void WindowMenuManager::initMenuPopup() {
    // An empty function means enabled here but unchecked in the next loop. Ids whose item is not
    // in the bar are skipped.
    for (const auto& [id, enabled] : enableCallbacks)
        if (MenuItem* item = bar_.findCommand(id))
            item->enabled = !enabled || enabled();
    for (const auto& [id, checked] : checkCallbacks)
        if (MenuItem* item = bar_.findCommand(id))
            item->checked = checked && checked();
    for (const auto& [id, label] : labelCallbacks)
        if (label)
            WindowMenu::setItemLabel(&bar_, id, label());
    // A refilled list sets its items to enabled and unchecked, whatever the loops above put on
    // them.
    for (const std::unique_ptr<WindowMenu::ItemList>& list : itemLists)
        list->updateItemList(true);
}

// builders_ holds plain pointers, so a builder has to be removed before it is destroyed, or the
// next refill would call into it.
void WindowMenuManager::removeBuilder(Menu::MenuBase* builder) {
    builders_.erase(std::remove(builders_.begin(), builders_.end(), builder), builders_.end());
}

void WindowMenuManager::initializeMenus() {
    for (Menu::MenuBase* builder : builders_)
        builder->initialize();
}

// The order matters: the old shortcuts must be gone before the builders register theirs, and
// clearCallbacks after the refill would wipe the callbacks and lists just added.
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

// Empties the menus below the titles but keeps the titles themselves, so positions in the bar stay
// valid for updateTitle.
void WindowMenuManager::DeleteMenuItem() {
    for (const std::unique_ptr<WindowMenu>& menu : menus_)
        menu->menu()->clear();
}

} // namespace Window

namespace Window {
namespace {

constexpr int32_t kVkReturn = 0x0D, kVkEscape = 0x1B, kVkLeft = 0x25, kVkRight = 0x27, kVkDown = 0x28,
                  kVkMenu = 0x12, kVkF10 = 0x79;
constexpr int32_t kTitlePadding = 8;

// The mnemonic character of a virtual key: letters lower-cased, digits as they are; 0 for others.
char32_t mnemonicOf(int32_t key) {
    if (key >= 'A' && key <= 'Z')
        return static_cast<char32_t>(key - 'A' + 'a');
    if (key >= '0' && key <= '9')
        return static_cast<char32_t>(key);
    return 0;
}

} // namespace

int32_t WindowMenuManager::menuBarHeight() const {
    // A height of 0 makes paintMenuBar return before it uses the resource service, and makes
    // menuBarMessage turn down mouse presses.
    return Resource::ResourceService::Get() != nullptr ? PopupMenuWindow::itemHeight() : 0;
}

void WindowMenuManager::paintMenuBar(Media::RenderTargetWindow& window, int32_t width) {
    const int32_t height = menuBarHeight();
    if (height <= 0 || window.target == nullptr)
        return;
    Resource::TextFormat& format = Resource::ResourceService::Get()->textFormats[0];
    Media::RenderTarget::DrawSection section(window, 0, 0, width, height, true);
    Resource::ColorBrushList& brushes = window.brushList;
    window.fillRectangle(0, 0, width, height, brushes[Resource::ColorBrushList::Footer]);
    titles_.clear();
    int32_t x = kTitlePadding / 2;
    const std::vector<MenuItem>& items = bar_.items();
    titleLayouts_.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        TitleLayout& title = titleLayouts_[i];
        // Laid out again only when the title changed.
        if (!title.layout || title.text != items[i].text) {
            title.text = items[i].text;
            title.layout.create(format, stripMnemonic(items[i].label()));
            const Media::TextMetrics metrics = title.layout.getMetrics();
            title.width = static_cast<int32_t>(std::ceil(metrics.width));
            title.height = static_cast<int32_t>(std::ceil(metrics.height));
        }
        // Padding goes on both sides: a first title 30 wide starts at 4, draws its text at 12 and
        // ends at 50, where the next one starts.
        const int32_t right = x + title.width + kTitlePadding * 2;
        if (static_cast<int32_t>(i) == hotTitle_)
            window.fillRectangle(x, 0, right, height, brushes[Resource::ColorBrushList::ButtonBodyHover]);
        window.drawTextLayout(x + kTitlePadding, (height - title.height) / 2, *title.layout.get(),
                              brushes[items[i].enabled ? Resource::ColorBrushList::Text
                                                       : Resource::ColorBrushList::TextDisable]);
        titles_.emplace_back(x, right);
        x = right;
    }
}

void WindowMenuManager::enableTopMenus(bool enabled) {
    for (std::size_t i = 0; i < bar_.size() && i < kMenuCount; ++i)
        bar_.items()[i].enabled = enabled;
}

bool WindowMenuManager::topMenuEnabled(int32_t position) const {
    return position >= 0 && static_cast<std::size_t>(position) < bar_.size() &&
           bar_.items()[static_cast<std::size_t>(position)].enabled;
}

int32_t WindowMenuManager::menuBarHit(int32_t x) const {
    // The right end is excluded, so a shared border belongs to the later title: with spans 4 to 50
    // and 50 to 90, x = 50 hits the second.
    for (std::size_t i = 0; i < titles_.size(); ++i)
        if (x >= titles_[i].first && x < titles_[i].second)
            return static_cast<int32_t>(i);
    return -1;
}

// True means the bar used the message. Alt pressed and released alone toggles the keyboard mode:
// the press sets altPressed_ and another key pressed in between clears it, so Alt+F does not also
// toggle the mode on release. In that mode hotTitle_ is the title the arrow keys move.
bool WindowMenuManager::menuBarMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
    const auto key = static_cast<int32_t>(wParam);
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        if (hiWord(lParam) >= menuBarHeight() || hiWord(lParam) < 0)
            return false;
        keyboardMode_ = false;
        const int32_t position = menuBarHit(loWord(lParam));
        // A top menu with no items has nothing to show.
        if (position >= 0 && message == WM_LBUTTONDOWN && getMenu(position).menu()->size() != 0)
            openMenu(position, false);
        // Presses beside the titles, and those of the right button, are used up as well, so they
        // do not reach what handles input after the bar.
        return true;
    }
    case WM_SYSKEYDOWN:
    case WM_KEYDOWN: {
        if (key == kVkMenu) {
            // Bit 30 is set when the key was already down. A repeat therefore leaves altPressed_
            // as it is and cannot set it again after another key cleared it.
            altPressed_ = (lParam & (LPARAM(1) << 30)) == 0 || altPressed_;
            return true;
        }
        altPressed_ = false;
        if (message == WM_SYSKEYDOWN && key == kVkF10) {
            keyboardMode_ = !keyboardMode_;
            hotTitle_ = keyboardMode_ ? 0 : -1;
            DrawMenuBar();
            return true;
        }
        const char32_t mnemonic = mnemonicOf(key);
        // With Alt held a mnemonic opens its menu at once; without Alt it works only in keyboard
        // mode.
        if (message == WM_SYSKEYDOWN || keyboardMode_) {
            for (std::size_t i = 0; i < bar_.size(); ++i)
                if (mnemonic != 0 && bar_.items()[i].mnemonic() == mnemonic) {
                    keyboardMode_ = false;
                    openMenu(static_cast<int32_t>(i), true);
                    return true;
                }
        }
        if (!keyboardMode_)
            return false;
        // The key's character is the bar's too: Return or Escape must not reach the focused control.
        WindowHandle::discardKeyText = true;
        switch (key) {
        case kVkLeft:
        case kVkRight:
            // Adding kMenuCount - 1 steps left without going below 0: with five menus, Left on
            // title 0 gives (0 + 4) % 5 = 4, the last one. A hotTitle_ of -1 counts as 0.
            hotTitle_ = (std::max(hotTitle_, 0) + (key == kVkLeft ? kMenuCount - 1 : 1)) % kMenuCount;
            DrawMenuBar();
            return true;
        case kVkReturn:
        case kVkDown:
            keyboardMode_ = false;
            openMenu(std::max(hotTitle_, 0), true);
            return true;
        default:
            // Another key ends the mode, but only Escape counts as used; the rest go back to the
            // caller.
            leaveMenuBarKeyboardMode();
            return key == kVkEscape;
        }
    }
    case WM_SYSKEYUP:
        if (key == kVkMenu && altPressed_) {
            altPressed_ = false;
            keyboardMode_ = !keyboardMode_;
            hotTitle_ = keyboardMode_ ? 0 : -1;
            DrawMenuBar();
            return true;
        }
        return false;
    case WM_KILLFOCUS:
        altPressed_ = false;
        leaveMenuBarKeyboardMode();
        return false;
    default:
        return false;
    }
}

void WindowMenuManager::leaveMenuBarKeyboardMode() {
    if (!keyboardMode_)
        return;
    keyboardMode_ = false;
    hotTitle_ = -1;
    DrawMenuBar();
}

void WindowMenuManager::openMenu(int32_t position, bool byKey) {
    int32_t next = position;
    int32_t chosen = 0;
    // Each turn shows one menu. The popup's hooks put the menu to show next into next; if neither
    // does, it stays -1 and the loop ends. A disabled menu ends it too.
    while (next >= 0 && next < kMenuCount && chosen == 0 && topMenuEnabled(next)) {
        const int32_t current = next;
        next = -1;
        hotTitle_ = current;
        DrawMenuBar();
        // The items must be up to date before the popup is built from them. With a live window
        // that is left to the message's receiver; without one the manager does it itself.
        if (window_ != nullptr && !window_->isDestroyed())
            window_->send(WM_INITMENUPOPUP, 0, current);
        else
            initMenuPopup();
        POINT origin;
        if (window_ != nullptr && !window_->isDestroyed()) {
            const Platform::WindowPoint at = window_->native().position();
            origin = {at.x, at.y};
        }
        const int32_t left = static_cast<std::size_t>(current) < titles_.size()
                                 ? titles_[static_cast<std::size_t>(current)].first
                                 : 0;
        // Without room below the bar, the menu goes above it.
        PopupMenuWindow popup(*getMenu(current).menu(), {origin.x + left, origin.y + menuBarHeight()},
                              window_, origin.y);
        // The pointer comes in screen coordinates and is compared with the title spans after the
        // window's origin is taken off. Moving onto another title makes that menu the next one,
        // opened as by mouse. Both hooks capture this turn's locals by reference, which holds
        // because popup is destroyed at the end of the turn.
        popup.outsideMove = [&](POINT pt) {
            const int32_t y = pt.y - origin.y;
            if (y < 0 || y >= menuBarHeight())
                return false;
            const int32_t hit = menuBarHit(pt.x - origin.x);
            if (hit < 0 || hit == current)
                return false;
            next = hit;
            byKey = false;
            return true;
        };
        popup.switchMenu = [&](int32_t step) {
            // kMenuCount is added so that a step of -1 from the first menu does not go negative
            // but wraps to the last.
            next = (current + step + kMenuCount) % kMenuCount;
            byKey = true;
            return true;
        };
        // A menu opened by key is given a Down press before tracking starts, as if the user had
        // typed it.
        if (byKey) {
            Platform::InputEvent down;
            down.type = Platform::InputEventType::KeyDown;
            down.virtualKey = kVkDown;
            popup.handle(down);
        }
        chosen = popup.track();
    }
    // The bar goes back to its idle look before the command runs, so no title stays highlighted
    // meanwhile.
    hotTitle_ = -1;
    keyboardMode_ = false;
    DrawMenuBar();
    if (chosen == 0)
        return;
    // The window is checked again because it may have been destroyed while the popup was open.
    if (window_ != nullptr && !window_->isDestroyed())
        window_->send(WM_COMMAND, static_cast<WPARAM>(chosen), 0);
    else
        menuCommand(chosen);
}

} // namespace Window
