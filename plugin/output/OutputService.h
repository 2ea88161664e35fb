#pragma once

// The output service: owns the writers of the "ファイル出力" menu and runs one export at a time. An
// export is the output file a writer makes after its save dialog; its save runs on "OutputFileWorker"
// while the interface is locked, the footer shows the progress every 500 ms, and the user may cancel.
// When the worker is done, command 12 (OutputFileEnd) brings the end back to the main thread: unlock,
// then the completion notice and sound for an export that succeeded, a log line for every outcome.
//
// Failure: a save that throws or returns false is a failure: its box (the exception, or one naming the
// path), no notice, no sound, "export file failed". A confirmed cancel releases the fetches that wait
// for renders, so that a stuck render cannot hold the export; the end waits at most kEndWaitMs for each
// worker and goes on. A writer (a plug-in) still running cancelWaitMs after a confirmed cancel is named
// in the log and a box and left to its worker: the interface unlocks, new exports are refused until
// it returns, and shut-down does not wait for it.
//
// Threads: main thread, except isOutputting (any thread). Ownership: the service owns the writers, the
// worker, the two frame caches and the current export; the render workers are the render service's,
// asked for when an export starts (or those given by setRenderWorkers).

#include "core/app/EventService.h"
#include "core/app/Singleton.h"
#include "core/thread/Sync.h"
#include "core/thread/WorkerThread.h"
#include "plugin/PluginAbi.h"
#include "plugin/output/OutputFile.h"
#include "plugin/output/OutputPlugin.h"
#include "window/WindowProc.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace System {
class IniFile;
}

namespace Plugin {

class OutputService : public Event::EventInstance, public System::SingletonAccess<OutputService> {
public:
    static constexpr const char* kSingletonName = "Plugin::OutputService";
    static constexpr uint32_t kProgressMs = 500;
    static constexpr int kEndWaitMs = 10000;
    // Loaders of the video frame cache: each reads back one frame while the others' render.
    static constexpr int32_t kVideoLoaders = 3;

    // With the settings service's state file; registers the built-in writers.
    OutputService();
    explicit OutputService(std::shared_ptr<System::IniFile> stateFile);
    // An export still running is cancelled and its worker joined before anything it uses goes.
    ~OutputService();
    OutputService(const OutputService&) = delete;
    OutputService& operator=(const OutputService&) = delete;

    // Builds a writer and appends it; a failure shows "failed to register output plugin. [<class>]\n\n
    // <message>" and leaves it out. Nothing is thrown.
    void registerPlugin(const char* className, const std::function<std::shared_ptr<OutputPlugin>()>& make);
    template <class Writer> void registerPlugin() {
        registerPlugin(Writer::kClassName, [] { return std::make_shared<Writer>(); });
    }
    // An output plug-in file, or the table a general plug-in hands over: a writer after the built-in ones.
    void registerPlugin(const std::string& path);
    void registerPlugin(const OUTPUT_PLUGIN_TABLE* table);
    const std::vector<std::shared_ptr<OutputPlugin>>& getPluginList() const { return plugins_; }

    // Starts an export with the writer at `index` on the current scene. Throws "not found output
    // plugin." for an index out of range; does nothing while an export runs or when the user cancels.
    void outputFile(int32_t index);
    // Ends the current export (command 12).
    void outputFileEnd();
    // Asks whether to stop the export; OK sets its abort flag and releases its waiting fetches. Nothing
    // while the question is already open.
    void confirmCancel();
    bool isOutputting() const { return outputting_.load(); }
    // The export running now, or empty.
    std::shared_ptr<OutputFile> currentExport() const { return current_; }

    // The footer text of an export's progress after `elapsedMs`.
    static std::string formatProgress(int32_t current, int32_t total, uint64_t elapsedMs);

    // How long a writer may go on after a confirmed cancel before it is left running; tests shorten it.
    void setCancelWaitMs(uint32_t ms) { cancelWaitMs_ = ms; }
    // True while an export left running after a cancel has not returned.
    bool hasAbandonedExport() const;

    // The workers exports render with; null: the render service's.
    void setRenderWorkers(Render::RenderVideoWorker* video, Render::RenderAudioWorker* audio);

    // Plays the completion sound; replaced by tests. The default plays the WAV file through SDL audio.
    static inline std::function<void(const std::string& path)> playSound;

    // The interface lock: menus greyed and input given to `filter` then swallowed while disabled.
    static void setInterfaceEnabled(bool enabled, Window::MessageHook filter);

private:
    // How an export's save ended.
    enum class Outcome : int32_t { Running, Complete, Failed };
    // One export as its worker task sees it: the task holds it, not the service, so that an export left
    // running may outlive the service.
    struct Run {
        std::shared_ptr<OutputFile> file;
        std::string writer;
        std::atomic<Outcome> outcome{Outcome::Running};
    };

    void registerBuiltIns();
    void registerPluginFiles();
    // The current export has not returned cancelWaitMs after its cancel: named and left to its worker.
    void abandonExport();
    // Hands the worker, busy with an export that does not return, to the kept ones and starts another.
    void replaceWorker();
    // Empties the caches, clears the footer's progress and unlocks the interface.
    void unlockAfterExport();
    void showProgress();
    // Cancels and waits for the export during shut-down, before the render workers go.
    void stopExport();
    bool exportFilter(uint32_t message, Window::WPARAM wParam);
    OutputSources sources();

    std::shared_ptr<System::IniFile> stateFile_;
    int32_t registrationCount_ = 0;
    std::vector<std::shared_ptr<OutputPlugin>> plugins_;
    std::unique_ptr<Worker::WorkerThread> worker_;
    std::shared_ptr<OutputFile> current_;
    std::atomic<bool> outputting_{false};
    bool asking_ = false; // the cancel question is open
    std::shared_ptr<Run> run_;
    std::shared_ptr<Run> abandoned_;
    uint32_t cancelWaitMs_ = kEndWaitMs;
    std::unique_ptr<System::Timer> timer_;
    std::unique_ptr<System::Timer> cancelTimer_;
    // Before the video cache: its loaders use it until the cache has stopped.
    VideoReadBack readBack_{kVideoLoaders};
    VideoFrameCache videoCache_{0, kVideoLoaders};
    AudioFrameCache audioCache_{0};
    Render::RenderVideoWorker* video_ = nullptr;
    Render::RenderAudioWorker* audio_ = nullptr;
};

} // namespace Plugin
