/*
 * Carries an export from a menu index to its end: outputFile has the writer make the output file,
 * puts it in a Run and posts the save to the worker. The save stores its outcome in that Run and
 * then posts the end command with the Run as payload, so the receiver can tell the current export
 * from one left behind. On the main thread current_ marks an export in progress, and the progress,
 * cancel and end paths test it first. A cancel only sets the abort flag and releases fetches; the
 * end still comes through the command, or through abandonExport when the cancel timer fires first.
 */
#include "plugin/output/OutputService.h"

#include "core/app/InterfaceGuard.h"
#include "core/app/SettingService.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/thread/MainThread.h"
#include "edit/EditService.h"
#include "edit/model/Scene.h"
#include "media/cache/CacheService.h"
#include "platform/KeyMap.h"
#include "plugin/ModuleTrust.h"
#include "plugin/output/AviFileSave.h"
#include "plugin/output/CompletionSound.h"
#include "plugin/output/ExternalOutputPlugin.h"
#include "plugin/output/ImageFileSave.h"
#include "plugin/output/OutputText.h"
#include "render/RenderService.h"
#include "window/OutputNotice.h"
#include "window/WindowService.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <future>

namespace Plugin {

namespace {

constexpr const char* kEndPlace = "Plugin::OutputService::outputFileEnd";

// The steady clock does not follow changes of the system time, so differences between two ticks
// stay valid as elapsed time.
uint64_t tickMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Waits until the tasks posted to `worker` before now have run, at most `ms`; false when it gave up.
bool flushWithin(Worker::WorkerThread& worker, int ms) {
    // A worker that is not running, or that refuses the task below, has nothing to wait for and
    // counts as finished.
    if (!worker.isRunning())
        return true;
    // Shared with the task, because after a timeout the task may still run and set the promise
    // when this function has long returned.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    if (!worker.postTask(-2, [done] { done->set_value(); }))
        return true;
    if (ran.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready)
        return true;
    System::Log::warn(kEndPlace, "%s did not finish within %d ms", worker.name().c_str(), ms);
    return false;
}

// Workers left running an export that does not return: never joined, never destroyed, so that neither
// shut-down nor the end of the process waits for them.
std::vector<std::unique_ptr<Worker::WorkerThread>>* keptWorkers = nullptr;

std::unique_ptr<Worker::WorkerThread> makeWorker() {
    return std::make_unique<Worker::WorkerThread>("OutputFileWorker", Worker::TaskFailure::LogOnly);
}

void setWaveformExporting(bool exporting) {
    if (Cache::CacheService* caches = Cache::CacheService::Get())
        caches->getWaveformCache().setExporting(exporting);
}

} // namespace

OutputService::OutputService()
    : OutputService(Setting::SettingService::Get() != nullptr ? Setting::SettingService::Get()->stateFile()
                                                              : nullptr) {}

OutputService::OutputService(std::shared_ptr<System::IniFile> stateFile) : stateFile_(std::move(stateFile)) {
    worker_ = makeWorker();
    // playSound is static and may have been replaced before the service is built; only an empty
    // one gets the default.
    if (!playSound)
        playSound = &playWaveFile;
    registerBuiltIns();
    registerPluginFiles();
    if (Event::EventService* events = eventService()) {
        setCommandReceiver(Event::EventCommandType::OutputFileEnd, [this](std::any& payload) {
            // The pointer form of any_cast gives null for another payload type instead of
            // throwing, so a command without a Run ends the current export. A late command from an
            // abandoned Run only clears abandoned_ and so cannot end an export started since.
            const auto* run = std::any_cast<std::shared_ptr<Run>>(&payload);
            if (run != nullptr && *run != nullptr && *run == abandoned_) {
                System::Log::info(kEndPlace, "export file cancel");
                abandoned_.reset();
            } else {
                outputFileEnd();
            }
        });
        // Before the render workers go: an export still running ends as at a cancel.
        addListener(events->applicationEnd, [this] { stopExport(); });
    }
}

OutputService::~OutputService() {
    // Comes first so that the stop below cannot block on a save that ignores the cancel: by then
    // stopExport has put a fresh worker in worker_. The caches stop only after the worker that
    // runs the saves.
    stopExport();
    worker_->stop();
    if (current_ != nullptr)
        setInterfaceEnabled(true, nullptr);
    current_.reset();
    outputting_.store(false);
    setWaveformExporting(false);
    videoCache_.stop();
    audioCache_.stop();
    timer_.reset();
    cancelTimer_.reset();
    plugins_.clear();
}

// The order here fixes the first indexes that outputFile takes; plug-in files and tables are
// appended after these.
void OutputService::registerBuiltIns() {
    registerPlugin<AviFileSave>();
    registerPlugin<PngFileSave>();
    registerPlugin<JpgFileSave>();
    registerPlugin<SequentialFileSave>();
}

void OutputService::registerPluginFiles() {
    // Each path gets its own registration, so a file whose writer throws a std::exception is
    // reported and the loop goes on with the next.
    for (const std::string& path : ModuleTrust::trustedPluginFiles("%Plugin%/*.tvo2"))
        registerPlugin(path);
}

void OutputService::registerPlugin(const std::string& path) {
    // The class name serves only the failure text, since a writer that could not be built has no
    // name to show.
    registerPlugin(ExternalOutputPlugin::kClassName,
                   [&] { return std::make_shared<ExternalOutputPlugin>(path); });
}

void OutputService::registerPlugin(const OUTPUT_PLUGIN_TABLE* table) {
    registerPlugin(ExternalOutputPlugin::kClassName,
                   [&] { return std::make_shared<ExternalOutputPlugin>(table); });
}

bool OutputService::hasAbandonedExport() const {
    // The worker sets the outcome before its end command is handled, so this turns false as soon
    // as the save has returned, even while abandoned_ still holds the Run.
    return abandoned_ != nullptr && abandoned_->outcome.load() == Outcome::Running;
}

void OutputService::registerPlugin(const char* className,
                                   const std::function<std::shared_ptr<OutputPlugin>()>& make) {
    try {
        std::shared_ptr<OutputPlugin> writer = make();
        System::Log::info("Plugin::OutputService::registerPlugin", "register output plugin [%s]",
                          writer->name.c_str());
        plugins_.push_back(writer);
        // The count is the default of the writer's "order": 0 for the first, 1 for the second. It
        // grows only after a successful load, so a writer that could not be built leaves no gap in
        // the numbers.
        writer->loadSetting(registrationCount_, stateFile_);
        ++registrationCount_;
    } catch (const std::exception& exception) {
        char text[512];
        std::snprintf(text, sizeof text, "failed to register output plugin. [%s]\n\n%s", className,
                      exception.what());
        System::reportFailure("Plugin::OutputService::registerPlugin", text);
    }
}

void OutputService::setRenderWorkers(Render::RenderVideoWorker* video, Render::RenderAudioWorker* audio) {
    video_ = video;
    audio_ = audio;
}

OutputSources OutputService::sources() {
    OutputSources out;
    out.video = video_;
    out.audio = audio_;
    // The two workers are taken as a pair: if only one was given, both come from the render
    // service when it exists. Without that service the given pointers stay as they are, null
    // included.
    if (out.video == nullptr || out.audio == nullptr) {
        if (Render::RenderService* render = Render::RenderService::Get()) {
            out.video = &render->video();
            out.audio = &render->audio();
        }
    }
    out.videoCache = &videoCache_;
    out.audioCache = &audioCache_;
    out.readBack = &readBack_;
    return out;
}

void OutputService::outputFile(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(plugins_.size()))
        throw System::Exception::fromMessage("Plugin::OutputService::outputFile", "not found output plugin.");
    if (current_ != nullptr)
        return;
    // Checked before the save dialog opens, so the user is not asked for a path for an export that
    // would be refused.
    if (hasAbandonedExport()) {
        char text[512];
        std::snprintf(text, sizeof text, "the output plugin has not stopped yet. [%s]",
                      abandoned_->writer.c_str());
        System::reportFailure("Plugin::OutputService::outputFile", text);
        return;
    }
    Edit::EditService* edit = Edit::EditService::Get();
    const std::shared_ptr<Edit::Scene> scene = edit != nullptr ? edit->getCurrentScene() : nullptr;
    if (scene == nullptr)
        return;
    std::shared_ptr<OutputFile> file =
        plugins_[static_cast<std::size_t>(index)]->createOutputFile(OutputScene::from(*scene), sources());
    if (file == nullptr)
        return;
    System::Log::info("Plugin::OutputService::outputFile", "export file start : %s", file->fileName.c_str());

    // A new Run for each export: its address is what identifies the export when the end command
    // arrives.
    auto run = std::make_shared<Run>();
    run->file = file;
    run->writer = plugins_[static_cast<std::size_t>(index)]->name;
    run_ = run;
    current_ = file;
    outputting_.store(true);
    setWaveformExporting(true);
    // Set before the task is posted and before the first showProgress, which subtracts it from the
    // current tick.
    file->progress.startTick.store(tickMs());
    // The task holds the run and the file, never the service: an export left running may end after it.
    worker_->postTask(0, [run] {
        const std::shared_ptr<OutputFile>& file = run->file;
        Outcome outcome = Outcome::Failed;
        std::exception_ptr failure;
        try {
            if (file->save()) {
                outcome = Outcome::Complete;
            } else {
                std::string text = "failed to export file.\n\n" + file->fileName;
                System::MainThread::postEventCommand(Event::EventCommandType::ShowError, std::move(text));
            }
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        // Posted once the handler has let go: the main thread, which reads it, holds it last.
        if (failure != nullptr)
            System::MainThread::postEventCommand(Event::EventCommandType::ShowException, std::move(failure));
        // Stored before the command is posted, because outputFileEnd reads it to choose between
        // complete and failed, and abandonExport reads it to see that the save has returned.
        run->outcome.store(outcome);
        System::MainThread::postEventCommand(Event::EventCommandType::OutputFileEnd, run);
    });

    // The filter captures the service, so the lock must be lifted before the service goes; the
    // destructor does that when an export is still current.
    setInterfaceEnabled(false, [this](Window::WindowHandle*, uint32_t message, Window::WPARAM wParam,
                                      Window::LPARAM) { return exportFilter(message, wParam); });
    showProgress();
    if (System::MainThread::Get() != nullptr) {
        if (timer_ == nullptr)
            timer_ = std::make_unique<System::Timer>();
        timer_->set(kProgressMs, [this] { showProgress(); });
    }
}

std::string OutputService::formatProgress(int32_t current, int32_t total, uint64_t elapsedMs) {
    const float fraction = total != 0 ? static_cast<float>(current) / static_cast<float>(total) : 0.0f;
    char text[512];
    // The estimate waits for 15 seconds and 15 frames, which also keeps the divisor above zero.
    // For 300 of 1200 frames after 20000 ms, 900 * 20000 / (300 * 1000) gives 60 seconds left and
    // 300 * 1000 / 20000 gives 15 fps: "25.00% (300/1200) | RemainingTime 00:01:00 (15.00fps)".
    if (elapsedMs >= 15000 && current >= 15) {
        const uint64_t remaining =
            static_cast<uint64_t>(total - current) * elapsedMs / (static_cast<uint64_t>(current) * 1000);
        const float fps = static_cast<float>(current) * 1000.0f / static_cast<float>(elapsedMs);
        std::snprintf(text, sizeof text, "%3.2f%% (%d/%d) | RemainingTime %s%02d:%02d:%02d (%1.2ffps)",
                      fraction * 100.0f, current, total, "", static_cast<int>(remaining / 3600),
                      static_cast<int>(remaining / 60 % 60), static_cast<int>(remaining % 60), fps);
    } else {
        std::snprintf(text, sizeof text, "%3.2f%% (%d/%d)", fraction * 100.0f, current, total);
    }
    return text;
}

void OutputService::showProgress() {
    if (current_ == nullptr)
        return;
    const int32_t done = current_->progress.current.load();
    const int32_t total = current_->progress.total.load();
    const std::string text = formatProgress(done, total, tickMs() - current_->progress.startTick.load());
    if (Window::WindowService* windows = Window::WindowService::Get()) {
        windows->getFooter().setProgress("ファイル出力中", text.c_str(),
                                         total != 0 ? static_cast<float>(done) / static_cast<float>(total)
                                                    : 0.0f);
    }
}

void OutputService::setInterfaceEnabled(bool enabled, Window::MessageHook filter) {
    // A call that would not change the state returns here and leaves the installed filter as it
    // was, so a second lock does not replace the first one's filter.
    if (enabled == Window::InputLock::inputEnabled)
        return;
    Window::InputLock::inputEnabled = enabled;
    Window::InputLock::messageHook = std::move(filter);
    if (Window::WindowService* windows = Window::WindowService::Get()) {
        windows->enableTopMenus(enabled);
        windows->DrawMenuBar();
    }
}

bool OutputService::exportFilter(uint32_t message, Window::WPARAM wParam) {
    if (message == Window::WM_CLOSE || (message == Window::WM_KEYDOWN && wParam == Platform::VK_ESCAPE)) {
        confirmCancel();
    } else if (message == Window::WM_RBUTTONUP && !asking_) {
        if (OutputDialogs* dialogs = outputDialogs()) {
            const std::string item = translateMenu("ファイル出力を中断");
            if (dialogs->popupMenu(&item, 1, -1) == 0)
                confirmCancel();
        }
    }
    return false;
}

void OutputService::confirmCancel() {
    // One question at a time: a close or a key that reaches the windows below the box asks nothing.
    if (current_ == nullptr || current_->abort.load() || asking_)
        return;
    // Clears asking_ on every way out, an exception from the question included; otherwise no later
    // cancel could ask. The assignment yields a reference to asking_, which the struct keeps.
    struct Asking {
        bool& open;
        ~Asking() { open = false; }
    } asking{asking_ = true};
    const int answer =
        askOutputQuestion(translateMessage("ファイル出力を中断しますか？"), kButtonsOkCancel, 0);
    // The export may have ended while the question was open.
    if (answer == 0 && current_ != nullptr) {
        current_->abort.store(true);
        current_->releaseFetches();
        if (System::MainThread::Get() != nullptr) {
            if (cancelTimer_ == nullptr)
                cancelTimer_ = std::make_unique<System::Timer>();
            // Gives the writer cancelWaitMs_ to return. outputFileEnd clears this timer when the
            // export ends in time, and abandonExport does nothing once the outcome is set.
            cancelTimer_->set(cancelWaitMs_, [this] {
                cancelTimer_->clear();
                abandonExport();
            });
        }
    }
}

void OutputService::replaceWorker() {
    // Allocated with new and held by a plain pointer, so no static destructor runs over the kept
    // workers at exit.
    if (keptWorkers == nullptr)
        keptWorkers = new std::vector<std::unique_ptr<Worker::WorkerThread>>;
    keptWorkers->push_back(std::move(worker_));
    // Later exports need a worker of their own, since a task posted to the old one would wait
    // behind the save that does not return.
    worker_ = makeWorker();
}

void OutputService::abandonExport() {
    // An outcome other than Running means the save has returned and its end command is on the way,
    // so the normal end handles it.
    if (current_ == nullptr || run_ == nullptr || run_->outcome.load() != Outcome::Running)
        return;
    char text[512];
    std::snprintf(text, sizeof text, "the output plugin did not stop within %u ms of the cancel. [%s]",
                  cancelWaitMs_, run_->writer.c_str());
    // Kept before run_ is reset: the receiver compares the late end command with it, and
    // outputFile refuses new exports while it is Running.
    abandoned_ = run_;
    replaceWorker();
    // What the end does for an export that returned, but for the notice: it has not returned.
    unlockAfterExport();
    current_.reset();
    run_.reset();
    outputting_.store(false);
    // Reported last, when the interface is unlocked and the export state is cleared, so the box
    // does not appear over a locked program.
    System::reportFailure("Plugin::OutputService::abandonExport", text);
}

void OutputService::unlockAfterExport() {
    videoCache_.removeIf([](const int32_t&) { return true; });
    audioCache_.removeIf([](const int32_t&) { return true; });
    if (timer_ != nullptr)
        timer_->clear();
    if (Window::WindowService* windows = Window::WindowService::Get())
        windows->getFooter().setProgress("", nullptr, 0.0f);
    setInterfaceEnabled(true, nullptr);
    setWaveformExporting(false);
}

// Runs at application end and again from the destructor. It leaves current_ set, so the second
// call may repeat the cancel and the waits, which end quickly on idle workers.
void OutputService::stopExport() {
    if (current_ == nullptr)
        return;
    current_->abort.store(true);
    current_->releaseFetches();
    // A writer that ignores the cancel is left to its worker: shut-down goes on without it.
    if (!flushWithin(*worker_, kEndWaitMs)) {
        abandoned_ = run_;
        replaceWorker();
    }
    // The cache workers are waited for as well, each with its own limit, so the total wait can
    // exceed kEndWaitMs.
    for (int32_t i = 0; i < videoCache_.workerCount(); ++i)
        flushWithin(videoCache_.worker(i), kEndWaitMs);
    flushWithin(audioCache_.worker(), kEndWaitMs);
}

void OutputService::outputFileEnd() {
    if (current_ == nullptr)
        return;
    // Holds the file through the whole end, so its flags can still be read whatever happens to
    // current_ meanwhile.
    const std::shared_ptr<OutputFile> file = current_;
    // A timer left from this export's cancel could otherwise fire during the next export and
    // abandon it.
    if (cancelTimer_ != nullptr)
        cancelTimer_->clear();
    // The end command is posted from inside the save's task, so the task may still be finishing.
    // The waits go from the save to the render threads to the cache loaders, and only then does
    // unlockAfterExport empty the caches.
    flushWithin(*worker_, kEndWaitMs);
    const OutputSources from = sources();
    if (from.video != nullptr)
        flushWithin(from.video->frameThread(), kEndWaitMs);
    if (from.audio != nullptr)
        flushWithin(from.audio->frameThread(), kEndWaitMs);
    for (int32_t i = 0; i < videoCache_.workerCount(); ++i)
        flushWithin(videoCache_.worker(i), kEndWaitMs);
    flushWithin(audioCache_.worker(), kEndWaitMs);
    unlockAfterExport();

    // The abort flag is tested before the outcome: a save that returned true after a confirmed
    // cancel counts as cancelled, without notice or sound.
    if (file->abort.load()) {
        System::Log::info(kEndPlace, "export file cancel");
    } else if (run_ == nullptr || run_->outcome.load() != Outcome::Complete) {
        System::Log::info(kEndPlace, "export file failed");
    } else {
        if (file->notifyOnComplete) {
            Window::showOutputNotice();
            const Edit::EditService* edit = Edit::EditService::Get();
            const std::string sound =
                edit != nullptr ? edit->settings.outputCompleteSoundFile : std::string();
            if (!sound.empty() && playSound) {
                // A sound that cannot be played is only logged; an exception leaving here would
                // skip the resets below and keep outputFile refusing new exports.
                try {
                    playSound(System::FileName(sound).str());
                } catch (const std::exception& exception) {
                    System::Log::error(kEndPlace, "exception.\n%s", exception.what());
                }
            }
        }
        System::Log::info(kEndPlace, "export file complete");
    }
    current_.reset();
    run_.reset();
    outputting_.store(false);
}

} // namespace Plugin
