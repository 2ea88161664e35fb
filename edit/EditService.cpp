#include "edit/EditService.h"

#include "effect/EffectService.h"

namespace Edit {

namespace {

PlaybackAccess* installedPlayback = nullptr;

} // namespace

void setPlaybackAccess(PlaybackAccess* playback) {
    installedPlayback = playback;
}

PlaybackAccess* getPlaybackAccess() {
    return installedPlayback;
}

EditService::EditService() {
    project_.getOrCreateScene(0);
    project_.displayScene = 0;
    if (Effect::EffectService* registry = Effect::EffectService::Get())
        registry->setEditLock(&lock_);
}

EditService::~EditService() {
    if (Effect::EffectService* registry = Effect::EffectService::Get())
        registry->setEditLock(nullptr);
}

std::shared_ptr<Scene> EditService::getCurrentScene() const {
    return project_.findScene(project_.displayScene);
}

EditScope EditService::beginEdit() {
    ++editCount_;
    if (installedPlayback != nullptr)
        installedPlayback->stop();
    std::shared_ptr<Scene> scene = getCurrentScene();
    lock_.lockExclusive();
    return EditScope(std::move(scene), &lock_);
}

EditReadScope EditService::beginRead() {
    std::shared_ptr<Scene> scene = getCurrentScene();
    if (lock_.holdsExclusive())
        return EditReadScope(std::move(scene), nullptr);
    lock_.lockShared();
    return EditReadScope(std::move(scene), &lock_);
}

} // namespace Edit
