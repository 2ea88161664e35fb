// Filter plug-ins on 1920 x 1080 images, each next to its baseline timed in the same run (run with
// LP_NUM_THREADS=1 and 8):
// - BM_CpuPassThrough: the test library's 8-bit pass-through (get_image_data, then set_image_data)
//   called as the render worker's object thread calls it, against the floor of that exchange: one
//   straight-alpha read-back of the image and one upload and premultiplying draw of it. Reported:
//   "x floor" (bound 1.3) and "allocs/frame" after warm-up (0).
// - BM_TexturePlugin: a frame of one object through the video render worker with the test library's
//   texture plug-in (takes the image's texture, returns at once), against the same object without it,
//   frame by frame. Reported: "x no filter" (bound 1.05) and "added allocs/frame" (the filtered frames'
//   allocations over the others'). The object's images come from an input that hands out images nobody
//   else holds.
// - BM_TexturePluginSharedImage: the same with an image its input keeps, which the call copies before
//   handing out its texture (the plug-in may write into it): the price of that copy, no bound.

#include "AllocationCount.h"
#include "FilterFloor.h"
#include "FinishedFrames.h"
#include "ImageInput.h"
#include "Median.h"
#include "RenderScene.h"
#include "edit/model/LayerObjectList.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuFormat.h"
#include "plugin/filter/FilterPlugin.h"
#include "plugin/filter/FilterPluginEffect.h"
#include "render/RenderVideoWorker.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <epoxy/gl.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// The test library's table of that name.
const Plugin::FILTER_PLUGIN_TABLE* testTable(const char* name) {
    static void* library = dlopen(TAVRIN2_TEST_FILTER_PLUGIN, RTLD_NOW);
    if (library == nullptr)
        throw std::runtime_error(dlerror());
    auto get = reinterpret_cast<void* (*)(const char*)>(dlsym(library, "TestFilterTable"));
    return static_cast<const Plugin::FILTER_PLUGIN_TABLE*>(get(name));
}

// Two images of the render format in turn, each handed out once its last holder let it go.
class OwnedImages {
public:
    OwnedImages() {
        const float grey[4] = {0.5f, 0.25f, 0.75f, 1};
        for (auto& image : images_) {
            image = std::make_shared<Media::ResourceBuffer>(kWidth, kHeight);
            image->clear(grey);
        }
    }
    std::shared_ptr<Media::ResourceBuffer> take() {
        for (auto& image : images_)
            if (image.use_count() == 1)
                return image;
        return images_[0];
    }

private:
    std::array<std::shared_ptr<Media::ResourceBuffer>, 2> images_;
};

// Hands out images that only the render worker holds: each goes back to the input's free list when its
// last holder lets it go (a shared pointer's control block is the one allocation a frame, on both
// sides of the comparison).
class PooledImageInput : public Effect::EffectBase {
public:
    PooledImageInput() : EffectBase("ベンチ専有画像", kInput, kVideo) { free_.reserve(16); }
    ~PooledImageInput() override {
        for (Media::ResourceBuffer* image : free_)
            delete image;
    }
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<PooledImageInput>(); }
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget&) override {
        Media::ResourceBuffer* image = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                image = free_.back();
                free_.pop_back();
            }
        }
        if (image == nullptr) {
            image = new Media::ResourceBuffer(kWidth, kHeight);
            const float grey[4] = {0.5f, 0.25f, 0.75f, 1};
            image->clear(grey);
        }
        return std::shared_ptr<Media::ResourceBuffer>(image, [this](Media::ResourceBuffer* done) {
            std::lock_guard lock(mutex_);
            free_.push_back(done);
        });
    }

private:
    std::mutex mutex_;
    std::vector<Media::ResourceBuffer*> free_;
};

void BM_CpuPassThrough(benchmark::State& state) {
    Bench::drawingServices();
    Plugin::FilterPlugin plugin(testTable("passcpu"));
    std::shared_ptr<Effect::EffectBase> effect = plugin.newEffect();
    Render::RenderVideoTarget target;
    OwnedImages images;
    auto filtered = [&] {
        std::shared_ptr<Media::ResourceBuffer> out = effect->filterVideo(target, images.take());
        glFinish();
    };

    // The floor: the same exchange by hand, into buffers kept across frames.
    Media::ResourceBuffer floorImage(kWidth, kHeight);
    const float grey[4] = {0.5f, 0.25f, 0.75f, 1};
    floorImage.clear(grey);
    Media::RenderBuffer readback(28, Media::SampleDesc{1, 0});
    readback.createTexture2D(kWidth, kHeight);
    Media::ResourceBuffer upload(kWidth, kHeight, 28);
    std::vector<uint8_t> pixels(std::size_t{kWidth} * kHeight * 4);
    Shader::ShaderSet& shaders = *Resource::ResourceService::Get()->shaderSet;
    auto floor = [&] {
        shaders.unpremultiplyAlpha.renderView(readback, floorImage.shaderResourceView(), nullptr);
        readback.copyToRGBA(pixels.data());
        Media::uploadPixels(upload.texture(), *Media::findGpuFormat(28), 0, 0, kWidth, kHeight, pixels.data(),
                            kWidth * 4);
        upload.noteWrite();
        shaders.premultiplyAlpha.drawResource(floorImage, upload, nullptr);
        glFinish();
    };
    const Bench::PairTimes t = Bench::timePair(state, filtered, floor);
    state.counters["filter ms"] = t.work * 1000;
    state.counters["floor ms"] = t.baseline * 1000;
    state.counters["x floor"] = t.baseline > 0 ? t.work / t.baseline : 0;
    state.counters["bound"] = 1.3;
    state.counters["allocs/frame"] = t.allocationsPerFrame;
}
BENCHMARK(BM_CpuPassThrough)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

using Bench::FinishedFrames;

// `shared`: the object's image is one its input keeps (ImageInput.h's soft image, scaled to the frame),
// so the plug-in's call copies it before handing out its texture.
void texturePlugin(benchmark::State& state, bool shared) {
    Bench::drawingServices();
    Plugin::FilterPlugin plugin(testTable("texture"));
    Bench::RenderScene bench(kWidth, kHeight);
    std::shared_ptr<Edit::Scene> scene = bench.scene;
    scene->background = {0.1f, 0.2f, 0.3f, 1.0f};
    auto addObject = [&](int32_t start, bool filtered) {
        auto object = scene->createEmptyObject(0, start, start + 9);
        if (shared)
            object->effects.push_back(std::make_shared<Bench::ImageInput>());
        else
            object->effects.push_back(std::make_shared<PooledImageInput>());
        object->effects.push_back(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        if (filtered)
            object->effects.push_back(plugin.newEffect());
    };
    // Frames 0 to 9: with the plug-in; 20 to 29: without.
    addObject(0, true);
    addObject(20, false);
    scene->updateLayerObjectList();

    Render::RenderVideoWorker worker(*Media::Direct3DService::Get(), bench.editService, 33554432);
    FinishedFrames frames(worker);
    for (int i = 0; i < 10; ++i)
        for (int32_t frame : {0, 20})
            frames.renderOne(frame);
    std::vector<double> with, without;
    with.reserve(static_cast<std::size_t>(state.max_iterations));
    without.reserve(static_cast<std::size_t>(state.max_iterations));
    int64_t allocations = 0;
    for (auto _ : state) {
        uint64_t before = Test::allocationCount();
        with.push_back(Bench::timed([&] { frames.renderOne(0); }));
        allocations += static_cast<int64_t>(Test::allocationCount() - before);
        before = Test::allocationCount();
        without.push_back(Bench::timed([&] { frames.renderOne(20); }));
        allocations -= static_cast<int64_t>(Test::allocationCount() - before);
        state.SetIterationTime(with.back());
    }
    const double w = Bench::median(with), n = Bench::median(without);
    state.counters["plug-in ms"] = w * 1000;
    state.counters["no filter ms"] = n * 1000;
    state.counters["x no filter"] = n > 0 ? w / n : 0;
    state.counters["bound"] = shared ? 0 : 1.05;
    state.counters["added allocs/frame"] = double(allocations) / double(state.iterations());
}

void BM_TexturePlugin(benchmark::State& state) {
    texturePlugin(state, false);
}
BENCHMARK(BM_TexturePlugin)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_TexturePluginSharedImage(benchmark::State& state) {
    texturePlugin(state, true);
}
BENCHMARK(BM_TexturePluginSharedImage)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace
