#pragma once

// The tavrin2 executable started headless on a data folder of a test's own, with its standard error
// in "stderr.txt" beside that folder. Destroying it kills a process still running.

#include "core/app/Application.h"
#include "tests/core/Slowdown.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Test {

class EditorProcess {
public:
    // `environment` adds "NAME=value" entries; no display is passed on.
    EditorProcess(const std::string& program, const std::filesystem::path& appData,
                  std::vector<std::string> environment = {}, const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> entries;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (!entry.starts_with("TAVRIN2_APPDATA=") && !entry.starts_with("DISPLAY=") &&
                !entry.starts_with("WAYLAND_DISPLAY="))
                entries.push_back(entry);
        }
        entries.push_back("TAVRIN2_APPDATA=" + appData.string());
        entries.insert(entries.end(), environment.begin(), environment.end());
        System::Process::SpawnOptions options;
        options.environment = std::move(entries);
        int stderrFile = open((appData.parent_path() / "stderr.txt").c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        options.standardError = stderrFile;
        EXPECT_NO_THROW(pid = System::Process::spawn(program, arguments, options));
        close(stderrFile);
    }
    EditorProcess(const EditorProcess&) = delete;
    EditorProcess& operator=(const EditorProcess&) = delete;

    // Waits for the process to end; returns its wait status.
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = 0;
        return status;
    }
    ~EditorProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            wait();
        }
    }

    pid_t pid = 0;
};

// Polls for `exists(path) == present` for up to 30 seconds (scaled for sanitizer builds).
inline bool waitUntilExists(const std::filesystem::path& path, bool present = true) {
    auto deadline = std::chrono::steady_clock::now() + scaledBound(std::chrono::seconds(30));
    while (std::filesystem::exists(path) != present) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace Test
