// Audio analysis throughput against a plain pass that sums the same samples (the memory-bound limit).
//
// BM_WaveformHour summarises one hour of 48 kHz stereo audio block by block, as the waveform cache
// does; the hour cycles through one minute of distinct blocks (22 MB), so that the samples come from
// memory rather than from the caches. BM_Spectrum analyses one frame of audio (1600 samples, 48 kHz at
// 30 fps) into 1024 bands. Each iteration times the pass, then the sum over the same samples.
// Reported: "seconds/hour" or "frames/s" of the pass, the baseline's rate, and "ratio", the pass's
// median time over the baseline's.

#include "Median.h"
#include "media/audio/AudioBuffer.h"
#include "media/audio/WaveformBuffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kRate = 48000;
constexpr int kSecondsPerHour = 3600;
constexpr int kDistinctBlocks = 60;

using Bench::median;

// Music-like content: a few tones and some noise, different in every block.
std::unique_ptr<Media::AudioBuffer> makeBlock(uint32_t length, uint32_t seed) {
    auto block = std::make_unique<Media::AudioBuffer>();
    block->allocate(length, 2);
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        const float random = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        const double t = static_cast<double>(i) / kRate;
        block->getBuffer(0)[i] =
            static_cast<float>(0.4 * std::sin(2 * 3.14159265 * (220 + seed) * t)) + 0.1f * random;
        block->getBuffer(1)[i] =
            static_cast<float>(0.3 * std::sin(2 * 3.14159265 * (330 + seed) * t)) - 0.1f * random;
    }
    return block;
}

// Eight running sums, so that the compiler can keep them in vector registers and the pass runs at
// the speed of memory rather than of one chain of additions.
float sumSamples(const Media::AudioBuffer& block) {
    float sums[8] = {};
    const uint32_t whole = block.getLength() / 8 * 8;
    for (int c = 0; c < 2; ++c) {
        const float* samples = block.getBuffer(c);
        for (uint32_t i = 0; i < whole; i += 8)
            for (int k = 0; k < 8; ++k)
                sums[k] += samples[i + k];
        for (uint32_t i = whole; i < block.getLength(); ++i)
            sums[0] += samples[i];
    }
    float total = 0.0f;
    for (float sum : sums)
        total += sum;
    return total;
}

template <class Pass, class Baseline>
void measure(benchmark::State& state, Pass&& pass, Baseline&& baseline, double& passMedian,
             double& baseMedian) {
    std::vector<double> passTimes, baseTimes;
    for (auto _ : state) {
        auto start = Clock::now();
        pass();
        auto middle = Clock::now();
        baseline();
        auto end = Clock::now();
        const double passSeconds = std::chrono::duration<double>(middle - start).count();
        passTimes.push_back(passSeconds);
        baseTimes.push_back(std::chrono::duration<double>(end - middle).count());
        state.SetIterationTime(passSeconds);
    }
    passMedian = median(passTimes);
    baseMedian = median(baseTimes);
    state.counters["ratio"] = baseMedian > 0 ? passMedian / baseMedian : 0;
}

void BM_WaveformHour(benchmark::State& state) {
    std::vector<std::unique_ptr<Media::AudioBuffer>> blocks;
    for (int b = 0; b < kDistinctBlocks; ++b)
        blocks.push_back(makeBlock(kRate, static_cast<uint32_t>(b)));
    double passMedian = 0, baseMedian = 0;
    measure(
        state,
        [&] {
            Media::WaveformBuffer waveform(kSecondsPerHour * Media::WaveformBuffer::kPointsPerBlock);
            for (int i = 0; i < kSecondsPerHour; ++i)
                waveform.setBlock(blocks[i % kDistinctBlocks].get(), i);
            benchmark::DoNotOptimize(waveform.getPoints());
        },
        [&] {
            float total = 0.0f;
            for (int i = 0; i < kSecondsPerHour; ++i)
                total += sumSamples(*blocks[i % kDistinctBlocks]);
            benchmark::DoNotOptimize(total);
        },
        passMedian, baseMedian);
    state.counters["hour_ms"] = passMedian * 1e3;
    state.counters["sum_hour_ms"] = baseMedian * 1e3;
}
BENCHMARK(BM_WaveformHour)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Spectrum(benchmark::State& state) {
    constexpr uint32_t kFrameSamples = kRate / 30;
    constexpr int kFrames = 64; // distinct frames, cycled
    std::vector<std::unique_ptr<Media::AudioBuffer>> frames;
    for (int f = 0; f < kFrames; ++f)
        frames.push_back(makeBlock(kFrameSamples, static_cast<uint32_t>(f)));
    std::vector<float> out;
    frames[0]->getSpectrum(out, 1024);
    int next = 0;
    double passMedian = 0, baseMedian = 0;
    measure(
        state,
        [&] {
            frames[next]->getSpectrum(out, 1024);
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            float total = sumSamples(*frames[next]);
            benchmark::DoNotOptimize(total);
            next = (next + 1) % kFrames;
        },
        passMedian, baseMedian);
    state.counters["frames/s"] = passMedian > 0 ? 1.0 / passMedian : 0;
    state.counters["sum_frames/s"] = baseMedian > 0 ? 1.0 / baseMedian : 0;
}
BENCHMARK(BM_Spectrum)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
