// The basic transforms and the scene change against their plain GL baselines, each pair timed in the
// same iterations (medians):
// - "layers": frames of 10 layers of a 512 x 512 image whose position, zoom, transparency and turn
//   come from the filters "座標", "拡大率", "透明度" and "回転", next to frames of the same layers
//   placed by their output alone, through the video render worker ("x plain": plain time over filter
//   time, 1 = as fast);
// - "expand": "領域拡張" of a 1920 x 1080 image by 8 pixels a side, next to glCopyImageSubData of the
//   same pixels into a kept texture;
// - "cross-fade", "wipe" and "image wipe": the scene change "クロスフェード", the first wipe pattern and
//   the wipe of a 1920 x 1080 grey-ramp image of "%Transition%" on two 1920 x 1080 frames, next to one
//   plain blended draw of a frame-sized quad.
// Each run ends with glFinish. "allocs/frame" counts allocations after warm-up. Run with
// LP_NUM_THREADS=1 and 8 on the software driver.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "ImageInput.h"
#include "Median.h"
#include "PlainQuadLoop.h"
#include "RenderScene.h"
#include "SoftImage.h"
#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"
#include "effect/output/BasicOutput.h"
#include "effect/transform/BasicTransforms.h"
#include "effect/transition/SceneChange.h"
#include "media/cache/CacheService.h"
#include "media/draw/TransitionList.h"
#include "media/gpu/GpuBuffer.h"
#include "media/image/ImageBuffer.h"
#include "render/RenderVideoWorker.h"
#include "render/SceneRenderModel.h"
#include "tests/media/CacheFakes.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kSide = 512;
constexpr int kLayers = 10;

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

using Bench::ImageInput;

// Runs `measured` and `plain` in turn, three times to warm up, then once per iteration, and reports
// "x plain" (the plain median over the measured one: 1 = as fast), "allocs/frame" of `measured` and
// "allocs/plain frame"; the iteration time is the measured run's.
template <class Measured, class Plain>
double timePair(benchmark::State& state, Measured&& measured, Plain&& plain) {
    for (int i = 0; i < 3; ++i) {
        measured();
        plain();
    }
    std::vector<double> times, plainTimes;
    uint64_t allocations = 0, plainAllocations = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        const auto start = Clock::now();
        measured();
        const auto middle = Clock::now();
        const uint64_t between = Test::allocationCount();
        plain();
        const auto end = Clock::now();
        allocations += between - before;
        plainAllocations += Test::allocationCount() - between;
        times.push_back(seconds(start, middle));
        plainTimes.push_back(seconds(middle, end));
        state.SetIterationTime(times.back());
    }
    const double time = Bench::median(times), plainTime = Bench::median(plainTimes);
    state.counters["x plain"] = time > 0 ? plainTime / time : 0;
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
    state.counters["allocs/plain frame"] = double(plainAllocations) / double(state.iterations());
    return time;
}

template <class T> std::shared_ptr<T> registered() {
    return std::dynamic_pointer_cast<T>(Effect::EffectService::Get()->findEffect(T::kName).createEffect());
}

void BM_TransformLayers(benchmark::State& state) {
    static Bench::DrawingServices services;
    Bench::RenderScene bench(kWidth, kHeight);
    Edit::EditService& editService = bench.editService;
    std::shared_ptr<Edit::Scene> scene = bench.scene;
    // Frames 0 .. 99 place each layer through the filters, frames 100 .. 199 through the output.
    for (int layer = 0; layer < kLayers; ++layer) {
        const double zoom = 40 + layer * 10, transparency = layer * 5, x = layer * 60 - 300, turn = layer * 3;
        auto filtered = scene->createEmptyObject(layer, 0, 99);
        filtered->effects.push_back(std::make_shared<ImageInput>());
        filtered->effects.push_back(registered<Effect::VideoOutput>());
        auto move = registered<Effect::BasicMove>();
        move->x.setValue(x, 0);
        auto scale = registered<Effect::BasicScale>();
        scale->zoom.setValue(zoom, 0);
        auto alpha = registered<Effect::BasicAlpha>();
        alpha->transparency.setValue(transparency, 0);
        auto angle = registered<Effect::BasicAngle>();
        angle->z.setValue(turn, 0);
        filtered->effects.insert(filtered->effects.end(), {move, scale, alpha, angle});

        auto placed = scene->createEmptyObject(layer, 100, 199);
        placed->effects.push_back(std::make_shared<ImageInput>());
        auto output = registered<Effect::VideoOutput>();
        output->x.setValue(x, 0);
        output->zoom.setValue(zoom, 0);
        output->transparency.setValue(transparency, 0);
        output->rotationZ.setValue(turn, 0);
        placed->effects.push_back(output);
    }
    scene->updateLayerObjectList();

    Render::RenderVideoWorker worker(*Media::Direct3DService::Get(), editService, 33554432);
    std::atomic<int> frames{0};
    auto renderOne = [&](int32_t frame) {
        const int expected = frames.load() + 1;
        worker.requestRenderingFrame(Render::OneShot, 0, frame,
                                     [done = &frames](int32_t, Media::RenderBuffer&, Anchor::AnchorList*) {
                                         glFinish();
                                         done->fetch_add(1);
                                         done->notify_all();
                                     });
        for (int seen = frames.load(); seen < expected; seen = frames.load())
            frames.wait(seen);
        worker.frameThread().flush();
    };
    const double time = timePair(
        state, [&] { renderOne(0); }, [&] { renderOne(100); });
    state.counters["frames/s"] = time > 0 ? 1 / time : 0;
}

std::shared_ptr<Media::ResourceBuffer> frameImage() {
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7);
    auto image = std::make_shared<Media::ResourceBuffer>(0u, 0u);
    image->copyFromRGBA(28, pixels.data(), kWidth, kHeight);
    return image;
}

void BM_ExpandFrame(benchmark::State& state) {
    static Bench::DrawingServices services;
    Media::Direct3DService& device = *Media::Direct3DService::Get();
    device.makeCurrent();
    Effect::BasicExpand expand;
    for (auto* side : {&expand.top, &expand.bottom, &expand.left, &expand.right})
        side->setValue(8, 0);
    Render::RenderVideoTarget target;
    // In the render format, as images reach the filters.
    auto image = std::make_shared<Media::ResourceBuffer>(kWidth, kHeight);
    {
        const auto upload = frameImage();
        expand.shaderSet()->copyTexel.drawResource(*image, *upload, nullptr);
    }
    Media::ResourceBuffer kept(kWidth + 16, kHeight + 16);
    auto copyPlain = [&] {
        glCopyImageSubData(image->texture(), GL_TEXTURE_2D, 0, 0, 0, 0, kept.texture(), GL_TEXTURE_2D, 0, 8,
                           8, 0, kWidth, kHeight, 1);
        glFinish();
    };
    auto expandOne = [&] {
        std::shared_ptr<Media::ResourceBuffer> result = expand.filterVideo(target, image);
        glFinish();
        return result;
    };
    timePair(
        state, [&] { benchmark::DoNotOptimize(expandOne()); }, copyPlain);
}

// The scene change of kind `kind` at its middle on two 1920 x 1080 frames, next to one plain blended draw
// of a frame-sized quad.
void timeSceneChange(benchmark::State& state, int32_t kind) {
    static Bench::DrawingServices services;
    Media::Direct3DService& device = *Media::Direct3DService::Get();
    device.makeCurrent();
    Render::SceneRenderModel model;
    Render::setRenderModel(&model);
    const auto image = frameImage();
    auto beforeFrame = std::make_unique<Media::RenderBuffer>(device.pixelFormat(), Media::SampleDesc{});
    beforeFrame->createTexture2D(kWidth, kHeight);
    Effect::SceneChange change;
    change.createResource();
    change.kind.value = kind;
    change.blur.setValue(0, 0); // the blurred edge needs the blur filter
    change.shaderSet()->copyTexel.renderResource(*beforeFrame, *image);
    Media::RenderBuffer frame(device.pixelFormat(), Media::SampleDesc{});
    frame.createTexture2D(kWidth, kHeight);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    device.clearRenderTarget(frame.renderTargetView(), grey);

    Render::RenderVideoTarget target;
    target.object = std::make_shared<Edit::Object>(nullptr);
    target.object->start = 0;
    target.object->end = 10;
    target.time = 5;
    target.drawParam.frameBuffer = &frame;
    target.preInput = std::make_shared<Render::RenderVideoWorker::RenderingBuffer>(std::move(beforeFrame));
    auto draw = [&] {
        change.controlVideo(target);
        glFinish();
    };
    Bench::PlainQuadLoop plain(image->texture(), kWidth, kHeight, {{-1, 1, 1, -1}});
    const float alpha = 0.5f;
    auto drawPlain = [&] {
        plain.draw(1, &alpha);
        glFinish();
    };
    timePair(state, draw, drawPlain);
    target.preInput.reset();
    Render::setRenderModel(nullptr);
}

void BM_CrossFade(benchmark::State& state) {
    timeSceneChange(state, 0);
}

// The first wipe pattern (a circle growing from the centre): its mask is drawn into a kept buffer.
void BM_Wipe(benchmark::State& state) {
    timeSceneChange(state, Effect::SceneChange::kWipeBase);
}

// The pattern image the image wipe reads: a horizontal grey ramp.
class RampFile : public Plugin::InputFile {
public:
    std::shared_ptr<Media::ImageBuffer> readVideo(int32_t) override {
        auto image = std::make_shared<Media::ImageBuffer>(Media::PixelFormat::B8G8R8A8_UNORM, kWidth, kHeight);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                std::memset(image->pixels.data() + std::size_t(y) * image->pitch + x * 4, int(x * 255 / kWidth), 4);
        return image;
    }
    std::shared_ptr<Media::AudioBlockBuffer> readAudio(int32_t) override { return nullptr; }
    int32_t timeToFrame(double) override { return 0; }
};

// A wipe pattern from an image file: after the first frame its upload is kept.
void BM_ImageWipe(benchmark::State& state) {
    static Bench::DrawingServices services;
    const std::string path = System::FileName("%Transition%").str() + "/bench-ramp.png";
    std::filesystem::create_directories(System::FileName("%Transition%").str());
    std::ofstream(path) << "x"; // listed by name; the fake input gives its pixels
    Resource::TransitionList& wipes = *Resource::ResourceService::Get()->transitionList;
    wipes.load(*Resource::ResourceService::Get());
    std::size_t index = 0;
    while (index < wipes.size() && wipes.at(index).file != path)
        ++index;
    Fakes::InputService input;
    input.add(path, std::make_shared<RampFile>());
    System::Singleton<Cache::CacheService>::Holder caches(&input, std::make_shared<System::IniFile>());
    timeSceneChange(state, Effect::SceneChange::kWipeBase + static_cast<int32_t>(index));
}

BENCHMARK(BM_TransformLayers)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandFrame)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrossFade)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wipe)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageWipe)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
