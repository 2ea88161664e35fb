// Reading a full palette text (64 named lines) and a movement preset collection (64 lines of 16
// numbers) against a plain split of the same text into lines (std::getline into a vector). "ratio" is
// the reader's time over the plain split's time, both measured in the same run. BM_LoadPalettes loads
// 200 palette files through the registry against reading the same files line by line.

#include "TempFolder.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "core/file/File.h"
#include "effect/EffectService.h"
#include "effect/Palette.h"
#include "effect/movement/MovementParams.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Takes the default entries with their colours and renames each by index ("colour 0", "colour 1"
// and so on), so that no line is unnamed. The text comes from formatPaletteText, so
// parsePaletteText is timed on the format its own class writes.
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

// Returns the seconds for all rounds together. The stream and the vector are made anew in each
// round, so their allocations count towards the baseline. std::getline cuts at "\n" only, so a
// "\r" stays on the line.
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

// Both sides do kRounds passes in each iteration, so the summed times divide without scaling: 3 ms
// of reading against 2 ms of splitting gives 1.5. The benchmark's own time covers both sides, so
// only "ratio" tells them apart.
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
        // Times both stages: splitting the text into keys and values, then parsing the numbers of
        // each value.
        for (const auto& [key, value] : Effect::MovementParamsDefine::readLines(text))
            benchmark::DoNotOptimize(Effect::MovementParamsDefine::parseValues(value).data());
    });
}
BENCHMARK(BM_MovementParamsRead);

constexpr int kPaletteFiles = 200;

// A data folder of its own holding the palette files, removed at exit.
const std::string& paletteFolder() {
    // The lambda runs on the first call only, and its string is never deleted, so the returned
    // reference stays valid until exit.
    static const std::string* folder = [] {
        namespace fs = std::filesystem;
        // Set before "%Default%" is expanded on the next line.
        setenv("TAVRIN2_APPDATA", Bench::runFolder().c_str(), 1);
        auto* path = new std::string(System::FileName("%Default%").str());
        fs::create_directories(*path);
        const std::string text = paletteText();
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete before a reader opens them.
        for (int i = 0; i < kPaletteFiles; ++i)
            std::ofstream(*path + "/palette" + std::to_string(i) + ".palette", std::ios::binary) << text;
        return path;
    }();
    return *folder;
}

// The time includes walking the folder and opening the files, as well as splitting the lines.
double readFilesAsLines() {
    auto start = Clock::now();
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator(paletteFolder())) {
        std::ifstream in(entry.path(), std::ios::binary);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    benchmark::DoNotOptimize(lines.data());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_LoadPalettes(benchmark::State& state) {
    // Called for its side effects: the environment variable and the files must exist before the
    // settings and the registry are made, and creating them stays out of the timing.
    paletteFolder();
    // Declared before the registry, so it is destroyed after it.
    std::optional<System::Singleton<Setting::SettingService>::Holder> settings;
    settings.emplace();
    Effect::EffectService registry;
    double loadTime = 0.0;
    double plainTime = 0.0;
    for (auto _ : state) {
        auto start = Clock::now();
        registry.paletteManager.loadPalettes();
        loadTime += std::chrono::duration<double>(Clock::now() - start).count();
        plainTime += readFilesAsLines();
    }
    // The list's size after the last load, which shows whether the files were picked up.
    state.counters["palettes"] = static_cast<double>(registry.paletteManager.getPaletteList().size());
    state.counters["ratio"] = loadTime / plainTime;
}
BENCHMARK(BM_LoadPalettes)->Unit(benchmark::kMillisecond);

} // namespace
