// Start-up of the edit service: the command line, the choice of the first project, the crash copies
// and the restart.

#include "core/app/Application.h"
#include "core/log/Exception.h"
#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "core/log/Log.h"
#include "core/thread/MainThread.h"
#include "edit/EditService.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <unistd.h>

namespace Edit {

namespace {

constexpr const char* kRecoverPath = "%AppData%/recover.tvp2";
constexpr const char* kRestartPath = "%AppData%/restart.tvp2";
constexpr const char* kResumePath = "%AppData%/resume.tvp2";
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

} // namespace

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
    Options options = parseCommandLine();
    const System::FileName recoverPath(kRecoverPath);
    if (fileExists(recoverPath)) {
        const std::string text =
            translateMessage("前回アプリケーションが正常に終了しませんでした\n\nプロジェクトを復元しますか？");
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
        if (fileExists(restartPath)) {
            loadProject(restartPath, false, false, false);
            ::unlink(restartPath.c_str());
        }
    } else if (options.contains(kOptionProject)) {
        loadProject(options[kOptionProject], false, true, false);
    } else if (settings.editResume != 0) {
        const System::FileName resumePath(kResumePath);
        if (fileExists(resumePath))
            loadProject(resumePath, false, false, false);
    } else {
        clearProject();
    }

    projectHistory_.setMax(EditSettings::clampFileMax(settings.historyFileMax));
    projectHistory_.trimToMax();
    backupHistory_.setMax(EditSettings::clampFileMax(settings.autoBackupFileMax));
    backupHistory_.trimToMax();
    backupHistory_.updateTimer();

    System::Exception::installCrashGuard();
    System::Exception::setUnguardedCrashHook(&EditService::recoverFromCrash);
}

void EditService::applicationRecovery() {
    recover(false);
}

void EditService::recover(bool fromSignal) {
    static std::atomic<bool> done{false};
    if (done.exchange(true))
        return;
    System::Application::exceptionFlag = 1;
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
