// Post-to-run latency of a closure posted from another thread while the main thread sleeps: in SDL's
// wait through Platform::MainLoop (the window layer's loop), against the main thread's own epoll wait
// (System::MainThread::dispatch) as the baseline, in the same run. The poster waits a little before
// each post so that the main thread is asleep when it comes. SDL runs on the offscreen video driver
// unless SDL_VIDEODRIVER names another (x11 under a display sleeps; offscreen polls every millisecond).

#include "core/thread/MainThread.h"
#include "platform/MainLoop.h"

#include "Latencies.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A thread that, on each request, waits `pause` and posts one closure to the main thread.
class Poster {
public:
    explicit Poster(std::chrono::microseconds pause)
        : pause_(pause), thread_([this] {
              std::unique_lock lock(mutex_);
              for (;;) {
                  asked_.wait(lock, [this] { return stop_ || requests_ > 0; });
                  if (stop_)
                      return;
                  --requests_;
                  lock.unlock();
                  std::this_thread::sleep_for(pause_);
                  auto posted = Clock::now();
                  System::MainThread::post([this, posted] {
                      latency = Clock::now() - posted;
                      ran = true;
                  });
                  lock.lock();
              }
          }) {}
    ~Poster() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        asked_.notify_one();
        thread_.join();
    }
    void request() {
        ran = false;
        {
            std::lock_guard lock(mutex_);
            ++requests_;
        }
        asked_.notify_one();
    }

    std::atomic<bool> ran{false};
    Clock::duration latency{};

private:
    std::chrono::microseconds pause_;
    std::mutex mutex_;
    std::condition_variable asked_;
    int requests_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

void BM_PostToRunWhileWaitingInSdl(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    System::MainThread mainThread;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    Poster poster(std::chrono::microseconds(300));
    Bench::Latencies measured;
    Bench::Latencies baseline;
    // As in the editor, a window is shown: with one, SDL's wait can sleep in the display connection
    // instead of polling (on drivers that can, such as x11).
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_SHOWN);
    {
        Platform::MainLoop loop(mainThread);
        SDL_Event event;
        for (auto _ : state) {
            poster.request();
            while (!poster.ran)
                loop.pumpOnce(event, -1);
            measured.add(poster.latency);
        }
        state.SetLabel(SDL_GetCurrentVideoDriver());
    }
    if (window != nullptr)
        SDL_DestroyWindow(window);
    // Without the SDL loop, whose bridge would watch the same wait handle.
    for (int64_t i = 0; i < state.iterations(); ++i) {
        poster.request();
        while (!poster.ran)
            mainThread.dispatch(-1);
        baseline.add(poster.latency);
    }
    Bench::report(state, measured, baseline);
    SDL_Quit();
}
BENCHMARK(BM_PostToRunWhileWaitingInSdl)->Iterations(1000)->UseRealTime();

} // namespace
