/*
 * Connects the edit lock, the current scene and the effect framework: the constructor installs
 * hooks that lead back into this service, and the destructor takes them out again. An edit stops
 * playback, copies the current scene pointer, waits for the lock exclusively and passes both to an
 * EditScope; a read does the same with a shared hold and leaves playback running. Scene queries
 * take a brief shared hold where their thread needs one. Commands from the effect framework are
 * forwarded to EditCommand, EffectManager or the current scene, with object references turned into
 * shared pointers where the callee needs ownership.
 */
#include "edit/EditService.h"

#include "core/app/Application.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/thread/EditHold.h"
#include "core/thread/MainThread.h"
#include "edit/EffectManager.h"
#include "edit/ProjectConvert.h"
#include "edit/command/EditCommand.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"
#include "effect/input/InputMovieEffect.h"
#include "effect/input/TextInput.h"
#include "effect/item/EffectItemNumber.h"

namespace Edit {

namespace {

// Not owned. While it is null, openEdit skips the stop step and goes straight to the lock.
PlaybackAccess* installedPlayback = nullptr;

// A shared hold for one scene query, where the calling thread needs one.
class QueryHold {
public:
    explicit QueryHold(EditLock& lock) {
        // Returning here leaves lock_ null, which is how the destructor knows that there is
        // nothing to release.
        if (System::EditHold::isMarked() || System::MainThread::isMainThread())
            return;
        lock.lockShared();
        lock_ = &lock;
    }
    ~QueryHold() {
        if (lock_ != nullptr)
            lock_->unlockShared();
    }
    // A copy would carry the same lock_ and release one shared hold twice.
    QueryHold(const QueryHold&) = delete;
    QueryHold& operator=(const QueryHold&) = delete;

private:
    EditLock* lock_ = nullptr;
};

} // namespace

// Passing null uninstalls. The pointer is stored as it is, so the installed object must stay alive
// until it is replaced or cleared.
void setPlaybackAccess(PlaybackAccess* playback) {
    installedPlayback = playback;
}

PlaybackAccess* getPlaybackAccess() {
    return installedPlayback;
}

namespace {

// Sets an input's object to `frames` inside the edit that carried its event, recording the object's
// undo step first when asked.
void setObjectFrames(EditScope* scope, Object& object, std::int32_t frames, bool fromStart, bool recordUndo) {
    if (scope == nullptr || scope->scene == nullptr)
        return;
    Scene& scene = *scope->scene;
    // The undo step and the scope both take a shared pointer, while the caller has only a
    // reference, so the owning entry is looked up by address in the layer that the object names.
    std::shared_ptr<Object> held;
    for (const std::shared_ptr<Object>& candidate : scene.getLayer(object.layerIndex).objects)
        if (candidate.get() == &object)
            held = candidate;
    // An object that its layer does not list is left unchanged, and the scope gets no flags.
    if (held == nullptr)
        return;
    // The step is added while the object still has its old length. When openUndo gives null, the
    // length still changes, only without a step.
    if (recordUndo)
        if (Undo::UndoService* undo = scope->openUndo())
            undo->addObjectUpdate(held);
    scene.setObjectLength(object, frames, fromStart);
    // The length is already set; these fields leave it to the scope to refresh and notify for this
    // object.
    scope->object = held;
    scope->updateLayerObject = true;
    scope->refreshSetting = true;
    scope->notifyObject = true;
}

// The text input's length fitting, inside the edit that carried its event.
void fitObjectLength(EditScope* scope, Object& object, double seconds, int32_t eventKind) {
    if (scope == nullptr || scope->scene == nullptr)
        return;
    // StartMoved gives fromStart true and no undo step, EndMoved gives fromStart false and no undo
    // step, and any other event gives fromStart false with an undo step.
    const bool moved =
        eventKind == Effect::EffectEvent::StartMoved || eventKind == Effect::EffectEvent::EndMoved;
    setObjectFrames(
        scope, object,
        Effect::TextInput::lengthInFrames(seconds, scope->scene->videoRate, scope->scene->videoScale),
        eventKind == Effect::EffectEvent::StartMoved, !moved);
}

// The media inputs' length fitting.
class MediaEdits final : public Effect::MediaEditAccess {
public:
    // On false, rate and scale keep whatever the caller had in them, so the result must be checked
    // before they are used.
    bool getSceneRate(EditScope* scope, std::int32_t& rate, std::int32_t& scale) override {
        if (scope == nullptr || scope->scene == nullptr)
            return false;
        rate = scope->scene->videoRate;
        scale = scope->scene->videoScale;
        return true;
    }
    void setObjectLength(EditScope* scope, Object& object, std::int32_t frames, bool fromStart,
                         bool recordUndo) override {
        setObjectFrames(scope, object, frames, fromStart, recordUndo);
    }
    // Reads the live setting through the pointer, so a changed setting counts from the next call;
    // without a service it answers false.
    bool isFixedMovieTimeRange() const override {
        return settings != nullptr && settings->fixedMovieTimeRange != 0;
    }

    // Points into the EditService: set by its constructor and cleared by its destructor, because
    // this object outlives the service.
    const EditSettings* settings = nullptr;
};

MediaEdits mediaEdits;

} // namespace

// The hooks installed here capture this or point at members, so the destructor has to undo them.
// Scene 0 is made last, inside an edit, because setCurrentScene relies on its caller to hold one;
// the scope keeps the edit open until the constructor returns.
EditService::EditService() {
    projectHistory_.load();
    backupHistory_.load();
    if (Event::EventService* events = eventService()) {
        addListener(events->applicationBegin, [this] { applicationBegin(); });
        addListener(events->applicationEnd, [this] { applicationEnd(); });
        // A general plug-in's restart request.
        setCommandReceiver(Event::EventCommandType::RestartApplication,
                           [this](std::any&) { restartApplication(); });
        // A frame image the render side handed over for the clipboard.
        setCommandReceiver(Event::EventCommandType::SetClipboardImage, [](std::any& payload) {
            // The pointer form of any_cast gives null for a payload of another type, so such a
            // command is ignored instead of throwing.
            if (auto* image = std::any_cast<std::shared_ptr<Media::ImageBuffer>>(&payload))
                placeClipboardImage(*image);
        });
    }
    if (Effect::EffectService* registry = Effect::EffectService::Get())
        registry->setEditLock(&lock_);
    Effect::setSceneAccess(&scenes_);
    Effect::setEditCommandAccess(&commands_);
    Effect::TextInput::setObjectLengthSetter(fitObjectLength);
    Effect::EffectItemNumber::setTrackModeConverter(&ProjectConvert::convertTrackMode);
    mediaEdits.settings = &settings;
    Effect::setMediaEditAccess(&mediaEdits);
    // The implicit conversion to the base class happens here, where EditScope is a complete type;
    // a null scope stays null.
    Effect::setEditScopeCast([](EditScope* scope) -> Effect::EditScopeAccess* { return scope; });
    System::Application::stopAutoBackup = [this] { backupHistory_.stopTimer(); };
    System::Application::recoverProject = [this] { applicationRecovery(); };
    EditScope scope = beginEdit();
    setCurrentScene(0);
}

// Members are destroyed only after this body, so the hooks that refer to them are cleared while
// they are still valid. The crash hook goes first, so a crash during the rest of the teardown no
// longer enters through it.
EditService::~EditService() {
    System::Exception::setUnguardedCrashHook(nullptr);
    System::Application::stopAutoBackup = nullptr;
    System::Application::recoverProject = nullptr;
    projectHistory_.save();
    backupHistory_.stopTimer();
    Effect::setEditScopeCast(nullptr);
    Effect::TextInput::setObjectLengthSetter(nullptr);
    Effect::EffectItemNumber::setTrackModeConverter({});
    Effect::setMediaEditAccess(nullptr);
    mediaEdits.settings = nullptr;
    Effect::setEditCommandAccess(nullptr);
    Effect::setSceneAccess(nullptr);
    if (Effect::EffectService* registry = Effect::EffectService::Get())
        registry->setEditLock(nullptr);
}

// Copies the shared pointer under the mutex, so the caller's scene stays alive even if another one
// becomes current right afterwards. It does not protect the scene's contents; that takes the edit
// lock.
std::shared_ptr<Scene> EditService::getCurrentScene() const {
    std::lock_guard lock(sceneMutex_);
    return currentScene_;
}

std::shared_ptr<Scene> EditService::openEdit() {
    ++editCount_;
    if (installedPlayback != nullptr) {
        // Stopping playback waits for the frame in flight: it is cut short first.
        lock_.requestStop();
        installedPlayback->stop();
    }
    std::shared_ptr<Scene> scene = getCurrentScene();
    // Playback has been told to stop by now, so render holds can drain. The lock is still held on
    // return: the caller must hand it to a scope or release it.
    lock_.lockExclusive();
    return scene;
}

EditScope EditService::beginEdit() {
    return EditScope(openEdit(), &lock_);
}

std::unique_ptr<EditScope> EditService::beginEditScope() {
    std::shared_ptr<Scene> scene = openEdit();
    try {
        return std::make_unique<EditScope>(std::move(scene), &lock_);
    } catch (...) {
        // No scope exists yet to release the lock that openEdit took, so it is released here
        // before the exception goes on.
        lock_.unlockExclusive();
        throw;
    }
}

EditReadScope EditService::beginRead() {
    std::shared_ptr<Scene> scene = getCurrentScene();
    // A thread inside its own edit already has the stronger hold. The null lock tells the scope
    // that it has nothing to release.
    if (lock_.holdsExclusive())
        return EditReadScope(std::move(scene), nullptr);
    lock_.lockShared();
    return EditReadScope(std::move(scene), &lock_);
}

bool EditService::ProjectScenes::sceneExists(std::int32_t id) const {
    QueryHold hold(service_.lock_);
    return service_.project_.findScene(id) != nullptr;
}

std::string EditService::ProjectScenes::getSceneName(std::int32_t id) const {
    QueryHold hold(service_.lock_);
    // The returned string is built before hold is destroyed, so the name is copied while the lock
    // is still held. An unknown id gives an empty string.
    std::shared_ptr<Scene> scene = service_.project_.findScene(id);
    return scene ? scene->name : std::string();
}

// Like getSceneName, but assigns into the caller's string, which can reuse its storage when called
// repeatedly.
void EditService::ProjectScenes::writeSceneName(std::int32_t id, std::string& out) const {
    QueryHold hold(service_.lock_);
    const std::shared_ptr<Scene> scene = service_.project_.findScene(id);
    if (scene)
        out.assign(scene->name);
    else
        out.clear();
}

std::int32_t EditService::ProjectScenes::findSceneByName(std::string_view sceneName) const {
    QueryHold hold(service_.lock_);
    // Two scenes of one name: the lower index, whatever the map's order.
    std::int32_t found = -1;
    // With the same name at 7 and 3, found goes from -1 to 7 and then to 3; visited the other way
    // round, it stays at 3. Without a match, -1 is returned.
    for (const auto& [index, scene] : service_.project_.scenes) {
        if (scene->name == sceneName && (found < 0 || index < found))
            found = index;
    }
    return found;
}

// Copies the values out under the hold, so the caller can use them after the lock is gone. An
// unknown id gives nullopt, not zeroed rates.
std::optional<Cache::SceneInfo> EditService::ProjectScenes::getSceneInfo(std::int32_t id) const {
    QueryHold hold(service_.lock_);
    std::shared_ptr<Scene> scene = service_.project_.findScene(id);
    if (!scene)
        return std::nullopt;
    Cache::SceneInfo info;
    info.videoRate = scene->videoRate;
    info.videoScale = scene->videoScale;
    info.lastFrame = scene->lastFrame;
    info.audioRate = static_cast<std::uint32_t>(scene->audioRate);
    return info;
}

} // namespace Edit

namespace Edit {

namespace {

constexpr const char* kCommandsPlace = "Edit::EditService::Commands";

// The layer's own reference to an object the effect framework hands over by reference.
std::shared_ptr<Object> sharedObject(EditService& service, Object& object) {
    // Searches by address and returns the existing owner, since a new shared pointer made from the
    // reference would delete the object a second time. The layer is tried first, then the focus
    // object, which also covers an object with a negative layerIndex.
    std::shared_ptr<Scene> scene = service.getCurrentScene();
    if (scene && object.layerIndex >= 0)
        for (const std::shared_ptr<Object>& entry : scene->getLayer(object.layerIndex).objects)
            if (entry.get() == &object)
                return entry;
    if (scene && scene->focusObject.get() == &object)
        return scene->focusObject;
    throw System::Exception::fromMessage(kCommandsPlace, "object not in the scene.");
}

} // namespace

void EditService::Commands::createObject(const std::string& effectName, std::int32_t layer,
                                         std::int32_t frame, const SetUp& setUp) {
    EditCommand::SetUp wrapped;
    // Captures setUp by reference, so the wrapper may run only during the createObject call below
    // and must not be stored. Without a setUp, wrapped stays empty.
    if (setUp)
        wrapped = [&setUp](const std::shared_ptr<Object>& object, EditScope& scope) {
            setUp(*object, scope);
        };
    EditCommand::createObject(effectName, layer, frame, wrapped);
}

void EditService::Commands::setEffectByName(Object& object, const std::string& effectName) {
    EffectManager(object).setEffectByName(effectName);
}

void EditService::Commands::setEffect(Object& object, const std::string& effectName,
                                      Effect::EffectBase* position, std::int32_t flag) {
    EditCommand::setEffect(sharedObject(service_, object), effectName, position, flag != 0);
}

void EditService::Commands::loadObjectAlias(const std::string& path, std::int32_t layer, std::int32_t frame) {
    EditCommand::loadObjectAlias(path, layer, frame);
}

void EditService::Commands::loadEffectAlias(Object& object, const std::string& path,
                                            Effect::EffectBase* position, std::int32_t flag) {
    EditCommand::loadEffectAlias(sharedObject(service_, object), path, position, flag != 0);
}

std::unique_ptr<Effect::EditScopeAccess> EditService::Commands::beginEdit(std::uint32_t flags) {
    // The scope is opened first and the flags are added to it afterwards. The caller owns the
    // result, and the edit lasts as long as it is kept.
    std::unique_ptr<EditScope> scope = service_.beginEditScope();
    scope->addFlags(flags);
    return scope;
}

std::int32_t EditService::Commands::setEffectByDefine(Object& object, Effect::EffectDefine& define) {
    return EffectManager(object).setEffectByDefine(define);
}

void EditService::Commands::removeEffect(Object& object, Effect::EffectBase& effect) {
    EffectManager(object).removeEffect(effect);
}

void EditService::Commands::updateItemValueCount(Effect::EffectBase& effect, std::int32_t sectionCount) {
    EffectManager::updateItemValueCount(effect, sectionCount);
}

void EditService::Commands::updateEffectList(Object& object) {
    EffectManager(object).updateEffectList();
}

Effect::EditCommandAccess::ObjectEffectList
EditService::Commands::getSameEffectObjectsOfSelectedObjects(Object& object, Effect::EffectBase& effect) {
    // Uses the scene that is current at the call; without one the list is empty.
    std::shared_ptr<Scene> scene = service_.getCurrentScene();
    return scene ? scene->getSameEffectObjectsOfSelectedObjects(object, effect) : ObjectEffectList();
}

std::shared_ptr<Object> EditService::Commands::getFocusObject() {
    std::shared_ptr<Scene> scene = service_.getCurrentScene();
    return scene ? scene->focusObject : nullptr;
}

} // namespace Edit
