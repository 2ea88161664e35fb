// The built-in filters that frame, compose and light an object, each against the driver's floor
// timed in the same run (FilterFloor.h: one plain draw of the filter's output size that loads each
// texel once): "枠線" at its defaults on 1920 x 1080 (within 2x), "画像合成" in mode 2 at 100 %
// (within 2x) and at 50 % (within 4x) with a 1920 x 1080 picture read from a PNG file (also moved off
// the texel grid, for the figure), "ライト" at its
// defaults on 1000 x 1000 (within 30x). Reported: "filter ms", "plain ms", "x plain" (medians) and
// "allocs/frame" after warm-up, which must be 0. Run with LP_NUM_THREADS=1 and 8.

#include "FilterFloor.h"
#include "core/file/IniFile.h"
#include "effect/filter/LightFilter.h"
#include "effect/filter/PictureFilters.h"
#include "effect/output/RenderTarget.h"
#include "media/cache/CacheService.h"
#include "media/image/ImageService.h"
#include "plugin/InputService.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The input service and caches the picture items read through, and a PNG picture of width x height
// in a scratch folder.
struct PictureServices {
    PictureServices() {
        Bench::drawingServices();
        input.emplace(std::make_shared<System::IniFile>());
        Plugin::InputService::Get()->updateExtTypeList();
        caches.emplace(Plugin::InputService::Get(), std::make_shared<System::IniFile>());
    }
    std::string picture(uint32_t width, uint32_t height) {
        char folder[] = "/tmp/tavrin2-filter-bench-XXXXXX";
        const std::string path = std::string(mkdtemp(folder) != nullptr ? folder : "/tmp") + "/picture.png";
        std::vector<uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            const std::size_t pixel = i / 4;
            bytes[i] = static_cast<uint8_t>(pixel * 7);
            bytes[i + 1] = static_cast<uint8_t>(pixel / width * 3);
            bytes[i + 2] = static_cast<uint8_t>(pixel % width);
            bytes[i + 3] = 255;
        }
        Media::ImageService::saveToFile(path, bytes.data(), width, height, width * 4,
                                        Media::ImageSourceFormat::Pbgra32, Media::ImageContainer::Png);
        return path;
    }
    std::optional<System::Singleton<Plugin::InputService>::Holder> input;
    std::optional<System::Singleton<Cache::CacheService>::Holder> caches;
};

PictureServices& pictureServices() {
    static PictureServices made;
    return made;
}

template <class T> std::shared_ptr<T> makeFilter() {
    auto filter = std::make_shared<T>();
    filter->createResource();
    return filter;
}

void BM_FrameLine(benchmark::State& state) {
    Bench::FilterFloor input(1920, 1080);
    auto frame = makeFilter<Effect::FrameLineFilter>();
    Bench::FilterFloor floor(1940, 1100);
    Render::RenderVideoTarget target;
    Bench::timeAgainstFloor(state, floor, [&] { frame->filterVideo(target, input.image); });
}

BENCHMARK(BM_FrameLine)->UseManualTime()->Iterations(11)->Unit(benchmark::kMillisecond);

// Arguments: "拡大率", and "X" in tenths (whole values keep every sample on a texel centre; others
// take the sampler).
void BM_ImageComposite(benchmark::State& state) {
    PictureServices& services = pictureServices();
    Bench::FilterFloor floor(1920, 1080);
    auto composite = makeFilter<Effect::ImageComposite>();
    composite->image.setFilePath(services.picture(1920, 1080));
    composite->zoom.setValue(static_cast<double>(state.range(0)), 0);
    composite->x.setValue(static_cast<double>(state.range(1)) * 0.1, 0);
    // The object's own image, held by the filter alone while it draws into it.
    std::shared_ptr<Media::ResourceBuffer> image = std::make_shared<Media::ResourceBuffer>(1920, 1080);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    image->clear(grey);
    Render::RenderVideoTarget target;
    Bench::timeAgainstFloor(state, floor, [&] { image = composite->filterVideo(target, std::move(image)); });
}

BENCHMARK(BM_ImageComposite)
    ->Args({100, 0})
    ->Args({50, 0})
    ->Args({100, 3})
    ->Args({50, 3})
    ->UseManualTime()
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond);

void BM_Light(benchmark::State& state) {
    Bench::FilterFloor input(1000, 1000);
    auto light = makeFilter<Effect::LightFilter>();
    Bench::FilterFloor floor(1050, 1050);
    Render::RenderVideoTarget target;
    Bench::timeAgainstFloor(state, floor, [&] { light->filterVideo(target, input.image); });
}

BENCHMARK(BM_Light)->UseManualTime()->Iterations(11)->Unit(benchmark::kMillisecond);

} // namespace
