// A media file item's getImage for a 1080p movie frame already in the image cache, once per frame, next
// to a plain upload of the same decoded frame into a kept texture (the GPU conversion every frame
// needs), in one run.
//
// Each iteration times getImage and the texture's release, then the plain upload, each finished with
// glFinish. Reported: "ratio_upload", the median getImage over the median plain upload, "get_ms", and
// "new_textures", how many times getImage handed out a texture other than the previous one (1: the
// first frame's texture is reused for every later frame).

#include "CacheFakes.h"
#include "DrawingServices.h"
#include "Median.h"
#include "core/file/IniFile.h"
#include "edit/model/Object.h"
#include "effect/item/EffectItemFile.h"
#include "media/cache/CacheService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ResourceConvert.h"
#include "media/image/ImageBuffer.h"
#include "tests/effect/ObjectContext.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A 1080p BGRA movie of 100 frames at 30 fps.
class MovieFile : public Plugin::InputFile {
public:
    MovieFile() {
        videoFrameNum = 100;
        rate = 30;
        scale = 1;
    }
    std::shared_ptr<Media::ImageBuffer> readVideo(int32_t frame) override {
        auto image = std::make_shared<Media::ImageBuffer>(Media::PixelFormat::B8G8R8A8_UNORM, 1920, 1080);
        std::memset(image->pixels.data(), 0x40 + frame, image->pixels.size());
        return image;
    }
    std::shared_ptr<Media::AudioBlockBuffer> readAudio(int32_t) override { return nullptr; }
    int32_t timeToFrame(double time) override { return static_cast<int32_t>(time * rate / scale); }
};

struct Setup {
    Bench::DrawingServices services;
    Fakes::InputService input;
    System::Singleton<Cache::CacheService>::Holder caches{&input, std::make_shared<System::IniFile>()};
    Effect::EffectItem::OwnerList owner;
    Effect::EffectItemMediaFile item{owner, "ファイル"};
    Edit::Object object{nullptr};
    Test::ObjectContext context{object}; // frame 12 of a 30 fps scene

    Setup() {
        context.time = 12;
        input.add("/home/user/Videos/clip.mp4", std::make_shared<MovieFile>());
        item.setFilePath("/home/user/Videos/clip.mp4");
    }
};

void BM_MovieFrameImage(benchmark::State& state) {
    static Setup* setup = new Setup; // kept: textures go with the process
    std::shared_ptr<Media::ImageBuffer> frame =
        Cache::CacheService::Get()->getImageCache().getImage(setup->item.path, 0, 12.0 / 30);
    Media::ResourceBuffer plain(*frame, Media::ConvertOptions{0, 0});

    std::vector<double> itemTimes, plainTimes;
    itemTimes.reserve(1 << 14);
    plainTimes.reserve(1 << 14);
    Media::ResourceBuffer* previous = nullptr;
    int64_t newTextures = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        {
            std::shared_ptr<Media::ResourceBuffer> texture = setup->item.getImage(setup->context, true);
            if (texture.get() != previous)
                ++newTextures;
            previous = texture.get();
        }
        glFinish();
        itemTimes.push_back(seconds(start));

        start = Clock::now();
        Media::ResourceConvert().convert(*frame, plain, Media::ConvertOptions{0, 0});
        glFinish();
        plainTimes.push_back(seconds(start));
    }
    const double itemTime = Bench::median(itemTimes), plainTime = Bench::median(plainTimes);
    state.counters["ratio_upload"] = itemTime / plainTime;
    state.counters["get_ms"] = itemTime * 1e3;
    state.counters["new_textures"] = static_cast<double>(newTextures);
}

} // namespace

BENCHMARK(BM_MovieFrameImage)->UseRealTime()->Unit(benchmark::kMillisecond);
