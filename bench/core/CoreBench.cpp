// Number text throughput. Each benchmark also times a plain std::to_chars of the same values in the
// same run and reports "vs_to_chars": its time per value divided by the baseline's.

#include "core/text/String.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace {

// Values as windows show them: frame times, percentages, positions; a few negatives and zeros.
const std::vector<double>& sampleValues() {
    static const std::vector<double> values = [] {
        std::mt19937 random(1234);
        std::uniform_real_distribution<double> seconds(-60.0, 7200.0);
        std::vector<double> v;
        v.reserve(4096);
        for (int i = 0; i < 4096; ++i) {
            switch (i % 4) {
            case 0:
                v.push_back(seconds(random));
                break;
            case 1:
                v.push_back(static_cast<int>(seconds(random))); // whole numbers lose their point
                break;
            case 2:
                v.push_back(seconds(random) / 1000.0);
                break;
            default:
                v.push_back(i % 8 == 3 ? 0.0 : 0.25 * (i % 17));
            }
        }
        return v;
    }();
    return values;
}

void toCharsOnce(const std::vector<double>& values) {
    char buffer[512];
    for (double value : values) {
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
        benchmark::DoNotOptimize(result.ptr);
        benchmark::ClobberMemory();
    }
}

// Seconds per value of the baseline, timed over enough rounds to be stable.
double baselineSecondsPerValue(const std::vector<double>& values) {
    toCharsOnce(values); // warm up
    constexpr int kRounds = 50;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i)
        toCharsOnce(values);
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / (static_cast<double>(kRounds) * static_cast<double>(values.size()));
}

template <class Format> void runFormatting(benchmark::State& state, Format&& format) {
    const auto& values = sampleValues();
    const double baseline = baselineSecondsPerValue(values);
    std::size_t count = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (double value : values) {
            std::string text = format(value);
            benchmark::DoNotOptimize(text.data());
        }
        count += values.size();
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(static_cast<int64_t>(count));
    if (count > 0)
        state.counters["vs_to_chars"] = elapsed.count() / static_cast<double>(count) / baseline;
}

void BM_ToCharsBaseline(benchmark::State& state) {
    const auto& values = sampleValues();
    for (auto _ : state)
        toCharsOnce(values);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_ToCharsBaseline);

void BM_FormatNumber(benchmark::State& state) {
    runFormatting(state, [](double value) { return System::String::formatNumber(value); });
}
BENCHMARK(BM_FormatNumber);

void BM_FormatTimeFraction(benchmark::State& state) {
    runFormatting(state, [](double value) { return System::String::formatTimeFraction(value); });
}
BENCHMARK(BM_FormatTimeFraction);

void BM_FormatPrintf(benchmark::State& state) {
    // The general printf path ("%f" through the C locale) for comparison with formatNumber.
    runFormatting(state, [](double value) { return System::String::format("%f", value); });
}
BENCHMARK(BM_FormatPrintf);

} // namespace
