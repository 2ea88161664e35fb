// The histogram, log and explorer windows, in one run:
// - histogram, worker part: counting a 1920 x 1080 frame into the four rows (their images and values
//   included) against a plain loop counting the three bytes and the luminance into four integer arrays
//   (target within 1.5);
// - histogram, main thread: copying the frame (updateFrame, with its hand-over to the event worker) and
//   the rows' bitmaps and texts (updateRows) against one memcpy of the frame (target within 2);
//   "repaint_us" is the window's repaint that follows. "allocations_per_frame" counts a frame after warm-up
//   without the event service's hand-over, "handover_allocations" that hand-over alone;
// - log: a paint with 10,000 stored lines against one with 50 (target within 1.1), and an idle tick
//   against an atomic load and compare (target within 2); "allocations_per_paint" and
//   "allocations_per_tick" after warm-up (0 expected);
// - explorer: opening the list of 1,000 bookmarks (shuffled again each round) against std::sort with
//   System::compareNatural over the same names (target within 1.5).

#include "DockBuiltin.h"
#include "Latencies.h"
#include "MainWindowServices.h"
#include "component/ComponentWiring.h"
#include "component/tool/ExplorerComponent.h"
#include "component/tool/HistogramComponent.h"
#include "component/tool/LogComponent.h"
#include "core/app/EventService.h"
#include "core/file/File.h"
#include "core/log/Logger.h"
#include "media/gpu/ReadbackImage.h"
#include "tests/core/AllocationCount.h"
#include "window/control/ListBox.h"
#include "window/dock/DockLayout.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Both sizes are unsigned to match the loop counters over the frame, which holds 1920 * 1080 =
// 2,073,600 pixels. Every benchmark below is registered for one iteration, so kRounds is what sets
// the number of samples behind each result.
constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr int kRounds = 60;

// Members are built in the order they are declared, so the window services, the event service and
// the logger exist before the wiring is constructed. Keep that order when adding a member.
struct Stack {
    Bench::MainWindowServices window{"offscreen", 1920, 1080, true};
    System::Singleton<Event::EventService>::Holder events;
    System::Singleton<System::Logger>::Holder logger{std::make_shared<System::IniFile>()};
    Component::ComponentWiring wiring;
};

// Built on the first call and shared by the benchmarks that need it. The instance is never
// deleted, so no service destructor runs at process exit. BM_HistogramWorker does not call this
// and runs without the services.
Stack& stack() {
    static Stack* instance = new Stack();
    return *instance;
}

// Marks the window as not hidden and sets its rectangle before procMove runs. The caller owns the
// result, and each benchmark here calls stack() first so that the services outlive the window.
template <class T> std::unique_ptr<T> shown(const Window::DockBuiltin& place, Window::Rect rect) {
    auto window = std::make_unique<T>(place);
    window->layout.hide = 0;
    window->clientRect = rect;
    window->procMove();
    return window;
}

// The fixed seed gives the same bytes on every run, so results stay comparable. The cast keeps the
// low 8 bits of each random number, and the loop covers the whole buffer, alpha bytes and any row
// padding included.
void fillFrame(Media::ImageBuffer& image) {
    std::mt19937 random(7);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels.data()[i] = static_cast<uint8_t>(random());
}

void BM_HistogramWorker(benchmark::State& state) {
    Media::ImageBuffer frame(Media::PixelFormat::B8G8R8A8_UNORM, kWidth, kHeight);
    fillFrame(frame);
    Component::HistogramCounts counts;
    // The position in the array is the channel number handed to compute: 0 is the white luminance
    // row, then red, green and blue. plainBins uses the same order, so both sides do matching
    // work.
    std::array<std::unique_ptr<Component::HistogramRow>, 4> rows{
        std::make_unique<Component::HistogramRow>(std::array<uint8_t, 3>{255, 255, 255}),
        std::make_unique<Component::HistogramRow>(std::array<uint8_t, 3>{255, 0, 0}),
        std::make_unique<Component::HistogramRow>(std::array<uint8_t, 3>{0, 255, 0}),
        std::make_unique<Component::HistogramRow>(std::array<uint8_t, 3>{0, 0, 255})};
    std::array<std::array<uint32_t, 256>, 4> plainBins{};
    Bench::Latencies measured, plain;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            Bench::timedOnThread(measured, [&] {
                // The counts have to be complete before any row computes from them, so the order
                // of these two steps matters.
                Component::countHistogram(frame, counts);
                for (std::size_t i = 0; i < rows.size(); ++i)
                    rows[i]->compute(counts, static_cast<int32_t>(i));
            });
            Bench::timedOnThread(plain, [&] {
                // Clearing is part of the timed work, since each frame starts from zero. One bin
                // can reach at most 2,073,600, which a 32-bit counter holds easily.
                for (auto& bins : plainBins)
                    bins.fill(0);
                for (uint32_t y = 0; y < kHeight; ++y) {
                    // Each row starts at a multiple of the pitch, which may be larger than kWidth
                    // * 4.
                    const uint8_t* p = frame.pixels.data() + static_cast<std::size_t>(y) * frame.pitch;
                    for (uint32_t x = 0; x < kWidth; ++x, p += 4) {
                        // Pixels are stored as blue, green, red, alpha, so red is p[2] and blue is
                        // p[0].
                        ++plainBins[1][p[2]];
                        ++plainBins[2][p[1]];
                        ++plainBins[3][p[0]];
                        // Adding 0.5 before the cast rounds to the nearest bin: pure red gives
                        // 0.299 * 255 = 76.245, then 76.745, so bin 76. White lands on about 255.5
                        // and bin 255; the min keeps the index inside the array.
                        const float l = 0.299f * p[2] + 0.587f * p[1] + 0.114f * p[0];
                        ++plainBins[0][std::min(static_cast<uint32_t>(l + 0.5f), 255u)];
                    }
                }
                // Without this the compiler could drop the counting loop, as nothing else reads
                // the bins.
                benchmark::DoNotOptimize(plainBins.data());
            });
        }
    }
    Bench::report(state, measured, plain);
}

void BM_HistogramMainThread(benchmark::State& state) {
    Stack& s = stack();
    auto histogram =
        shown<Component::HistogramComponent>(Bench::dockBuiltin("Window.graph.histogram"), {0, 0, 800, 600});
    Media::ReadbackImage frame(Media::PixelFormat::B8G8R8A8_UNORM);
    // The format is set before allocMemory, which is given only the width and height.
    frame.image.format = Media::PixelFormat::B8G8R8A8_UNORM;
    frame.image.allocMemory(kWidth, kHeight);
    fillFrame(frame.image);
    std::vector<uint8_t> plainCopy(frame.image.pixels.size());
    Event::EventService& events = *Event::EventService::Get();
    Bench::Latencies measured, plain, repaint;
    uint64_t allocations = 0, handover = 0;
    int frames = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            uint64_t made = 0, posted = 0;
            Bench::timedOnThread(measured, [&] {
                // Two separate spans are counted: updateFrame up to the hand-over, and updateRows
                // after the flush. Allocations made during the flush itself fall in neither.
                const uint64_t before = Test::allocationCount();
                histogram->updateFrame(frame);
                posted = Test::allocationCount() - before;
                events.worker.flush();
                const uint64_t after = Test::allocationCount();
                histogram->updateRows();
                made = Test::allocationCount() - after;
            });
            Bench::timedOnThread(repaint, [&] { histogram->procPaint(); });
            // The first three rounds are warm-up, so 57 of the 60 frames enter the averages.
            if (round > 2) {
                allocations += made;
                handover += posted;
                ++frames;
            }
            Bench::timedOnThread(plain, [&] {
                std::memcpy(plainCopy.data(), frame.image.pixels.data(), plainCopy.size());
                benchmark::DoNotOptimize(plainCopy.data());
            });
        }
    }
    Bench::report(state, measured, plain);
    state.counters["allocations_per_frame"] = frames > 0 ? static_cast<double>(allocations) / frames : 0;
    state.counters["handover_allocations"] = frames > 0 ? static_cast<double>(handover) / frames : 0;
    state.counters["analyses"] = static_cast<double>(histogram->analyses());
    state.counters["repaint_us"] = repaint.percentile(0.5);
    (void)s;
}

void logLines(int count) {
    for (int i = 0; i < count; ++i)
        System::Log::info("Bench::ToolWindows::<lambda(int)>::operator ()", "line %05d of the log", i);
}

void BM_LogPaint(benchmark::State& state) {
    Stack& s = stack();
    System::Logger& logger = *System::Logger::Get();
    // Set to the larger line count before the window is created and the lines are written.
    logger.maxViewLine = 10000;
    auto log = shown<Component::LogComponent>(Bench::dockBuiltin("Window.log"), {0, 0, 1200, 400});
    Bench::Latencies many, few, tick, plainTick;
    uint64_t paintAllocations = 0, tickAllocations = 0;
    int paints = 0, ticks = 0;
    // Equal to seen and never changed, so the plain comparison takes the same "nothing new"
    // outcome as an idle tick.
    std::atomic<int> counter{5};
    int seen = 5;
    const auto measurePaints = [&](Bench::Latencies& latencies) {
        // One tick after the new lines, outside the timing, keeps its work out of the paint
        // samples. Both calls of this lambda add to the same counters, so allocations_per_paint
        // averages over 2 * 57 paints.
        log->view.tick();
        for (int round = 0; round < kRounds; ++round) {
            uint64_t made = 0;
            Bench::timedOnThread(latencies, [&] {
                const uint64_t before = Test::allocationCount();
                log->view.procPaint();
                made = Test::allocationCount() - before;
            });
            if (round > 2) {
                paintAllocations += made;
                ++paints;
            }
        }
    };
    for (auto _ : state) {
        {
            // clearView is called with the logger's mutex held; the inner block releases it before
            // logLines starts writing.
            std::lock_guard guard(logger.mutex());
            logger.clearView();
        }
        logLines(10000);
        measurePaints(many);
        {
            std::lock_guard guard(logger.mutex());
            logger.clearView();
        }
        logLines(50);
        measurePaints(few);
        // Nothing is logged during these 600 rounds and measurePaints has already ticked, so each
        // tick is idle and all of them are counted without a warm-up.
        for (int round = 0; round < kRounds * 10; ++round) {
            uint64_t made = 0;
            Bench::timedOnThread(tick, [&] {
                const uint64_t before = Test::allocationCount();
                log->view.tick();
                made = Test::allocationCount() - before;
            });
            tickAllocations += made;
            ++ticks;
            Bench::timedOnThread(plainTick, [&] {
                const bool changed = counter.load(std::memory_order_acquire) != seen;
                benchmark::DoNotOptimize(changed);
            });
        }
    }
    Bench::report(state, many, few);
    state.counters["idle_tick_us"] = tick.percentile(0.5);
    state.counters["atomic_compare_us"] = plainTick.percentile(0.5);
    // A median of zero, possible when the comparison is shorter than the clock can resolve,
    // reports a ratio of 0 instead of dividing by it.
    const double plainMedian = plainTick.percentile(0.5);
    state.counters["idle_tick_ratio"] = plainMedian > 0 ? tick.percentile(0.5) / plainMedian : 0;
    state.counters["allocations_per_paint"] = paints > 0 ? static_cast<double>(paintAllocations) / paints : 0;
    state.counters["allocations_per_tick"] = ticks > 0 ? static_cast<double>(tickAllocations) / ticks : 0;
    state.counters["lines_drawn"] = static_cast<double>(log->view.fetched);
    (void)s;
}

void BM_ExplorerBookmarkList(benchmark::State& state) {
    Stack& s = stack();
    // Window 2: it neither reads nor writes the bookmark file.
    std::string section, title;
    auto explorer =
        shown<Component::ExplorerComponent>(Window::dockExplorer(2, section, title), {0, 0, 400, 800});
    // This is a reference to a list that belongs to the class, not to this window, so the changes
    // below reach everything that uses it.
    std::vector<Component::ExplorerComponent::Bookmark>& list = Component::ExplorerComponent::bookmarks();
    list.clear();
    // The numbers are not padded, so natural order differs from plain byte order: 2 comes before
    // 10, where a byte comparison would put 10 first.
    for (int i = 0; i < 1000; ++i)
        list.push_back({"素材フォルダ" + std::to_string(i) + (i % 3 == 0 ? " Clips" : " takes"),
                        "/media/" + std::to_string(i)});
    std::vector<std::string> names;
    std::mt19937 random(11);
    Bench::Latencies measured, plain;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            // Shuffling and copying the names stay outside the timing, and both sides start from
            // the same order. The copy is needed each round because the plain sort leaves names
            // sorted. The generator carries on between rounds, so each shuffle differs.
            std::shuffle(list.begin(), list.end(), random);
            names.clear();
            for (const auto& bookmark : list)
                names.push_back(bookmark.name);
            Bench::timedOnThread(measured, [&] { explorer->showBookmarkList(); });
            // Closes the opened list outside the timing, before the next round shuffles the
            // bookmarks and opens it again.
            Window::ListBox::close();
            Bench::timedOnThread(plain, [&] {
                // Equal names compare as not less, which std::sort requires of its comparison.
                std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
                    return System::compareNatural(a, b) < 0;
                });
                benchmark::DoNotOptimize(names.data());
            });
        }
    }
    Bench::report(state, measured, plain);
    // Leaves the shared list empty, so the test bookmarks do not outlive this benchmark.
    list.clear();
    (void)s;
}

} // namespace

// The fixed single iteration stops the library from repeating the whole round loop to fill its
// minimum time; the medians come from the samples gathered inside.
BENCHMARK(BM_HistogramWorker)->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(BM_HistogramMainThread)->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(BM_LogPaint)->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(BM_ExplorerBookmarkList)->Unit(benchmark::kMicrosecond)->Iterations(1);
