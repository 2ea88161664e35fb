#pragma once

// The edit service: the project with its current scene, and the edit lock that every change of the
// model holds exclusively and every render pass or query holds shared. It installs the lock in the
// effect registry, its scenes for the items that look scenes up, the edit commands the effect
// framework calls and the legacy movement-mode conversion of number items, while it lives. It creates,
// clears, loads and saves projects, keeps the recent projects and the backups with the backup timer and the
// "Edit" settings, decides at start which project to show (a crash copy, a restart copy, the command line's,
// the last exit's), saves the crash copies and restarts the program.
//
// Threads: beginEdit, the project and the lifecycle on the main thread; beginRead on any thread; the
// crash recovery on the faulting thread.
// Ownership: one instance, a service of the start-up order after the effect and undo services.

#include "core/app/EventService.h"
#include "core/app/Singleton.h"
#include "edit/EditLock.h"
#include "edit/EditPrompts.h"
#include "edit/EditScope.h"
#include "edit/EditSettings.h"
#include "edit/EditWindowAccess.h"
#include "edit/FileHistory.h"
#include "edit/ScenePrompts.h"
#include "edit/model/Project.h"
#include "effect/EditCommandAccess.h"
#include "effect/item/EffectItemFile.h"

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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

class EditService : public System::SingletonAccess<EditService>, public Event::EventInstance {
public:
    // The options of the command line, by key.
    static constexpr int kOptionProject = 1;   // the project file named last
    static constexpr int kOptionRestart = 2;   // "-restart" was given
    static constexpr int kOptionRecovered = 3; // a crash copy was restored (set by start-up)
    using Options = std::map<int, std::string>;

    // Loads the "Edit" settings and both lists, listens to the application begin and end, then makes
    // scene 0, empty, current in an edit.
    EditService();
    // Saves the recent list, stops the timer, and writes the settings back.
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

    // ---- project lifecycle (edit/EditProject.cpp); main thread
    // Makes scene `index` current, created empty when absent, after the media caches dropped their
    // scene frames and blocks. Fires nothing: callers run it in an edit with notifyScene and sceneIndex.
    void setCurrentScene(std::int32_t index);
    // Empties the project (the modified flag, the object clipboard, every scene and its undo history)
    // and makes a new empty root scene current.
    void clearProject();
    // Asks the scene dialog for a new project's values; on OK clears the project and gives its root
    // scene those values. False on Cancel.
    bool createProject(std::int32_t width, std::int32_t height, std::int32_t videoRate,
                       std::int32_t videoScale, std::int32_t audioRate, const Media::Color::RGBA& background);
    // Replaces the project by the file's. `relocate` adopts `path` as the project path (moving media
    // paths that followed the project); `restore` (a backup or crash copy) keeps only the stored
    // folder so that Save asks for a name, and leaves the recent list alone. False when the file is
    // missing, the user cancelled the save question, or the file could not be read (the project is then
    // empty, without a path).
    bool loadProject(const std::string& path, bool askToSave, bool relocate, bool restore);
    // Writes the project to `path`; false when writing failed (an error is posted). Backup mode
    // (automatic backups, restart, resume and crash copies) leaves the modified flag, the footer and the
    // recent list alone.
    bool saveProject(const std::string& path, bool backup);
    // The save-file picker, then a save there; false on Cancel or a failed save.
    bool saveProjectAs();
    // Saves to the project path when it names a file, else as saveProjectAs.
    bool saveCurrentProject();
    // False when the caller must stop: the user cancelled, or chose to save and the save failed or was
    // cancelled. True at once while a restart is pending or nothing is modified.
    bool confirmSaveProject();

    // ---- start-up, recovery, restart (edit/EditStartup.cpp); main thread unless said
    static Options parseArguments(const std::vector<std::string>& arguments);
    // The options of the process's command line.
    static Options parseCommandLine();
    // The application-begin listener: installs the crash recovery; names a file the last process died
    // loading and leaves it closed; restores a crash copy, or opens the restart copy, the command
    // line's project or the last exit's copy; applies the list maxima; removes abandoned save
    // temporaries; starts the backup timer.
    void applicationBegin();
    // Sets the recovering flag, saves an exception backup, copies it to recover.tvp2 and deletes
    // resume.tvp2; while a project loads (or the start-up has not chosen one) it writes and deletes
    // nothing. Once per process; the user's own file is never written. Any thread.
    void applicationRecovery();
    // Saves restart.tvp2, marks the restart and ends the main loop; the entry point starts the program
    // again with "-restart".
    void restartApplication();

    // ---- selection, focus and cursor of the current scene (edit/EditSelection.cpp); main thread. They
    // change the scene without an edit scope and notify the listeners themselves.
    // Nothing when the object is the focus already.
    void setFocusObject(const std::shared_ptr<Object>& object);
    // Clamped to 0 .. the scene's last frame. With MoveFrameFollowFocusObject the focus moves to the
    // object of the focus layer at the new frame when the focus object does not cover it.
    void setCursorFrame(std::int32_t frame);
    // Clamped to the scene's layer records; stored and the cursor-layer listeners run when it changed,
    // which it returns.
    bool setCursorLayer(std::int32_t layer);
    // False when the object is selected already, or its layer is locked (nothing added; listeners still
    // run with `notify`); true when it was added.
    bool selectObject(const std::shared_ptr<Object>& object, bool notify);
    void clearSelectObject(bool notify);
    // Remembers a selected object that a Ctrl-click (not a double click) may deselect on release.
    void setDeselectCandidate(const std::shared_ptr<Object>& object);
    // A click on an object: selects it (with its group when `wholeGroup`) and makes `control` the Ctrl
    // watcher when there is none.
    void clickSelectObject(Window::WindowMouse* control, const std::shared_ptr<Object>& object,
                           bool wholeGroup);
    // A click that may end a multiple selection: drops the deselect candidate of an undragged Ctrl-click,
    // or clears the selection unless a watcher takes over.
    void updateSelectByClick(Window::WindowMouse* control);
    // Moves the cursor by `step` ("5f": frames; "1", "1.5": seconds) times `direction`; other texts do
    // nothing.
    void moveCursorFrameCustom(std::string_view step, std::int32_t direction);
    // The frames of a step text at `rate` / `scale` frames per second; false for a text outside the
    // pattern or a count past 32 bits.
    static bool parseCursorStep(std::string_view step, std::int32_t rate, std::int32_t scale,
                                std::int64_t& frames);
    // Selects every object of every unlocked layer that overlaps the frame range, then cuts it (with
    // close-up when `closeGap`); nothing without a frame range.
    void selectObjectInFrameRange(bool closeGap);
    // "全てのオブジェクトを選択": every object of layers 0 .. the last used one (locked layers refuse).
    // "…以降に開始する…": every object of an unlocked layer starting at or after the cursor frame;
    // "…以前に終了する…": ending at or before it. With a selection after it, `control` becomes the Ctrl
    // watcher when there is none, and the selection listeners run once.
    void selectAllObject(Window::WindowMouse* control = nullptr);
    void selectAfterObject(Window::WindowMouse* control = nullptr);
    void selectBeforeObject(Window::WindowMouse* control = nullptr);
    // "切り取り", "コピー", "貼り付け", "削除", "複製", greyed without targets (paste: empty clipboard).
    void insertObjectEditMenu(EditMenuAccess& menu);
    // "グループ化" and "グループ解除".
    void insertObjectGroupMenu(EditMenuAccess& menu);

    // ---- legacy object files (edit/ProjectConvert.cpp); main thread
    // Imports the file as a new scene at the smallest free index, at the end of the display order, and
    // makes it current. False when it could not be read: the scene is deleted again and
    // "シーンの読み込みに失敗しました" is posted.
    bool createSceneFromFdo(const std::string& path);

    // ---- scene operations (edit/SceneOperations.cpp); main thread. Each change runs in an edit of its
    // own that fires the current-scene event; a cancelled dialog or a missing scene changes nothing.
    // `position` is the scene a new one takes the place of (after the root for the root, at the end for
    // none or -1).
    // Makes the scene current, created when absent.
    void updateScene(std::int32_t index);
    // The scene dialog, then a new current scene with its values; false on Cancel.
    bool createScene(const SceneValues& values, std::int32_t position);
    // createScene with the current scene's values and the next free index's default name.
    bool createSceneFromCurrent(std::int32_t position);
    // A scene fitting the file, holding an object that loads it; false (an error is posted) for a file
    // nothing loads, or on Cancel.
    bool createSceneFromMediaFile(const std::string& path, std::int32_t position);
    // The current scene takes a movie's size and rates; nothing for other files.
    void updateSceneSetting(const std::string& path);
    // The scene dialog prefilled with `values`, which it leaves holding the choice; on OK the scene
    // takes them.
    bool settingScene(std::int32_t index, SceneValues& values);
    bool renameScene(std::int32_t index);
    // A copy placed right after the source, under an entered name; the current scene stays.
    bool duplicateScene(std::int32_t index);
    // Asks first when the current scene or the scene to delete holds objects; a deleted current scene
    // passes "current" to the next scene in order (the previous one for the last). Nothing for 0.
    bool deleteScene(std::int32_t index);
    // Remembers the scene; pasting copies what it holds then.
    bool copyScene(std::int32_t index);
    // A new current scene copied from the remembered one, if it still exists.
    bool pasteScene(std::int32_t position);
    // A new current scene read from a scene file; false (an error is posted, nothing changes) when
    // it cannot be read.
    bool loadScene(const std::string& path, std::int32_t position);
    // The save-file picker, then the scene file; false on Cancel or a failed write (an error is posted).
    bool saveScene(std::int32_t index);
    // Empty for no such scene.
    std::string getSceneName(std::int32_t index);
    // Throws "invalid scene index".
    std::shared_ptr<Scene> findSceneOrThrow(std::int32_t index);
    // The scenes another scene may be chosen from: in scene order, without the root and the current one.
    std::vector<std::shared_ptr<Scene>> getSceneChoiceList() const;
    // The layer's name in the current scene, or "Layer" and its number from 1.
    std::string getLayerName(std::int32_t layer) const;
    // The same into `name`, whose storage is reused.
    void getLayerName(std::int32_t layer, std::string& name) const;
    // Asks the render side for the cursor frame of the current scene; the image arrives on the main
    // thread later and goes to the clipboard (32-bit with `alpha`, else 24-bit). False when no render
    // side took the request.
    bool copyFrameImage(bool alpha);
    ScenePrompts scenePrompts;

    EditSettings settings;
    EditPrompts prompts;
    ProjectHistory& getProjectHistory() { return projectHistory_; }
    BackupHistory& getBackupHistory() { return backupHistory_; }

private:
    // The project's scenes for the mask and media items. A query holds the lock shared unless its
    // thread holds it already, works under a hold, or is the main thread (the only one that changes
    // the project).
    class ProjectScenes final : public Effect::SceneAccess {
    public:
        explicit ProjectScenes(EditService& service) : service_(service) {}
        bool sceneExists(std::int32_t id) const override;
        std::string getSceneName(std::int32_t id) const override;
        void writeSceneName(std::int32_t id, std::string& out) const override;
        std::int32_t findSceneByName(std::string_view sceneName) const override;
        std::optional<Cache::SceneInfo> getSceneInfo(std::int32_t id) const override;

    private:
        EditService& service_;
    };

    // The edit side as the effect framework sees it: the object command, scopes and the effect manager.
    class Commands final : public Effect::EditCommandAccess {
    public:
        explicit Commands(EditService& service) : service_(service) {}
        void createObject(const std::string& effectName, std::int32_t layer, std::int32_t frame,
                          const SetUp& setUp) override;
        void setEffectByName(Object& object, const std::string& effectName) override;
        void setEffect(Object& object, const std::string& effectName, Effect::EffectBase* position,
                       std::int32_t flag) override;
        void loadObjectAlias(const std::string& path, std::int32_t layer, std::int32_t frame) override;
        void loadEffectAlias(Object& object, const std::string& path, Effect::EffectBase* position,
                             std::int32_t flag) override;
        std::unique_ptr<Effect::EditScopeAccess> beginEdit(std::uint32_t flags) override;
        std::int32_t setEffectByDefine(Object& object, Effect::EffectDefine& define) override;
        void removeEffect(Object& object, Effect::EffectBase& effect) override;
        void updateItemValueCount(Effect::EffectBase& effect, std::int32_t sectionCount) override;
        void updateEffectList(Object& object) override;
        ObjectEffectList getSameEffectObjectsOfSelectedObjects(Object& object,
                                                               Effect::EffectBase& effect) override;
        std::shared_ptr<Object> getFocusObject() override;

    private:
        EditService& service_;
    };

    // Scene lookups and the lock for one, shared by beginEdit and beginEditScope.
    std::shared_ptr<Scene> openEdit();

    // After a selection shortcut: the Ctrl watcher and the selection listeners, when anything is selected.
    void announceSelection(Window::WindowMouse* control);
    // saveProject; the crash copy of a fatal signal runs no plug-in listener.
    bool writeProject(const std::string& path, bool backup, bool listeners);
    // Saves the exception backup and recover.tvp2 once per process.
    void recover(bool fromSignal);
    // A regular file at the (expanded) path.
    static bool fileExists(const std::string& path);
    // A folder at the (expanded) path.
    static bool isFolder(const std::string& path);
    // Through the translation table when a language is loaded.
    static std::string translateMessage(const char* text);
    // `failure`, and on a second line why, when the file held no document of its kind; translated.
    static std::string readFailureText(const char* failure, const char* notDocument,
                                       const std::exception& error);
    // The project-load or project-save listeners in order, the first that throws ending the call.
    void notifyProjectListeners(bool save);
    // The application-end listener: stops the timer and, with EditResume and no recovery, saves
    // resume.tvp2.
    void applicationEnd();
    // The crash recovery of a fatal signal outside guarded code, on the faulting thread.
    static void recoverFromCrash(int signal);

    static inline std::uint64_t editCount_ = 0;

    Project project_;
    ProjectHistory projectHistory_;
    BackupHistory backupHistory_{*this};
    // Guards currentScene_: readers on other threads copy it before they take the lock.
    mutable std::mutex sceneMutex_;
    std::shared_ptr<Scene> currentScene_;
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
