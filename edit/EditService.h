#pragma once

// The edit service: the project with its current scene, and the edit lock that every change of the
// model holds exclusively and every render pass or query holds shared. It installs the lock in the
// effect registry, its scenes for the items that look scenes up, and the edit commands the effect
// framework calls, while it lives.
//
// Threads: beginEdit and the project on the main thread; beginRead on any thread.
// Ownership: one instance, a service of the start-up order after the effect service.

#include "core/Singleton.h"
#include "edit/EditLock.h"
#include "edit/EditScope.h"
#include "edit/model/Project.h"
#include "effect/EditCommandAccess.h"
#include "effect/item/EffectItemFile.h"

#include <cstdint>
#include <memory>

namespace Edit {

// Stops playback before an edit, so render holds drain; the render service installs it.
class PlaybackAccess {
public:
    virtual ~PlaybackAccess() = default;
    // A no-op when nothing plays.
    virtual void stop() = 0;
};

void setPlaybackAccess(PlaybackAccess* playback);
PlaybackAccess* getPlaybackAccess();

class EditService : public System::SingletonAccess<EditService> {
public:
    // Scene 0, empty, is current.
    EditService();
    ~EditService();
    EditService(const EditService&) = delete;
    EditService& operator=(const EditService&) = delete;

    // Opens an edit: counts it, stops playback, then waits for the lock exclusively. Throws "resource
    // deadlock would occur." on a thread that holds the lock or works under a hold.
    EditScope beginEdit();
    // As beginEdit, on the heap (the effect framework's scopes).
    std::unique_ptr<EditScope> beginEditScope();
    // Holds the lock shared over the current scene; inside the thread's own edit it takes no lock.
    // Throws as beginEdit on a thread with any other hold.
    EditReadScope beginRead();

    Project& getProject() { return project_; }
    // The current scene (the project's display scene).
    std::shared_ptr<Scene> getCurrentScene() const;
    EditLock& getLock() { return lock_; }

    // Edits opened since start; only grows.
    static std::uint64_t getEditCount() { return editCount_; }

private:
    // The project's scenes for the mask and media items. A query holds the lock shared unless its
    // thread holds it already, works under a hold, or is the main thread (the only one that changes
    // the project).
    class ProjectScenes final : public Effect::SceneAccess {
    public:
        explicit ProjectScenes(EditService& service) : service_(service) {}
        bool sceneExists(std::int32_t id) const override;
        std::string getSceneName(std::int32_t id) const override;
        std::int32_t findSceneByName(std::string_view sceneName) const override;
        std::optional<Cache::SceneInfo> getSceneInfo(std::int32_t id) const override;

    private:
        EditService& service_;
    };

    // The edit side as the effect framework sees it: scopes and the effect manager. The commands that
    // make objects or load aliases are not here yet: they log that and do nothing.
    class Commands final : public Effect::EditCommandAccess {
    public:
        explicit Commands(EditService& service) : service_(service) {}
        void createObject(const std::string& effectName, std::int32_t layer, std::int32_t frame,
                          const std::function<void(Object&)>& setUp) override;
        void setEffectByName(Object& object, const std::string& effectName) override;
        void setEffect(Object& object, const std::string& effectName, Effect::EffectBase* position,
                       std::int32_t flag) override;
        void loadObjectAlias(const std::string& path, std::int32_t layer, std::int32_t frame) override;
        void loadEffectAlias(Object& object, const std::string& path, std::int32_t flag) override;
        std::unique_ptr<Effect::EditScopeAccess> beginEdit(std::uint32_t flags) override;
        std::int32_t setEffectByDefine(Object& object, Effect::EffectDefine& define) override;
        void removeEffect(Object& object, Effect::EffectBase& effect) override;
        void updateItemValueCount(Effect::EffectBase& effect, std::int32_t sectionCount) override;
        void updateEffectList(Object& object) override;
        ObjectEffectList getSameEffectObjectsOfSelectedObjects(Object& object,
                                                               Effect::EffectBase& effect) override;

    private:
        EditService& service_;
    };

    // Scene lookups and the lock for one, shared by beginEdit and beginEditScope.
    std::shared_ptr<Scene> openEdit();

    static inline std::uint64_t editCount_ = 0;

    Project project_;
    EditLock lock_;
    ProjectScenes scenes_{*this};
    Commands commands_{*this};
};

// Gives a window or control its edit service.
class EditInstance {
protected:
    static EditService* editService() { return EditService::Get(); }
};

} // namespace Edit
