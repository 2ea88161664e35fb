// The grid, piece and off-screen filters. Through the video render worker (1920 x 1080, each frame
// finished with glFinish in the hand-over): "画像ループ" "個別オブジェクト" 10 x 10 of a 64 x 64 image
// against 100 image objects placed alike (bound 1.3), "オブジェクト分割" 10 x 10 of a 640 x 640 image
// against 100 objects of the pieces (1.3), and "振動" after either against the same frame without it
// (1.05); reported as "pieces ms", "objects ms", "x objects" (the first over the second), "bound" and
// "allocs/frame" up to the hand-over. Against the floor (one plain draw of the output size in the same
// run): "画像ループ" 3 x 3 of a 640 x 360 image into one 1920 x 1080 image (2 floors) and
// "オフスクリーン描画" of a 512 x 512 image in a 1920 x 1080 scene (3 floors of the frame size), reported
// by Bench::reportFilterCase. Run with LP_NUM_THREADS=1 and 8.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "FilterFloor.h"
#include "Median.h"
#include "RenderScene.h"
#include "effect/EffectService.h"
#include "effect/filter/distortion/QuakeFilter.h"
#include "effect/output/RenderTarget.h"
#include "effect/placement/OffscreenDraw.h"
#include "effect/placement/PieceFilters.h"
#include "effect/placement/PiecePlan.h"
#include "media/gpu/GpuBuffer.h"
#include "render/RenderVideoWorker.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

using Bench::timed;

template <class T> std::shared_ptr<T> prototype() {
    return std::dynamic_pointer_cast<T>(Effect::EffectService::Get()->findEffect(T::kName).createEffect());
}

// A side x side image in the render format, one texture per size for every object.
class SquareImage : public Effect::EffectBase {
public:
    explicit SquareImage(uint32_t side) : EffectBase("ベンチ正方形", kInput, kVideo), side_(side) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<SquareImage>(side_); }
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget&) override {
        static std::mutex mutex;
        static std::map<uint32_t, std::shared_ptr<Media::ResourceBuffer>> made;
        std::lock_guard lock(mutex);
        std::shared_ptr<Media::ResourceBuffer>& image = made[side_];
        if (image == nullptr) {
            std::vector<uint8_t> pixels(std::size_t{side_} * side_ * 4);
            for (std::size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i / 4 % side_) * 7 + i % 4 * 40);
            Media::ResourceBuffer upload(0, 0);
            upload.copyFromRGBA(87, pixels.data(), side_, side_);
            image = std::make_shared<Media::ResourceBuffer>(side_, side_);
            Resource::publishedShaderSet()->copyTexel.drawResource(*image, upload, nullptr);
        }
        return image;
    }

private:
    uint32_t side_;
};

struct WorkerCase {
    const char* name;
    bool divide;
    bool quake;
    double bound;
};

const WorkerCase kWorkerCases[] = {
    {"画像ループ 個別オブジェクト 10x10 of 64x64 / 100 objects", false, false, 1.3},
    {"オブジェクト分割 10x10 of 640x640 / 100 objects", true, false, 1.3},
    {"振動 after 画像ループ / without", false, true, 1.05},
    {"振動 after オブジェクト分割 / without", true, true, 1.05},
};

void BM_PiecesThroughWorker(benchmark::State& state) {
    static Bench::DrawingServices services;
    const WorkerCase& c = kWorkerCases[state.range(0)];
    Bench::RenderScene bench(kWidth, kHeight);
    const auto addObject = [&](int layer, int32_t start, uint32_t side, double x, double y,
                               std::vector<std::shared_ptr<Effect::EffectBase>> filters) {
        auto object = bench.scene->createEmptyObject(layer, start, start + 99);
        object->effects.push_back(std::make_shared<SquareImage>(side));
        auto output = std::dynamic_pointer_cast<Effect::VideoOutput>(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        output->x.setValue(x, 0);
        output->y.setValue(y, 0);
        object->effects.push_back(output);
        for (auto& filter : filters)
            object->effects.push_back(std::move(filter));
    };
    const auto split = [&]() -> std::shared_ptr<Effect::EffectBase> {
        if (c.divide) {
            auto divide = prototype<Effect::ObjectDivide>();
            divide->across.setValue(10, 0);
            divide->down.setValue(10, 0);
            return divide;
        }
        auto loop = prototype<Effect::ImageLoop>();
        loop->across.setValue(10, 0);
        loop->down.setValue(10, 0);
        loop->individual.value = true;
        return loop;
    };
    const auto quake = [] {
        // Whole pixels (frame 1 of period 2 without random strengths): the draws stay point-exact.
        auto shake = prototype<Effect::QuakeFilter>();
        shake->randomStrength.value = false;
        shake->period.setValue(2, 0);
        return shake;
    };
    const uint32_t side = c.divide ? 640 : 64;
    if (c.quake) {
        addObject(0, 0, side, 0, 0, {split(), quake()});
        addObject(0, 100, side, 0, 0, {split()});
    } else {
        addObject(0, 0, side, 0, 0, {split()});
        // The same tiles or pieces as objects of their own (64 x 64 each).
        for (int i = 0; i < 100; ++i) {
            const int32_t column = i % 10, row = i / 10;
            double x = Effect::tileOffset(column, 10, 64), y = Effect::tileOffset(row, 10, 64);
            if (c.divide) {
                const Effect::PieceRect rect = Effect::pieceRect(column, row, 10, 10, 640, 640);
                x = rect.centreX;
                y = rect.centreY;
            }
            addObject(1 + i, 100, 64, x, y, {});
        }
    }
    bench.scene->updateLayerObjectList();
    Render::RenderVideoWorker worker(*Media::Direct3DService::Get(), bench.editService, 33554432);
    struct HandOver {
        std::atomic<int> frames{0};
        std::atomic<uint64_t> allocations{0};
    } handOver;
    const auto renderOne = [&](int32_t frame) {
        const int expected = handOver.frames.load() + 1;
        worker.requestRenderingFrame(Render::OneShot, 0, frame,
                                     [to = &handOver](int32_t, Media::RenderBuffer&, Anchor::AnchorList*) {
                                         glFinish();
                                         to->allocations = Test::allocationCount();
                                         to->frames.fetch_add(1);
                                         to->frames.notify_all();
                                     });
        for (int seen = handOver.frames.load(); seen < expected; seen = handOver.frames.load())
            handOver.frames.wait(seen);
        worker.frameThread().flush();
    };
    for (int i = 0; i < 8; ++i) {
        renderOne(1);
        renderOne(101);
    }
    std::vector<double> pieces, objects;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        pieces.push_back(timed([&] { renderOne(1); }));
        allocations += handOver.allocations.load() - before;
        objects.push_back(timed([&] { renderOne(101); }));
        state.SetIterationTime(pieces.back());
    }
    const double p = Bench::median(pieces), o = Bench::median(objects);
    state.SetLabel(c.name);
    state.counters["pieces ms"] = p * 1000;
    state.counters["objects ms"] = o * 1000;
    state.counters["x objects"] = o > 0 ? p / o : 0;
    state.counters["bound"] = c.bound;
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
}

BENCHMARK(BM_PiecesThroughWorker)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Iterations(41)
    ->Unit(benchmark::kMillisecond);

// One filtered image against the floor of its output size.
void BM_PieceFloor(benchmark::State& state) {
    static Bench::DrawingServices services;
    static Bench::RenderScene bench(kWidth, kHeight);
    const bool offscreen = state.range(0) == 1;
    Media::Direct3DService& device = *Media::Direct3DService::Get();
    device.makeCurrent();
    std::shared_ptr<Effect::EffectBase> filter;
    std::shared_ptr<Media::ResourceBuffer> image;
    const float grey[4] = {0.5f, 0.25f, 0.75f, 1};
    if (offscreen) {
        filter = prototype<Effect::TempDraw>();
        image = std::make_shared<Media::ResourceBuffer>(512, 512);
    } else {
        auto loop = prototype<Effect::ImageLoop>();
        loop->across.setValue(3, 0);
        loop->down.setValue(3, 0);
        loop->offsetX.setValue(100, 0);
        filter = loop;
        image = std::make_shared<Media::ResourceBuffer>(kWidth / 3, kHeight / 3);
    }
    image->clear(grey);
    Media::RenderBuffer frame(device.pixelFormat(), {1, 0});
    frame.createTexture2D(kWidth, kHeight);
    Render::RenderVideoTarget target;
    target.scene = bench.scene.get();
    Bench::FilterFloor floor(kWidth, kHeight);
    uint64_t allocations = 0;
    const auto filterOnce = [&] {
        device.makeCurrent();
        const uint64_t before = Test::allocationCount();
        // A fresh context each time: the off-screen draw marks it.
        target.frameSpaceMark = 0;
        target.drawParam = {};
        target.drawParam.frameBuffer = &frame;
        std::shared_ptr<Media::ResourceBuffer> result = filter->filterVideo(target, image);
        glFinish();
        allocations += Test::allocationCount() - before;
        benchmark::DoNotOptimize(result);
    };
    for (int i = 0; i < 8; ++i) {
        filterOnce();
        floor.drawPlain();
    }
    allocations = 0;
    std::vector<double> filtered, plain;
    for (auto _ : state) {
        filtered.push_back(timed(filterOnce));
        plain.push_back(timed([&] { floor.drawPlain(); }));
        state.SetIterationTime(filtered.back());
    }
    Bench::reportFilterCase(state, offscreen ? "オフスクリーン描画 1920x1080" : "画像ループ 3x3 into one",
                            offscreen ? 3 : 2, filtered, plain, {}, false, allocations);
}

BENCHMARK(BM_PieceFloor)->DenseRange(0, 1)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
