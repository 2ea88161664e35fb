// The entry point: brings the services up in a fixed order, runs until asked to quit, and releases
// them in reverse. Each service is held by a System::Singleton holder local to the start-up scope, so
// a failure part-way releases exactly what was acquired, in reverse order, by scope unwinding.

#include "core/Application.h"
#include "core/File.h"
#include "core/Log.h"
#include "dialog/ErrorBox.h"

#include <exception>

namespace {

// Stands in for the window service's message loop until it exists.
void runMainLoop() {
    int signal = System::Process::waitForQuit();
    System::Log::info("wWinMain", "quit requested (signal %d)", signal);
}

void run() {
    // The data folders exist before any service starts.
    System::FileName dataFolder("%AppData%");

    // Service holders go here, in start-up order.

    System::Process::SetThreadPriority("MainThreadPriority");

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
