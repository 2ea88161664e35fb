// Frames of 10 still-image objects ("画像ファイル"), each its own 1920 x 1080 PNG file drawn at 100 %
// with its own opacity, requested through the video render worker and read back in the callback. Next
// to it, in the same iterations: a plain GL loop that clears one kept frame buffer, draws the same 10
// textures the VRAM cache holds as full-frame quads with one textured shader and reads the frame back.
// Reported: "frames/s", "plain frames/s", "x plain" (plain time over worker time: 1 means as fast as
// the plain loop) and "allocs/frame" after warm-up, up to the frame's hand-over. Run with
// LP_NUM_THREADS=1 and 8 on the software driver.

#include "DrawingServices.h"
#include "PlainQuadLoop.h"
#include "RenderScene.h"
#include "WorkerAgainstPlain.h"
#include "WorkerFrameReader.h"
#include "core/file/IniFile.h"
#include "edit/EditService.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"
#include "effect/input/ImageLoad.h"
#include "effect/output/BasicOutput.h"
#include "media/cache/CacheService.h"
#include "media/cache/VramCache.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/GpuFormat.h"
#include "media/image/ImageService.h"
#include "plugin/InputService.h"
#include "render/RenderVideoWorker.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int kLayers = 10;

float alphaOf(int layer) {
    return 1 - layer * 0.05f;
}

// A straight-alpha picture that differs per file.
void writePicture(const std::string& path, int seed) {
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = &pixels[(size_t(y) * kWidth + x) * 4];
            p[0] = uint8_t(x + seed * 20);
            p[1] = uint8_t(y * 2);
            p[2] = uint8_t((x + y) / 4 + seed);
            p[3] = uint8_t(128 + (x / 8 + y / 8 + seed) % 128);
        }
    Media::ImageService::saveToFile(path, pixels.data(), kWidth, kHeight, kWidth * 4,
                                    Media::ImageSourceFormat::Bgra32, Media::ImageContainer::Png);
}

void BM_ImageObjects(benchmark::State& state) {
    static Bench::DrawingServices services;
    const std::filesystem::path folder = std::filesystem::path(getenv("TAVRIN2_APPDATA")) / "images";
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < kLayers; ++i) {
        paths.push_back((folder / ("still" + std::to_string(i) + ".png")).string());
        writePicture(paths.back(), i);
    }
    System::Singleton<Plugin::InputService>::Holder input(std::make_shared<System::IniFile>());
    Plugin::InputService::Get()->updateExtTypeList();
    System::Singleton<Cache::CacheService>::Holder caches(Plugin::InputService::Get(),
                                                          std::make_shared<System::IniFile>());
    Bench::RenderScene bench(kWidth, kHeight);
    Edit::EditService& editService = bench.editService;
    std::shared_ptr<Edit::Scene> scene = bench.scene;
    scene->background = {0.1f, 0.2f, 0.3f, 1.0f};
    for (int layer = 0; layer < kLayers; ++layer) {
        auto object = scene->createEmptyObject(layer, 0, 1000);
        auto image = std::dynamic_pointer_cast<Effect::ImageLoad>(
            Effect::EffectService::Get()->findEffect(Effect::ImageLoad::kName).createEffect());
        image->file.setFilePath(paths[layer]);
        object->effects.push_back(image);
        auto output = std::dynamic_pointer_cast<Effect::VideoOutput>(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        output->transparency.setValue((1 - alphaOf(layer)) * 100, 0);
        object->effects.push_back(output);
    }
    scene->updateLayerObjectList();

    Render::RenderVideoWorker worker(*Media::Direct3DService::Get(), editService, 33554432);
    Bench::WorkerFrameReader frames(worker, kWidth, kHeight);
    auto renderOne = [&] { frames.renderOne(); };
    for (int i = 0; i < 3; ++i)
        renderOne();

    // The textures the worker drew, from the cache.
    std::vector<std::shared_ptr<Media::ResourceBuffer>> textures;
    std::vector<GLuint> names;
    std::vector<float> alphas;
    for (int i = 0; i < kLayers; ++i) {
        textures.push_back(Cache::CacheService::Get()->getVramCache().getSharedResourceBuffer(paths[i]));
        textures.back()->shaderResourceView();
        names.push_back(textures.back()->texture());
        alphas.push_back(alphaOf(i));
    }
    // Read through the output's sampler for image quads, as the other drawing benchmarks do.
    Bench::PlainQuadLoop plain(
        names[0], kWidth, kHeight, {{-1, 1, 1, -1}},
        (*Resource::ResourceService::Get()->samplerStates)[0].createResource()->name());
    const float background[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    std::vector<uint8_t> plainBack(size_t(kWidth) * kHeight * 8);
    auto plainFrame = [&] {
        plain.clear(background);
        plain.draw(kLayers, alphas.data(), names.data());
        plain.readBack(plainBack);
    };
    plainFrame();

    Bench::timeWorkerAgainstPlain(state, frames, renderOne, plainFrame);
}

BENCHMARK(BM_ImageObjects)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
