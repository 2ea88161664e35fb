#include "core/Application.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

TEST(Application, ExceptionCaption) {
    EXPECT_EQ(System::Application::exceptionCaption(),
              std::string("Tavrin Fendra2 [") + System::Application::version() + "] : Application Exception");
}

TEST(Application, ThreadPriorityFromConfig) {
    ::Test::LogCapture log;
    static int configured = 0;
    System::Process::setConfigReader([](const char* key) { return std::string(key) == "WorkerThreadPriority" ? configured : 0; });
    auto niceAfter = [](int priority) {
        int nice = 0;
        std::thread([&] {
            configured = priority;
            System::Process::SetThreadPriority("WorkerThreadPriority");
            nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        }).join();
        return nice;
    };
    EXPECT_EQ(niceAfter(0), 0);
    EXPECT_EQ(niceAfter(-2), 10);
    EXPECT_EQ(niceAfter(-15), 19);
    // Raising priority needs privileges; without them the failure is logged and swallowed.
    int raised = niceAfter(2);
    if (raised != -10) {
        ASSERT_FALSE(log.entries.empty());
        EXPECT_NE(log.entries.back().text.find("setpriority() failed in System::Process::SetThreadPriority()"),
                  std::string::npos);
    }
    System::Process::setConfigReader(nullptr);
}

class Program {
public:
    explicit Program(const fs::path& appData) {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (!entry.starts_with("TAVRIN2_APPDATA=") && !entry.starts_with("DISPLAY=") &&
                !entry.starts_with("WAYLAND_DISPLAY="))
                environment.push_back(entry);
        }
        environment.push_back("TAVRIN2_APPDATA=" + appData.string());
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string exe = TAVRIN2_EXE;
        char* argv[] = {exe.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (appData.parent_path() / "stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // Waits for the process to end; returns its wait status.
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = 0;
        return status;
    }
    ~Program() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            wait();
        }
    }

    pid_t pid = 0;
};

bool waitUntilExists(const fs::path& path) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(Application, StartsCreatesDataFoldersAndEndsCleanlyOnSignal) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        char pattern[] = "/tmp/tavrin2-app-XXXXXX";
        fs::path root = mkdtemp(pattern);
        fs::path appData = root / "data";
        Program program(appData);
        // The log folder is the last one created at start-up.
        ASSERT_TRUE(waitUntilExists(appData / "Log"));
        for (const char* folder :
             {"Plugin", "Script", "Default", "Alias", "Preset", "Figure", "Transition", "Language", "Backup", "Log"})
            EXPECT_TRUE(fs::is_directory(appData / folder)) << folder;
        kill(program.pid, signal);
        int status = program.wait();
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        fs::remove_all(root);
    }
}

} // namespace
