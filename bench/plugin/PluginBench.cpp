// The plug-in host's costs beside plain baselines timed in the same run ("ratio" = ours / baseline):
// - Load: 50 trusted copies of a test plug-in through the trust check and the load sequence, next to
//   dlopen, dlsym of the same exports and dlclose of them;
// - TrustCheck: the trust check of a known key next to std::unordered_map::find, in thread time
//   ("oursNs" and "plainNs" per call);
// - GuardedRead: a 1920 x 1080 BGRA frame read through the reader (guard, watchdog slot, guarded page
//   buffer, conversion) next to the plug-in's function called directly into a plain buffer plus the
//   same conversion.
// "allocs" counts heap allocations per call after the warm-up.

#include "TempFolder.h"
#include "core/BitmapInfoHeader.h"
#include "core/Buffer.h"
#include "core/log/Log.h"
#include "media/image/ImageBuffer.h"
#include "plugin/ExternalInputPlugin.h"
#include "plugin/InputService.h"
#include "plugin/ModuleService.h"
#include "plugin/PluginAbi.h"
#include "plugin/PluginModule.h"

#include "AllocationCount.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The calling thread's processor time: calls of a few nanoseconds timed on a shared machine would
// otherwise measure mostly the time the thread waits for a processor.
struct ThreadClock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<ThreadClock, duration>;
    static time_point now() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return time_point(std::chrono::seconds(now.tv_sec) + duration(now.tv_nsec));
    }
};

const std::string kPlugins = TEST_INPUT_PLUGINS;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

struct Scratch {
    Bench::TempFolder made;
    fs::path folder = made.path();
};

void Load(benchmark::State& state) {
    System::Log::setSink(&System::Log::discard);
    Scratch scratch;
    std::vector<std::string> paths;
    std::string list;
    for (int i = 0; i < 50; ++i) {
        const std::string name = "copy" + std::to_string(i) + ".tvi2";
        fs::copy_file(kPlugins + "/sample.tvi2", scratch.folder / name);
        paths.push_back((scratch.folder / name).string());
        list += "[" + name + "]\r\ntrust=1\r\n";
    }
    std::ofstream(scratch.folder / "module.ini", std::ios::binary) << list;
    Plugin::ModuleService service((scratch.folder / "module.ini").string(),
                                  [](const auto&) { return std::nullopt; });
    Clock::duration ours{}, plain{};
    for (auto _ : state) {
        auto start = Clock::now();
        for (const std::string& path : paths) {
            void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            for (const char* name :
                 {"InitializeLogger", "InitializePlugin", "GetInputPluginTable", "UninitializePlugin"})
                benchmark::DoNotOptimize(dlsym(library, name));
            dlclose(library);
        }
        plain += Clock::now() - start;
        start = Clock::now();
        for (const std::string& path : paths) {
            if (!service.checkTrustFile(path))
                std::abort();
            Plugin::PluginModule module(path, "Bench::Load", "Bench::~Load");
            benchmark::DoNotOptimize(
                module.callEntryPoint("GetInputPluginTable", "(INPUT_PLUGIN_TABLE* (*)())proc"));
        }
        ours += Clock::now() - start;
    }
    state.counters["ratio"] = seconds(ours) / seconds(plain);
    System::Log::setSink(nullptr);
}

void TrustCheck(benchmark::State& state) {
    Scratch scratch;
    std::ofstream(scratch.folder / "module.ini", std::ios::binary) << "[known.tvi2]\r\ntrust=1\r\n";
    Plugin::ModuleService service((scratch.folder / "module.ini").string(),
                                  [](const auto&) { return std::nullopt; });
    Plugin::ModuleTrust* trust = &service;
    std::unordered_map<std::string, int> plainMap{{"known.tvi2", 1}};
    const std::string key = "known.tvi2";
    constexpr int kCalls = 10000;
    ThreadClock::duration ours{}, plain{};
    uint64_t allocations = 0;
    for (auto _ : state) {
        auto start = ThreadClock::now();
        for (int i = 0; i < kCalls; ++i)
            benchmark::DoNotOptimize(plainMap.find(key));
        plain += ThreadClock::now() - start;
        const uint64_t before = Test::allocationCount();
        start = ThreadClock::now();
        for (int i = 0; i < kCalls; ++i)
            benchmark::DoNotOptimize(trust->checkTrust(key, Plugin::ModuleTrust::kPluginFile));
        ours += ThreadClock::now() - start;
        allocations += Test::allocationCount() - before;
    }
    state.counters["ratio"] = seconds(ours) / seconds(plain);
    state.counters["allocs"] = double(allocations) / double(state.iterations() * kCalls);
    state.counters["oursNs"] = seconds(ours) * 1e9 / double(state.iterations() * kCalls);
    state.counters["plainNs"] = seconds(plain) * 1e9 / double(state.iterations() * kCalls);
}

void GuardedRead(benchmark::State& state) {
    System::Log::setSink(&System::Log::discard);
    Scratch scratch;
    std::ofstream(scratch.folder / "frame.smp", std::ios::binary) << "SMP";
    const std::string path = kPlugins + "/hd.tvi2";
    Plugin::InputService input(std::make_shared<System::IniFile>(), false);
    input.registerPlugin(path);
    input.updateExtTypeList();
    auto file = input.getFile((scratch.folder / "frame.smp").string(), 1);
    if (!file)
        std::abort();
    // The baseline: the same plug-in's function, called directly.
    void* library = dlopen(path.c_str(), RTLD_NOW);
    auto* table =
        reinterpret_cast<Plugin::INPUT_PLUGIN_TABLE* (*)()>(dlsym(library, "GetInputPluginTable"))();
    const std::string wide = (scratch.folder / "frame.smp").string();
    const std::wstring name(wide.begin(), wide.end());
    Plugin::INPUT_HANDLE handle = table->func_open(name.c_str());
    Plugin::INPUT_INFO info{};
    table->func_info_get(handle, &info);
    System::BitmapInfoHeader header;
    Media::ImageBuffer::getBitmapInfoHeader(header, file->pixelFormat, 1920, 1080);
    System::DataBuffer plainBuffer;
    plainBuffer.allocMemory(header.sizeImage);
    std::shared_ptr<Media::ImageBuffer> plainImage;

    for (int i = 0; i < 3; ++i) // warm-up: buffers made once
        benchmark::DoNotOptimize(file->readVideo(i));
    Clock::duration ours{}, plain{};
    uint64_t allocations = 0;
    int frame = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        table->func_read_video(handle, frame, plainBuffer.data());
        auto image = Media::reuseImageBuffer(plainImage, file->pixelFormat, 1920, 1080);
        image->convertFrom(header, static_cast<const uint8_t*>(plainBuffer.data()));
        benchmark::DoNotOptimize(image->pixels.data());
        image.reset();
        plain += Clock::now() - start;
        const uint64_t before = Test::allocationCount();
        start = Clock::now();
        benchmark::DoNotOptimize(file->readVideo(frame)->pixels.data());
        ours += Clock::now() - start;
        allocations += Test::allocationCount() - before;
        frame = (frame + 1) % 10;
    }
    table->func_close(handle);
    dlclose(library);
    state.counters["ratio"] = seconds(ours) / seconds(plain);
    state.counters["allocs"] = double(allocations) / double(state.iterations());
    System::Log::setSink(nullptr);
}

BENCHMARK(Load)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(TrustCheck)->Unit(benchmark::kMicrosecond);
BENCHMARK(GuardedRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
