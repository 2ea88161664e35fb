// The editor started headless with a project and crashed by its test hook: by an exception out of the
// main loop, by a fault on another thread and by abort(), each once the project is open. The next start
// restores the project (the restore question answers OK without a display), and a later SIGTERM with
// EditResume on keeps it in resume.tvp2. A crash in the middle of the load leaves no copy, and the
// next start says so and does not open that file. The user's own file is never written.

#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "edit/model/Project.h"
#include "tests/core/EditorProcess.h"
#include "tests/core/Slowdown.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

int countExceptionBackups(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.path().filename().string().starts_with("ExceptionBackup_") ? 1 : 0;
    return count;
}

// A data folder of its own with EditResume on and every log line written, beside the user's project
// "film.tvp2", whose scene 1 is named "crashed film".
struct Folders {
    Folders() {
        char pattern[] = "/tmp/tavrin2-recovery-XXXXXX";
        EXPECT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        appData = root / "data";
        fs::create_directories(appData);
        // Every start writes a log file: waitForStart counts them.
        ::Test::writeBytes(appData / "tavrin2.ini",
                           "[Logger]\r\nFileLogLevel=1\r\n[Edit]\r\nEditResume=1\r\n");
        project = (root / "film.tvp2").string();
        System::Singleton<Setting::SettingService>::Holder settings; // the new scenes' defaults
        Edit::Project model;
        model.getOrCreateScene(0);
        model.getOrCreateScene(1)->name = "crashed film";
        model.setFilePath(project);
        model.saveProjectFile(project);
        model.clear();
        saved = ::Test::readBytes(project);
    }
    ~Folders() { fs::remove_all(root); }

    fs::path root;
    fs::path appData;
    std::string project;
    std::string saved;
};

// Waits until the `run`-th start on the folder has opened its log file: from then on a SIGTERM waits
// for the main loop.
bool waitForStart(const fs::path& appData, std::size_t run) {
    const auto deadline = std::chrono::steady_clock::now() + ::Test::scaledBound(std::chrono::seconds(30));
    for (;;) {
        std::size_t logs = 0;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(appData / "Log", ignored))
            logs += entry.path().extension() == ".log" ? 1 : 0;
        if (logs >= run)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(EditorRecovery, ACrashedProjectComesBackAtTheNextStart) {
    for (const std::string crash : {"exception", "signal", "abort"}) {
        SCOPED_TRACE(crash);
        Folders folders;
        const fs::path& appData = folders.appData;
        const std::string& project = folders.project;
        const std::string& saved = folders.saved;

        {
            ::Test::EditorProcess run(TAVRIN2_EXE, appData, {"TAVRIN2_CRASH_TEST=" + crash}, {project});
            const int status = run.wait();
            if (crash == "exception")
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            else if (crash == "abort")
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
            else
                EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) << status;
        }
        // What a save of the opened project writes.
        EXPECT_EQ(::Test::readBytes(appData / "recover.tvp2"), saved);
        EXPECT_EQ(countExceptionBackups(appData / "Backup"), 1);
        EXPECT_FALSE(fs::exists(appData / "resume.tvp2"));
        EXPECT_EQ(::Test::readBytes(project), saved);

        {
            ::Test::EditorProcess again(TAVRIN2_EXE, appData);
            // Deleted once the copy is open.
            ASSERT_TRUE(::Test::waitUntilExists(appData / "recover.tvp2", false));
            kill(again.pid, SIGTERM);
            const int status = again.wait();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        const std::string resumed = ::Test::readBytes(appData / "resume.tvp2");
        EXPECT_NE(resumed.find("file=" + project + "\r\n"), std::string::npos) << resumed;
        EXPECT_NE(resumed.find("crashed film"), std::string::npos);
        EXPECT_EQ(::Test::readBytes(project), saved);
        EXPECT_NE(::Test::readBytes(appData / "history.ini").find(project), std::string::npos);
    }
}

TEST(EditorRecovery, ACrashWhileLoadingLeavesNoCopyAndIsNotOpenedAgain) {
    Folders folders;
    const fs::path& appData = folders.appData;
    const std::string lastExit = "[project]\r\nlast exit\r\n";
    ::Test::writeBytes(appData / "resume.tvp2", lastExit);
    {
        ::Test::EditorProcess run(TAVRIN2_EXE, appData, {"TAVRIN2_CRASH_TEST=load"}, {folders.project});
        const int status = run.wait();
        EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) << status;
    }
    EXPECT_FALSE(fs::exists(appData / "recover.tvp2"));
    EXPECT_EQ(countExceptionBackups(appData / "Backup"), 0);
    EXPECT_EQ(::Test::readBytes(appData / "resume.tvp2"), lastExit);

    // The next start, given the same file, names it and shows an empty project (kept at the exit).
    {
        ::Test::EditorProcess again(TAVRIN2_EXE, appData, {}, {folders.project});
        ASSERT_TRUE(waitForStart(appData, 2));
        kill(again.pid, SIGTERM);
        const int status = again.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string err = ::Test::readBytes(folders.root / "stderr.txt");
    EXPECT_NE(err.find("前回プロジェクトの読み込み中にアプリケーションが正常に終了しませんでした\n\nこのプロ"
                       "ジェクトは自動では"
                       "開きません\n\n" +
                       folders.project),
              std::string::npos)
        << err;
    EXPECT_EQ(::Test::readBytes(appData / "resume.tvp2").find("crashed film"), std::string::npos);

    // The start after that opens it again.
    {
        ::Test::EditorProcess third(TAVRIN2_EXE, appData, {}, {folders.project});
        ASSERT_TRUE(waitForStart(appData, 3));
        kill(third.pid, SIGTERM);
        const int status = third.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_NE(::Test::readBytes(appData / "resume.tvp2").find("crashed film"), std::string::npos);
    EXPECT_EQ(::Test::readBytes(folders.project), folders.saved);
}

} // namespace
