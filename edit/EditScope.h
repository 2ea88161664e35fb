#pragma once

// The edit scope: one change of the model, holding the edit lock exclusively, carrying its undo step
// and collecting what the change touched. Closing it (the destructor) settles the layers, commits the
// undo step, releases the lock, then refreshes the setting windows and fires the events its flags name,
// in that order, so no window or listener runs with the model locked. A step that fails is logged and
// the others still run. The read scope holds the lock shared for one render pass or query.
//
// Threads: an edit scope lives on the main thread; a read scope on any thread, for one block.

#include "core/app/EventService.h"
#include "effect/EditCommandAccess.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Undo {
class UndoService;
} // namespace Undo

namespace Edit {

class EditLock;
class Object;
class Scene;

// What the setting windows do when a scope closes; the windows install it. A refresh runs after the
// lock is released.
class EditRefreshAccess {
public:
    virtual ~EditRefreshAccess() = default;
    // The object setting window forgets its cached section count.
    virtual void resetSection() = 0;
    // The object setting window drops its effect blocks.
    virtual void rebuildSetting() = 0;
    // The object setting window reloads its blocks and item controls.
    virtual void refreshSetting() = 0;
    // The time-control window reloads when `object` is empty or its target object.
    virtual void refreshTimeSetting(const std::shared_ptr<Object>& object) = 0;
    virtual void refreshColorSetting() = 0;
    virtual void refreshTextSetting() = 0;
};

// Installs the windows' refreshes (null removes them); the caller keeps them alive while installed.
void setEditRefreshAccess(EditRefreshAccess* refresh);
EditRefreshAccess* getEditRefreshAccess();

class EditScope final : public Event::EventInstance, public Effect::EditScopeAccess {
public:
    // Takes over an exclusive hold of `lock` (null: no lock to release).
    EditScope(std::shared_ptr<Scene> scene, EditLock* lock);
    ~EditScope() override;

    // Opens this scope's undo step once (closing commits it); the undo service, or null without one.
    // While a step is open already (a drag's, or an outer scope's) the scope records into that step
    // and neither opens nor commits one: the step's owner commits the whole gesture.
    Undo::UndoService* openUndo();

    // ---- Effect::EditScopeAccess: the records open the step
    void addObjectEffect(const std::shared_ptr<Object>& object) override;
    void addEffectUpdate(const std::shared_ptr<Effect::EffectBase>& effect) override;
    void discardUndo() override;
    void addFlags(std::uint32_t flags) override;
    void setObject(const std::shared_ptr<Object>& target) override;

    // The scene current at opening; closing reads focus and cursor from it.
    std::shared_ptr<Scene> scene;
    bool updateLayerObject = false;
    bool rebuildSetting = false;
    bool resetSection = false;
    bool refreshSetting = false;
    bool refreshTimeSetting = false;
    bool refreshColorSetting = false;
    bool refreshTextSetting = false;
    bool notifyObject = false;
    bool notifyLayer = false;
    bool notifyScene = false;
    bool notifyFocus = false;
    bool notifyCursorFrame = false;
    bool notifyCursorLayer = false;
    // The object the change concerns; empty: several or unspecified.
    std::shared_ptr<Object> object;
    // Passed with the current-scene event.
    std::int32_t sceneIndex = 0;
    // An undo step was opened in this scope.
    bool undoOpen = false;
    // The scope records into a step opened before it.
    bool undoJoined = false;
    // The pending records before this scope's first: what discardUndo keeps.
    std::size_t undoMark = 0;
    // Held exclusively until closing releases it.
    EditLock* lock = nullptr;

private:
    void releaseLock() noexcept;
};

using UpdateSection = EditScope;

class EditReadScope {
public:
    // Takes over a shared hold of `lock` (null: nothing to release, as inside the thread's own edit).
    EditReadScope(std::shared_ptr<Scene> scene, EditLock* lock);
    ~EditReadScope();
    EditReadScope(const EditReadScope&) = delete;
    EditReadScope& operator=(const EditReadScope&) = delete;

    std::shared_ptr<Scene> scene;
    EditLock* lock = nullptr;
};

} // namespace Edit
