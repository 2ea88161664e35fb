// Real-time playback of a 1920 x 1080, 30 fps scene of 10 image layers and a 48 kHz tone: 10 s of
// type-3 playback through the movie player, each shown frame presented through a preview area in a
// window: offscreen, then x11 (the X server DISPLAY names, else a private Xvfb). Baseline W, timed in
// the same run: the video worker's own rate on that scene, one-shot frames back to back, read back.
// Reported: "presented/s", "x min(30,W)" (presented over min(30, W): 0.85 or more wanted), "W/s",
// the frames dropped at each of the three places ("skipped worker", "discarded callback",
// "dropped tick") and "played" (their sum with the presented ones), the median and 95th percentile of
// the lateness (present time - frame time, ms) and of |A/V offset| (ms, the device's pace taken out),
// "device pace" (the device's sample clock over the steady clock), the main-thread time per tick (ms,
// mean and longest, the wait for a frame's time included), "allocs/frame" once the first second has
// played and a frame has been shown (on a loaded machine the first frame may come later, and its
// first paint makes the preview's brushes and lists) and "load1", the machine's one-minute load when
// the run ended.
// Run with LP_NUM_THREADS=1 and 8 on the software driver.

#include "AllocationCount.h"
#include "ImageInput.h"
#include "MainWindowServices.h"
#include "Median.h"
#include "PrivateXServer.h"
#include "Targets.h"
#include "TempFolder.h"

#include "component/preview/PreviewControl.h"
#include "core/app/EventService.h"
#include "core/file/IniFile.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"
#include "effect/output/BasicOutput.h"
#include "effect/output/RenderTarget.h"
#include "media/audio/AudioBuffer.h"
#include "media/audio/XAudio2Service.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ReadbackImage.h"
#include "platform/MainLoop.h"
#include "render/RenderService.h"
#include "window/WindowControl.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

// Called once the first second has played and a frame has been shown: a place to stop a debugger at.
__attribute__((noinline)) void countingStarts() {
    asm volatile("");
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kRate = 30;
constexpr int32_t kAudioRate = 48000;
constexpr double kSeconds = 10.0;

// A 440 Hz tone at half scale, from the scene's first sample.
class ToneInput : public Effect::EffectBase {
public:
    ToneInput() : EffectBase("ベンチ音", kInput, kAudio) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<ToneInput>(); }
    Media::AudioBufferPtr inputAudio(Render::RenderAudioTarget& target) override {
        Media::AudioBufferPtr out = target.takeBuffer(static_cast<uint32_t>(target.sampleCount), 2);
        for (int32_t i = 0; i < target.sampleCount; ++i) {
            const double t = static_cast<double>(target.objectSamplePosition + i) / target.audioRate;
            out->getBuffer(0)[i] = out->getBuffer(1)[i] =
                static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * t));
        }
        return out;
    }
};

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

double loadAverage() {
    double load = 0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = 0;
        std::fclose(file);
    }
    return load;
}

void BM_Playback(benchmark::State& state, const char* driver) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Bench::MainWindowServices window(driver, 960, 540);
    System::Singleton<Event::EventService>::Holder events;
    System::Singleton<Effect::EffectService>::Holder effects;
    System::Singleton<Undo::UndoService>::Holder undo(std::make_shared<System::IniFile>());
    System::Singleton<Edit::EditService>::Holder edit;
    System::Singleton<Media::XAudio2Service>::Holder outputHolder;
    Media::XAudio2Service* output = Media::XAudio2Service::Get();

    std::shared_ptr<Edit::Scene> scene = Edit::EditService::Get()->getProject().findScene(0);
    scene->videoWidth = 1920;
    scene->videoHeight = 1080;
    scene->videoRate = kRate;
    scene->videoScale = 1;
    scene->audioRate = kAudioRate;
    scene->background = {0.1f, 0.2f, 0.3f, 1.0f};
    for (int layer = 1; layer <= 10; ++layer) {
        auto object = scene->createEmptyObject(layer, 0, 1000);
        object->effects.push_back(std::make_shared<Bench::ImageInput>());
        auto placed = std::dynamic_pointer_cast<Effect::VideoOutput>(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        placed->x.setValue(layer * 60 - 300, 0);
        object->effects.push_back(placed);
    }
    auto sound = scene->createEmptyObject(11, 0, 1000);
    sound->effects.push_back(std::make_shared<ToneInput>());
    sound->effects.push_back(
        Effect::EffectService::Get()->findEffect(Effect::AudioOutput::kName).createEffect());
    scene->updateLayerObjectList();

    System::Singleton<Render::RenderService>::Holder render;
    Render::RenderService& renderService = *Render::RenderService::Get();
    Render::MoviePlayer& player = renderService.player();
    Render::RenderVideoWorker& video = renderService.video();

    // Baseline W: one-shot frames back to back, read back.
    Media::ReadbackImage baselineImage(Media::PixelFormat::B8G8R8A8_UNORM);
    auto oneShot = [&](int32_t frame) {
        video.requestRenderingFrame(
            Render::OneShot, 0, frame,
            [&](int32_t, Media::RenderBuffer& buffer, Anchor::AnchorList*) { baselineImage.update(buffer); });
    };
    for (int32_t f = 0; f < 3; ++f)
        oneShot(f);
    video.frameThread().flush();
    const auto baselineStart = Clock::now();
    constexpr int32_t kBaselineFrames = 30;
    for (int32_t f = 0; f < kBaselineFrames; ++f)
        oneShot(f);
    video.frameThread().flush();
    const double workerRate =
        kBaselineFrames / std::chrono::duration<double>(Clock::now() - baselineStart).count();

    int32_t zoom = 0;
    Window::Rect area{0, 0, 960, 540};
    Window::ControlContainer container(window.service().getWindowHandle(), 0, &area, &area);
    container.updateLayout();
    Component::PreviewControl preview(container, 0, 0, 960, 540, &zoom);
    container.updateLayout();

    std::vector<double> lateness;
    lateness.reserve(1000);
    struct Listener : Event::EventInstance {
    } listener;
    uint64_t allocationsAfterWarmUp = 0;
    uint64_t warmFrames = 0;
    for (auto _ : state) {
        player.play(Render::Playback, false);
        bool counting = false;
        uint64_t allocationsAtWarm = 0, shownAtWarm = 0;
        Event::EventService::Get()->previewFrame.add(&listener, [&](int type, int frame) {
            if (type != Render::Playback)
                return;
            if (Media::ReadbackImage* image = player.getFrontImage();
                image != nullptr && !std::getenv("NOPAINT"))
                preview.setImage(*image);
            lateness.push_back((player.clockTime() - static_cast<double>(frame) / kRate) * 1000.0);
        });
        std::vector<double> offsets, offsetTimes;
        offsets.reserve(2000);
        offsetTimes.reserve(2000);
        int64_t lastCallback = 0;
        uint64_t firstFrames = 0, lastFrames = 0;
        int64_t firstTime = 0, lastTime = 0;
        const auto started = Clock::now();
        SDL_Event event;
        while (std::chrono::duration<double>(Clock::now() - started).count() < kSeconds + 0.4) {
            Platform::MainLoop::Get()->pumpOnce(event, 2);
            const double now = player.clockTime();
            if (!counting && now >= 1.0 && player.statistics().shown > 0) {
                counting = true;
                countingStarts();
                allocationsAtWarm = Test::allocationCount();
                shownAtWarm = player.statistics().shown;
            }
            // The scene time the device plays at its last callback, against the clock then.
            const Media::XAudio2Service::DevicePosition position = output->getDevicePosition();
            if (player.audioStarted() && position.callbackTime != lastCallback) {
                lastCallback = position.callbackTime;
                const double played = player.audioTimeAt(position.framesTaken);
                if (std::isnan(played))
                    continue;
                if (firstTime == 0) {
                    firstTime = position.callbackTime;
                    firstFrames = position.framesTaken;
                }
                lastTime = position.callbackTime;
                lastFrames = position.framesTaken;
                offsets.push_back(played - player.clockTimeAt(position.callbackTime));
                offsetTimes.push_back(player.clockTimeAt(position.callbackTime));
            }
        }
        const uint64_t allocations = Test::allocationCount() - allocationsAtWarm;
        const Render::MoviePlayer::Statistics counts = player.statistics();
        const int32_t last = scene->playingFrame.load();
        player.stop(false);
        Event::EventService::Get()->previewFrame.remove(&listener);
        allocationsAfterWarmUp += allocations;
        warmFrames += counts.shown - shownAtWarm;

        // The device's pace over the steady clock; its drift is taken out of the offsets.
        const double pace = lastTime > firstTime
                                ? (static_cast<double>(lastFrames - firstFrames) / kAudioRate) /
                                      (static_cast<double>(lastTime - firstTime) * 1e-9)
                                : 1.0;
        std::vector<double> corrected;
        for (std::size_t i = 0; i < offsets.size(); ++i)
            corrected.push_back(
                std::fabs(offsets[i] - (pace - 1.0) * (offsetTimes[i] - offsetTimes.front())) * 1000.0);
        const uint64_t skipped = video.skippedPlaybackFrames.load();
        const double presented = static_cast<double>(counts.shown) / kSeconds;
        state.counters["presented/s"] = presented;
        state.counters["W/s"] = workerRate;
        state.counters["x min(30,W)"] = presented / std::min<double>(kRate, workerRate);
        state.counters["skipped worker"] = static_cast<double>(skipped);
        state.counters["discarded callback"] = static_cast<double>(counts.discardedLate);
        state.counters["dropped tick"] = static_cast<double>(counts.droppedInTick);
        state.counters["played"] = static_cast<double>(last + 1);
        state.counters["shown+dropped"] =
            static_cast<double>(counts.shown + counts.discardedLate + counts.droppedInTick + skipped);
        state.counters["late p50 ms"] = percentile(lateness, 0.5);
        state.counters["late p95 ms"] = percentile(lateness, 0.95);
        state.counters["|av| p50 ms"] = percentile(corrected, 0.5);
        state.counters["|av| p95 ms"] = percentile(corrected, 0.95);
        state.counters["device pace"] = pace;
        state.counters["tick mean ms"] = counts.ticks > 0 ? static_cast<double>(counts.tickNanoseconds) /
                                                                static_cast<double>(counts.ticks) * 1e-6
                                                          : 0;
        state.counters["tick max ms"] = static_cast<double>(counts.longestTickNanoseconds) * 1e-6;
        state.counters["underruns"] = static_cast<double>(counts.underruns);
        state.counters["av first ms"] = offsets.empty() ? 0 : offsets.front() * 1000.0;
        state.counters["load1"] = loadAverage();
    }
    state.counters["allocs/frame"] =
        warmFrames > 0 ? static_cast<double>(allocationsAfterWarmUp) / static_cast<double>(warmFrames) : 0;
}

// Each window system plays in a process of its own, as the program does: one driver a process.
int runAlone(int argc, char** argv, const char* driver) {
    const pid_t child = fork();
    if (child == 0) {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            _exit(1);
        benchmark::RegisterBenchmark((std::string("BM_Playback/") + driver).c_str(), BM_Playback, driver)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        std::fflush(stdout);
        // _exit runs no destructors: the run's folders go here.
        _exit(Bench::finishRun());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char** argv) {
    int failed = runAlone(argc, argv, "offscreen");
    Bench::PrivateXServer server;
    std::string error;
    if (server.start(error))
        failed |= runAlone(argc, argv, "x11");
    else
        std::fprintf(stderr, "playback_bench: no x11 run: %s\n", error.c_str());
    return failed;
}
