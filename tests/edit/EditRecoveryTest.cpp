// The editor started headless with a project and crashed by its test hook, once by an exception out of
// the main loop and once by a fault on another thread: the next start restores the project (the
// restore question answers OK without a display), and a later SIGTERM with EditResume on keeps it in
// resume.tvp2. The user's own file is never written.

#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "edit/model/Project.h"
#include "tests/core/EditorProcess.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

int countExceptionBackups(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.path().filename().string().starts_with("ExceptionBackup_") ? 1 : 0;
    return count;
}

TEST(EditorRecovery, ACrashedProjectComesBackAtTheNextStart) {
    for (const std::string crash : {"exception", "signal"}) {
        SCOPED_TRACE(crash);
        char pattern[] = "/tmp/tavrin2-recovery-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const fs::path root = pattern;
        const fs::path appData = root / "data";
        fs::create_directories(appData);
        ::Test::writeBytes(appData / "tavrin2.ini", "[Edit]\r\nEditResume=1\r\n");
        const std::string project = (root / "film.tvp2").string();
        {
            System::Singleton<Setting::SettingService>::Holder settings; // the new scenes' defaults
            Edit::Project model;
            model.getOrCreateScene(0);
            model.getOrCreateScene(1)->name = "crashed film";
            model.setFilePath(project);
            model.saveProjectFile(project);
            model.clear();
        }
        const std::string saved = ::Test::readBytes(project);

        {
            ::Test::EditorProcess run(TAVRIN2_EXE, appData, {"TAVRIN2_CRASH_TEST=" + crash}, {project});
            const int status = run.wait();
            if (crash == "exception")
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            else
                EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) << status;
        }
        const std::string recovered = ::Test::readBytes(appData / "recover.tvp2");
        EXPECT_NE(recovered.find("file=" + project + "\r\n"), std::string::npos) << recovered;
        EXPECT_NE(recovered.find("crashed film"), std::string::npos);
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
        fs::remove_all(root);
    }
}

} // namespace
