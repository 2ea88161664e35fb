// Cache hits against a plain hash map: System::PreLoadCache::get, Cache::ImageCache::getImage (60-character
// paths) and the VRAM cache's getSharedResourceBuffer for keys already cached, next to
// std::unordered_map::find of the same keys returning the same shared pointer, on one and on eight threads.
//
// Each iteration times a round of lookups of every key through the cache, then the same round through
// the map. Reported: "ratio_map", the median round through the cache over the median round through
// the map (per thread, averaged), "hit_ns", and "allocs_per_hit", the heap allocations counted during
// the cache rounds.

#include "AllocationCount.h"
#include "CacheFakes.h"
#include "DrawingServices.h"
#include "Median.h"
#include "core/file/IniFile.h"
#include "core/PreLoadCache.h"
#include "media/cache/ImageCache.h"
#include "media/cache/VramCache.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Key = System::PreLoadCacheKey;
constexpr int kKeys = 64;

double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Paths as long as real ones, past the short-string buffer.
std::vector<Key> makeKeys() {
    std::vector<Key> keys;
    for (int i = 0; i < kKeys; ++i)
        keys.push_back({"/home/user/Videos/project/images/still_" + std::to_string(i) + ".png", 0});
    return keys;
}

// Paths of 60 characters.
std::vector<Key> makeLongKeys() {
    std::vector<Key> keys;
    for (int i = 0; i < kKeys; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%04d", i);
        keys.push_back(
            {std::string("/home/user/Videos/project/images/still_image_number_") + number + ".png", 0});
    }
    return keys;
}

// Times a round through `hit` and a round through the map per iteration; the counters of one thread.
template <class Value, class Hit>
void compare(benchmark::State& state, const std::vector<Key>& keys,
             const std::unordered_map<Key, std::shared_ptr<Value>>& map, Hit&& hit) {
    std::vector<double> cacheRounds, mapRounds;
    cacheRounds.reserve(1 << 16);
    mapRounds.reserve(1 << 16);
    uint64_t allocated = 0, hits = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        auto start = Clock::now();
        for (const Key& key : keys)
            benchmark::DoNotOptimize(hit(key));
        cacheRounds.push_back(seconds(start));
        // Other threads allocate meanwhile only in their own cache rounds, which allocate nothing
        // when the hit does not.
        allocated += Test::allocationCount() - before;
        hits += keys.size();

        start = Clock::now();
        for (const Key& key : keys) {
            std::shared_ptr<Value> value = map.find(key)->second;
            benchmark::DoNotOptimize(value);
        }
        mapRounds.push_back(seconds(start));
    }
    const double cacheRound = Bench::median(cacheRounds), mapRound = Bench::median(mapRounds);
    state.counters["ratio_map"] = benchmark::Counter(cacheRound / mapRound, benchmark::Counter::kAvgThreads);
    state.counters["hit_ns"] =
        benchmark::Counter(cacheRound / keys.size() * 1e9, benchmark::Counter::kAvgThreads);
    state.counters["allocs_per_hit"] = benchmark::Counter(hits == 0 ? 0.0 : double(allocated) / double(hits),
                                                          benchmark::Counter::kAvgThreads);
}

struct PreLoadSetup {
    std::vector<Key> keys = makeKeys();
    System::PreLoadCache<Key, int> cache{16};
    std::unordered_map<Key, std::shared_ptr<int>> map;

    PreLoadSetup() {
        cache.setLimit(1 << 20);
        for (int i = 0; i < kKeys; ++i) {
            auto value = std::make_shared<int>(i);
            cache.put(keys[i], value, 1);
            map.emplace(keys[i], value);
        }
    }
};

void BM_PreLoadCacheHit(benchmark::State& state) {
    static PreLoadSetup setup; // built once, by the first thread
    int loads = 0;
    // A loader as small as the media caches' (it never runs on a hit).
    compare(state, setup.keys, setup.map,
            [&](const Key& key) { return setup.cache.get(key, [&loads] { ++loads; }); });
}

// A still image of the device's pixel format: the upload needs no conversion.
class StillFile : public Plugin::InputFile {
public:
    explicit StillFile(uint32_t format) : format_(format) {}
    std::shared_ptr<Media::ImageBuffer> readVideo(int32_t) override {
        return std::make_shared<Media::ImageBuffer>(format_, 16, 16);
    }
    std::shared_ptr<Media::AudioBlockBuffer> readAudio(int32_t) override { return nullptr; }
    int32_t timeToFrame(double) override { return 0; }

private:
    uint32_t format_;
};

struct ImageSetup {
    Fakes::InputService input;
    std::shared_ptr<System::IniFile> state = std::make_shared<System::IniFile>();
    Cache::ImageCache images{&input, state};
    std::vector<Key> keys = makeLongKeys();
    std::unordered_map<Key, std::shared_ptr<Media::ImageBuffer>> map;

    ImageSetup() {
        auto file = std::make_shared<StillFile>(87);
        for (const Key& key : keys) {
            input.add(key.path, file);
            map.emplace(key, images.getImage(key.path, 0, 0.0));
        }
    }
};

// A hit of a frame by path, track and time: the key is built, the file asked for the frame number.
void BM_ImageCacheHit(benchmark::State& state) {
    static ImageSetup setup;
    compare(state, setup.keys, setup.map,
            [&](const Key& key) { return setup.images.getImage(key.path, 0, 0.0); });
}

struct VramSetup {
    Bench::DrawingServices services;
    Fakes::InputService input;
    std::shared_ptr<System::IniFile> state = std::make_shared<System::IniFile>();
    Cache::ImageCache images{&input, state};
    Cache::VramCache vram{&images, state};
    std::vector<Key> keys = makeKeys();
    std::unordered_map<Key, std::shared_ptr<Media::ResourceBuffer>> map;

    VramSetup() {
        auto file = std::make_shared<StillFile>(Media::Direct3DService::Get()->pixelFormat());
        for (const Key& key : keys) {
            input.add(key.path, file);
            map.emplace(key, vram.getSharedResourceBuffer(key.path));
        }
    }
};

void BM_VramCacheHit(benchmark::State& state) {
    static VramSetup* setup = new VramSetup; // kept: textures go with the process
    compare(state, setup->keys, setup->map,
            [&](const Key& key) { return setup->vram.getSharedResourceBuffer(key.path); });
}

} // namespace

BENCHMARK(BM_PreLoadCacheHit)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ImageCacheHit)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_VramCacheHit)->Threads(1)->Threads(8)->UseRealTime();
