// Speed targets of "ぼかし", "シャープ", "モザイク" and "色調補正" on a 1920 x 1080 image, each timed in one
// run beside its baselines, every GPU step followed by glFinish (medians):
// - "ぼかし" at a 範囲 against the same blur at 範囲 2: at most 1.5x. With "サイズ固定" the output keeps
//   its size; without it the output grows by the 範囲 on each side, so the bound grows with the area.
// - a filter's own cost against libavfilter's own cost for the matching filter: the peer's chain with
//   the filter minus the same chain without it ("null"), RGBA in and out, as many threads as llvmpipe
//   has; at most 1x. Where the driver's floor (one plain draw of the output size) times the filter's
//   passes already costs more than the peer, each pass is held within the floor instead.
// Reported: "filter ms", "floor ms", "x floor", "peer ms" (the peer's own cost), "x peer" or
// "x range 2", "bound", "met" (1 or 0) and "allocs/frame". The program fails when a target is missed.
// Also reported: the radius from which the blur's passes of 1920 x 1080 took the running sum, as
// measured on this device. Run with LP_NUM_THREADS=8 (TAVRIN2_BENCH_CLOCK=cpu counts the process's
// CPU time instead). Removes its scratch data folder.

#include "DrawingServices.h"
#include "FilterFloor.h"
#include "Median.h"
#include "PeerVideoFilter.h"
#include "effect/EffectService.h"
#include "effect/filter/CatalogueFilters.h"
#include "effect/filter/blur/BokashiFilter.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

using Bench::timed;

std::atomic<int> missed{0};

void effects() {
    Bench::drawingServices();
    static System::Singleton<Effect::EffectService>::Holder service;
}

template <class T> std::shared_ptr<T> prototype() {
    effects();
    return std::dynamic_pointer_cast<T>(Effect::EffectService::Get()->findEffect(T::kName).createEffect());
}

// A ramp with some colour, uploaded once into the render format.
std::shared_ptr<Media::ResourceBuffer> picture() {
    auto image = std::make_shared<Media::ResourceBuffer>(kWidth, kHeight);
    std::vector<uint8_t> pixels;
    pixels.reserve(std::size_t{kWidth} * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            pixels.push_back(static_cast<uint8_t>((x + y) & 255));
            pixels.push_back(static_cast<uint8_t>(y < kHeight / 2 ? 216 : y * 255 / kHeight));
            pixels.push_back(static_cast<uint8_t>(x * 255 / kWidth));
            pixels.push_back(255);
        }
    Media::ResourceBuffer upload(0, 0);
    upload.copyFromRGBA(87, pixels.data(), kWidth, kHeight);
    Resource::publishedShaderSet()->copyTexel.drawResource(*image, upload, nullptr);
    glFinish();
    return image;
}

void check(benchmark::State& state, const std::string& name, bool met) {
    state.counters["met"] = met ? 1 : 0;
    state.SetLabel(met ? name : name + ": target missed");
    if (!met)
        ++missed;
}

// One frame of `filter` on the picture, finished; its output size the first time.
struct Filtered {
    std::function<std::shared_ptr<Media::ResourceBuffer>()> filter;
    uint64_t allocations = 0;
    double run() {
        Media::Direct3DService::Get()->makeCurrent();
        const uint64_t before = Test::allocationCount();
        const double seconds = timed([&] {
            const std::shared_ptr<Media::ResourceBuffer> result = filter();
            glFinish();
        });
        allocations += Test::allocationCount() - before;
        return seconds;
    }
};

// ---- "ぼかし" at a 範囲 against 範囲 2

void BM_BlurAgainstRange2(benchmark::State& state) {
    auto blur = prototype<Effect::BokashiFilter>();
    const auto range = static_cast<double>(state.range(0));
    const bool fixed = state.range(1) != 0;
    blur->fixedSize.value = fixed;
    std::shared_ptr<Media::ResourceBuffer> image = picture();
    Render::RenderVideoTarget target;
    Filtered at{[&] {
        blur->range.setValue(range, 0);
        return blur->filterVideo(target, image);
    }};
    Filtered two{[&] {
        blur->range.setValue(2, 0);
        return blur->filterVideo(target, image);
    }};
    for (int i = 0; i < 6; ++i) {
        at.run();
        two.run();
    }
    at.allocations = 0;
    std::vector<double> timedAt, timedTwo;
    for (auto _ : state) {
        timedAt.push_back(at.run());
        timedTwo.push_back(two.run());
        state.SetIterationTime(timedAt.back());
    }
    const double a = Bench::median(timedAt), t = Bench::median(timedTwo);
    // The output area against 範囲 2's.
    const double grown =
        fixed ? 1.0
              : (kWidth + 2 * range) * (kHeight + 2 * range) / (double(kWidth + 4) * double(kHeight + 4));
    const double bound = 1.5 * grown;
    state.counters["filter ms"] = a * 1000;
    state.counters["range 2 ms"] = t * 1000;
    state.counters["x range 2"] = t > 0 ? a / t : 0;
    state.counters["bound"] = bound;
    state.counters["allocs/frame"] = double(at.allocations) / double(state.iterations());
    // The radii from which the passes of the picture's size took the running sum on this device.
    const auto crossover = [&](bool vertical) {
        return double(blur->resource->crossover[Effect::blurSizeClass(kWidth, kHeight, vertical)].load());
    };
    state.counters["sum from r across"] = crossover(false);
    state.counters["sum from r down"] = crossover(true);
    check(state, fixed ? "サイズ固定" : "grown", t > 0 && a / t <= bound);
}

BENCHMARK(BM_BlurAgainstRange2)
    ->ArgsProduct({{1, 5, 10, 30, 122, 400, 1000}, {1}})
    ->Args({122, 0})
    ->Args({1000, 0})
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

// ---- a filter's own cost against the peer's

struct PeerCase {
    const char* name;
    std::function<std::shared_ptr<Effect::EffectBase>()> make;
    const char* peer;
    int passes; // the filter's passes of the image's size, for the floor
};

const std::vector<PeerCase>& peerCases() {
    static const std::vector<PeerCase> list = {
        {"ぼかし 範囲 122",
         [] {
             auto f = prototype<Effect::BokashiFilter>();
             f->range.setValue(122, 0);
             return f;
         },
         "gblur=sigma=50", 4},
        {"ぼかし 範囲 122 サイズ固定",
         [] {
             auto f = prototype<Effect::BokashiFilter>();
             f->range.setValue(122, 0);
             f->fixedSize.value = true;
             return f;
         },
         "gblur=sigma=50", 4},
        // 範囲 5: two passes of radii 3 and 2 per axis, a kernel 11 wide like the peer's.
        {"シャープ", [] { return prototype<Effect::ShapeFilter>(); },
         "unsharp=luma_msize_x=11:luma_msize_y=11:luma_amount=0.5:chroma_msize_x=11:chroma_msize_y=11:"
         "chroma_amount=0.5",
         5},
        // The row means read the whole image and the blocks fill the whole output; the block means
        // between are small.
        {"モザイク", [] { return prototype<Effect::MosaicFilter>(); }, "pixelize=width=12:height=12", 2},
        {"色調補正",
         [] {
             auto f = prototype<Effect::ColorFilter>();
             f->brightness.setValue(108, 0);
             f->contrast.setValue(120, 0);
             f->saturation.setValue(120, 0);
             f->hue.setValue(30, 0);
             return f;
         },
         "eq=brightness=0.08:contrast=1.2:saturation=1.2,hue=h=30", 1},
    };
    return list;
}

void BM_AgainstPeer(benchmark::State& state) {
    const PeerCase& c = peerCases()[static_cast<std::size_t>(state.range(0))];
    std::shared_ptr<Effect::EffectBase> effect = c.make();
    std::shared_ptr<Media::ResourceBuffer> image = picture();
    Render::RenderVideoTarget target;
    Filtered filtered{[&] { return effect->filterVideo(target, image); }};
    uint32_t outWidth = 0, outHeight = 0;
    {
        Media::Direct3DService::Get()->makeCurrent();
        const std::shared_ptr<Media::ResourceBuffer> first = filtered.filter();
        glFinish();
        outWidth = first->getWidth();
        outHeight = first->getHeight();
    }
    Bench::FilterFloor floor(outWidth, outHeight);
    Bench::PeerVideoFilter peer(Bench::RgbaChain{}, c.peer, kWidth, kHeight);
    Bench::PeerVideoFilter without(Bench::RgbaChain{}, "null", kWidth, kHeight);
    for (int i = 0; i < 6; ++i) {
        filtered.run();
        floor.drawPlain();
        peer.run();
        without.run();
    }
    filtered.allocations = 0;
    std::vector<double> times, floors, peers, bare;
    for (auto _ : state) {
        times.push_back(filtered.run());
        floors.push_back(timed([&] { floor.drawPlain(); }));
        peers.push_back(timed([&] { peer.run(); }));
        bare.push_back(timed([&] { without.run(); }));
        state.SetIterationTime(times.back());
    }
    if (!peer.ok() || !without.ok()) {
        state.SkipWithError("the peer could not run");
        ++missed;
        return;
    }
    const double f = Bench::median(times), p = Bench::median(floors);
    const double own = std::max(Bench::median(peers) - Bench::median(bare), 1e-6);
    state.counters["filter ms"] = f * 1000;
    state.counters["floor ms"] = p * 1000;
    state.counters["x floor"] = p > 0 ? f / p : 0;
    state.counters["peer ms"] = own * 1000;
    state.counters["x peer"] = f / own;
    state.counters["allocs/frame"] = double(filtered.allocations) / double(state.iterations());
    // The floor of the filter's passes already above the peer: each pass within the floor.
    const bool floorAbove = p * c.passes > own;
    state.counters["floor above peer"] = floorAbove ? 1 : 0;
    state.counters["bound"] = floorAbove ? p * c.passes / own : 1.0;
    check(state, c.name, floorAbove ? f <= p * c.passes : f <= own);
}

BENCHMARK(BM_AgainstPeer)->DenseRange(0, 4)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The scratch data folder of DrawingServices.h.
    if (const char* folder = std::getenv("TAVRIN2_APPDATA");
        folder != nullptr && std::string(folder).starts_with("/tmp/tavrin2-bench-"))
        std::filesystem::remove_all(folder);
    if (missed > 0)
        std::fprintf(stderr, "%d speed targets missed\n", missed.load());
    return missed > 0 ? 1 : 0;
}
