// The clipping filters and the script control. "斜めクリッピング" and "扇クリッピング" on a 1920 x 1080
// image against the floor (one plain draw of the output size that loads each texel once): bound 2
// floors; "クリッピング" 100 a side against `copyRegionFrom` of the kept part alone (the peer): bound
// 1.5. "スクリプト制御" on 1,000 image objects through the render worker against the same frame without
// it, in the process's CPU time: an empty script within 1.05 x ("x without"), and a one-line Lua script
// reported per run ("ms/run"), and the same line as an animation-effect script; no allocations a frame
// (the Lua states' own heap aside). Every step is followed by glFinish (frames by their read-back); medians;
// "allocs/frame" after warm-up. Run with LP_NUM_THREADS=1 and 8.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "FilterFloor.h"
#include "ImageInput.h"
#include "Median.h"
#include "RenderScene.h"
#include "Targets.h"
#include "WorkerFrameReader.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"
#include "effect/filter/picture/ClipFilters.h"
#include "effect/output/BasicOutput.h"
#include "effect/output/RenderTarget.h"
#include "effect/script/ScriptEffect.h"
#include "media/gpu/GpuBuffer.h"
#include "render/RenderVideoWorker.h"
#include "script/LuaScriptService.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bench::timed;

template <class T> std::shared_ptr<T> registered() {
    return std::dynamic_pointer_cast<T>(Effect::EffectService::Get()->findEffect(T::kName).createEffect());
}

constexpr uint32_t kWidth = 1920, kHeight = 1080;

void BM_ClipFilter(benchmark::State& state) {
    static Bench::DrawingServices services;
    // Not kept past the run: the script control's registry must be made after the script runtime.
    System::Singleton<Effect::EffectService>::Holder effects;
    Media::Direct3DService& device = *Media::Direct3DService::Get();
    const int which = static_cast<int>(state.range(0));
    std::shared_ptr<Effect::EffectBase> filter;
    const char* name = nullptr;
    double bound = 2;
    if (which == 0) {
        auto line = registered<Effect::LineClipFilter>();
        line->angle.setValue(30, 0);
        line->blur.setValue(20, 0);
        filter = line, name = "斜めクリッピング 角度 30 ぼかし 20";
    } else if (which == 1) {
        auto fan = registered<Effect::AngleClipFilter>();
        fan->sweepAngle.setValue(120, 0);
        fan->blur.setValue(20, 0);
        filter = fan, name = "扇クリッピング 範囲角 120 ぼかし 20";
    } else {
        auto clip = registered<Effect::ClipFilter>();
        for (Effect::EffectItemNumber* side : {&clip->top, &clip->bottom, &clip->left, &clip->right})
            side->setValue(100, 0);
        filter = clip, name = "クリッピング 100 each side", bound = 1.5;
    }
    Bench::FilterFloor floor(kWidth, kHeight);
    // The masks draw into an image the filter holds alone, as in a chain; the cut reads a shared one.
    std::shared_ptr<Media::ResourceBuffer> image = std::make_shared<Media::ResourceBuffer>(kWidth, kHeight);
    const float grey[4] = {0.5f, 0.25f, 0.75f, 1};
    image->clear(grey);
    Render::RenderVideoTarget target;
    uint64_t allocations = 0;
    const auto filterOnce = [&] {
        device.makeCurrent();
        const uint64_t before = Test::allocationCount();
        target.drawParam = {};
        if (which == 2) {
            std::shared_ptr<Media::ResourceBuffer> cut = filter->filterVideo(target, image);
        } else {
            image = filter->filterVideo(target, std::move(image));
        }
        glFinish();
        allocations += Test::allocationCount() - before;
    };
    Media::ResourceBuffer kept(kWidth - 200, kHeight - 200);
    kept.createTexture2D();
    const auto copyOnce = [&] {
        device.makeCurrent();
        kept.copyRegionFrom(*image, 100, 100, kWidth - 200, kHeight - 200);
        glFinish();
    };
    for (int i = 0; i < 8; ++i) {
        filterOnce();
        floor.drawPlain();
        if (which == 2)
            copyOnce();
    }
    allocations = 0;
    std::vector<double> filtered, plain, peered;
    for (auto _ : state) {
        filtered.push_back(timed(filterOnce));
        plain.push_back(timed([&] { floor.drawPlain(); }));
        if (which == 2)
            peered.push_back(timed(copyOnce));
        state.SetIterationTime(filtered.back());
    }
    Bench::reportFilterCase(state, name, bound, filtered, plain, peered, which == 2, allocations);
}

// 1,000 image objects, frames 0 .. 99 with a script control after the output, 100 .. 199 without.
void BM_ScriptControl(benchmark::State& state) {
    static Bench::DrawingServices services;
    // 0 an empty script control, 1 a one-line one (project text: a fresh restricted state a run), 2
    // the same line as an animation-effect script (a pooled state).
    const int64_t mode = state.range(0);
    const bool lua = mode != 0;
    // The runtime before the registry, as the program starts them: the registry's script control takes
    // its language from the runtime when it is made.
    Plugin::LuaScriptService runtime;
    Bench::RenderScene bench(kWidth, kHeight);
    std::shared_ptr<Edit::Scene> scene = bench.scene;
    constexpr int kObjects = 1000;
    std::shared_ptr<Effect::ScriptFilter> animation;
    if (mode == 2) {
        animation = std::make_shared<Effect::ScriptFilter>("ベンチ効果");
        animation->createResource();
        animation->setScript({"ベンチ効果", "obj.ox = obj.ox + 1"}, "/scripts", nullptr, nullptr);
    }
    for (int layer = 0; layer < kObjects; ++layer) {
        for (const bool scripted : {true, false}) {
            auto object = scene->createEmptyObject(layer, scripted ? 0 : 100, scripted ? 99 : 199);
            object->effects.push_back(std::make_shared<Bench::ImageInput>());
            auto output = registered<Effect::VideoOutput>();
            output->x.setValue((layer % 40) * 40 - 800, 0);
            output->y.setValue((layer / 40) * 40 - 500, 0);
            output->zoom.setValue(10, 0);
            object->effects.push_back(output);
            if (scripted && mode == 2) {
                object->effects.push_back(animation->newInstance());
            } else if (scripted) {
                auto control = registered<Effect::ScriptEdit>();
                control->script.text = lua ? "obj.ox = obj.ox + 1" : "";
                object->effects.push_back(control);
            }
        }
    }
    scene->updateLayerObjectList();
    Render::RenderVideoWorker worker(*Media::Direct3DService::Get(), bench.editService, 33554432);
    // Each frame is read back in the callback, which finishes its drawing.
    Bench::WorkerFrameReader reader(worker, kWidth, kHeight);
    const auto renderOne = [&](int32_t frame) { reader.renderOne(frame); };
    for (int i = 0; i < 3; ++i) {
        renderOne(0);
        renderOne(100);
    }
    // The script's work shows: each object one pixel to the right, or, empty, the same frame.
    renderOne(0);
    const std::vector<uint8_t> scripted = reader.readBack;
    renderOne(100);
    if ((scripted != reader.readBack) != lua) {
        state.SkipWithError(lua ? "the script did not move the objects"
                                : "the empty script changed the frame");
        return;
    }
    // The scripts' share is a few per cent of a frame of 1,000 images: the process's CPU time (every
    // thread's, the driver's included) shows it where a loaded machine's wall time would bury it.
    const auto cpuTimed = [](auto&& work) {
        const auto seconds = [] {
            timespec spent{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
            return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) * 1e-9;
        };
        const double start = seconds();
        work();
        return seconds() - start;
    };
    uint64_t allocations = 0, withoutAllocations = 0;
    // Room for every iteration: the times are kept between the counts.
    std::vector<double> with, without;
    with.reserve(64);
    without.reserve(64);
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        with.push_back(cpuTimed([&] { renderOne(0); }));
        const uint64_t between = Test::allocationCount();
        without.push_back(cpuTimed([&] { renderOne(100); }));
        allocations += between - before;
        withoutAllocations += Test::allocationCount() - between;
        state.SetIterationTime(with.back());
    }
    const double w = Bench::median(with), o = Bench::median(without);
    const std::string label = mode == 2 ? "animation script one Lua line, 1000 objects"
                              : lua     ? "スクリプト制御 one Lua line, 1000 objects"
                                        : "スクリプト制御 empty, 1000 objects";
    state.SetLabel(label);
    state.counters["frame cpu ms"] = w * 1000;
    state.counters["without cpu ms"] = o * 1000;
    if (lua) {
        // Each frame against the one beside it: the median difference follows the scripts, not the
        // machine's drift.
        std::vector<double> differences(with.size());
        for (std::size_t i = 0; i < with.size(); ++i)
            differences[i] = with[i] - without[i];
        state.counters["x without"] = o > 0 ? w / o : 0;
        state.counters["ms/run"] = Bench::median(differences) * 1000 / kObjects;
        // What the machine's noise leaves unresolved: half the spread of the middle half of the
        // differences, per run. A pooled one-line script costs less than a loaded machine shows here.
        std::sort(differences.begin(), differences.end());
        const std::size_t n = differences.size();
        state.counters["ms/run noise"] = (differences[n * 3 / 4] - differences[n / 4]) * 500 / kObjects;
    } else {
        Bench::checkAtMost(state, "x without", o > 0 ? w / o : 0, 1.05, label);
    }
    Bench::checkAtMost(state, "allocs/frame", double(allocations) / double(state.iterations()), 0, label);
    state.counters["allocs/without frame"] = double(withoutAllocations) / double(state.iterations());
}

BENCHMARK(BM_ClipFilter)->DenseRange(0, 2)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptControl)->DenseRange(0, 2)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
