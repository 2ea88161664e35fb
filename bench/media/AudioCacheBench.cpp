// Reading one frame of audio (1600 output samples, 48 kHz at 30 fps) from cached one-second blocks,
// against converting the same audio with the codec library's resampler and against a plain copy.
//
// Each iteration times getAudioBuffer into a kept buffer, then swr_convert of the source samples the
// frame covers into the same output length, then a memcpy of the output's two channels. Cases: equal
// rates, 44.1 to 48 kHz, speed 2 (averaging) and speed -1 (reversed copy). Reported: "ratio_swr" and
// "ratio_memcpy", the median time of the read over each baseline's median.

#include "CacheFakes.h"
#include "Median.h"
#include "core/file/IniFile.h"
#include "media/cache/AudioCache.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kOutputRate = 48000;
constexpr uint32_t kCount = 1600;

using Bench::median;

double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_AudioCacheRead(benchmark::State& state) {
    const auto sourceRate = static_cast<uint32_t>(state.range(0));
    const double speed = static_cast<double>(state.range(1)) / 100.0;
    const int kSeconds = 4;
    std::vector<float> left(size_t(sourceRate) * kSeconds), right(left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = static_cast<float>(0.5 * std::sin(double(i) * 0.01));
        right[i] = static_cast<float>(0.4 * std::sin(double(i) * 0.013));
    }
    Fakes::InputService input;
    input.add("a.wav", std::make_shared<Fakes::AudioFile>(sourceRate, left, right));
    Cache::AudioCache cache(&input, std::make_shared<System::IniFile>());
    cache.setCacheSize(64);
    cache.preLoad("a.wav", 0, {0, kOutputRate}, kOutputRate * 3, 0.0, 1.0);
    Media::AudioBuffer output;

    // The resampler: the same source pace into the same output rate.
    const int swrInRate = static_cast<int>(std::llround(sourceRate * std::fabs(speed)));
    SwrContext* swr = nullptr;
    AVChannelLayout layout = AV_CHANNEL_LAYOUT_STEREO;
    swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLTP, kOutputRate, &layout, AV_SAMPLE_FMT_FLTP,
                        swrInRate, 0, nullptr);
    swr_init(swr);
    const int inCount = static_cast<int>(uint64_t(kCount) * swrInRate / kOutputRate);
    std::vector<float> swrLeft(kCount * 2), swrRight(kCount * 2);
    std::vector<float> copyLeft(kCount), copyRight(kCount);

    std::vector<double> read, resample, copy;
    int64_t position = 1000;
    for (auto _ : state) {
        auto start = Clock::now();
        cache.getAudioBuffer(output, "a.wav", 0, {position, kOutputRate}, kCount, 0.0, speed);
        read.push_back(seconds(start));
        benchmark::DoNotOptimize(output.getBuffer(0)[kCount - 1]);

        const int64_t first = std::min<int64_t>(
            int64_t(position * std::fabs(speed) * sourceRate / kOutputRate), int64_t(left.size()) - inCount);
        const uint8_t* in[2] = {reinterpret_cast<const uint8_t*>(left.data() + first),
                                reinterpret_cast<const uint8_t*>(right.data() + first)};
        uint8_t* out[2] = {reinterpret_cast<uint8_t*>(swrLeft.data()),
                           reinterpret_cast<uint8_t*>(swrRight.data())};
        start = Clock::now();
        benchmark::DoNotOptimize(swr_convert(swr, out, int(swrLeft.size()), in, inCount));
        resample.push_back(seconds(start));

        start = Clock::now();
        std::memcpy(copyLeft.data(), output.getBuffer(0), kCount * sizeof(float));
        std::memcpy(copyRight.data(), output.getBuffer(1), kCount * sizeof(float));
        benchmark::ClobberMemory();
        copy.push_back(seconds(start));

        position = (position + kCount) % (kOutputRate * 2);
    }
    swr_free(&swr);
    state.counters["ratio_swr"] = median(read) / median(resample);
    state.counters["ratio_memcpy"] = median(read) / median(copy);
    state.counters["read_us"] = median(read) * 1e6;
}

} // namespace

// {source rate, speed x 100}
BENCHMARK(BM_AudioCacheRead)
    ->ArgNames({"source", "speed"})
    ->Args({48000, 100})
    ->Args({44100, 100})
    ->Args({44100, 200})
    ->Args({48000, -100});
