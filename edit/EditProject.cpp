// The project lifecycle of the edit service: the current scene, clearing, creating, loading and
// saving projects, and the save question.

#include "core/app/Application.h"
#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "core/log/Log.h"
#include "core/text/TranslateService.h"
#include "dialog/ErrorBox.h"
#include "edit/EditService.h"
#include "edit/NothingLoadedError.h"
#include "edit/ObjectList.h"
#include "edit/RecoveryFiles.h"
#include "edit/undo/UndoService.h"
#include "media/cache/CacheService.h"

#include <exception>
#include <strings.h>
#include <sys/stat.h>

namespace Edit {

namespace {

constexpr const char* kUpdateScenePlace = "Edit::EditService::updateScene";

// Logs the scene's name and index after a switch; clearing, creating and loading a project share
// it, so their log lines look alike.
void logCurrentScene(const Scene& scene) {
    System::Log::info(kUpdateScenePlace, "set current scnene [%s](%d)", scene.name.c_str(), scene.index);
}

// The folder of `path` with its separator, for a project whose Save must ask for a name; empty for a
// path without a folder.
std::string folderOnly(const std::string& path) {
    // Either slash counts as a separator, so "/a/b" becomes "/a/b/" while "/a/b/" is left alone.
    // loadProject stores the result for a restored project, where saveCurrentProject then finds no
    // file name to save under.
    std::string folder = System::FileName::getDirectory(path);
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    return folder;
}

} // namespace

// A symbolic link counts as what it points to, because stat follows links. A path that cannot be
// queried for whatever reason reads as not existing.
bool EditService::fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Separate from fileExists so that loadProject can tell a folder from a missing path in its
// message.
bool EditService::isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Falls back to the source text when translation is inactive or there is no service, so callers
// get a usable message either way.
std::string EditService::translateMessage(const char* text) {
    const Translate::TranslateService* translate = Translate::TranslateService::Get();
    return Translate::isActive() && translate != nullptr ? translate->message().translate(text) : text;
}

// Builds the failure line and, for the known kinds of error, a second line with the reason. The
// kind is found from the dynamic type; any other exception gives the first line alone, since its
// own text is meant for the log.
std::string EditService::readFailureText(const char* failure, const char* notDocument,
                                         const std::exception& error) {
    using Fault = System::IniFile::DocumentError::Fault;
    std::string text = translateMessage(failure);
    if (dynamic_cast<const NothingLoadedError*>(&error) != nullptr)
        return text + "\n" + translateMessage("読み込めたオブジェクトがありません");
    const auto* document = dynamic_cast<const System::IniFile::DocumentError*>(&error);
    if (document == nullptr)
        return text;
    // The caller's wording stands for each document fault other than an empty file or a bad
    // encoding, which get their own text below.
    const char* reason = notDocument;
    if (document->fault() == Fault::Empty)
        reason = "ファイルが空です";
    else if (document->fault() == Fault::Encoding)
        reason = "対応していない文字コードです";
    return text + "\n" + translateMessage(reason);
}

// Makes scene `index` current, creating it if needed. The cached scene images and audio go first,
// because they belong to the scene being left. Clearing and loading call it only after the
// project's contents have changed, so that it picks up the new scene object and not the old one.
void EditService::setCurrentScene(std::int32_t index) {
    if (Cache::CacheService* caches = Cache::CacheService::Get()) {
        caches->getImageCache().clearSceneImages();
        caches->getAudioCache().clearSceneAudio();
    }
    project_.displayScene = index;
    std::shared_ptr<Scene> scene = project_.getOrCreateScene(index);
    // The mutex covers just the swap of the pointer; the lookup, which may create a scene, is
    // finished before it is taken.
    std::lock_guard lock(sceneMutex_);
    // The undo service follows: its history is the current scene's.
    currentScene_ = std::move(scene);
}

// Fires the save or the load event, and does nothing without an event service. `save` also picks
// the place named in the log.
void EditService::notifyProjectListeners(bool save) {
    Event::EventService* events = eventService();
    if (events == nullptr)
        return;
    try {
        if (save)
            events->projectSave.notify();
        else
            events->projectLoad.notify();
    } catch (const std::exception& exception) {
        // The first listener that throws ends the call; the operation goes on.
        System::Log::warn(save ? "Edit::EditService::saveProject" : "Edit::EditService::loadProject", "%s",
                          exception.what());
    }
}

// Empties the project inside its own edit scope and makes scene 0 current. The load listeners run
// while the scope is still open and before the scene switch; the scene event named by the flags
// goes out later, when the scope closes.
void EditService::clearProject() {
    EditScope scope = beginEdit();
    // An emptied project has nothing to save, so confirmSaveProject will not ask until the next
    // change.
    if (Undo::UndoService* undo = Undo::UndoService::Get())
        undo->setModified(false);
    project_.objectClipboard.reset();
    project_.clear();
    notifyProjectListeners(false);
    scope.notifyScene = true;
    scope.sceneIndex = 0;
    setCurrentScene(0);
    logCurrentScene(*getCurrentScene());
}

// The arguments only prefill the dialog; the scene gets what the user left in `values`. The open
// project is untouched until the dialog returns OK.
bool EditService::createProject(std::int32_t width, std::int32_t height, std::int32_t videoRate,
                                std::int32_t videoScale, std::int32_t audioRate,
                                const Media::Color::RGBA& background) {
    SceneSettings values{width, height, videoRate, videoScale, audioRate, background};
    if (!prompts.sceneDialog || !prompts.sceneDialog("プロジェクトを新規作成", values))
        return false;
    // The clearing closes its scope before the next one opens, so listeners may hear of scene 0
    // twice: once emptied, once with the chosen settings.
    clearProject();
    System::Log::info("Edit::EditService::createProject", "create project file");
    {
        // The block ends the scope, and with it fires its events, before the backup timer is
        // updated.
        EditScope scope = beginEdit();
        scope.notifyScene = true;
        scope.sceneIndex = 0;
        setCurrentScene(0);
        std::shared_ptr<Scene> root = getCurrentScene();
        logCurrentScene(*root);
        root->videoWidth = values.width;
        root->videoHeight = values.height;
        root->videoRate = values.videoRate;
        root->videoScale = values.videoScale;
        root->audioRate = values.audioRate;
        root->background = values.background;
    }
    backupHistory_.updateTimer();
    return true;
}

// Replaces the project with the one in `path`. With `restore` only the folder of the stored path
// is kept, and this wins over `relocate`; with `relocate` the opened path becomes the project's
// path; with neither the stored path stays. False means a missing file, a refused save question or
// a failed read, and only the last of these leaves the project emptied.
bool EditService::loadProject(const std::string& path, bool askToSave, bool relocate, bool restore) {
    constexpr const char* place = "Edit::EditService::loadProject";
    const System::FileName expanded(path);
    // Checked before the save question and the clearing, so a wrong path costs the user nothing.
    if (!fileExists(expanded)) {
        Dialog::showError("%s", isFolder(expanded) ? "指定のファイルはフォルダです"
                                                   : "指定のファイルが存在しません");
        return false;
    }
    if (askToSave && !confirmSaveProject())
        return false;
    LoadMark mark(expanded);
    clearProject();
    System::Log::info(place, "load project file : %s", expanded.c_str());
    if (prompts.footer)
        prompts.footer("Loading...");
    bool read = true;
    {
        EditScope scope = beginEdit();
        try {
            project_.loadProjectFile(expanded);
        } catch (const std::exception& error) {
            // The factory logged why. No path is kept: a Save must never write an empty project over a
            // file that could not be read.
            read = false;
            // Drops whatever was read before the failure, so no half-loaded project remains.
            project_.clear();
            const std::string text = readFailureText("プロジェクトの読み込みに失敗しました",
                                                     "プロジェクトファイルではありません", error);
            Dialog::postError("%s", text.c_str());
        }
        if (read) {
            const std::string stored = project_.filePath.str();
            if (restore) {
                project_.setFilePath(folderOnly(stored));
            } else if (relocate) {
                // Effect items are moved to the new location only if the stored path names a file
                // and differs from the opened one by more than letter case. A project stored as
                // /old/a.tvp2 and opened as /new/a.tvp2 is updated; one opened as /old/A.tvp2 is
                // not.
                if (FileHistory::hasFileName(stored) && ::strcasecmp(stored.c_str(), expanded.c_str()) != 0)
                    project_.updateEffectItemFilePath(expanded, stored);
                project_.setFilePath(expanded);
            }
        }
        // Runs after a failed read too, because the project has changed to an empty one all the
        // same.
        notifyProjectListeners(false);
        scope.notifyScene = true;
        scope.sceneIndex = project_.displayScene;
        setCurrentScene(project_.displayScene);
        logCurrentScene(*getCurrentScene());
    }
    if (prompts.footer)
        prompts.footer("");
    // Tested only after the footer is cleared, so that a failed load does not leave its progress
    // text standing.
    if (!read)
        return false;
    // A restored project has just a folder as its path, which is no entry to reopen from the
    // history.
    if (!restore)
        projectHistory_.push(project_.filePath);
    return true;
}

bool EditService::saveProject(const std::string& path, bool backup) {
    return writeProject(path, backup, true);
}

// A backup writes the same data but shows no footer and leaves the modified flag and the history
// alone; a failure is reported in both cases. `listeners` false skips the save event.
bool EditService::writeProject(const std::string& path, bool backup, bool listeners) {
    const System::FileName expanded(path);
    System::Log::info("Edit::EditService::saveProject", "save project file : %s", expanded.c_str());
    if (!backup && prompts.footer)
        prompts.footer("Saving...");
    // Sent before the write, so what a listener changes in the project still reaches the file.
    if (listeners)
        notifyProjectListeners(true);
    bool written = true;
    try {
        project_.saveProjectFile(expanded);
    } catch (const std::exception&) {
        // The factory logged why; the old file is whole.
        written = false;
        Dialog::postError("%s", "プロジェクトの保存に失敗しました");
    }
    // The user's own file still lacks the changes after a backup, so the modified flag must stay
    // set.
    if (backup)
        return written;
    // After a failed write the flag stays as it was, and confirmSaveProject goes on asking.
    if (written) {
        if (Undo::UndoService* undo = Undo::UndoService::Get())
            undo->setModified(false);
        projectHistory_.push(expanded);
    }
    if (prompts.footer)
        prompts.footer("");
    return written;
}

bool EditService::saveProjectAs() {
    if (!prompts.selectSaveFile)
        return false;
    const System::FileFilter filter{{"ProjectFile (*.tvp2)", "*.tvp2"}, {"AllFile (*.*)", "*.*"}};
    const std::optional<std::string> chosen = prompts.selectSaveFile(project_.filePath.str(), filter);
    if (!chosen)
        return false;
    // The same path needs no edit scope and no scene event; it is a plain save.
    if (*chosen == project_.filePath.str())
        return saveProject(*chosen, false);
    {
        // The new path is set in a scope that closes before the file is written, so the write runs
        // without this scope's hold.
        EditScope scope = beginEdit();
        scope.notifyScene = true;
        scope.sceneIndex = project_.displayScene;
        project_.setFilePath(*chosen);
    }
    return saveProject(project_.filePath, false);
}

// A path without a file name, such as a restored project's folder, goes to the picker.
bool EditService::saveCurrentProject() {
    if (FileHistory::hasFileName(project_.filePath.str()))
        return saveProject(project_.filePath, false);
    return saveProjectAs();
}

// True lets the caller go on and discard the project; false stops it.
bool EditService::confirmSaveProject() {
    const Undo::UndoService* undo = Undo::UndoService::Get();
    // A restart under way, a missing undo service or an unmodified project skips the question.
    if (System::Application::restartFlag.load() != 0 || undo == nullptr || !undo->isModified())
        return true;
    const std::string text =
        translateMessage("現在の編集データは更新されています\nプロジェクトを保存しますか？");
    const SaveAnswer answer = prompts.askSave ? prompts.askSave(text) : SaveAnswer::Cancel;
    switch (answer) {
    case SaveAnswer::Yes:
        // A failed save or a cancelled picker counts as a refusal, so the edits are not lost.
        return saveCurrentProject();
    case SaveAnswer::No:
        return true;
    case SaveAnswer::Cancel:
        break;
    }
    return false;
}

} // namespace Edit
