// "音声波形表示" drawing an 800 x 400 image of a cached 48 kHz WAV, frame after frame: the waveform
// ("Type1") and the spectrum ("Type3"), each the effect's input slot on this thread with glFinish after
// it. Next to it, in the same iterations: a plain one-read draw of 800 x 400 (one textured quad of an
// 800 x 400 texture, raw GL), also with glFinish. Reported: "frames/s", "plain frames/s", "x plain"
// (effect time over plain time: 1 means as fast as the plain draw) and "allocs/frame" after warm-up.
// Run with LP_NUM_THREADS=1 and 8 on the software driver.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "Median.h"
#include "PlainQuadLoop.h"
#include "RenderScene.h"
#include "core/file/IniFile.h"
#include "effect/input/WaveImageInput.h"
#include "effect/output/RenderTarget.h"
#include "media/cache/CacheService.h"
#include "media/gpu/GpuBuffer.h"
#include "plugin/InputService.h"
#include "render/SectionTime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 800;
constexpr uint32_t kHeight = 400;
constexpr int32_t kRate = 48000;
constexpr int32_t kFrames = 300; // at 30 fps: the WAV's 10 seconds

// A 16-bit mono PCM WAV of a chirp, written by hand.
void writeWav(const std::string& path) {
    const uint32_t samples = kRate * 10;
    std::vector<int16_t> pcm(samples);
    for (uint32_t i = 0; i < samples; ++i) {
        const double t = double(i) / kRate;
        pcm[i] = int16_t(std::lround(12000 * std::sin(2 * M_PI * (200 + 300 * t) * t)));
    }
    const uint32_t dataBytes = samples * 2;
    const auto u32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    std::vector<uint8_t> bytes{'R', 'I', 'F', 'F'};
    for (const auto& part :
         {u32(36 + dataBytes), std::vector<uint8_t>{'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}, u32(16),
          std::vector<uint8_t>{1, 0, 1, 0}, u32(kRate), u32(kRate * 2),
          std::vector<uint8_t>{2, 0, 16, 0, 'd', 'a', 't', 'a'}, u32(dataBytes)})
        bytes.insert(bytes.end(), part.begin(), part.end());
    const auto* raw = reinterpret_cast<const uint8_t*>(pcm.data());
    bytes.insert(bytes.end(), raw, raw + dataBytes);
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

struct Setup {
    Bench::DrawingServices services;
    System::Singleton<Plugin::InputService>::Holder input{std::make_shared<System::IniFile>()};
    System::Singleton<Cache::CacheService>::Holder caches{
        (Plugin::InputService::Get()->updateExtTypeList(), Plugin::InputService::Get()),
        std::make_shared<System::IniFile>()};
    Bench::RenderScene bench{kWidth, kHeight};
    std::shared_ptr<Edit::Object> object;
    std::shared_ptr<Effect::WaveImageInput> wave;
    Render::RenderVideoTarget target;

    Setup() {
        const std::filesystem::path wav = std::filesystem::path(getenv("TAVRIN2_APPDATA")) / "chirp.wav";
        writeWav(wav.string());
        bench.scene->videoRate = 30;
        bench.scene->videoScale = 1;
        bench.scene->audioRate = kRate;
        object = bench.scene->createEmptyObject(0, 0, kFrames - 1);
        wave = std::dynamic_pointer_cast<Effect::WaveImageInput>(
            Effect::EffectService::Get()->findEffect(Effect::WaveImageInput::kName).createEffect());
        wave->file.setFilePath(wav.string());
        object->effects.push_back(wave);
        bench.scene->updateLayerObjectList();
        target.scene = bench.scene.get();
        target.object = object;
    }
    // The effect's frame, finished on the GPU; true when it gave an image.
    bool drawFrame(int32_t frame) {
        target.frame = frame;
        target.time = frame;
        Render::getSectionTime(target.sectionTime, *object, frame, frame);
        wave->preInputVideo(target);
        const bool drawn = wave->inputVideo(target) != nullptr;
        glFinish();
        return drawn;
    }
};

void run(benchmark::State& state, int32_t preset) {
    static Setup setup;
    const Effect::WavePreset& chosen = Effect::kWavePresets[std::size_t(preset)];
    Effect::WaveImageInput& wave = *setup.wave;
    wave.resolutionX.value = chosen.resolutionX;
    wave.resolutionY.value = chosen.resolutionY;
    wave.spaceX.value = chosen.spaceX;
    wave.spaceY.value = chosen.spaceY;
    wave.spectrum.value = chosen.spectrum;
    wave.mirror.value = chosen.mirror;
    wave.width.setAllValues(kWidth);
    wave.height.setAllValues(kHeight);
    // Every frame once: the WAV's blocks are in the audio cache, the canvases and the row made.
    for (int32_t f = 0; f < kFrames; ++f)
        if (!setup.drawFrame(f)) {
            state.SkipWithError("no waveform image");
            return;
        }

    Media::ResourceBuffer source(kWidth, kHeight);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    source.clear(grey);
    Bench::PlainQuadLoop plain(source.shaderResourceView(), kWidth, kHeight, {{-1, 1, 1, -1}});
    const float clear[4] = {0, 0, 0, 0};
    const auto plainFrame = [&] {
        plain.clear(clear);
        plain.draw(1);
        glFinish();
    };
    plainFrame();

    std::vector<double> waveTimes, plainTimes;
    uint64_t allocations = 0;
    int32_t frame = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        const auto start = Clock::now();
        setup.drawFrame(frame);
        const auto middle = Clock::now();
        allocations += Test::allocationCount() - before;
        plainFrame();
        const auto end = Clock::now();
        frame = (frame + 1) % kFrames;
        waveTimes.push_back(std::chrono::duration<double>(middle - start).count());
        plainTimes.push_back(std::chrono::duration<double>(end - middle).count());
        state.SetIterationTime(waveTimes.back());
    }
    const double waveTime = Bench::median(waveTimes), plainTime = Bench::median(plainTimes);
    state.counters["frames/s"] = waveTime > 0 ? 1 / waveTime : 0;
    state.counters["plain frames/s"] = plainTime > 0 ? 1 / plainTime : 0;
    state.counters["x plain"] = plainTime > 0 ? waveTime / plainTime : 0;
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
}

void BM_Waveform(benchmark::State& state) {
    run(state, 0);
}
void BM_SpectrumType3(benchmark::State& state) {
    run(state, 2);
}

BENCHMARK(BM_Waveform)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrumType3)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
