// One XDND position round trip through the drop bridge: a source on its own connections sends
// XdndPosition to the proxy, the bridge hands it to the window's drop target and answers XdndStatus,
// the source reads the answer. The baseline, in the same run, is a plain XSync round trip on a
// connection of its own. Runs on the X server DISPLAY names, else on a private Xvfb of its own; exits
// non-zero when it has neither or the bridge does not come up. Median and p99 in microseconds,
// "ratio" ours over the baseline's median.

#include "Latencies.h"
#include "PrivateXServer.h"
#include "Targets.h"
#include "core/ComInterface.h"
#include "platform/NativeWindow.h"
#include "platform/Video.h"
#include "platform/XdndBridge.h"
#include "tests/window/XdndSourceKit.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// A run that measured nothing must not look like a success.
bool failed = false;

void fail(benchmark::State& state, const char* why) {
    failed = true;
    state.SkipWithError(why);
}

class AcceptAll final : public System::ComInterface<Platform::DropTargetInterface> {
public:
    System::HRESULT DragEnter(const Platform::DropData*, int32_t, int32_t, uint32_t* effect) override {
        *effect = Platform::DROPEFFECT_COPY;
        return System::S_OK;
    }
    System::HRESULT DragOver(int32_t, int32_t, uint32_t* effect) override {
        *effect = Platform::DROPEFFECT_COPY;
        return System::S_OK;
    }
    System::HRESULT DragLeave() override { return System::S_OK; }
    System::HRESULT Drop(int32_t, int32_t, uint32_t*) override { return System::S_OK; }
};

uint64_t xWindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) == SDL_TRUE ? static_cast<uint64_t>(info.info.x11.window) : 0;
}

void measure(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    Platform::Video video;
    Platform::NativeWindow window("drops", 0, 0, 200, 200, 0);
    auto* target = new AcceptAll;
    target->AddRef();
    Platform::registerDragDrop(window, target);
    target->Release();
    Platform::XdndBridge* bridge = Platform::XdndBridge::Get();
    Display* plain = XOpenDisplay(nullptr);
    if (bridge == nullptr || plain == nullptr) {
        fail(state, "no bridge");
        Platform::revokeDragDrop(window);
        return;
    }
    Test::Xdnd::Source source({"text/uri-list"}, "file:///tmp/a.wav\r\n");
    source.enter(xWindowOf(window.sdlWindow()));

    auto roundTrip = [&](int32_t x) {
        const std::size_t before = source.statuses.size();
        source.position(x, 50);
        while (source.statuses.size() == before) {
            bridge->processEvents();
            source.poll();
        }
    };
    // The list is read on the first position; the steady state comes after.
    roundTrip(10);
    Bench::Latencies measured;
    Bench::Latencies baseline;
    int32_t x = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        roundTrip(20 + (x++ % 100));
        measured.add(Clock::now() - start);
        start = Clock::now();
        XSync(plain, False);
        baseline.add(Clock::now() - start);
    }
    source.leave();
    bridge->processEvents();
    Bench::report(state, measured, baseline);
    XCloseDisplay(plain);
    Platform::revokeDragDrop(window);
}

// An X server that refuses the window fails the run instead of ending it.
void BM_XdndPosition(benchmark::State& state) {
    try {
        measure(state);
    } catch (const std::exception& error) {
        fail(state, error.what());
    }
}

} // namespace

BENCHMARK(BM_XdndPosition)->Iterations(2000)->UseRealTime();

int main(int argc, char** argv) {
    Bench::PrivateXServer server;
    std::string error;
    if (!server.start(error)) {
        std::fprintf(stderr, "drop_bench: no X server: %s\n", error.c_str());
        return 1;
    }
    const int status = Bench::runBenchmarks(argc, argv);
    return failed ? 1 : status;
}
