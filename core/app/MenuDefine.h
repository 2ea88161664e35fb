#pragma once

// A user-arrangeable menu entry (effects, aliases, movements, movement presets, preset colours, fonts):
// a kind, a name and three settings the user edits, kept in the state file section "<kind>.<name>":
// "label" (the menu folder, "\"-separated submenus, empty for the top level), "order" (menus list
// entries by ascending order) and "hide" (non-zero leaves the entry out of the menus).
//
// It lives in core because both the font registry (media) and the effect registry (effect) derive
// from it, and media must not depend on effect.
//
// The settings are read when the entry is built and written back into the in-memory state file when
// it is destroyed, while the settings service runs; without it they keep their defaults and are not
// saved.
// Threads: main thread only.

#include "core/app/Config.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Menu {

class MenuDefineBase {
public:
    // `kind` is static text ("Effect", "Movement", "Font"). "label" defaults to `category`, "order" to
    // `index`, "hide" to 0 when `visible` and 1 otherwise.
    MenuDefineBase(const char* kind, std::string_view name, int32_t index, std::string_view category,
                   bool visible);
    virtual ~MenuDefineBase();
    MenuDefineBase(const MenuDefineBase&) = delete;
    MenuDefineBase& operator=(const MenuDefineBase&) = delete;

    virtual std::string getName() const = 0;
    // The entry's menu text; the name unless a kind says otherwise.
    virtual std::string getLabel() const { return getName(); }

    // Ascending "order": the order of every menu and list of entries.
    static bool lessOrder(const MenuDefineBase* a, const MenuDefineBase* b) { return a->order < b->order; }

    const std::string section; // "<kind>.<name>"
    std::string label;
    int32_t order = 0;
    int32_t hide = 0;

protected:
    // Writes the three settings now (once); for a derived entry whose own settings follow them in the
    // same section.
    void saveMenuSettings() { binding_.reset(); }

private:
    System::Config::ParameterSet settings_;
    System::Config::String labelParameter_;
    System::Config::Int orderParameter_;
    System::Config::Int hideParameter_;
    // Last: loads now, saves before the settings above go.
    std::optional<System::Config::Binding> binding_;
};

} // namespace Menu
