#include "TempFolder.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <system_error>
#include <utility>

namespace Bench {

namespace {

// The live folders in fixed storage, which a signal handler can read without allocating.
constexpr int kSlots = 32;
constexpr std::size_t kPathBytes = 512;
char slots[kSlots][kPathBytes];
std::mutex slotsMutex;

constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTERM, SIGINT, SIGHUP};

// fork and execve are safe in a handler; walking the folders here would not be.
void removeOnSignal(int signal) {
    char rm[] = "rm", force[] = "-rf", end[] = "--";
    char* arguments[kSlots + 4] = {rm, force, end};
    int count = 3;
    for (char* slot : slots)
        if (slot[0] != '\0')
            arguments[count++] = slot;
    if (count > 3) {
        const pid_t child = fork();
        if (child == 0) {
            char* environment[] = {nullptr};
            execve("/bin/rm", arguments, environment);
            _exit(127);
        }
        if (child > 0)
            waitpid(child, nullptr, 0);
    }
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// Only where nothing else handles the signal: the program's crash guard installs its own later and hands
// unguarded signals on to this one.
void installHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int signal : kFatalSignals) {
            struct sigaction current {};
            if (sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
                current.sa_handler != SIG_DFL)
                continue;
            struct sigaction action {};
            action.sa_handler = &removeOnSignal;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, nullptr);
        }
    });
}

void track(const std::string& path) {
    installHandlers();
    std::lock_guard lock(slotsMutex);
    for (char* slot : slots)
        if (slot[0] == '\0' && path.size() < kPathBytes) {
            std::memcpy(slot, path.c_str(), path.size() + 1);
            return;
        }
}

void untrack(const std::string& path) {
    std::lock_guard lock(slotsMutex);
    for (char* slot : slots)
        if (path == slot)
            slot[0] = '\0';
}

} // namespace

TempFolder::TempFolder(const std::string& parent) {
    const std::filesystem::path under =
        parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
    std::string pattern = (under / "tavrin2-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    path_ = pattern;
    track(path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    untrack(path_);
}

namespace {
// Made at the first call and removed by finishRun, or at exit if that never runs.
TempFolder*& runFolderOwner() {
    static TempFolder* owner = nullptr;
    return owner;
}
} // namespace

const std::string& runFolder() {
    static std::once_flag once;
    std::call_once(once, [] {
        runFolderOwner() = new TempFolder;
        std::atexit([] { delete std::exchange(runFolderOwner(), nullptr); });
    });
    static const std::string path = runFolderOwner()->path();
    return path;
}

void removeRunFolder() {
    delete std::exchange(runFolderOwner(), nullptr);
}

} // namespace Bench
