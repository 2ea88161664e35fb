// The entry point: brings the services up in a fixed order, runs until asked to quit, and releases
// them in reverse. Each service is held by a System::Singleton holder local to the start-up scope, so
// a failure part-way releases exactly what was acquired, in reverse order, by scope unwinding.

#include "core/Application.h"
#include "core/Log.h"
#include "core/Logger.h"
#include "core/SettingService.h"
#include "core/Singleton.h"
#include "dialog/ErrorBox.h"

#include <exception>

namespace {

// A service held for the start-up scope, with its start and end in the log.
template <class T> class Service {
public:
    explicit Service(const char* name) : name_(name) { System::Log::verbose("wWinMain", "start : %s", name_); }
    ~Service() { System::Log::verbose("wWinMain", "end : %s", name_); }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

private:
    typename System::Singleton<T>::Holder holder_;
    const char* name_;
};

// Stands in for the window service's message loop until it exists.
void runMainLoop() {
    int signal = System::Process::waitForQuit();
    System::Log::info("wWinMain", "quit requested (signal %d)", signal);
}

void run() {
    // Start-up order; released in reverse when this scope ends, also on a failure part-way.
    Service<Setting::SettingService> settingService("Setting::SettingService"); // creates the data folders
    System::Process::SetThreadPriority("MainThreadPriority");
    Service<System::Logger> logger("System::Logger");

    try {
        runMainLoop();
    } catch (const std::exception& exception) {
        System::Application::exceptionFlag = 1;
        Dialog::showException(exception);
    }
}

} // namespace

int main(int, char**) {
    // Before any thread starts, so that every thread inherits the mask and only the main loop takes
    // SIGTERM and SIGINT.
    System::Process::blockQuitSignals();
    try {
        run();
    } catch (const std::exception& exception) {
        System::Log::error("Dialog::showException", "show exception dialog.\n%s", exception.what());
        Dialog::showErrorBox(exception.what(), System::Application::exceptionCaption().c_str());
    }
    if (System::Application::restartFlag)
        System::Process::startRestartedInstance();
    return 0;
}
