#pragma once

// Effect presets: the values of one effect, or of an effect and the effects after it in its object,
// saved under a name in "%Preset%" and applied later to the same effect of any object.
//
// File name: "<effect>.<preset>.preset" or "<effect>.<folder>.<preset>.preset", where <effect> is the
// effect's display name (not translated). Neither folder nor preset name holds a full stop, a path
// separator or "..".
// File text: section "Preset" with "target" = "self" (the effect, and for an input also its output)
// or "all" (the effect and every effect after it); then one effect section per effect, "Effect.0"
// being the effect the preset belongs to, each with only the items the user selected.
//
// Applying a preset is one edit: the whole file is checked before anything changes, and a later
// failure puts every object back as it was and leaves no undo step.
//
// Threads: main thread only.

#include "effect/EffectBase.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace System {
class IniFile;
} // namespace System

namespace Edit {
class Object;
} // namespace Edit

namespace Effect {

class EditScopeAccess;
class EffectService;

// One effect of a preset being saved: its display name, whether it belongs to the "self" target, and
// which of its items are saved.
struct EffectPresetTarget {
    std::string name;
    bool self = false;
    std::vector<ItemSelection> items;
};

// The effects a preset being saved may cover, one per distinct effect name, in stack order.
class EffectPresetTargetList {
public:
    // From `first` to the end of `effects`: the first effect, and for an input also the next one,
    // belong to "self". Each target lists the items with a name and a type code below 199, selected
    // unless the name is in its define's "|"-separated presetExclude.
    static EffectPresetTargetList create(EffectService& registry,
                                         const std::vector<std::shared_ptr<EffectBase>>& effects,
                                         std::size_t first);

    // Throws "not found effect preset target.".
    const EffectPresetTarget& getTarget(std::string_view name) const;
    // The target, or null.
    EffectPresetTarget* findTarget(std::string_view name);

    // For every target, the names of its unselected items joined with "|" become its define's
    // presetExclude, so the next preset of that effect starts with the same selection.
    void storeExclusions(EffectService& registry) const;

    std::vector<EffectPresetTarget> targets;
};

// The preset dialog and the confirmation box. The dialog layer supplies the real ones.
class EffectPresetDialogAccess {
public:
    virtual ~EffectPresetDialogAccess() = default;
    // Edits the name, the folder, the target choice (false: "self", true: "all") and the selected
    // flags of the targets' items in place; true for OK. `folders` are the folders to choose from.
    virtual bool show(const std::string& title, std::string& name, std::string& folder, bool& all,
                      EffectPresetTargetList& targets, const std::vector<std::string>& folders) = 0;
    // OK/Cancel warning box; true for OK.
    virtual bool confirm(const std::string& text) = 0;
};

class EffectPresetManager {
public:
    static constexpr const char* kExtension = "preset";

    // One preset of an effect, for its menu.
    struct PresetEntry {
        std::string path;
        std::string name;
        std::string folder; // empty: top level
    };

    // The presets of the effect in "%Preset%", in name order; file names of neither form are skipped.
    static std::vector<PresetEntry> findPresets(const EffectBase& effect);
    // The distinct folders of the effect's presets, in listing order.
    static std::vector<std::string> findPresetFolders(const EffectBase& effect);
    // "%Preset%/<effect>[.<folder>].<name>.preset", expanded. Throws "invalid preset name." for an
    // empty name, and for a name, folder or effect name that holds a full stop where none may be, a
    // path separator, ".." or a control character.
    static std::string getPresetPath(std::string_view effectName, std::string_view folder,
                                     std::string_view name);

    // Applies a preset to `effect` of `object` and to the same effect of the other selected objects,
    // as one edit. Any failure shows "プリセットの読み込みに失敗しました" and changes nothing; returns
    // whether the preset was applied.
    static bool loadMultiEffectPresetFile(const std::string& path,
                                          const std::shared_ptr<Edit::Object>& object, EffectBase& effect);
    // Reads the effect sections of `file` into the object from index `first` (exclusive `end`, or to
    // the first missing section with `all`), recording the before-states in `scope`. Throws; what it
    // changed before a failure stays.
    static void loadEffectPresetFile(const System::IniFile& file, const std::shared_ptr<Edit::Object>& object,
                                     int32_t first, int32_t end, bool all, EditScopeAccess& scope);
    // Writes the preset file of `effect` (and the effects its target covers) of `effects`. Throws; the
    // old file stays whole when writing fails.
    static void saveEffectPresetFile(const std::string& path,
                                     const std::vector<std::shared_ptr<EffectBase>>& effects,
                                     const EffectBase& effect, bool all,
                                     const EffectPresetTargetList& targets);
    // The create-preset flow: asks for name, folder, target and items, confirms before replacing a
    // preset of the same name (Cancel goes back to the dialog), remembers the item selection (also when
    // the dialog is cancelled) and saves. A failure shows "プリセットの保存に失敗しました". Returns
    // whether a preset was saved.
    static bool createEffectPreset(Edit::Object& object, EffectBase& effect, bool all,
                                   EffectPresetDialogAccess& dialog);
    // The preset menu of `effect` at the pointer, through the installed menu: its presets (those of a
    // folder in the folder's submenu), then "現在の設定でプリセットを作成", which runs the create flow with
    // `all` as the initial target choice. Nothing without an installed menu.
    static void showEffectPresetMenu(const std::shared_ptr<Edit::Object>& object, EffectBase& effect, bool all);
    // Shows the presets (`apply` with the chosen one's path), a separator and the create entry (`create`).
    using PresetMenu = std::function<void(const std::vector<PresetEntry>& presets,
                                          const std::function<void(const std::string& path)>& apply,
                                          const std::function<void()>& create)>;
    // Installed by the window side; an empty function removes it. Main thread.
    static void setPresetMenu(PresetMenu menu);
    // The preset dialog the create flow shows; without one installed it answers Cancel. Main thread;
    // null removes it.
    static void setPresetDialog(EffectPresetDialogAccess* dialog);
};

} // namespace Effect
