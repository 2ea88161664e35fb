// A 1920 x 1080 frame of one 512 x 512 image through the video render worker, once with a
// "フィルタオブジェクト" without filters after it and once with a control that makes two
// glCopyImageSubData of the frame (out to a kept texture and back): the filter object's own cost next
// to the two copies it cannot do without. A third frame has the image alone. The three alternate frame
// by frame; each request waits for the hand-over, where the object thread finishes the GPU work.
// Reported: "x two copies" (filter-object frame time over two-copy frame time: 1.5 at most is the
// target), "extra x" (what each adds to the image-alone frame, filter object over copies) and
// "allocs/frame" of the filter-object frames after warm-up.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "FinishedFrames.h"
#include "FrameCopies.h"
#include "ImageInput.h"
#include "Median.h"
#include "RenderScene.h"
#include "edit/EditService.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"
#include "effect/control/GroupControl.h"
#include "effect/output/BasicOutput.h"
#include "media/gpu/GpuBuffer.h"
#include "render/RenderVideoWorker.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

using Bench::FinishedFrames;

void BM_FilterObjectWithoutFilters(benchmark::State& state) {
    static Bench::DrawingServices services;
    Bench::RenderScene bench(kWidth, kHeight);
    Edit::EditService& editService = bench.editService;
    std::shared_ptr<Edit::Scene> scene = bench.scene;
    scene->background = {0.1f, 0.2f, 0.3f, 1.0f};
    auto image = scene->createEmptyObject(0, 0, 1000);
    image->effects.push_back(std::make_shared<Bench::ImageInput>());
    image->effects.push_back(Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
    // Frames 0 to 9: the filter object; 20 to 29: the two copies; 40: the image alone.
    auto filterObject = scene->createEmptyObject(1, 0, 9);
    filterObject->effects.push_back(
        Effect::EffectService::Get()->findEffect(Effect::FilterObject::kName).createEffect());
    auto copies = scene->createEmptyObject(1, 20, 29);
    copies->effects.push_back(std::make_shared<Bench::FrameCopies>());
    scene->updateLayerObjectList();

    Render::RenderVideoWorker worker(*Media::Direct3DService::Get(), editService, 33554432);
    FinishedFrames frames(worker);
    // Warm-up: the pools and queues reach the depth the timed frames need.
    for (int i = 0; i < 10; ++i)
        for (int32_t frame : {0, 20, 40})
            frames.renderOne(frame);
    std::vector<double> filtered, copied, alone;
    // Reserved, so the timings kept make no allocation inside the counted frames.
    for (std::vector<double>* times : {&filtered, &copied, &alone})
        times->reserve(static_cast<std::size_t>(state.max_iterations));
    uint64_t allocations = 0;
    auto timed = [&](int32_t frame, std::vector<double>& into) {
        const auto start = Clock::now();
        frames.renderOne(frame);
        into.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    };
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        timed(0, filtered);
        allocations += Test::allocationCount() - before;
        timed(20, copied);
        timed(40, alone);
        state.SetIterationTime(filtered.back());
    }
    const double f = Bench::median(filtered), c = Bench::median(copied), a = Bench::median(alone);
    state.counters["filter object frames/s"] = f > 0 ? 1 / f : 0;
    state.counters["two copies frames/s"] = c > 0 ? 1 / c : 0;
    state.counters["image alone frames/s"] = a > 0 ? 1 / a : 0;
    state.counters["x two copies"] = c > 0 ? f / c : 0;
    state.counters["extra x"] = c > a ? (f - a) / (c - a) : 0;
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
}

BENCHMARK(BM_FilterObjectWithoutFilters)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
