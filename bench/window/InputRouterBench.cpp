// The input router, measured next to plain baselines in the same run.
// BM_InputToPaint: a pointer move dragging a demo control on the main window, from the event to the new
//   pixels on the window (router, the control's repaint, the copy into the window surface), against a
//   plain SDL loop that takes the same move and fills and updates the control's rectangle. Moves are
//   pushed into SDL's queue on the offscreen driver; under DISPLAY they also come through XTest on x11.
//   Median and p99 in microseconds and "ratio", ours over the baseline's median.
// BM_HitTest2000: the router's hit test over 2,000 targets against a plain linear scan of the same
//   rectangles for the deepest one holding the point; "ratio" is ours over the scan's time.

#include "Latencies.h"
#include "MainWindowServices.h"
#include "platform/InputEvent.h"
#include "tests/window/XTestKit.h"
#include "tests/window/demo/DemoArea.h"
#include "window/WindowMouseService.h"
#include "window/WindowService.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class MainWindow : public Bench::MainWindowServices {
public:
    explicit MainWindow(const char* driver) : MainWindowServices(driver, 800, 600, true) {}

    // Handles desktop events until `done` holds (or a second passes).
    template <class Done>
    void pumpUntil(Done done) {
        Platform::InputEvent event;
        const auto end = Clock::now() + std::chrono::seconds(1);
        while (!done() && Clock::now() < end)
            if (Platform::pumpInput(loop(), event, 5) == Platform::PumpResult::Event)
                Window::WindowHandle::dispatchInput(event);
    }
    void pumpIdle() {
        Platform::InputEvent event;
        while (Platform::pumpInput(loop(), event, 30) == Platform::PumpResult::Event)
            Window::WindowHandle::dispatchInput(event);
    }
};

void pushMouse(uint32_t type, uint32_t window, int32_t x, int32_t y) {
    SDL_Event event{};
    event.type = type;
    if (type == SDL_MOUSEMOTION) {
        event.motion.windowID = window;
        event.motion.x = x;
        event.motion.y = y;
        event.motion.state = SDL_BUTTON_LMASK;
    } else {
        event.button.windowID = window;
        event.button.x = x;
        event.button.y = y;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
    }
    SDL_PushEvent(&event);
}

void BM_InputToPaint(benchmark::State& state, const char* driver) {
    MainWindow window(driver);
    state.SetLabel(driver);
    const bool x11 = std::string(driver) == "x11";
    if (x11 && !Test::XTest::open()) {
        state.SkipWithError("no X server");
        return;
    }
    window.pumpIdle();
    Test::DemoArea area(window.service());
    Window::DemoControl& demo = area.control;
    const Window::Rect r = demo.visibleRect;
    const Platform::WindowPoint origin = window.service().getWindowHandle()->native().position();
    auto move = [&](int32_t x, int32_t y) {
        if (x11)
            Test::XTest::moveTo(origin.x + x, origin.y + y);
        else
            pushMouse(SDL_MOUSEMOTION, window.id(), x, y);
    };
    // A drag held over the control: every move repaints it and shows it.
    move(r.x + 10, r.y + 10);
    window.pumpIdle();
    if (x11)
        Test::XTest::button(true);
    else
        pushMouse(SDL_MOUSEBUTTONDOWN, window.id(), r.x + 10, r.y + 10);
    window.pumpIdle();
    Bench::Latencies measured;
    Bench::Latencies baseline;
    SDL_Window* sdl = window.sdlWindow();
    const SDL_Rect rect{r.x, r.y, r.width, r.height};
    int step = 0;
    for (auto _ : state) {
        const int32_t x = r.x + 20 + (step++ % 2) * 40;
        const int32_t expected = x - r.x;
        auto start = Clock::now();
        move(x, r.y + 40);
        window.pumpUntil([&] { return demo.markerX() == expected; });
        measured.add(Clock::now() - start);

        // The plain loop: the same move, then a fill and an update of the same rectangle.
        start = Clock::now();
        move(x + 1, r.y + 40);
        SDL_Event event;
        while (SDL_WaitEventTimeout(&event, 1000) != 0 && event.type != SDL_MOUSEMOTION) {
        }
        SDL_Surface* surface = SDL_GetWindowSurface(sdl);
        SDL_FillRect(surface, &rect, SDL_MapRGB(surface->format, 0x30, 0x40, 0x50));
        SDL_UpdateWindowSurfaceRects(sdl, &rect, 1);
        baseline.add(Clock::now() - start);
    }
    if (x11) {
        Test::XTest::button(false);
        window.pumpIdle();
        Test::XTest::close();
    } else {
        pushMouse(SDL_MOUSEBUTTONUP, window.id(), r.x + 10, r.y + 10);
        window.pumpIdle();
    }
    Bench::report(state, measured, baseline);
}

class Target : public Window::WindowMouse {
public:
    Target(Window::WindowHandle* host, Window::Rect rect, int32_t depth)
        : WindowMouse(host, &rect_, depth), rect_(rect) {}
    Window::Rect rect_;
};

void BM_HitTest2000(benchmark::State& state) {
    System::Singleton<Window::WindowMouseService>::Holder router;
    int storage = 0;
    auto* host = reinterpret_cast<Window::WindowHandle*>(&storage);
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> position(0, 1800);
    std::uniform_int_distribution<int32_t> size(10, 120);
    std::uniform_int_distribution<int32_t> depth(0, 5);
    std::vector<std::unique_ptr<Target>> targets;
    for (int i = 0; i < 2000; ++i)
        targets.push_back(std::make_unique<Target>(
            host, Window::Rect{position(random), position(random), size(random), size(random)}, depth(random)));
    std::vector<Window::POINT> points;
    for (int i = 0; i < 1024; ++i)
        points.push_back({position(random), position(random)});
    Window::WindowMouseService& service = *Window::WindowMouseService::Get();

    Bench::Latencies measured;
    Bench::Latencies baseline;
    std::size_t found = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (const Window::POINT& pt : points) {
            found += service.hitTest(host, pt.x, pt.y) != nullptr;
            Window::WindowMouseService::dispatching = false;
        }
        measured.add(Clock::now() - start);
        start = Clock::now();
        for (const Window::POINT& pt : points) {
            const Target* top = nullptr;
            for (const auto& target : targets)
                if (target->rect_.contains(pt.x, pt.y) && (top == nullptr || target->depth > top->depth))
                    top = target.get();
            found += top != nullptr;
        }
        baseline.add(Clock::now() - start);
    }
    benchmark::DoNotOptimize(found);
    Bench::report(state, measured, baseline);
}

BENCHMARK_CAPTURE(BM_InputToPaint, offscreen, "offscreen")->Iterations(300)->UseRealTime();
BENCHMARK(BM_HitTest2000)->Iterations(200)->UseRealTime();

const bool x11Registered = [] {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;
    benchmark::RegisterBenchmark("BM_InputToPaint/x11", BM_InputToPaint, "x11")->Iterations(300)->UseRealTime();
    return true;
}();

} // namespace
