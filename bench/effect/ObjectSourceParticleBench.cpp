// "パーティクル出力" of a 32 x 32 figure (the built-in circle, filled white) at 500 a second, 25 s into
// a 600-second object: the 10000 newest particles, built and drawn in one draw into a 1920 x 1080 frame.
// Next to it, in the same iterations, bench/kit/PlainQuadLoop.h draws the same 10000 quads at the same
// places and opacities (one textured shader, premultiplied "over", a vertex buffer made once, through the
// sampler the particle draw uses). Both clear the frame first and end with glFinish. Reported: "frames/s"
// and "plain frames/s" (medians), "x plain", the particle time over the plain loop's, "particles" and
// "allocs/frame" after warm-up. Run with LP_NUM_THREADS=1 and 8 on the software driver.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "Median.h"
#include "PlainQuadLoop.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/output/ParticleOutput.h"
#include "effect/output/RenderTarget.h"
#include "media/draw/FigureList.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/GpuBuffer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int32_t kSide = 32;
constexpr int32_t kRate = 30;
constexpr float kBackground[4] = {0.1f, 0.2f, 0.3f, 1.0f};

void BM_Particles(benchmark::State& state) {
    static Bench::DrawingServices services;
    Resource::ResourceService& resources = *Resource::ResourceService::Get();
    // Entry 1 is the circle; entry 0, the background, is scene-sized whatever side is asked.
    std::shared_ptr<Media::ResourceBuffer> image = resources.figureList->createFigureImage(
        1, {int32_t(kWidth), int32_t(kHeight)}, kSide, kSide, {1, 1, 1, 1}, 4000, false);
    if (image != nullptr && (image->getWidth() != uint32_t(kSide) || image->getHeight() != uint32_t(kSide))) {
        state.SkipWithError("the figure is not the particle's size");
        return;
    }
    if (image == nullptr) {
        state.SkipWithError("no figure");
        return;
    }
    Media::RenderBuffer frame(Media::Direct3DService::Get()->pixelFormat(), Media::SampleDesc{});
    frame.createTexture2D(kWidth, kHeight);

    Edit::Scene scene(0, 0);
    scene.videoRate = kRate;
    scene.videoScale = 1;
    scene.videoWidth = kWidth;
    scene.videoHeight = kHeight;
    auto object = std::make_shared<Edit::Object>(nullptr);
    object->start = 0;
    object->end = 600 * kRate - 1;
    object->layerIndex = 0;
    Render::RenderVideoTarget context;
    context.scene = &scene;
    context.object = object;
    context.frame = 25 * kRate;
    context.time = context.frame;
    context.drawParam.frameBuffer = &frame;

    Effect::ParticleOutput particles;
    particles.frequency.setValue(500, 0);
    particles.speed.setValue(40, 0);
    particles.spread.setValue(360, 0);
    particles.fadeSpeed.setValue(2, 0);

    // The same quads for the plain loop: each particle's corners 0 and 2 in clip space.
    Media::VertexListQuadPosUv source, built;
    const float half = kSide * 0.5f;
    source.vertices = {{-half, -half, 0, 0, 0, 1, 0},
                       {half, -half, 0, 1, 0, 1, 0},
                       {half, half, 0, 1, 1, 1, 0},
                       {-half, half, 0, 0, 1, 1, 0}};
    const int32_t count = particles.buildParticles(context, source, built);
    std::vector<Bench::PlainQuadLoop::Quad> quads;
    std::vector<float> alphas;
    for (int32_t i = 0; i < count; ++i) {
        const Media::XYZ_UV& a = built.vertices[i * 4];
        const Media::XYZ_UV& c = built.vertices[i * 4 + 2];
        quads.push_back(
            {a.x / (kWidth * 0.5f), -a.y / (kHeight * 0.5f), c.x / (kWidth * 0.5f), -c.y / (kHeight * 0.5f)});
        alphas.push_back(a.alpha);
    }
    Bench::PlainQuadLoop plain(image->texture(), kWidth, kHeight, quads,
                               (*resources.samplerStates)[1].createResource()->name());

    auto drawParticles = [&] {
        frame.beginFrame();
        Media::Direct3DService::Get()->clearRenderTarget(frame.renderTargetView(), kBackground);
        particles.outputVideo(context, frame, image);
        glFinish();
    };
    auto drawPlain = [&] {
        plain.clear(kBackground);
        plain.draw(count, alphas.data());
        glFinish();
    };
    // Warm-up: the software driver still compiled a shader variant (a hundred allocations) at the
    // fourth particle draw, and the plain loop runs faster after a few frames.
    for (int i = 0; i < 5; ++i) {
        drawParticles();
        drawPlain();
    }

    std::vector<double> particleTimes, plainTimes;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        const auto start = Clock::now();
        drawParticles();
        const auto middle = Clock::now();
        allocations += Test::allocationCount() - before;
        drawPlain();
        const auto end = Clock::now();
        const double seconds = std::chrono::duration<double>(middle - start).count();
        particleTimes.push_back(seconds);
        plainTimes.push_back(std::chrono::duration<double>(end - middle).count());
        state.SetIterationTime(seconds);
    }
    const double particleTime = Bench::median(particleTimes), plainTime = Bench::median(plainTimes);
    state.counters["frames/s"] = particleTime > 0 ? 1 / particleTime : 0;
    state.counters["plain frames/s"] = plainTime > 0 ? 1 / plainTime : 0;
    state.counters["x plain"] = plainTime > 0 ? particleTime / plainTime : 0;
    state.counters["particles"] = count;
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
}

BENCHMARK(BM_Particles)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
