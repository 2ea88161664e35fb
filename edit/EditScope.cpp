/*
 * Collects what an edit touched and acts on it when the edit ends. While a scope lives, callers
 * set flags and record undo data through openUndo, which either opens a step or joins the one
 * already open. The destructor then reads those members in a fixed order, and an early step may
 * still raise a flag for a later one. The windows' refreshes are reached through one installed
 * pointer that all scopes share.
 */
#include "edit/EditScope.h"

#include "core/log/Log.h"
#include "edit/EditLock.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"

#include <exception>
#include <utility>

namespace Edit {

namespace {

constexpr const char* kClosePlace = "Edit::EditScope::~EditScope";

// Not owned. Null until the windows install theirs, in which case closing skips the refreshes.
EditRefreshAccess* installedRefresh = nullptr;

// Closing runs as a destructor: a failing step is logged and the others still run.
template <class F> void runStep(F&& step) noexcept {
    // Nothing may escape here: the function is noexcept, so a leaking exception would end the
    // process.
    try {
        step();
    } catch (const std::exception& exception) {
        System::Log::error(kClosePlace, "%s", exception.what());
    } catch (...) {
        System::Log::error(kClosePlace, "unknown exception");
    }
}

} // namespace

void setEditRefreshAccess(EditRefreshAccess* refresh) {
    installedRefresh = refresh;
}

EditRefreshAccess* getEditRefreshAccess() {
    return installedRefresh;
}

EditScope::EditScope(std::shared_ptr<Scene> openScene, EditLock* heldLock)
    : scene(std::move(openScene)), lock(heldLock) {}

EditScope::~EditScope() {
    // Comes first because it needs the model locked and may set notifyFocus, which is read near
    // the end.
    if (updateLayerObject && scene) {
        runStep([this] {
            scene->updateLayerObjectList();
            // A deleted focus object lies on no layer.
            if (scene->focusObject && scene->focusObject->layerIndex < 0) {
                scene->focusObject.reset();
                notifyFocus = true;
            }
        });
    }
    // Only the scope that opened the step commits it; a joined scope leaves that to the owner.
    if (undoOpen) {
        if (Undo::UndoService* undo = Undo::UndoService::Get())
            runStep([undo] { undo->commit(); });
    }
    // Must precede the callbacks below: the lock is not recursive, so a window or listener that
    // asked for it on this thread would be refused.
    releaseLock();

    if (EditRefreshAccess* refresh = installedRefresh) {
        if (resetSection)
            runStep([refresh] { refresh->resetSection(); });
        // A rebuild takes the place of a refresh; with both flags set only the rebuild runs.
        if (rebuildSetting)
            runStep([refresh] { refresh->rebuildSetting(); });
        else if (refreshSetting)
            runStep([refresh] { refresh->refreshSetting(); });
        if (refreshTimeSetting)
            runStep([this, refresh] { refresh->refreshTimeSetting(object); });
        if (refreshColorSetting)
            runStep([refresh] { refresh->refreshColorSetting(); });
        if (refreshTextSetting)
            runStep([refresh] { refresh->refreshTextSetting(); });
    }

    if (Event::EventService* events = eventService(); events != nullptr) {
        if (notifyObject)
            runStep([this, events] { events->objectChange.notify(object); });
        if (notifyLayer)
            runStep([events] { events->layerChange.notify(); });
        if (notifyScene)
            runStep([this, events] { events->changeScene.notify(sceneIndex); });
        // These events take their values from the scene as it is now, not as it was when the flag
        // was set, and are skipped without a scene.
        if (scene) {
            if (notifyFocus)
                runStep([this, events] { events->focusObject.notify(scene->focusObject); });
            if (notifyCursorFrame)
                runStep([this, events] { events->cursorFrame.notify(scene->cursorFrame); });
            if (notifyCursorLayer)
                runStep([this, events] { events->cursorLayer.notify(scene->cursorLayer); });
        }
    }
    object.reset();
    scene.reset();
}

Undo::UndoService* EditScope::openUndo() {
    Undo::UndoService* undo = Undo::UndoService::Get();
    // A second call returns here, so the mark keeps the count from before this scope's first
    // record.
    if (undo == nullptr || undoOpen || undoJoined)
        return undo;
    if (undo->isStepOpen()) {
        // Opening would drop what the step's owner recorded so far and split its gesture.
        undoJoined = true;
        // If the owner has 3 records pending, the mark is 3, and discardUndo later keeps those 3
        // and drops what came after.
        undoMark = undo->getPendingCount();
    } else {
        undoOpen = true;
        undoMark = 0;
        undo->openStep();
    }
    return undo;
}

void EditScope::addObjectEffect(const std::shared_ptr<Object>& target) {
    if (Undo::UndoService* undo = openUndo())
        undo->addObjectEffect(target);
}

void EditScope::addEffectUpdate(const std::shared_ptr<Effect::EffectBase>& effect) {
    if (Undo::UndoService* undo = openUndo())
        undo->addEffectUpdate(effect);
}

// Does nothing if this scope never opened or joined a step. An own step has mark 0 and loses all
// its records, but stays open and is still committed at closing.
void EditScope::discardUndo() {
    // A joined scope drops only its own records; the owner's stay.
    if (Undo::UndoService* undo = Undo::UndoService::Get(); undo != nullptr && (undoOpen || undoJoined))
        undo->discardPending(undoMark);
}

// Flags are only ever added: a bit that is clear in `flags` leaves its member as it was, and a bit
// without a row is ignored. A new flag needs a row here to have an effect.
void EditScope::addFlags(std::uint32_t flags) {
    using Flag = Effect::EditScopeAccess;
    const std::pair<std::uint32_t, bool EditScope::*> table[] = {
        {Flag::UpdateLayerObject, &EditScope::updateLayerObject},
        {Flag::RebuildSetting, &EditScope::rebuildSetting},
        {Flag::ResetSection, &EditScope::resetSection},
        {Flag::RefreshSetting, &EditScope::refreshSetting},
        {Flag::RefreshTimeSetting, &EditScope::refreshTimeSetting},
        {Flag::RefreshColorSetting, &EditScope::refreshColorSetting},
        {Flag::RefreshTextSetting, &EditScope::refreshTextSetting},
        {Flag::NotifyObject, &EditScope::notifyObject},
        {Flag::NotifyLayer, &EditScope::notifyLayer},
        {Flag::NotifyScene, &EditScope::notifyScene},
        {Flag::NotifyFocus, &EditScope::notifyFocus},
        {Flag::NotifyCursorFrame, &EditScope::notifyCursorFrame},
        {Flag::NotifyCursorLayer, &EditScope::notifyCursorLayer},
    };
    for (const auto& [bit, member] : table) {
        if ((flags & bit) != 0)
            this->*member = true;
    }
}

void EditScope::setObject(const std::shared_ptr<Object>& target) {
    object = target;
}

// Clearing the pointer makes a second call harmless, so the hold is given back once.
void EditScope::releaseLock() noexcept {
    if (lock != nullptr) {
        lock->unlockExclusive();
        lock = nullptr;
    }
}

EditReadScope::EditReadScope(std::shared_ptr<Scene> openScene, EditLock* heldLock)
    : scene(std::move(openScene)), lock(heldLock) {}

// Must run on the thread that took the hold. The lock goes first, so if this is the last reference
// to the scene, its destruction does not keep a waiting edit back.
EditReadScope::~EditReadScope() {
    if (lock != nullptr) {
        lock->unlockShared();
        lock = nullptr;
    }
    scene.reset();
}

} // namespace Edit
