// The entry point: brings the services up in a fixed order, runs until asked to quit, and releases
// them in reverse. Each service is held by a System::Singleton holder local to the start-up scope, so
// a failure part-way releases exactly what was acquired, in reverse order, by scope unwinding.

#include "component/ComponentWiring.h"
#include "component/Forwarders.h"
#include "component/timeline/StatusComponent.h"
#include "component/tool/LogComponent.h"
#include "core/app/Application.h"
#include "core/app/EventService.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/log/Logger.h"
#include "core/text/String.h"
#include "core/text/TranslateService.h"
#include "core/thread/MainThread.h"
#include "dialog/ErrorBox.h"
#include "dialog/frame/MessageBoxDialog.h"
#include "dialog/menu/MainMenus.h"
#include "dialog/menu/ProgramDisplayAccess.h"
#include "dialog/setting/SettingDialogs.h"
#include "edit/EditService.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"
#include "media/audio/XAudio2Service.h"
#include "media/cache/CacheService.h"
#include "media/draw/Direct2DService.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/Direct3DService.h"
#include "media/image/ImageService.h"
#include "platform/MainLoop.h"
#include "platform/MessageBox.h"
#include "platform/SystemValues.h"
#include "platform/Video.h"
#include "plugin/InputService.h"
#include "plugin/ModuleService.h"
#include "plugin/PluginLoggerService.h"
#include "plugin/common/CommonPluginService.h"
#include "plugin/filter/FilterPlugin.h"
#include "plugin/output/OutputService.h"
#include "plugin/output/ProgramDialogs.h"
#include "render/RenderService.h"
#include "script/LuaScriptService.h"
#include "script/ScriptModuleService.h"
#include "window/ModalLock.h"
#include "window/WindowMouseService.h"
#include "window/WindowService.h"
#include "window/control/SliderInputControl.h"
#include "window/dock/DockPlaceholder.h"
#include "window/popup/Shortcut.h"

#include "plugin/PluginGuard.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Lets a test make one row of the start-up fail, to check that the rows before it are released.
void failIfAsked(const char* name) {
    const char* failing = std::getenv("TAVRIN2_FAIL_SERVICE");
    if (failing != nullptr && std::strcmp(failing, name) == 0)
        throw System::Exception::fromMessage("wWinMain", "service start-up failed.", name);
}

// Lets a test crash the running program: "exception" throws out of the main loop, "signal" faults on a
// thread of its own while the main loop runs and "abort" aborts, each once the project is open; "load"
// faults in the middle of loading a project.
bool isCrashTest(const char* kind) {
    const char* crash = std::getenv("TAVRIN2_CRASH_TEST");
    return crash != nullptr && std::strcmp(crash, kind) == 0;
}

void crashIfAsked() {
    if (isCrashTest("exception"))
        throw System::Exception::fromMessage("wWinMain", "crash test.");
    if (isCrashTest("signal"))
        std::thread([] { std::raise(SIGSEGV); }).detach();
    if (isCrashTest("abort"))
        std::abort();
}

// The project-load listeners run while the project is half made: a fault there is a crash mid-load.
class CrashInLoad final : public Event::EventInstance {
public:
    CrashInLoad() {
        if (isCrashTest("load"))
            addListener(eventService()->projectLoad, [] { std::raise(SIGSEGV); });
    }
};

// Lets a test close a project with changes: "modified" marks the project changed once it is open.
class ModifyIfAsked final : public Event::EventInstance {
public:
    ModifyIfAsked() {
        const char* edit = std::getenv("TAVRIN2_EDIT_TEST");
        if (edit != nullptr && std::strcmp(edit, "modified") == 0)
            addListener(eventService()->applicationBegin,
                        [] { Undo::UndoService::Get()->setModified(true); });
    }
};

// Ends the process at once with a normal quit's status: for the moments at which the editor cannot wait
// for its own threads (one is stuck, or start-up has not come to the main loop yet).
[[noreturn]] void endProcess() {
    std::fflush(nullptr);
    if (System::Application::restartFlag)
        System::Process::startRestartedInstance();
    _exit(0);
}

// SIGTERM and SIGINT during start-up, before the main loop takes them. A start-up that is working goes on
// to the main loop, which then ends as on any quit; one that waits for something that may never come (a
// plug-in's load or start, a box waiting for the user) or does not come to the main loop within
// kStartUpBound ends the process at once: nothing of the user's is open yet. SIGUSR1 (a quit request made
// by the editor itself) waits for the main loop.
class StartUpQuitWatch {
public:
    static constexpr std::chrono::seconds kStartUpBound{60};

    explicit StartUpQuitWatch(System::MainThread& loop) : loop_(loop) {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGTERM);
        sigaddset(&signals, SIGINT);
        signalFd_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
        stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (signalFd_ < 0 || stopFd_ < 0)
            throw System::Exception::fromLastError("signalfd", "wWinMain");
        loop_.setTakesQuitSignals(false);
        thread_ = std::thread([this] { watch(); });
    }
    ~StartUpQuitWatch() {
        handOver();
        ::close(signalFd_);
        ::close(stopFd_);
    }
    StartUpQuitWatch(const StartUpQuitWatch&) = delete;
    StartUpQuitWatch& operator=(const StartUpQuitWatch&) = delete;

    // The main loop takes the quit signals from here on, also those that come meanwhile.
    void handOver() {
        if (!thread_.joinable())
            return;
        const uint64_t one = 1;
        (void)!::write(stopFd_, &one, sizeof one);
        thread_.join();
        loop_.setTakesQuitSignals(true);
    }
    // A quit that came during start-up ends the main loop as soon as it runs. Main thread, after handOver.
    void quitIfAsked() {
        if (const int signal = signal_.load())
            System::MainThread::requestQuit(signal);
    }

private:
    void watch() {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        std::chrono::steady_clock::time_point end{};
        for (;;) {
            // Once asked, looked at a few times a second: what the main thread waits for is a state of its
            // own, read here.
            const int timeout = signal_.load() != 0 ? 20 : -1;
            if (::poll(fds, 2, timeout) < 0)
                continue;
            if (fds[1].revents != 0)
                return;
            signalfd_siginfo info{};
            if (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                System::Log::info("wWinMain", "quit requested (signal %d) during start-up",
                                  static_cast<int>(info.ssi_signo));
                // Asked again: no more waiting.
                if (signal_.load() != 0)
                    endProcess();
                signal_ = static_cast<int>(info.ssi_signo);
                end = std::chrono::steady_clock::now() + kStartUpBound;
            }
            if (signal_.load() == 0)
                continue;
            if (Plugin::isStartingPlugin() || Window::ModalLock::isHeld()) {
                System::Log::info("wWinMain", "start-up waits for a plug-in or a box; the editor ends");
                endProcess();
            }
            if (std::chrono::steady_clock::now() > end) {
                System::Log::info("wWinMain", "start-up not finished; the editor ends");
                endProcess();
            }
        }
    }

    System::MainThread& loop_;
    int signalFd_ = -1;
    int stopFd_ = -1;
    std::atomic<int> signal_{0};
    std::thread thread_;
};

// After the exit copy, the release of the services joins every worker and unloads the plug-ins. A thread
// stuck in a plug-in call would hold it for ever: once a call has run past the guard's timeout, the
// process ends without waiting for it; a release that takes longer than kReleaseBound for any other
// reason ends too.
class ShutdownWatch {
public:
    static constexpr std::chrono::minutes kReleaseBound{5};

    ShutdownWatch() = default;
    ~ShutdownWatch() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    ShutdownWatch(const ShutdownWatch&) = delete;
    ShutdownWatch& operator=(const ShutdownWatch&) = delete;

    void arm() {
        thread_ = std::thread([this] {
            const auto end = std::chrono::steady_clock::now() + kReleaseBound;
            std::unique_lock lock(mutex_);
            // Looked at a few times a second: a call's time is the watchdog's, read off its slots.
            while (!changed_.wait_for(lock, std::chrono::milliseconds(250), [this] { return done_; })) {
                if (const std::optional<std::string> stuck = Plugin::stuckCall()) {
                    System::Log::error("wWinMain", "%s; the editor ends without waiting for it",
                                       stuck->c_str());
                    endProcess();
                }
                if (std::chrono::steady_clock::now() > end) {
                    System::Log::error("wWinMain", "release of the services not finished; the editor ends");
                    endProcess();
                }
            }
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

// A plug-in call stuck when the main loop ended: what the release would write for the user (the recent
// projects, the windows' layout, the state file, queued installs) is written now, then the process ends
// without the release, which would wait for that call's thread.
[[noreturn]] void endLeavingStuckCall(const std::string& stuck) {
    System::Log::error("wWinMain", "%s; the editor ends without waiting for it", stuck.c_str());
    if (Edit::EditService* edit = Edit::EditService::Get())
        edit->getProjectHistory().save();
    if (Setting::SettingService* settings = Setting::SettingService::Get()) {
        if (const std::shared_ptr<System::IniFile> state = settings->stateFile()) {
            try {
                if (Window::WindowService* windows = Window::WindowService::Get())
                    windows->saveClientLayouts(*state);
                if (!state->path().empty())
                    state->saveFile(state->path());
            } catch (const std::exception&) {
                // Logged by the failure; the old file stays whole.
            }
        }
    }
    if (Plugin::ModuleService* modules = Plugin::ModuleService::Get())
        modules->executeInstall();
    endProcess();
}

// A service held for the start-up scope, with its start and end in the log.
template <class T> class Service {
public:
    explicit Service(const char* name) : name_((failIfAsked(name), name)) {
        System::Log::verbose("wWinMain", "start : %s", name_);
    }
    ~Service() {
        // No service goes while a worker may still wait on the main loop, also when start-up fails.
        if (System::MainThread* loop = System::MainThread::Get())
            loop->close();
        System::Log::verbose("wWinMain", "end : %s", name_);
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

private:
    const char* name_;
    typename System::Singleton<T>::Holder holder_;
};

void run() {
    // Ends a release that a stuck plug-in thread would hold; it goes last.
    ShutdownWatch shutdownWatch;
    // First: it outlives every service and worker that may post to it.
    System::MainThread mainThread;
    StartUpQuitWatch startUpQuit(mainThread);
    // Before the settings service, which scales the style sizes for the screen's DPI.
    Setting::setSystemValues(Platform::readSystemValues());

    // Start-up order; released in reverse when this scope ends, also on a failure part-way.
    Service<Setting::SettingService> settingService("Setting::SettingService"); // creates the data folders
    System::Process::SetThreadPriority("MainThreadPriority");
    Service<System::Logger> logger("System::Logger");
    // Until the window service owns boxes, the translation service shows its notice directly.
    Translate::setInformationBox([](const std::string& caption, const std::string& text) {
        Platform::showMessageBox(caption, text, Platform::MessageIcon::Information);
    });
    Service<Translate::TranslateService> translateService("Translate::TranslateService");
    // Before any plug-in or script file is used; its install queue runs when it goes, after them all.
    Service<Plugin::ModuleService> moduleService("Plugin::ModuleService");
    Plugin::ModuleService::Get()->restart = [] {
        if (Edit::EditService* edit = Edit::EditService::Get())
            edit->restartApplication();
    };
    Service<Media::ImageService> imageService("Media::ImageService");
    Service<Media::Direct2DService> direct2DService("Media::Direct2DService");
    Media::setWarningBox([](const std::string& caption, const std::string& text) {
        Platform::showMessageBox(caption, text, Platform::MessageIcon::Warning);
    });
    Service<Media::Direct3DService> direct3DService("Media::Direct3DService");
    Service<Media::XAudio2Service> xaudio2Service("Media::XAudio2Service");
    Service<Resource::ResourceService> resourceService("Resource::ResourceService");
    Service<Event::EventService> eventService("Event::EventService");
    Service<Window::Shortcut> shortcut("Window::Shortcut");
    // The windows' desktop, and the one wait for its events and the main thread's work.
    Platform::Video video;
    Platform::MainLoop mainLoop(mainThread);
    Service<Window::WindowMouseService> mouseService("Window::WindowMouseService");
    Service<Window::WindowService> windowService("Window::WindowService");
    // While the windows run, every box and question is a dialog of the program's own.
    Dialog::MessageBoxInstall messageBoxes;
    Window::WindowService::Get()->getFooter().setProgress("Initializing...", nullptr, 0.0f);
    Service<Plugin::PluginLoggerService> pluginLoggerService("Plugin::PluginLoggerService");
    Service<Plugin::InputService> inputService("Plugin::InputService");
    // The export writers; an export still running at the end stops before the render workers go.
    Service<Plugin::OutputService> outputService("Plugin::OutputService");
    // Before the effects: script files find their language as they register. Number fields evaluate
    // their expressions through it.
    Service<Plugin::LuaScriptService> scriptService("Plugin::ScriptService");
    Control::setCalcFunction([](const std::wstring& text) {
        return System::SingletonAccess<Plugin::LuaScriptService>::Get()->executeCalc(
            System::String::wideToUtf8(text));
    });
    struct DropCalc {
        ~DropCalc() { Control::setCalcFunction(nullptr); }
    } dropCalc;
    // Before the general plug-ins, which may hand over tables, and the effect registry, which lists them.
    Service<Plugin::FilterPluginService> filterPluginService("Plugin::FilterPluginService");
    // The trusted ".mod2" files of the script folder; before the general plug-ins, which may hand over
    // modules of their own.
    Service<Plugin::ScriptModuleService> scriptModuleService("Plugin::ScriptModuleService");
    // General plug-ins may add readers: the tables are built once they are in.
    Service<Plugin::CommonPluginService> commonPluginService("Plugin::CommonPluginService");
    Plugin::InputService::Get()->updateExtTypeList();
    // The export pickers and settings dialogs are the program's own while the windows run.
    Plugin::ProgramOutputDialogs outputDialogs;
    Plugin::setOutputDialogs(&outputDialogs);
    struct DropOutputDialogs {
        ~DropOutputDialogs() { Plugin::setOutputDialogs(nullptr); }
    } dropOutputDialogs;
    Service<Cache::CacheService> cacheService("Cache::CacheService");
    Service<Effect::EffectService> effectService("Effect::EffectService");
    Service<Undo::UndoService> undoService("Undo::UndoService");
    // A shortcut never runs inside an open edit.
    Window::Shortcut::editInProgress = [] {
        const Undo::UndoService* undo = Undo::UndoService::Get();
        return undo != nullptr && undo->isStepOpen();
    };
    // After the registry: it installs its edit lock there.
    Service<Edit::EditService> editService("Edit::EditService");
    // The windows' seams and the edit service's questions; it outlives the render threads.
    Component::ComponentWiring wiring;
    // Closing the main window asks to save a modified project: Cancel, or a save that failed, keeps it.
    Window::WindowService::Get()->closeHook = [] {
        Edit::EditService* edit = Edit::EditService::Get();
        return edit == nullptr || edit->confirmSaveProject();
    };
    // Reads the project under the edit lock; its threads stop before the services above go.
    Service<Render::RenderService> renderService("Render::RenderService");
    // Playback stops before an edit and a modal box, and shows itself in the footer and the cursor.
    Render::MoviePlayer& player = Render::RenderService::Get()->player();
    const auto playerStop = wiring.playback.players.add(player);
    Window::ModalLock::stopPlayback = [] {
        if (Render::RenderService* render = Render::RenderService::Get())
            render->player().stop(false);
    };
    player.hooks.footer = [](const char* text, const char* detail, float fraction) {
        Window::WindowService::Get()->getFooter().setProgress(text, detail, fraction);
    };
    // In the status text, which stays until the scene or the cursor changes.
    player.hooks.notice = [](const char* text) {
        Window::WindowService::Get()->getFooter().setStatusText(Component::translateWindowText(text).c_str(),
                                                                nullptr);
    };
    player.hooks.cursor = [](bool busy) {
        if (Window::WindowMouseService* mouse = Window::WindowMouseService::Get()) {
            mouse->setCursor(busy ? Window::Cursor::AppStarting : Window::Cursor::Arrow);
            mouse->updateWindowCursor();
        }
    };
    struct DropPlayerHooks {
        Render::MoviePlayer& player;
        ~DropPlayerHooks() {
            Window::ModalLock::stopPlayback = nullptr;
            player.hooks = {};
        }
    } dropPlayerHooks{player};

    // The tool windows, each reading its arrangement; they save it when they go, before the services.
    const std::unique_ptr<Window::DockPlaceholders> toolWindows = wiring.makeToolWindows();
    // The footer texts and the title follow the scene from here on.
    Component::StatusComponent status;
    // The menu bar, once the plug-ins, the writers and the windows are in.
    Menu::ProgramDisplayAccess displayAccess;
    Menu::MainMenus mainMenus(*Window::WindowService::Get(), *Edit::EditService::Get(),
                              *Undo::UndoService::Get(), Plugin::OutputService::Get(),
                              Plugin::CommonPluginService::Get(), &displayAccess,
                              Plugin::InputService::Get());
    mainMenus.build();
    // The log window's own settings entry opens the dialog the Setting menu opens.
    Component::LogComponent::prompts.logSetting = [](const std::string& title) {
        Dialog::LogSettingDialog(title).show();
    };
    // Every plug-in and script file has been checked by now.
    Plugin::ModuleService::Get()->saveTrustList();
    Window::WindowService::Get()->updateWindowLayout();
    Window::WindowService::Get()->getFooter().setProgress("", nullptr, 0.0f);
    CrashInLoad crashInLoad;
    ModifyIfAsked modifyIfAsked;
    // The project opens from here on: a quit waits for it and keeps its exit copy.
    startUpQuit.handOver();
    Event::EventService::Get()->applicationBegin.notify();
    startUpQuit.quitIfAsked();
    try {
        crashIfAsked();
        int reason = Window::WindowService::Get()->processMessage();
        System::Log::info("wWinMain", "quit requested (signal %d)", reason);
    } catch (const std::exception& exception) {
        System::Application::exceptionFlag = 1;
        // No backup tick may run in the box's modal loop.
        if (System::Application::stopAutoBackup)
            System::Application::stopAutoBackup();
        Dialog::showException(exception);
        if (System::Application::recoverProject)
            System::Application::recoverProject();
    }
    // A waveform build in progress ends at its next check, before anything it reads goes.
    Cache::CacheService::Get()->getWaveformCache().close();
    // The ended loop takes no more work: a send from now on returns false at once.
    mainThread.close();
    Event::EventService::Get()->applicationEnd.notify();
    // The calls running now are waited for, each up to the guard's timeout; one still running then
    // will not return.
    if (const std::optional<std::string> stuck = Plugin::waitForRunningCalls())
        endLeavingStuckCall(*stuck);
    shutdownWatch.arm();
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that every thread inherits the mask and only the main loop takes
    // SIGTERM and SIGINT.
    System::Process::blockQuitSignals();
    System::Application::setArguments(argc, argv);
    // A crash outside guarded code reaches the edit service's recovery once it is registered.
    System::Exception::installCrashGuard();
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
