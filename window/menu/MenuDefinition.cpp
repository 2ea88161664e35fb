/*
 * Turns registered entries into menu items whose callbacks act on the chosen entry. The usual path
 * collects typed pointers, sorts them by order, converts them to the base type and hands them to
 * insertDefineList, whose action casts the entry back to its real type. That loop files items into
 * submenus by label. The switch menus for inputs, outputs, filters and controls take another path:
 * they list entries sharing the current effect's label flat in the given menu. Callbacks hold raw
 * pointers and references to entries, objects and effects, which must therefore outlive the menu.
 */
#include "window/menu/MenuDefinition.h"

#include "core/text/TranslateService.h"
#include "edit/model/Object.h"
#include "effect/EffectBase.h"
#include "effect/EffectDefine.h"
#include "effect/EffectService.h"
#include "effect/Palette.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/MovementBase.h"
#include "media/text/FontManager.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Menu {
namespace {

using Effect::EffectMenuDefine;

// The sort is stable, so entries with equal order keep the sequence in which they were collected:
// orders 2, 1, 2 become 1, then the two 2s as they stood.
template <class T> void sortByOrder(std::vector<T*>& list) {
    std::stable_sort(list.begin(), list.end(), [](const T* a, const T* b) { return a->order < b->order; });
}

// A vector of derived pointers cannot be viewed as a span of base pointers, hence the copy.
// Constness is dropped because the shared loop takes mutable entries; the callers with const lists
// cast back to const before using an entry.
template <class T> std::vector<MenuDefineBase*> asBase(const std::vector<T*>& list) {
    std::vector<MenuDefineBase*> out;
    out.reserve(list.size());
    for (T* entry : list)
        out.push_back(const_cast<std::remove_const_t<T>*>(entry));
    return out;
}

// Marks one item as the chosen one of a radio group. An id that is not found changes nothing.
void checkItem(Window::MenuHandle* menu, int32_t id) {
    if (menu == nullptr)
        return;
    if (Window::MenuItem* item = menu->findCommand(id)) {
        item->radio = true;
        item->checked = true;
    }
}

// The entries of one kind whose media suits `media` and whose label is `label`, for the switch menus.
void insertSameFolder(Window::BaseMenu& menu, Edit::Object& object, int32_t kind, int32_t media,
                      const Effect::EffectDefine& current, Effect::EffectBase* position, int32_t flag) {
    Effect::EffectService* registry = Effect::EffectService::Get();
    if (registry == nullptr)
        return;
    std::vector<EffectMenuDefine*> list;
    for (auto& [name, define] : registry->effectMap()) {
        (void)name;
        if (define.getType() == kind && !define.isHiddenFromMenus() &&
            Effect::EffectService::isMenuMediaMatch(media, define.getMediaType()))
            list.push_back(const_cast<Effect::EffectDefine*>(&define));
    }
    sortByOrder(list);
    for (EffectMenuDefine* entry : list) {
        // Labels are compared untranslated, so the active language has no influence on which
        // entries count as the same folder.
        if (entry->hide != 0 || entry->label != current.label)
            continue;
        const Window::BaseMenu::Item item =
            menu.insertItem(entry->getLabel(),
                            [entry, &object, position, flag] { entry->addToObject(object, position, flag); });
        // Each listed item gets the radio style, so the unchecked ones are also known as
        // alternatives; the check itself goes to the current one below.
        item.setRadioCheck();
        // Compared by address, so `current` has to refer to the registry's own define; a copy with
        // equal contents would leave the menu without a check.
        if (entry == &current)
            checkItem(item.menu, item.id);
    }
}

} // namespace

// The whole label, separators included, is translated as one text, and the result is what
// getFolderMenu splits. A translation therefore decides the folder structure too.
std::string getDefineLabel(const MenuDefineBase& entry) {
    if (!Translate::isActive())
        return entry.label;
    if (const Translate::TranslateService* service = Translate::TranslateService::Get())
        return std::string(service->effect().translate(std::string_view(entry.label)));
    return entry.label;
}

// Walks the path one segment at a time, with `key` growing into the full path so far. For "A\B"
// the first pass finds or makes "A" under `menu`, the second finds or makes "A\B" under that
// submenu with the title "B". The full path as key keeps a "B" inside "A" apart from a "B" at the
// top.
Window::BaseMenu& getFolderMenu(std::string_view path, Window::BaseMenu& menu, FolderCache& cache) {
    if (path.empty())
        return menu;
    std::string key;
    key.reserve(path.size());
    Window::BaseMenu* parent = &menu;
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        // A trailing separator gives one more, empty segment: for "A\" the second pass starts at
        // 2, the end of the path, where substr still yields an empty view.
        const std::size_t end = path.find('\\', start);
        const std::string_view segment =
            path.substr(start, end == std::string_view::npos ? end : end - start);
        // Joined by position: an empty first segment still counts as one.
        if (!first)
            key += '\\';
        key += segment;
        auto found = cache.find(key);
        // Making the submenu appends it to its parent at once, so a folder stands where the first
        // entry needing it was inserted.
        if (found == cache.end())
            found = cache.emplace(key, std::make_unique<Window::BaseMenu>(*parent, segment)).first;
        parent = found->second.get();
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return *parent;
}

std::vector<EffectMenuDefine*> getEffectMenuList(int32_t mode, int32_t media) {
    if (const Effect::EffectService* registry = Effect::EffectService::Get())
        return registry->getEffectMenuList(mode, media);
    return {};
}

// Hidden entries are skipped before their folder is looked up, so a folder with nothing but hidden
// entries does not appear.
void insertDefineList(Window::BaseMenu& menu, std::span<MenuDefineBase* const> entries,
                      const std::function<void(MenuDefineBase&)>& action, const MenuDefineBase* current) {
    // The cache holds just the wrappers used while building. The menu handles belong to the items
    // of their parent menus and stay when the cache is dropped on return.
    FolderCache cache;
    for (MenuDefineBase* entry : entries) {
        if (entry->hide != 0)
            continue;
        Window::BaseMenu& folder = getFolderMenu(getDefineLabel(*entry), menu, cache);
        // `action` is captured by copy, since the item runs long after this call has ended. An
        // empty action leaves an item that does nothing.
        const Window::BaseMenu::Item item = folder.insertItem(entry->getLabel(), [action, entry] {
            if (action)
                action(*entry);
        });
        if (current == nullptr || entry != current)
            continue;
        checkItem(item.menu, item.id);
        if (&folder == &menu)
            continue;
        // Finds direct submenus of `menu` only. For a current entry in "A\B" the folder B sits
        // inside A, the result is -1, and neither folder is marked.
        const int32_t position = menu.getSubMenuPosition(folder);
        if (position >= 0) {
            // Set by hand because checkItem searches by command id, and a submenu item has none.
            Window::MenuItem& holder = menu.menu()->items()[static_cast<std::size_t>(position)];
            holder.radio = true;
            holder.checked = true;
        }
    }
}

void insertObjectAddMenu(Window::BaseMenu& menu, int32_t layer, int32_t frame, int32_t mode) {
    std::vector<EffectMenuDefine*> all;
    if (Effect::EffectService* registry = Effect::EffectService::Get()) {
        for (const auto& [name, define] : registry->effectMap()) {
            (void)name;
            all.push_back(const_cast<Effect::EffectDefine*>(&define));
        }
        // Aliases follow the effects, so in the stable sort an effect comes before an alias of the
        // same order.
        for (const auto& alias : registry->aliasList())
            all.push_back(alias.get());
    }
    insertObjectAddMenu(menu, layer, frame, mode, all);
}

void insertObjectAddMenu(Window::BaseMenu& menu, int32_t layer, int32_t frame, int32_t mode,
                         std::span<EffectMenuDefine* const> candidates) {
    std::vector<EffectMenuDefine*> list;
    for (EffectMenuDefine* entry : candidates)
        if (Effect::EffectService::isMenuModeEntry(*entry, mode))
            list.push_back(entry);
    // `list` is a separate vector, so sorting leaves the caller's candidates as they were.
    sortByOrder(list);
    const bool filterObject = mode == kFilterObjectMode;
    insertDefineList(
        menu, asBase(list),
        [layer, frame, filterObject](MenuDefineBase& entry) {
            // The downcast holds because `list` was filled with EffectMenuDefine pointers alone.
            static_cast<EffectMenuDefine&>(entry).createObject(layer, frame, filterObject);
        },
        nullptr);
}

void insertEffectMenu(Window::BaseMenu& menu, Edit::Object& object, int32_t mode, int32_t media,
                      Effect::EffectBase* position) {
    const std::vector<EffectMenuDefine*> list = getEffectMenuList(mode, media);
    const Effect::EffectBase* shown = nullptr;
    const auto& effects = object.effects;
    // Positions 0 and 1 are read as input and output only when the object begins with an input;
    // otherwise no item is checked.
    const bool inputFirst =
        !effects.empty() && effects[0] && effects[0]->effectType == Effect::EffectBase::kInput;
    // Mode 1 checks the entry matching the first effect, mode 2 the one matching the second. Other
    // modes add something new and so have no current entry.
    if (mode == 1 && inputFirst)
        shown = effects[0].get();
    else if (mode == 2 && inputFirst && effects.size() > 1)
        shown = effects[1].get();
    const MenuDefineBase* current = nullptr;
    // The first matching entry wins, so at most one item is checked even if several describe the
    // same effect.
    if (shown != nullptr)
        for (EffectMenuDefine* entry : list)
            if (entry->isSameEffect(*shown)) {
                current = entry;
                break;
            }
    insertDefineList(
        menu, asBase(list),
        [&object, position](MenuDefineBase& entry) {
            static_cast<EffectMenuDefine&>(entry).addToObject(object, position, 0);
        },
        current);
}

void insertFilterChangeMenu(Window::BaseMenu& menu, Edit::Object& object, Effect::EffectBase& filter) {
    Effect::EffectService* registry = Effect::EffectService::Get();
    if (registry == nullptr)
        return;
    // The first effect's name decides which list applies: filters inside a filter object are
    // offered from a different mode than filters on other objects.
    const bool inFilterObject = !object.effects.empty() && object.effects[0] &&
                                std::string_view(object.effects[0]->name) == kFilterObjectName;
    const std::vector<EffectMenuDefine*> list =
        getEffectMenuList(inFilterObject ? kFilterObjectEffectMode : kFilterEffectMode, filter.mediaType);
    // Looked up before anything is inserted, so the exception for an unregistered filter leaves
    // the menu unchanged.
    const Effect::EffectDefine& current = registry->findEffect(filter.name);
    for (EffectMenuDefine* entry : list) {
        if (entry->hide != 0 || entry->label != current.label)
            continue;
        // `filter` is captured by reference and handed over as the position, so it must still be
        // in place when the item is chosen.
        const Window::BaseMenu::Item item = menu.insertItem(
            entry->getLabel(), [entry, &object, &filter] { entry->addToObject(object, &filter, 1); });
        item.setRadioCheck();
        if (entry == &current)
            checkItem(item.menu, item.id);
    }
}

void insertEffectChangeMenu(Window::BaseMenu& menu, Edit::Object& object, Effect::EffectBase& input,
                            Effect::EffectBase* output) {
    Effect::EffectService* registry = Effect::EffectService::Get();
    if (registry == nullptr)
        return;
    // The input's media type also selects the outputs, which keeps the offered pair on the same
    // media.
    const int32_t media = input.mediaType;
    insertSameFolder(menu, object, Effect::EffectBase::kInput, media, registry->findEffect(input.name),
                     nullptr, 0);
    if (output == nullptr)
        return;
    // Inserted after the null check, so a menu without outputs does not end in a separator.
    menu.insertSeparator();
    insertSameFolder(menu, object, Effect::EffectBase::kOutput, media, registry->findEffect(output->name),
                     nullptr, 0);
}

void insertControlChangeMenu(Window::BaseMenu& menu, Edit::Object& object, Effect::EffectBase& control) {
    Effect::EffectService* registry = Effect::EffectService::Get();
    if (registry == nullptr)
        return;
    const Effect::EffectDefine& current = registry->findEffect(control.name);
    // Unlike the input and output lists, this one passes the present effect as position, with flag
    // 1, as the filter switch does.
    insertSameFolder(menu, object, Effect::EffectBase::kControl, control.mediaType, current, &control, 1);
}

void insertMovementMenu(Window::BaseMenu& menu, Effect::EffectItemNumber& item,
                        std::function<void(const Effect::MovementDefine&)> callback) {
    std::vector<const Effect::MovementDefine*> list;
    if (Effect::EffectService* registry = Effect::EffectService::Get())
        for (const auto& [name, define] : registry->movementMap()) {
            (void)name;
            // Movements not marked as listed stay out, as do defines without a movement, whose
            // fields could not be read.
            if (define.movement != nullptr && define.movement->listed)
                list.push_back(&define);
        }
    // Called before the sort and the search for the current movement, so both work on the list as
    // it stands after the call.
    if (item.changeCallback)
        item.changeCallback(list);
    sortByOrder(list);
    const char* currentName = item.getMovement().name;
    const MenuDefineBase* current = nullptr;
    // Names are compared by content, not by pointer. There is no break, so the last of several
    // equal names is the one checked. The null test is repeated because the callback has had
    // access to the list.
    for (const Effect::MovementDefine* define : list)
        if (define->movement != nullptr && std::strcmp(define->movement->name, currentName) == 0)
            current = define;
    // The callback moves into the action, and insertDefineList then copies that action into each
    // item, so what it captures must be copyable.
    insertDefineList(
        menu, asBase(list),
        [callback = std::move(callback)](MenuDefineBase& entry) {
            if (callback)
                callback(static_cast<const Effect::MovementDefine&>(entry));
        },
        current);
}

void insertPresetColorMenu(Window::BaseMenu& menu,
                           std::function<void(const Effect::PresetColorDefine&)> callback) {
    std::vector<const Effect::PresetColorDefine*> list;
    // Read through a const view, matching the list of const pointers.
    if (Effect::EffectService* registry = Effect::EffectService::Get())
        list = std::as_const(registry->paletteManager).getPresetColorList();
    sortByOrder(list);
    insertDefineList(
        menu, asBase(list),
        [callback = std::move(callback)](MenuDefineBase& entry) {
            if (callback)
                callback(static_cast<const Effect::PresetColorDefine&>(entry));
        },
        nullptr);
}

void insertFontMenu(Window::BaseMenu& menu, std::function<void(const Media::FontDefine&)> callback,
                    std::string_view currentFont) {
    // A local vector, so the sort does not touch the font manager's own order.
    std::vector<Media::FontDefine*> list = Media::FontManager::getFontList();
    sortByOrder(list);
    const MenuDefineBase* current = nullptr;
    for (const Media::FontDefine* define : list)
        if (define->fontName == currentFont) {
            current = define;
            break;
        }
    insertDefineList(
        menu, asBase(list),
        [callback = std::move(callback)](MenuDefineBase& entry) {
            if (callback)
                callback(static_cast<const Media::FontDefine&>(entry));
        },
        current);
}

} // namespace Menu
