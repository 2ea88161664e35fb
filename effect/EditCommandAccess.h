#pragma once

// What the effect framework asks of the edit side: the edit commands that menu entries run (make an
// object, add an effect or an alias), the edit scope with its undo records, the effect manager's
// placement operations and the selection query. The edit side depends on the effect framework, so it
// installs these here when its service starts. Until then, and after it ends, an entry's create and add
// operations do nothing and operations that need an edit (applying a preset) fail.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Edit {
class EditScope;
class Object;
} // namespace Edit

namespace Effect {

class EffectBase;
class EffectDefine;

// One running edit: the edit lock held exclusively and the undo step being recorded. Destroying it
// commits the step, releases the lock, then refreshes the windows and fires the events its flags name.
class EditScopeAccess {
public:
    // What closing refreshes and fires.
    enum Flag : uint32_t {
        UpdateLayerObject = 1u << 0,
        RebuildSetting = 1u << 1,
        ResetSection = 1u << 2,
        RefreshSetting = 1u << 3,
        RefreshTimeSetting = 1u << 4,
        RefreshColorSetting = 1u << 5,
        RefreshTextSetting = 1u << 6,
        NotifyObject = 1u << 7,
        NotifyLayer = 1u << 8,
        NotifyScene = 1u << 9,
        NotifyFocus = 1u << 10,
        NotifyCursorFrame = 1u << 11,
        NotifyCursorLayer = 1u << 12,
    };

    virtual ~EditScopeAccess() = default;

    // Before-states for the step; the first record opens it.
    // The object's effect list (the instances, in order).
    virtual void addObjectEffect(const std::shared_ptr<Edit::Object>& object) = 0;
    // The effect's item values and switches.
    virtual void addEffectUpdate(const std::shared_ptr<EffectBase>& effect) = 0;
    // Drops the records this scope added to the step, so that a change its caller has put back leaves
    // nothing to undo.
    virtual void discardUndo() = 0;
    // Raises more of the flags (Flag) closing acts on.
    virtual void addFlags(uint32_t flags) = 0;
    // The object the change concerns, for the object event; empty: several or unspecified.
    virtual void setObject(const std::shared_ptr<Edit::Object>& object) = 0;
};

class EditCommandAccess {
public:
    using ObjectEffectList =
        std::vector<std::pair<std::shared_ptr<Edit::Object>, std::shared_ptr<EffectBase>>>;

    virtual ~EditCommandAccess() = default;

    // Runs on a new object inside its edit, with that edit's scope (item events carry it).
    using SetUp = std::function<void(Edit::Object&, Edit::EditScope&)>;

    // A new object headed by the effect of that display name at the first free place from layer and
    // frame, as one undo step; `setUp`, when given, runs on the new object inside the same edit.
    virtual void createObject(const std::string& effectName, int32_t layer, int32_t frame,
                              const SetUp& setUp) = 0;
    // Adds the named effect to an object inside a running edit (the effect manager's set-by-name).
    virtual void setEffectByName(Edit::Object& object, const std::string& effectName) = 0;
    // Adds the named effect to the object (and the other selected objects) before `position`, as one
    // edit.
    virtual void setEffect(Edit::Object& object, const std::string& effectName, EffectBase* position,
                           int32_t flag) = 0;
    // Inserts the object(s) of an alias file at layer and frame.
    virtual void loadObjectAlias(const std::string& path, int32_t layer, int32_t frame) = 0;
    // Adds the effects of an ".effect" alias file to the object (and the other selected objects) before
    // `position`, as one edit.
    virtual void loadEffectAlias(Edit::Object& object, const std::string& path, EffectBase* position,
                                 int32_t flag) = 0;

    // Opens an edit scope with the flags (EditScopeAccess::Flag) already set. Never null.
    virtual std::unique_ptr<EditScopeAccess> beginEdit(uint32_t flags) = 0;

    // ---- the effect manager, inside a running edit ----
    // Places a new instance of the define where its kind belongs (replacing the input or output, after
    // the filters); returns its index. A placement the stack does not allow throws.
    virtual int32_t setEffectByDefine(Edit::Object& object, EffectDefine& define) = 0;
    // Removes the effect from the object's list.
    virtual void removeEffect(Edit::Object& object, EffectBase& effect) = 0;
    // Gives every number item of the effect one key per point of `sectionCount` sections.
    virtual void updateItemValueCount(EffectBase& effect, int32_t sectionCount) = 0;
    // Drops effects that do not fit the object's media and gives an input without output its output.
    virtual void updateEffectList(Edit::Object& object) = 0;

    // The other selected objects that hold an effect of the same class at the effect's index in
    // `object`, each with that effect, in selection order; empty without a selection.
    virtual ObjectEffectList getSameEffectObjectsOfSelectedObjects(Edit::Object& object,
                                                                   EffectBase& effect) = 0;

    // The object the setting window shows in the current scene, or empty.
    virtual std::shared_ptr<Edit::Object> getFocusObject() { return nullptr; }
};

// Effect code sees Edit::EditScope only declared, so the edit side installs the cast to its
// EditScopeAccess face (null removes it).
using EditScopeCast = EditScopeAccess* (*)(Edit::EditScope* scope);
void setEditScopeCast(EditScopeCast cast);
// The scope's access; null for a null scope or before the edit side installs the cast.
EditScopeAccess* getEditScopeAccess(Edit::EditScope* scope);
// For an item change that alters which items the setting window shows: closing the scope rebuilds the
// object setting window and refreshes the time-control, colour and text windows.
void rebuildSettingWindows(Edit::EditScope* scope);

// Installs the commands (null removes them); the caller keeps them alive while installed.
void setEditCommandAccess(EditCommandAccess* commands);
// The installed commands, or null.
EditCommandAccess* getEditCommandAccess();

} // namespace Effect
