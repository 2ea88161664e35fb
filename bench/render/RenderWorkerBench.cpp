// Frames of 10 layers, each a 512 x 512 image with a soft alpha edge at its own scale and opacity,
// over a 1920 x 1080 background, requested through the video render worker and read back in the
// callback. Next to it, in the same iterations: a plain GL loop that clears one kept frame buffer,
// draws the same 10 quads with one textured shader and reads the frame back; and the same 10 draws
// made directly through the output effect on one thread (the work without the worker's threads, lock
// and walk). Reported: "frames/s", "plain frames/s", "x plain" (plain time over worker time: 1 means
// as fast as the plain loop), "x direct" likewise, "allocs/frame" after warm-up, and
// "edit wait / frame", the time an exclusive edit hold waits while frames render, over the frame time.
// Argument "unscaled" 1 draws every layer at 100 %. Run with LP_NUM_THREADS=1 and 8 on the software
// driver.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "ImageInput.h"
#include "Median.h"
#include "PlainQuadLoop.h"
#include "RenderScene.h"
#include "SoftImage.h"
#include "WorkerFrameReader.h"
#include "edit/EditService.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"
#include "effect/output/BasicOutput.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/GpuFormat.h"
#include "render/RenderVideoWorker.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kSide = 512;
constexpr int kLayers = 10;

using Bench::ImageInput;

// Where the output effect puts layer i: its zoom, opacity and x offset.
// Argument 1 draws every layer at 100 %, where the output takes its single-sample shader: the worker's
// cost apart from the scaled draws.
bool unscaled = false;
float zoomOf(int layer) { return unscaled ? 1.0f : (40 + layer * 10) / 100.0f; }
float alphaOf(int layer) { return 1 - layer * 0.05f; }
float xOf(int layer) { return static_cast<float>(layer * 60 - 300); }

void BM_RenderFrame(benchmark::State& state) {
    unscaled = state.range(0) == 1;
    static Bench::DrawingServices services;
    Bench::RenderScene bench(kWidth, kHeight);
    Edit::EditService& editService = bench.editService;
    std::shared_ptr<Edit::Scene> scene = bench.scene;
    scene->background = {0.1f, 0.2f, 0.3f, 1.0f};
    std::vector<std::shared_ptr<Effect::VideoOutput>> outputs;
    for (int layer = 0; layer < kLayers; ++layer) {
        auto object = scene->createEmptyObject(layer, 0, 1000);
        object->effects.push_back(std::make_shared<ImageInput>());
        auto output = std::dynamic_pointer_cast<Effect::VideoOutput>(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        output->zoom.setValue(zoomOf(layer) * 100, 0);
        output->transparency.setValue((1 - alphaOf(layer)) * 100, 0);
        output->x.setValue(xOf(layer), 0);
        object->effects.push_back(output);
        outputs.push_back(output);
    }
    scene->updateLayerObjectList();

    Render::RenderVideoWorker worker(*Media::Direct3DService::Get(), editService, 33554432);
    Bench::WorkerFrameReader frames(worker, kWidth, kHeight);
    std::vector<uint8_t>& readBack = frames.readBack;
    auto renderOne = [&] { frames.renderOne(); };

    // The same draws on this thread.
    ImageInput direct;
    Media::RenderBuffer frame(Media::Direct3DService::Get()->pixelFormat(), Media::SampleDesc{});
    frame.createTexture2D(kWidth, kHeight);
    std::vector<Render::RenderVideoTarget> contexts(kLayers);
    for (int i = 0; i < kLayers; ++i) {
        contexts[i].scene = scene.get();
        contexts[i].drawParam.frameBuffer = &frame;
    }
    auto drawDirect = [&] {
        frame.beginFrame();
        const float background[4] = {0.1f, 0.2f, 0.3f, 1.0f};
        Media::Direct3DService::Get()->clearRenderTarget(frame.renderTargetView(), background);
        for (int i = 0; i < kLayers; ++i)
            outputs[i]->outputVideo(contexts[i], frame, direct.inputVideo(contexts[i]));
        const Media::GpuFormat& format = *Media::findGpuFormat(frame.getFormat());
        Media::readPixels(frame.texture(), format, 0, 0, kWidth, kHeight, readBack.data(),
                          kWidth * format.readBytesPerPixel);
    };
    direct.inputVideo(contexts[0]);
    std::vector<Bench::PlainQuadLoop::Quad> quads;
    std::vector<float> alphas;
    for (int i = 0; i < kLayers; ++i) {
        const float half = kSide * zoomOf(i) / 2;
        quads.push_back({(xOf(i) - half) * 2 / kWidth, half * 2 / kHeight, (xOf(i) + half) * 2 / kWidth,
                         -half * 2 / kHeight});
        alphas.push_back(alphaOf(i));
    }
    // Read through the output's sampler for image quads, as ObjectDrawBench does.
    Bench::PlainQuadLoop plain(direct.image->texture(), kWidth, kHeight, quads,
                               (*Resource::ResourceService::Get()->samplerStates)[0].createResource()->name());
    const float background[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    auto plainFrame = [&](std::vector<uint8_t>& pixels) {
        plain.clear(background);
        plain.draw(kLayers, alphas.data());
        plain.readBack(pixels);
    };
    std::vector<uint8_t> plainBack(size_t(kWidth) * kHeight * 8);
    for (int i = 0; i < 3; ++i) {
        renderOne();
        drawDirect();
        plainFrame(plainBack);
    }

    std::vector<double> workerTimes, directTimes, plainTimes, waits;
    workerTimes.reserve(1000);
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        const auto start = Clock::now();
        renderOne();
        const auto middle = Clock::now();
        allocations += Test::allocationCount() - before;
        drawDirect();
        const auto direct = Clock::now();
        plainFrame(plainBack);
        const auto end = Clock::now();
        workerTimes.push_back(std::chrono::duration<double>(middle - start).count());
        directTimes.push_back(std::chrono::duration<double>(direct - middle).count());
        plainTimes.push_back(std::chrono::duration<double>(end - direct).count());
        state.SetIterationTime(workerTimes.back());
    }
    // An edit asked for while frames keep coming: how long it waits for the hold.
    for (int i = 0; i < 5; ++i) {
        std::promise<void> firstDone;
        worker.requestRenderingFrame(Render::OneShot, 0, 0, [&](int32_t, Media::RenderBuffer&, Anchor::AnchorList*) {
            firstDone.set_value();
        });
        worker.requestRenderingFrame(Render::OneShot, 0, 0, [](int32_t, Media::RenderBuffer&, Anchor::AnchorList*) {});
        // Asked while the first frame hands over and the second is about to start.
        firstDone.get_future().wait();
        const auto asked = Clock::now();
        editService.getLock().lockExclusive();
        waits.push_back(std::chrono::duration<double>(Clock::now() - asked).count());
        editService.getLock().unlockExclusive();
        worker.frameThread().flush();
    }
    const double workerTime = Bench::median(workerTimes), directTime = Bench::median(directTimes);
    const double plainTime = Bench::median(plainTimes);
    state.counters["frames/s"] = workerTime > 0 ? 1 / workerTime : 0;
    state.counters["plain frames/s"] = plainTime > 0 ? 1 / plainTime : 0;
    state.counters["x plain"] = workerTime > 0 ? plainTime / workerTime : 0;
    state.counters["x direct"] = workerTime > 0 ? directTime / workerTime : 0;
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
    state.counters["edit wait / frame"] = workerTime > 0 ? Bench::median(waits) / workerTime : 0;
}

BENCHMARK(BM_RenderFrame)->ArgName("unscaled")->Arg(0)->Arg(1)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
