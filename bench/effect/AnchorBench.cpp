// The anchors of 100 focused output objects with animated positions (outline, centre, size frame,
// section points and the path of 32 steps with markers), built per frame into one reused list, against
// a plain loop that projects the same points through the same matrices. Also the heap allocations per
// frame after the first.

#include "AllocationCount.h"
#include "BenchSettings.h"
#include "FocusedAnchors.h"
#include "HeadlessDevice.h"

#include "edit/model/Scene.h"
#include "effect/anchor/AnchorAccess.h"
#include "effect/movement/MovementBase.h"
#include "effect/output/BasicOutput.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "render/SceneRenderModel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int kObjects = 100;

void BM_Anchors(benchmark::State& state) {
    Bench::Settings settings;
    Bench::HeadlessDevice device(false);
    Media::RenderBuffer frame(28, {1, 0});
    frame.createTexture2D(1920, 1080);
    Render::SceneRenderModel model;
    Render::setRenderModel(&model);
    {
        Bench::FocusedAnchors anchors(kObjects);
        Edit::Scene& scene = anchors.scene;
        const auto& objects = anchors.objects;
        Anchor::AnchorList list;
        Render::RenderVideoTarget target;
        target.scene = &scene;
        target.drawParam.frameBuffer = &frame;
        target.anchorList = &list;
        target.frame = 0;
        target.time = 0;

        const auto buildFrame = [&] {
            list.clear();
            anchors.publish(target);
        };
        // The same projections done plainly: every point the anchors project, through the matrices
        // the anchors take, with the item evaluation the path needs.
        std::vector<Anchor::Vector4> plain(64);
        const auto projectFrame = [&] {
            float sum = 0;
            for (const auto& object : objects) {
                auto& output = static_cast<Effect::VideoOutput&>(*object->effects[1]);
                target.object = object;
                for (int step = 0; step <= 34; ++step) {
                    target.frame = step * 3;
                    target.time = step * 3;
                    target.sectionTime = target.getSectionTimeAt(target.time);
                    const Render::DrawParam view = output.getOutputView(target);
                    const Anchor::Vector4 v = Anchor::AnchorList::transform(
                        Anchor::Point3{0, 0, 0}, view.getWorldViewProjectionMatrix());
                    plain[step % 64] = v;
                    sum += v[0] / v[3];
                }
            }
            target.frame = 0;
            target.time = 0;
            benchmark::DoNotOptimize(sum);
        };
        buildFrame();
        projectFrame();
        double anchorTime = 0, plainTime = 0;
        uint64_t allocations = 0;
        for (auto _ : state) {
            const uint64_t before = Test::allocationCount();
            auto t0 = std::chrono::steady_clock::now();
            buildFrame();
            auto t1 = std::chrono::steady_clock::now();
            allocations += Test::allocationCount() - before;
            projectFrame();
            auto t2 = std::chrono::steady_clock::now();
            anchorTime += std::chrono::duration<double>(t1 - t0).count();
            plainTime += std::chrono::duration<double>(t2 - t1).count();
            state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        }
        const double n = static_cast<double>(state.iterations());
        state.counters["anchors ms"] = anchorTime / n * 1e3;
        state.counters["plain ms"] = plainTime / n * 1e3;
        state.counters["ratio"] = plainTime > 0 ? anchorTime / plainTime : 0;
        state.counters["items"] = static_cast<double>(list.size());
        state.counters["allocs_per_frame"] = static_cast<double>(allocations) / n;
        list.clear();
        target = {};
    }
    Render::setRenderModel(nullptr);
}

} // namespace

BENCHMARK(BM_Anchors)->UseManualTime()->Unit(benchmark::kMillisecond);
