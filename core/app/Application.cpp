/*
 * Keeps the process-wide flags and argument list, and wraps the system calls for signals, thread
 * priority, locale lookup and child processes. Quitting works through signals: blockQuitSignals
 * masks the set built by quitSignals, and requestQuit sends the process one member of that set, so
 * the mask has to be in place first. A restart goes through executablePath and spawn, and spawn
 * undoes that mask in the child. SetThreadPriority and startRestartedInstance swallow standard
 * exceptions, while executablePath, spawn and setCurrentThreadPriority let them reach the caller.
 */
#include "core/app/Application.h"

#include "Version.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/app/SettingService.h"
#include "core/text/String.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/resource.h>
#include <unistd.h>

extern char** environ;

namespace System::Application {

std::atomic<uint8_t> exceptionFlag{0};
std::atomic<uint8_t> restartFlag{0};

namespace {
// A function-local static is built on first use, so the list is ready even if another static
// object asks for it before main.
std::vector<std::string>& argumentList() {
    static std::vector<std::string> list;
    return list;
}
} // namespace

void setArguments(int argc, char** argv) {
    std::vector<std::string>& list = argumentList();
    list.clear();
    // Starts at 1 to leave out the program name; the clear above makes a second call replace the
    // list instead of extending it.
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr)
            list.emplace_back(argv[i]);
}

const std::vector<std::string>& arguments() {
    return argumentList();
}

const char* version() {
    return TAVRIN2_VERSION;
}

std::string exceptionCaption() {
    return std::string(kName) + " [" + version() + "] : Application Exception";
}

} // namespace System::Application

namespace System::Process {

sigset_t quitSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    return set;
}

namespace {

// Worker threads call this at start: read without adding keys to the shared file.
int configuredPriority(const char* key) {
    const Setting::SettingService* settings = Setting::SettingService::Get();
    if (settings == nullptr)
        return 0;
    try {
        return settings->system.config.findValue(key).toInt(0);
    } catch (const std::exception&) {
        // The conversion has logged the file, line and key.
        return 0;
    }
}

} // namespace

void blockQuitSignals() {
    sigset_t set = quitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void requestQuit() {
    // The signal goes to the process, not to one thread, and stays pending while every thread
    // blocks it. Repeated requests merge into one pending signal. A thread that left SIGUSR1
    // unblocked would meet its default action, which ends the process at once.
    kill(getpid(), SIGUSR1);
}

void setCurrentThreadPriority(int priority) {
    // Priority 2 gives nice -10 and -2 gives 10; the extremes need the clamp, as 15 gives -75,
    // held at -20, and -15 gives 75, held at 19.
    int nice = std::clamp(-priority * 5, -20, 19);
    // Linux keeps a nice value per thread, so passing the thread id limits the change to the
    // caller; the process id would address the main thread instead.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) != 0)
        throw Exception::fromLastError("setpriority", "System::Process::SetThreadPriority");
}

void SetThreadPriority(const char* key) {
    int priority = configuredPriority(key);
    // Returning here keeps the nice value the thread inherited, which setting nice 0 would
    // overwrite.
    if (priority == 0)
        return;
    try {
        setCurrentThreadPriority(priority);
    } catch (const std::exception&) {
        // Already logged by the factory; the thread keeps its priority.
    }
}

std::string userLocale() {
    if (const char* list = std::getenv("LANGUAGE")) {
        // "ja:en" yields "ja" and ":de" yields "de"; a list with nothing but separators falls
        // through to the variables below.
        for (const std::string& entry : String::split(list, ':'))
            if (!entry.empty())
                return entry;
    }
    // The order follows locale precedence: LC_ALL overrides the message category, and LANG is the
    // fallback.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return {};
}

std::string executablePath() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        throw Exception::fromLastError("readlink", "System::Process::executablePath");
    // readlink writes no terminating null, so the returned length has to delimit the text.
    return std::string(buffer, static_cast<std::size_t>(length));
}

pid_t spawn(const std::string& path, const std::vector<std::string>& arguments, const SpawnOptions& options) {
    constexpr const char* place = "System::Process::spawn";
    std::vector<std::string> argumentCopy;
    argumentCopy.reserve(arguments.size() + 1);
    argumentCopy.push_back(path);
    argumentCopy.insert(argumentCopy.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once argumentCopy is complete, because growing it could move the
    // strings and leave argv dangling. The copy exists because argv needs mutable char pointers.
    for (std::string& argument : argumentCopy)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentCopy;
    std::vector<char*> envp;
    // An engaged but empty option gives the child an empty environment; only an unset one falls
    // back to environ.
    if (options.environment) {
        environmentCopy = *options.environment;
        for (std::string& entry : environmentCopy)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }

    // Owned here so that every path out releases them.
    struct Attributes {
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_t actions;
        Attributes() {
            posix_spawnattr_init(&attributes);
            posix_spawn_file_actions_init(&actions);
        }
        ~Attributes() {
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attributes);
        }
    } setup;
    // Blocked quit signals (every thread here blocks them) and ignored signals would otherwise carry
    // over into the child and anything it starts.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    // Without these flags the mask and default-action sets stored above would be ignored.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // File actions run in the order added, so standard error sees the redirected standard output:
    // with standardOutput 5 and standardError 1, both streams end up on descriptor 5.
    if (options.standardOutput >= 0)
        posix_spawn_file_actions_adddup2(&setup.actions, options.standardOutput, STDOUT_FILENO);
    if (options.standardError >= 0)
        posix_spawn_file_actions_adddup2(&setup.actions, options.standardError, STDERR_FILENO);

    pid_t child = 0;
    char** environment = options.environment ? envp.data() : environ;
    bool search = path.find('/') == std::string::npos;
    int result =
        search
            ? posix_spawnp(&child, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environment)
            : posix_spawn(&child, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environment);
    // posix_spawn returns the error number instead of setting errno, so the result itself is
    // passed on.
    if (result != 0)
        throw Exception::fromErrno("posix_spawn", place, result);
    return child;
}

void startRestartedInstance() {
    try {
        std::string path = executablePath();
        // The child gets "-restart" alone; the arguments held by this instance are not forwarded.
        spawn(path, {"-restart"});
        Log::info("System::Process::startRestartedInstance", "restart : %s", path.c_str());
    } catch (const std::exception&) {
        // Logged by the factory; the current instance still ends normally.
    }
}

} // namespace System::Process
