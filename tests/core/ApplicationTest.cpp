#include "core/Application.h"

#include "core/SettingService.h"
#include "core/Singleton.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <algorithm>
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
    // The nice value a new thread ends with after reading "WorkerThreadPriority".
    auto niceOfWorker = [] {
        int nice = 0;
        std::thread([&] {
            System::Process::SetThreadPriority("WorkerThreadPriority");
            nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        }).join();
        return nice;
    };
    const int unchanged = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    EXPECT_EQ(niceOfWorker(), unchanged) << "without the settings service";

    System::Singleton<Setting::SettingService>::Holder settings;
    System::IniFile::VALUE& value =
        Setting::SettingService::Get()->system.file.getValue("Config", "WorkerThreadPriority");
    const struct {
        const char* text;
        int nice;
    } cases[] = {{"0", unchanged}, {"", unchanged}, {"abc", unchanged}, {"-2", 10}, {"-15", 19}};
    for (const auto& c : cases) {
        value.text = c.text;
        EXPECT_EQ(niceOfWorker(), c.nice) << c.text;
    }
    // Raising priority needs privileges; without them the failure is logged and swallowed.
    value.text = std::string("2"); // a literal here trips a false -Wrestrict in GCC 12
    int raised = niceOfWorker();
    if (raised != -10) {
        ASSERT_FALSE(log.entries.empty());
        EXPECT_NE(log.entries.back().text.find("setpriority() failed in System::Process::SetThreadPriority()"),
                  std::string::npos);
    }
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

TEST(Application, WritesStateFileAndLogLinesOnce) {
    char pattern[] = "/tmp/tavrin2-app-XXXXXX";
    fs::path root = mkdtemp(pattern);
    fs::path appData = root / "data";
    fs::create_directories(appData);
    std::ofstream(appData / "tavrin2.ini", std::ios::binary) << "[Logger]\r\nFileLogLevel=1\r\n";
    {
        Program program(appData);
        ASSERT_TRUE(waitUntilExists(appData / "Log"));
        kill(program.pid, SIGTERM);
        int status = program.wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::ifstream stateIn(appData / "tavrin2.ini", std::ios::binary);
    std::string state{std::istreambuf_iterator<char>(stateIn), {}};
    EXPECT_NE(state.find("[Logger]\r\nFileLogLevel=1\r\nMaxViewLine=200\r\nMaxFileNum=5\r\nViewLogLevel=2\r\n"
                         "DebuggerLogLevel=0\r\n"),
              std::string::npos)
        << state;
    EXPECT_NE(state.find("[Edit]\r\nProjectWidth=1920\r\n"), std::string::npos) << state;

    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(appData / "Log"))
        logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    std::ifstream logIn(logs[0]);
    std::vector<std::string> lines;
    for (std::string line; std::getline(logIn, line);)
        lines.push_back(line);
    const std::regex format(R"(\[\d\d/\d\d \d\d:\d\d:\d\d\] \[(VERBOSE|INFO|WARN|ERROR)\] \[[^\]]+\] .*)");
    for (const auto& line : lines)
        EXPECT_TRUE(std::regex_match(line, format)) << line;
    auto has = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(text); });
    };
    EXPECT_TRUE(has("[VERBOSE] [wWinMain] start : System::Logger"));
    EXPECT_TRUE(has("[INFO] [wWinMain] quit requested (signal 15)"));
    fs::remove_all(root);
}

} // namespace
