#pragma once

// Process-wide state of the running application: the exception and restart flags read during
// shut-down, the version texts, and the quit request that SIGTERM and SIGINT make.

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace System::Application {

// Set by the main loop's exception handler and by crash recovery.
extern std::atomic<uint8_t> exceptionFlag;
// Set when the editor asks to start itself again with "-restart".
extern std::atomic<uint8_t> restartFlag;

// The command-line arguments after the program name, kept by the entry point before anything starts.
// Main thread.
void setArguments(int argc, char** argv);
const std::vector<std::string>& arguments();

// What the entry point's catch runs when an exception ends the main loop, after it set exceptionFlag:
// the first before the exception box (so that no backup tick runs in its modal loop), the second after
// it. The edit service fills them while it lives; empty ones are skipped. Main thread.
inline std::function<void()> stopAutoBackup;
inline std::function<void()> recoverProject;

const char* version();
// "Tavrin Fendra2 [<version>] : Application Exception"
std::string exceptionCaption();
inline constexpr const char* kName = "Tavrin Fendra2";

} // namespace System::Application

namespace System::Process {

// Blocks SIGTERM, SIGINT and SIGUSR1 in the calling thread and in every thread started after it, so
// that only the main loop takes them. Call first thing in main.
void blockQuitSignals();
// SIGTERM, SIGINT and SIGUSR1 (which carries requestQuit).
sigset_t quitSignals();
// Asks the main loop to end, from any thread (as SIGUSR1).
void requestQuit();

// Sets the calling thread's priority from the integer `key` of [Config] in system.conf, read through the
// settings service. 0 (the default, also without the service or for a bad value) leaves it alone; a
// failure is logged and swallowed.
void SetThreadPriority(const char* key);
// Maps a thread priority (-2 lowest .. 2 highest, -15 idle, 15 time critical) to nice = -5 x priority,
// clamped to -20 .. 19. Raising it above normal needs privileges most users lack; such a failure throws.
void setCurrentThreadPriority(int priority);

// The interface language the user asked the system for: the first non-empty entry of LANGUAGE, else the
// first of LC_ALL, LC_MESSAGES and LANG that is set and not empty ("ja_JP.UTF-8"); empty when none is.
std::string userLocale();

// The full path of the running executable.
std::string executablePath();
// Starts the executable again with "-restart" (through spawn); failures are logged.
void startRestartedInstance();

// How spawn sets up a child; by default it gets this process's environment and standard streams.
struct SpawnOptions {
    // "NAME=value" entries replacing the environment.
    std::optional<std::vector<std::string>> environment;
    // Descriptors that become the child's standard output and error; -1 keeps ours.
    int standardOutput = -1;
    int standardError = -1;
};

// Starts `path` (looked up in PATH when it holds no "/") with `arguments` after argv[0], never through a
// shell. The child starts with no signal blocked and every signal at its default action, whatever this
// process blocks (the quit signals) or ignores. Returns its process id; the caller reaps it (waitpid).
// Failure: "posix_spawn" at "System::Process::spawn".
pid_t spawn(const std::string& path, const std::vector<std::string>& arguments,
            const SpawnOptions& options = {});

} // namespace System::Process
