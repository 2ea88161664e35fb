// Reading a full palette text (64 named lines) and a movement preset collection (64 lines of 16
// numbers) against a plain split of the same text into lines (std::getline into a vector). "ratio" is
// the reader's time over the plain split's time, both measured in the same run.

#include "effect/MovementParams.h"
#include "effect/Palette.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string paletteText() {
    std::vector<Effect::PaletteColor> entries = Effect::PaletteDefine::defaultEntries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].name = "colour " + std::to_string(i);
    return Effect::PaletteDefine::formatPaletteText(entries);
}

std::string presetText() {
    std::string text;
    for (int line = 0; line < 64; ++line) {
        text += "curve" + std::to_string(line) + "=";
        for (int i = 0; i < 16; ++i) {
            if (i > 0)
                text += ',';
            text += std::to_string(i * 0.0625 + line);
        }
        text += "\r\n";
    }
    return text;
}

// Returns the seconds for all rounds together. A round includes copying the text into the stream
// and growing the vector. std::getline cuts at the line feed, so lines of the preset text keep
// their carriage return.
double plainSplit(const std::string& text, int rounds) {
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::istringstream in(text);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        benchmark::DoNotOptimize(lines.data());
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The text is built before the call, so making it is not timed. An iteration times 200 reads, then
// 200 plain splits, and adds them to two sums. The benchmark's own time covers both parts, so the
// reader's cost relative to the split is in the ratio counter: 0.3 s against 0.1 s gives 3.
template <class F> void compare(benchmark::State& state, const std::string& text, F&& read) {
    constexpr int kRounds = 200;
    double readTime = 0.0;
    double plainTime = 0.0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kRounds; ++i)
            read(text);
        readTime += std::chrono::duration<double>(Clock::now() - start).count();
        plainTime += plainSplit(text, kRounds);
    }
    state.counters["ratio"] = readTime / plainTime;
}

void BM_PaletteRead(benchmark::State& state) {
    compare(state, paletteText(), [](const std::string& text) {
        benchmark::DoNotOptimize(Effect::PaletteDefine::parsePaletteText(text).data());
    });
}
BENCHMARK(BM_PaletteRead);

void BM_MovementParamsRead(benchmark::State& state) {
    compare(state, presetText(), [](const std::string& text) {
        // Both steps are timed: splitting the text into keyed values and parsing the numbers of
        // each value.
        for (const auto& [key, value] : Effect::MovementParamsDefine::readLines(text))
            benchmark::DoNotOptimize(Effect::MovementParamsDefine::parseValues(value).data());
    });
}
BENCHMARK(BM_MovementParamsRead);

} // namespace
