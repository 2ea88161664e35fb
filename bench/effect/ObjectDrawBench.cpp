// drawObject of a 512 x 512 image with a soft alpha edge into a 1920 x 1080 frame, per path: flat,
// flat with a blend mode (reading the destination in place where the driver can), the same with the
// destination copied before each draw (in-place reads turned off), under a camera (depth and
// transparency buffers), and lit with one shadow-casting light (normal buffers and the shadow map).
// Next to each, in the same iterations, the same quads drawn by a plain GL loop: one textured shader,
// premultiplied "over" blending, a vertex buffer made once, into a frame of the same format cleared
// to the same colour first, reading the image through the same sampler object as drawObject (border
// addressing, as object images need). Both end with glFinish. Reported per path: "draws/s" and
// "plain draws/s" (medians), "x plain", the path's time over the plain loop's, and "allocs/draw"
// after warm-up. Run with LP_NUM_THREADS=1 and 8 on the software driver.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "Median.h"
#include "PlainQuadLoop.h"
#include "SoftImage.h"
#include "edit/model/Object.h"
#include "effect/EffectBase.h"
#include "effect/output/OutputShaderEffect.h"
#include "effect/output/RenderTarget.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/GpuBuffer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kSide = 512;
constexpr int kDraws = 40;

enum Path : int64_t { Flat, Blend, BlendCopied, Camera, Lit };

class Drawer : public Effect::OutputShaderEffect {};

class BenchCamera : public Effect::EffectBase, public Effect::ControlTransform {
public:
    BenchCamera() : EffectBase("ベンチカメラ", kControl, kCamera) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<BenchCamera>(); }
    Media::Matrix4 getControlWorldMatrix() const override {
        return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    }
    Media::Matrix4 getControlViewProjectionMatrix() const override {
        return Render::DrawParam{}.getScreenMatrix(kWidth, kHeight);
    }
    std::array<float, 3> getControlTarget() const override { return {0, 0, 0}; }
};

constexpr float kBackground[4] = {0.1f, 0.2f, 0.3f, 1.0f};

void BM_DrawObject(benchmark::State& state) {
    static Bench::DrawingServices services;
    const Path path = static_cast<Path>(state.range(0));
    Media::ResourceBuffer image(0, 0);
    image.copyFromRGBA(28, Bench::softImage(kSide).data(), kSide, kSide);
    Media::RenderBuffer frame(Media::Direct3DService::Get()->pixelFormat(), Media::SampleDesc{});
    frame.createTexture2D(kWidth, kHeight);
    Render::RenderVideoTarget context;
    context.drawParam.frameBuffer = &frame;
    context.drawParam.alpha = 0.9f;
    context.drawParam.setBlend(path == Blend || path == BlendCopied ? 5 : 0);
    if (path == Camera || path == Lit) {
        auto camera = std::make_shared<Edit::Object>(nullptr);
        camera->effects.push_back(std::make_shared<BenchCamera>());
        context.drawParam.cameraControl = camera;
    }
    Drawer drawer;
    // The quad where drawObject puts the image: 512 pixels square at the frame centre, read through
    // drawObject's sampler for an image quad without one of its own.
    const float x = float(kSide) / kWidth, y = float(kSide) / kHeight;
    Bench::PlainQuadLoop plain(image.texture(), kWidth, kHeight, {{-x, y, x, -y}},
                               (*Resource::ResourceService::Get()->samplerStates)[0].createResource()->name());
    Media::Direct3DService::Get()->setRenderTargetReads(path != BlendCopied);

    auto drawPath = [&] {
        frame.beginFrame();
        if (path == Lit)
            frame.addLight({Media::kShadowLightKind, {0, 0, -1000, 0, 0, 0, 0, 2000, 4000}});
        Media::Direct3DService::Get()->clearRenderTarget(frame.renderTargetView(), kBackground);
        for (int i = 0; i < kDraws; ++i)
            drawer.drawObject(context, frame, &image);
        glFinish();
    };
    auto drawPlain = [&] {
        plain.clear(kBackground);
        plain.draw(kDraws);
        glFinish();
    };
    drawPath();
    drawPath();
    drawPlain();

    std::vector<double> pathTimes, plainTimes;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        const auto start = Clock::now();
        drawPath();
        const auto middle = Clock::now();
        allocations += Test::allocationCount() - before;
        drawPlain();
        const auto end = Clock::now();
        const double seconds = std::chrono::duration<double>(middle - start).count();
        pathTimes.push_back(seconds);
        plainTimes.push_back(std::chrono::duration<double>(end - middle).count());
        state.SetIterationTime(seconds);
    }
    const double pathTime = Bench::median(pathTimes), plainTime = Bench::median(plainTimes);
    state.counters["draws/s"] = pathTime > 0 ? kDraws / pathTime : 0;
    state.counters["plain draws/s"] = plainTime > 0 ? kDraws / plainTime : 0;
    state.counters["x plain"] = plainTime > 0 ? pathTime / plainTime : 0;
    state.counters["allocs/draw"] = double(allocations) / double(state.iterations() * kDraws);
    Media::Direct3DService::Get()->setRenderTargetReads(true);
}

BENCHMARK(BM_DrawObject)
    ->ArgName("path")
    ->Arg(Flat)
    ->Arg(Blend)
    ->Arg(BlendCopied)
    ->Arg(Camera)
    ->Arg(Lit)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace
