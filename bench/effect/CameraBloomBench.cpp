// "ライトブルーム(カメラ制御)" over a 1920 x 1080 frame, next to one copy of the same frame into a kept
// image (RenderBuffer::copyInto): the bloom's cost in full-frame copies. The argument is "拡散": 16
// gives radii 1, 1, 2, 4, 8; 400 the defaults 25, 25, 50, 100, 200. The two alternate, each followed
// by glFinish so the GPU work is timed. Reported: "x copy" (bloom time over copy time, medians) and
// "allocs/frame" of the bloom after warm-up.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "Median.h"
#include "edit/model/Object.h"
#include "effect/control/CameraEffects.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void BM_CameraBloom(benchmark::State& state) {
    static Bench::DrawingServices services;
    Media::Direct3DService& device = *Media::Direct3DService::Get();
    Media::RenderBuffer frame(device.pixelFormat(), Media::SampleDesc{});
    frame.createTexture2D(1920, 1080);
    const float grey[4] = {0.3f, 0.3f, 0.3f, 1};
    device.clearRenderTarget(frame.renderTargetView(), grey);
    Media::ResourceBuffer copy(1920, 1080);

    auto prototype = std::make_shared<Effect::CameraLightBloom>();
    prototype->createResource();
    auto bloom = std::static_pointer_cast<Effect::CameraLightBloom>(prototype->newInstance());
    bloom->shareResource(*prototype);
    bloom->spread.setAllValues(static_cast<double>(state.range(0)));
    Render::RenderVideoTarget target;
    target.object = std::make_shared<Edit::Object>(nullptr);
    target.object->end = 100;
    target.drawParam.frameBuffer = &frame;

    const auto bloomOnce = [&] {
        bloom->controlVideo(target);
        glFinish();
    };
    const auto copyOnce = [&] {
        frame.copyInto(copy);
        glFinish();
    };
    for (int i = 0; i < 3; ++i) {
        bloomOnce();
        copyOnce();
    }
    std::vector<double> bloomed, copied;
    bloomed.reserve(static_cast<std::size_t>(state.max_iterations));
    copied.reserve(static_cast<std::size_t>(state.max_iterations));
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        auto start = Clock::now();
        bloomOnce();
        bloomed.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        allocations += Test::allocationCount() - before;
        start = Clock::now();
        copyOnce();
        copied.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        state.SetIterationTime(bloomed.back());
    }
    const double b = Bench::median(bloomed), c = Bench::median(copied);
    state.counters["bloom ms"] = b * 1000;
    state.counters["copy ms"] = c * 1000;
    state.counters["x copy"] = c > 0 ? b / c : 0;
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
}

BENCHMARK(BM_CameraBloom)->Arg(16)->Arg(400)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
