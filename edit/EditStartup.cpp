// Start-up of the edit service: the command line, the choice of the first project, the crash copies
// and the restart.

#include "core/app/Application.h"
#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "core/file/TempFile.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/thread/MainThread.h"
#include "dialog/ErrorBox.h"
#include "edit/EditService.h"
#include "edit/RecoveryFiles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Edit {

namespace {

constexpr const char* kRecoverPath = "%AppData%/recover.tvp2";
constexpr const char* kRestartPath = "%AppData%/restart.tvp2";
constexpr const char* kResumePath = "%AppData%/resume.tvp2";
// Names the file a load is reading until it is complete.
constexpr const char* kLoadingPath = "%AppData%/loading.txt";
constexpr std::chrono::minutes kAbandonedTemporaryAge{10};

// Read by the crash recovery on any thread: the open load marks, and a load left by an exception.
std::atomic<int> openLoads{0};
std::atomic<bool> brokenLoad{false};
// A crash save stuck on a lock the dead thread held ends the process after this long.
constexpr unsigned kCrashWatchdogSeconds = 30;

// Replaces `target` by a copy of `source` through a temporary file, so that a failed copy never leaves
// a torn crash copy behind. Failures are logged and ignored.
void copyFile(const std::string& source, const std::string& target) {
    try {
        System::File in;
        in.open(source, System::File::kRead);
        std::string bytes(in.size(), '\0');
        in.readBlock(bytes.data(), bytes.size());
        System::IniFile::Save out(target);
        out.write(bytes);
        out.close();
    } catch (const std::exception&) {
        // Logged by the factories.
    }
}

// The crash, exit and restart copies, whose saves write through temporaries beside them.
bool isCopyName(std::string_view name) {
    return name == "recover.tvp2" || name == "restart.tvp2" || name == "resume.tvp2";
}

// Every file the editor itself saves into the data folder.
bool isDataFileName(std::string_view name) {
    return isCopyName(name) || name == "tavrin2.ini" || name == "history.ini" || name == "module.ini" ||
           name == "explorer.ini" || name == "keyboard.ini";
}

// The user's defaults, palettes and movement parameters, saved by name into the Default folder.
bool isDefaultFileName(std::string_view name) {
    return name.ends_with(".effect") || name.ends_with(".palette") || name.ends_with(".params");
}

bool isPresetFileName(std::string_view name) {
    return name.ends_with(".preset");
}

bool isAliasFileName(std::string_view name) {
    return name.ends_with(".object") || name.ends_with(".effect");
}

// Plug-in and script files the installer copies in at shut-down.
bool isPluginFileName(std::string_view name) {
    for (const char* extension : {".tvi2", ".tvo2", ".tvf2", ".tvx2"})
        if (name.ends_with(extension))
            return true;
    return false;
}

bool isScriptFileName(std::string_view name) {
    for (const char* extension : {".mod2", ".anm2", ".obj2", ".cam2", ".scn2", ".tra2"})
        if (name.ends_with(extension))
            return true;
    return false;
}

// The folders the editor saves into by itself, and the names it writes there. Nothing else is swept:
// other programs' files may lie beside them.
struct SavedFolder {
    const char* folder;
    bool (*isOurs)(std::string_view name);
};
constexpr SavedFolder kSavedFolders[] = {
    {"%AppData%", &isDataFileName}, {"%Default%", &isDefaultFileName}, {"%Preset%", &isPresetFileName},
    {"%Alias%", &isAliasFileName},  {"%Plugin%", &isPluginFileName},   {"%Script%", &isScriptFileName},
};

// The load mark opened and locked, or -1: missing (without `create`), or held by another instance's
// load. A mark removed between the open and the lock belongs to a load that ended: opened again.
int lockLoadMark(const std::string& path, bool create) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int handle = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
        if (handle < 0)
            return -1;
        struct stat info {};
        if (::flock(handle, LOCK_EX | LOCK_NB) != 0 || ::fstat(handle, &info) != 0) {
            ::close(handle);
            return -1;
        }
        if (info.st_nlink > 0)
            return handle;
        ::close(handle);
    }
    return -1;
}

bool samePath(const std::string& a, const std::string& b) {
    std::error_code ignored;
    return a == b || std::filesystem::equivalent(a, b, ignored);
}

} // namespace

LoadMark::LoadMark(const std::string& path) : uncaughtAtStart_(std::uncaught_exceptions()) {
    ++openLoads;
    if (path.empty())
        return;
    const System::FileName markPath(kLoadingPath);
    // Without it (another instance's load holds the mark) this load goes unmarked.
    const int handle = lockLoadMark(markPath, true);
    if (handle < 0)
        return;
    if (::ftruncate(handle, 0) != 0 ||
        ::write(handle, path.data(), path.size()) != static_cast<ssize_t>(path.size())) {
        ::unlink(markPath.c_str());
        ::close(handle);
        return;
    }
    handle_ = handle;
}

LoadMark::~LoadMark() {
    const bool unwinding = std::uncaught_exceptions() > uncaughtAtStart_;
    if (handle_ >= 0) {
        // Removed under the lock, so that no start takes it meanwhile.
        if (!unwinding)
            ::unlink(System::FileName(kLoadingPath).c_str());
        ::close(handle_);
    }
    brokenLoad = unwinding;
    --openLoads;
}

bool isProjectIncomplete() {
    return openLoads.load() > 0 || brokenLoad.load();
}

std::string takeUnfinishedLoad() {
    const System::FileName markPath(kLoadingPath);
    const int handle = lockLoadMark(markPath, false);
    if (handle < 0)
        return {};
    std::string path;
    char buffer[4096];
    for (ssize_t count; (count = ::read(handle, buffer, sizeof buffer)) > 0;)
        path.append(buffer, static_cast<std::size_t>(count));
    ::unlink(markPath.c_str());
    ::close(handle);
    return path;
}

void removeAbandonedBackupTemporaries() {
    System::removeAbandonedTemporaries("%Backup%", &BackupHistory::isBackupName, kAbandonedTemporaryAge);
}

void removeAbandonedTemporaries() {
    for (const SavedFolder& saved : kSavedFolders)
        System::removeAbandonedTemporaries(saved.folder, saved.isOurs, kAbandonedTemporaryAge);
    // A script installed over one in a sub-folder is written there.
    try {
        const std::string scripts = System::FileName("%Script%").str();
        for (const System::File::FileInfo& folder : System::File::findFolders(scripts + "/*"))
            System::removeAbandonedTemporaries(scripts + "/" + folder.path, &isScriptFileName,
                                               kAbandonedTemporaryAge);
    } catch (const std::exception&) {
        // A folder that cannot be listed keeps what it holds.
    }
    removeAbandonedBackupTemporaries();
}

EditService::Options EditService::parseArguments(const std::vector<std::string>& arguments) {
    constexpr const char* place = "Edit::EditService::parseCommandLine";
    Options options;
    for (const std::string& argument : arguments) {
        if (!argument.starts_with('-')) {
            std::string text = argument;
            std::replace(text.begin(), text.end(), '\\', '/');
            std::string expanded = text;
            System::FileName::expandVariable(expanded);
            if (System::FileName::getExtension(expanded) != "tvp2")
                continue;
            options[kOptionProject] = text;
            System::Log::info(place, "project : %s", text.c_str());
        } else if (argument == "-restart") {
            options[kOptionRestart] = std::string();
            System::Log::info(place, "option : restart");
        }
    }
    return options;
}

EditService::Options EditService::parseCommandLine() {
    return parseArguments(System::Application::arguments());
}

void EditService::applicationBegin() {
    // Before the first load: a crash from here on reaches the recovery, which copies no half-made
    // project.
    System::Exception::installCrashGuard();
    System::Exception::setUnguardedCrashHook(&EditService::recoverFromCrash);
    {
        const LoadMark startUp(std::string{});
        Options options = parseCommandLine();
        // A file the last process died loading is not opened by itself again, whatever brought it.
        const std::string unfinished = takeUnfinishedLoad();
        if (!unfinished.empty()) {
            System::Log::warn("Edit::EditService::applicationBegin", "unfinished load : %s",
                              unfinished.c_str());
            const std::string text =
                translateMessage("前回プロジェクトの読み込み中にアプリケーションが正常に終了しませ"
                                 "んでした\n\nこのプロジェクトは自動では開きません");
            Dialog::showError("%s\n\n%s", text.c_str(), unfinished.c_str());
        }
        const auto mayOpen = [&unfinished](const std::string& path) {
            return unfinished.empty() || !samePath(System::FileName(path).str(), unfinished);
        };

        const System::FileName recoverPath(kRecoverPath);
        if (fileExists(recoverPath) && mayOpen(recoverPath)) {
            const std::string text = translateMessage(
                "前回アプリケーションが正常に終了しませんでした\n\nプロジェクトを復元しますか？");
            if (!prompts.askRestore || prompts.askRestore(text)) {
                options[kOptionRecovered] = std::string();
                loadProject(recoverPath, false, false, false);
            }
            // Asked once: a declined copy is gone too.
            ::unlink(recoverPath.c_str());
        }
        if (options.contains(kOptionRecovered)) {
            // The restored project stays.
        } else if (options.contains(kOptionRestart)) {
            const System::FileName restartPath(kRestartPath);
            if (fileExists(restartPath) && mayOpen(restartPath)) {
                loadProject(restartPath, false, false, false);
                ::unlink(restartPath.c_str());
            }
        } else if (options.contains(kOptionProject)) {
            if (mayOpen(options[kOptionProject]))
                loadProject(options[kOptionProject], false, true, false);
        } else if (settings.editResume != 0) {
            const System::FileName resumePath(kResumePath);
            if (fileExists(resumePath) && mayOpen(resumePath))
                loadProject(resumePath, false, false, false);
        } else {
            clearProject();
        }
    }

    projectHistory_.setMax(EditSettings::clampFileMax(settings.historyFileMax));
    projectHistory_.trimToMax();
    backupHistory_.setMax(EditSettings::clampFileMax(settings.autoBackupFileMax));
    backupHistory_.trimToMax();
    removeAbandonedTemporaries();
    backupHistory_.updateTimer();
}

void EditService::applicationRecovery() {
    recover(false);
}

void EditService::recover(bool fromSignal) {
    static std::atomic<bool> done{false};
    if (done.exchange(true))
        return;
    System::Application::exceptionFlag = 1;
    if (isProjectIncomplete()) {
        // Half a project is no copy worth offering; the last exit's copy stays for the next start.
        System::Log::info("Edit::EditService::applicationRecovery",
                          "no exception backup : project not loaded");
        return;
    }
    const std::string backup = System::FileName::createTimeStampName("%Backup%/", "ExceptionBackup", "tvp2");
    System::Log::info("Edit::EditService::applicationRecovery", "exception backup : %s", backup.c_str());
    if (writeProject(backup, true, !fromSignal))
        copyFile(backup, System::FileName(kRecoverPath));
    // The next start offers the crash copy, not the last exit's.
    ::unlink(System::FileName(kResumePath).c_str());
}

void EditService::recoverFromCrash(int) {
    // A lock the dead thread held (the heap's, the log's) would stop the save for good: the default
    // action of the alarm ends the process then.
    ::alarm(kCrashWatchdogSeconds);
    if (EditService* service = Get())
        service->recover(true);
}

void EditService::restartApplication() {
    saveProject(kRestartPath, true);
    System::Application::restartFlag = 1;
    System::MainThread::requestQuit(0);
}

void EditService::applicationEnd() {
    backupHistory_.stopTimer();
    if (settings.editResume != 0 && System::Application::exceptionFlag.load() == 0)
        saveProject(kResumePath, true);
}

} // namespace Edit
