// The edit preview window on a 1920 x 1080, 30 fps scene of 10 image layers (offscreen):
// - cursor frames: from a cursor move to the frame presented in the window (the window's request, the
//   render on both workers, the hand-over through the main thread's queue, the picture drawn and
//   presented), against the worker's one-shot render and read-back of the same frame plus one present
//   of the window's video area, timed in pairs in the same loop. Reported: medians in ms and
//   "x baseline" (1.15 or less wanted), "allocs/frame" after warm-up;
// - playback: 4 s of type-3 playback shown by a bare preview area (as the playback bench does, the
//   window hidden), then 4 s shown by the window itself. Reported: presented/s of each and
//   "x bare" (0.95 or more wanted), "allocs/frame" of the window's run after its first second.
// Run with LP_NUM_THREADS=1 and 8 on the software driver.

#include "AllocationCount.h"
#include "MainWindowServices.h"
#include "Median.h"
#include "RenderScene.h"
#include "Targets.h"
#include "TempFolder.h"

#include "component/ComponentWiring.h"
#include "component/preview/PreviewControl.h"
#include "component/preview/PreviewEditComponent.h"
#include "core/app/EventService.h"
#include "core/file/IniFile.h"
#include "edit/undo/UndoService.h"
#include "media/audio/XAudio2Service.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ReadbackImage.h"
#include "platform/MainLoop.h"
#include "render/RenderService.h"
#include "window/WindowControl.h"
#include "window/WindowService.h"
#include "window/dock/DockPlaceholder.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

// Called when the timed cursor frames begin: a place to stop a debugger at.
__attribute__((noinline)) void cursorFramesStart() {
    asm volatile("");
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kRate = 30;

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct PreviewWindowStack {
    PreviewWindowStack() : window("offscreen", 1280, 800, true) {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        events.emplace();
        undo.emplace(std::make_shared<System::IniFile>());
        scene.emplace(1920, 1080);
        Edit::Scene& s = *scene->scene;
        s.videoRate = kRate;
        s.videoScale = 1;
        s.background = {0.1f, 0.2f, 0.3f, 1.0f};
        scene->addImageLayers(10);
        s.updateLayerObjectList();
        output.emplace();
        wiring.emplace();
        render.emplace();
        tools = wiring->makeToolWindows(0);
        for (const Window::DockPlaceholders::Entry& entry : tools->entries)
            if (entry.section == Component::PreviewEditComponent::kSection)
                preview = dynamic_cast<Component::PreviewEditComponent*>(entry.real.get());
        Window::WindowService::Get()->updateWindowLayout();
    }
    ~PreviewWindowStack() {
        if (Render::RenderService* r = Render::RenderService::Get())
            r->player().stop(false);
        tools.reset();
        render.reset();
        wiring.reset();
        output.reset();
        scene.reset();
        undo.reset();
        events.reset();
    }

    // Pumps the main loop until `done` holds.
    template <class Done> void pumpUntil(Done&& done) {
        SDL_Event event;
        while (!done())
            Platform::MainLoop::Get()->pumpOnce(event, 2);
    }

    Bench::MainWindowServices window;
    std::optional<System::Singleton<Event::EventService>::Holder> events;
    std::optional<System::Singleton<Undo::UndoService>::Holder> undo;
    std::optional<Bench::RenderScene> scene;
    std::optional<System::Singleton<Media::XAudio2Service>::Holder> output;
    std::optional<Component::ComponentWiring> wiring;
    std::optional<System::Singleton<Render::RenderService>::Holder> render;
    std::unique_ptr<Window::DockPlaceholders> tools;
    Component::PreviewEditComponent* preview = nullptr;
};

void BM_CursorFrame(benchmark::State& state) {
    PreviewWindowStack stack;
    if (stack.preview == nullptr) {
        state.SkipWithError("no preview window");
        return;
    }
    Component::PreviewEditComponent& window = *stack.preview;
    Edit::EditService& edit = *Edit::EditService::Get();
    Render::RenderVideoWorker& video = Render::RenderService::Get()->video();
    Media::ReadbackImage baselineImage(Media::PixelFormat::B8G8R8A8_UNORM);

    // Nothing of an earlier frame may still be on its way.
    const auto idle = [&] {
        video.frameThread().flush();
        video.objectThread().flush();
        Render::RenderService::Get()->audio().frameThread().flush();
        SDL_Event event;
        while (Platform::MainLoop::Get()->pumpOnce(event, 0) != Platform::PumpResult::Timeout) {
        }
    };
    int32_t frame = 0;
    const auto windowFrame = [&] {
        idle();
        frame = frame == 1 ? 2 : 1;
        const auto start = Clock::now();
        edit.setCursorFrame(frame);
        uint64_t shown = window.statistics().framesShown;
        // Until the frame of this cursor is on the screen.
        stack.pumpUntil([&] {
            if (window.statistics().framesShown == shown)
                return false;
            shown = window.statistics().framesShown;
            return window.statistics().lastRenderedFrame == frame;
        });
        return since(start);
    };
    const auto baselineFrame = [&] {
        idle();
        bool done = false;
        const auto start = Clock::now();
        video.requestRenderingFrame(Render::OneShot, 0, frame,
                                    [&](int32_t, Media::RenderBuffer& buffer, Anchor::AnchorList*) {
                                        baselineImage.update(buffer);
                                        done = true;
                                    });
        video.frameThread().flush();
        video.objectThread().flush();
        window.previewControl().setImage(baselineImage);
        const double ms = since(start);
        return done ? ms : 0.0;
    };
    // Warm-up: the pools, the bitmaps, the brushes.
    for (int i = 0; i < 5; ++i) {
        windowFrame();
        baselineFrame();
    }
    std::vector<double> windowTimes, baselineTimes;
    windowTimes.reserve(static_cast<size_t>(state.max_iterations));
    baselineTimes.reserve(static_cast<size_t>(state.max_iterations));
    uint64_t allocations = 0, frames = 0;
    cursorFramesStart();
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        const double windowMs = windowFrame();
        allocations += Test::allocationCount() - before;
        windowTimes.push_back(windowMs);
        ++frames;
        baselineTimes.push_back(baselineFrame());
    }
    const double windowMs = Bench::median(windowTimes), baselineMs = Bench::median(baselineTimes);
    state.counters["window ms"] = windowMs;
    state.counters["baseline ms"] = baselineMs;
    Bench::checkAtMost(state, "x baseline", baselineMs > 0 ? windowMs / baselineMs : 0, 1.15);
    Bench::checkAtMost(state, "allocs/frame", frames > 0 ? static_cast<double>(allocations) / frames : 0, 0);
}

void BM_Playback(benchmark::State& state) {
    PreviewWindowStack stack;
    if (stack.preview == nullptr) {
        state.SkipWithError("no preview window");
        return;
    }
    Component::PreviewEditComponent& window = *stack.preview;
    Render::MoviePlayer& player = Render::RenderService::Get()->player();
    Edit::EditService& edit = *Edit::EditService::Get();
    constexpr double kSeconds = 4.0;

    // The bare area: the playback bench's shape, an area of the window's picture size.
    const Window::Rect& shownArea = window.previewControl().fullRect;
    Window::Rect bareRect{0, 0, shownArea.width, shownArea.height};
    Window::ControlContainer container(Window::WindowService::Get()->getWindowHandle(), 0, &bareRect,
                                       &bareRect);
    int32_t zoom = 0;
    Component::PreviewControl area(container, 0, 0, bareRect.width, bareRect.height, &zoom);
    container.updateLayout();
    struct Listener : Event::EventInstance {
    } listener;
    uint64_t barePresented = 0;
    bool bare = false;
    Event::EventService::Get()->previewFrame.add(&listener, [&](int type, int) {
        if (!bare || type != Render::Playback)
            return;
        if (Media::ReadbackImage* image = player.getFrontImage()) {
            area.setImage(*image);
            ++barePresented;
        }
    });
    const auto play = [&](bool shownByWindow, uint64_t& allocations, uint64_t& warmFrames) {
        edit.setCursorFrame(0);
        window.setVisible(shownByWindow);
        bare = !shownByWindow;
        const uint64_t presentedBefore = shownByWindow ? window.statistics().framesShown : barePresented;
        player.play(Render::Playback, false);
        bool counting = false;
        uint64_t allocationsAtWarm = 0, shownAtWarm = 0;
        const auto started = Clock::now();
        SDL_Event event;
        while (std::chrono::duration<double>(Clock::now() - started).count() < kSeconds) {
            Platform::MainLoop::Get()->pumpOnce(event, 2);
            if (!counting && player.clockTime() >= 1.0 && window.statistics().framesShown > 0) {
                counting = true;
                allocationsAtWarm = Test::allocationCount();
                shownAtWarm = window.statistics().framesShown;
            }
        }
        const uint64_t presented =
            (shownByWindow ? window.statistics().framesShown : barePresented) - presentedBefore;
        if (shownByWindow && counting) {
            allocations += Test::allocationCount() - allocationsAtWarm;
            warmFrames += window.statistics().framesShown - shownAtWarm;
        }
        player.stop(false);
        return static_cast<double>(presented) / kSeconds;
    };
    uint64_t allocations = 0, warmFrames = 0, unused = 0;
    double barePerSecond = 0, windowPerSecond = 0;
    for (auto _ : state) {
        barePerSecond = play(false, unused, unused);
        windowPerSecond = play(true, allocations, warmFrames);
    }
    Event::EventService::Get()->previewFrame.remove(&listener);
    state.counters["bare presented/s"] = barePerSecond;
    state.counters["window presented/s"] = windowPerSecond;
    Bench::checkAtLeast(state, "x bare", barePerSecond > 0 ? windowPerSecond / barePerSecond : 0, 0.95);
    Bench::checkAtMost(state, "allocs/frame",
                       warmFrames > 0 ? static_cast<double>(allocations) / warmFrames : 0, 0);
}

// Each benchmark in a process of its own: the program's services start once a process.
int runAlone(int argc, char** argv, const char* name, void (*function)(benchmark::State&), bool seconds) {
    const pid_t child = fork();
    if (child == 0) {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            _exit(1);
        benchmark::RegisterBenchmark(name, function)
            ->Iterations(seconds ? 1 : 40)
            ->Unit(seconds ? benchmark::kSecond : benchmark::kMillisecond);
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
    int failed = runAlone(argc, argv, "BM_CursorFrame", BM_CursorFrame, false);
    failed |= runAlone(argc, argv, "BM_Playback", BM_Playback, true);
    return failed;
}
