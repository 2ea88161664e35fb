#include "edit/EditScope.h"

#include "core/Log.h"
#include "edit/EditLock.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"

#include <exception>
#include <utility>

namespace Edit {

namespace {

constexpr const char* kClosePlace = "Edit::EditScope::~EditScope";

EditRefreshAccess* installedRefresh = nullptr;

// Closing runs as a destructor: a failing step is logged and the others still run.
template <class F> void runStep(F&& step) noexcept {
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
    // The undo step commits here once the undo service exists.
    releaseLock();

    if (EditRefreshAccess* refresh = installedRefresh) {
        if (resetSection)
            runStep([refresh] { refresh->resetSection(); });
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

void EditScope::releaseLock() noexcept {
    if (lock != nullptr) {
        lock->unlockExclusive();
        lock = nullptr;
    }
}

EditReadScope::EditReadScope(std::shared_ptr<Scene> openScene, EditLock* heldLock)
    : scene(std::move(openScene)), lock(heldLock) {}

EditReadScope::~EditReadScope() {
    if (lock != nullptr) {
        lock->unlockShared();
        lock = nullptr;
    }
    scene.reset();
}

} // namespace Edit
