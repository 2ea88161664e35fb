#pragma once

// Popup menus filled from user-arranged menu entries (Menu::MenuDefineBase): effects and aliases for
// adding objects and effects, the effect switch menus, movements, preset colours and fonts. Every
// builder leaves hidden entries out, lists entries by ascending order and files an entry under its
// label: "A\B" puts it into submenu B inside submenu A. Builders run each time their popup is about to
// open, so the menu always shows the current settings.
//
// The entries come from the effect registry (Effect::EffectService), the palettes and the font list;
// the overloads taking entry lists exist for callers that hold their own (and for tests).
//
// Ownership: the registry owns every entry; the menus' callbacks keep pointers to them, so a menu must
// be shown and dropped before the registry changes (an alias rebuild destroys alias entries).
// Main thread only.

#include "core/app/MenuDefine.h"
#include "effect/EffectService.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Edit {
class Object;
}
namespace Effect {
class EffectBase;
class EffectItemNumber;
class EffectMenuDefine;
class EffectService;
class MovementDefine;
class PresetColorDefine;
} // namespace Effect
namespace Media {
class FontDefine;
}
namespace Window {
class BaseMenu;
}

namespace Menu {

// The submenus made while one builder runs, by their whole folder path.
using FolderCache = std::unordered_map<std::string, std::unique_ptr<Window::BaseMenu>>;

// Modes of the object-add menu besides the kinds 1-4, 100 and 101 (0 lists every entry).
using enum Effect::EffectService::MenuMode;

// The name of the effect that holds filters as an object of its own.
inline constexpr std::string_view kFilterObjectName = "フィルタオブジェクト";

// The entry's label, translated through the language's "Effect" texts while a language is active.
std::string getDefineLabel(const MenuDefineBase& entry);

// The menu an entry labelled `path` goes into: `menu` itself for an empty path, else the submenu chain
// of its '\'-separated segments, made at the end of their parents the first time a builder needs them.
// Segments are keyed by their position, so "\B" (an empty first segment) and "B" stay apart.
Window::BaseMenu& getFolderMenu(std::string_view path, Window::BaseMenu& menu, FolderCache& cache);

// The registry's entries for `mode` and `media`, by ascending order; empty without a registry.
std::vector<Effect::EffectMenuDefine*> getEffectMenuList(int32_t mode, int32_t media);

// The shared insertion loop: `entries` in their order, hidden ones left out, each filed by its label;
// the item of `current` (and its folder, when that is a direct submenu of `menu`) is radio-checked.
void insertDefineList(Window::BaseMenu& menu, std::span<MenuDefineBase* const> entries,
                      const std::function<void(MenuDefineBase&)>& action, const MenuDefineBase* current);

// Adding a new object at `layer` and `frame`; mode as in `Effect::EffectService::isMenuModeEntry`. In the filter-object mode a
// filter entry makes a filter object holding it.
void insertObjectAddMenu(Window::BaseMenu& menu, int32_t layer, int32_t frame, int32_t mode);
void insertObjectAddMenu(Window::BaseMenu& menu, int32_t layer, int32_t frame, int32_t mode,
                         std::span<Effect::EffectMenuDefine* const> candidates);
// Adding an effect (mode 1, 2, 201 or 203) of `media` to `object` before `position` (may be null).
void insertEffectMenu(Window::BaseMenu& menu, Edit::Object& object, int32_t mode, int32_t media,
                      Effect::EffectBase* position);
// Replacing `filter` by a filter of the same folder. Throws "not found effect." for an unregistered one.
void insertFilterChangeMenu(Window::BaseMenu& menu, Edit::Object& object, Effect::EffectBase& filter);
// Switching the input (and, when given, the output) to one of the same folder.
void insertEffectChangeMenu(Window::BaseMenu& menu, Edit::Object& object, Effect::EffectBase& input,
                            Effect::EffectBase* output);
// Replacing the control effect by a control of the same folder and media.
void insertControlChangeMenu(Window::BaseMenu& menu, Edit::Object& object, Effect::EffectBase& control);
// The movements `item` offers; the item's current movement is checked.
void insertMovementMenu(Window::BaseMenu& menu, Effect::EffectItemNumber& item,
                        std::function<void(const Effect::MovementDefine&)> callback);
void insertPresetColorMenu(Window::BaseMenu& menu,
                           std::function<void(const Effect::PresetColorDefine&)> callback);
// The font whose family name equals `currentFont` exactly is checked.
void insertFontMenu(Window::BaseMenu& menu, std::function<void(const Media::FontDefine&)> callback,
                    std::string_view currentFont);

} // namespace Menu
