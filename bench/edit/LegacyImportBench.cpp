// A legacy object file of 10,000 pieces in chains of ten (1,000 objects of ten sections on ten layers),
// each piece a figure with its drawing output and legacy movement modes, imported as a scene, against
// the plain ANSI System::IniFile load of the same file in the same run. "ratio" is the median import
// time over the median plain load time: the part above 1 is what building the objects adds.

#include "BenchSettings.h"
#include "Median.h"
#include "TempFolder.h"
#include "core/app/Singleton.h"
#include "core/file/IniFile.h"
#include "core/text/String.h"
#include "edit/ProjectConvert.h"
#include "edit/model/Project.h"
#include "effect/EffectService.h"
#include "effect/item/EffectItemNumber.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Writes one synthetic legacy file and, in each round, times its import into a fresh scene and
// then a plain load of the same file. These constants shape the file: 10,000 pieces in chains of
// ten give 1,000 chains, 100 on each layer, each chain 100 frames long. The fixture must exist
// before the first import, since it sets up the registry, the conversion entries and the track
// mode converter as well as the file.
constexpr int kPieces = 10000;
constexpr int kChain = 10;
constexpr int kLayers = 10;
constexpr int kPieceFrames = 10;

std::string legacyText() {
    std::string text = "[fendra]\r\nwidth=1920\r\nheight=1080\r\nrate=30\r\nscale=1\r\naudio_rate=48000\r\n";
    char line[256];
    for (int n = 0; n < kPieces; ++n) {
        const int chain = n / kChain;
        const int piece = n % kChain;
        const int layer = chain % kLayers + 1;
        // Frames count from 1 and the chains of a layer follow one another without a gap: n = 1234
        // is piece 4 of chain 123, on layer 4, and runs from 12 * 100 + 40 + 1 = 1241 to 1250.
        const int start = (chain / kLayers) * kChain * kPieceFrames + piece * kPieceFrames + 1;
        // The first piece of a chain goes without chain=1; the later ones carry it to continue
        // that chain.
        std::snprintf(line, sizeof line, "[%d]\r\nlayer=%d\r\nstart=%d\r\nend=%d\r\n%sgroup=%d\r\n", n, layer,
                      start, start + kPieceFrames - 1, piece > 0 ? "chain=1\r\n" : "", chain % 7);
        text += line;
        // Each size ends where the next piece's begins, so piece 3 runs from 103 to 104. X below
        // does the same, from 30 to 40.
        std::snprintf(line, sizeof line,
                      "[%d.0]\r\n_name=図形\r\nサイズ=%d,%d,65\r\n縦横比=0.0\r\ncolor=%06x\r\n", n,
                      100 + piece, 101 + piece, 0x1100 * piece);
        text += line;
        std::snprintf(
            line, sizeof line,
            "[%d.1]\r\n_name=標準描画\r\nX=%d.0,%d.0,65\r\nY=-20.5,10.0,2\r\nZ=0.0\r\n拡大率=100.00\r\n"
            "透明度=%d.0\r\nZ軸回転=0.00\r\n",
            n, piece * 10, piece * 10 + 10, piece);
        text += line;
    }
    // The text is put together in UTF-8 and converted once at the end, as the file is read as
    // ANSI.
    return System::String::utf8ToAnsi(text);
}

struct Fixture {
    Fixture() {
        registry.emplace();
        System::IniFile& conf = Setting::SettingService::Get()->effectFile;
        conf.getValue("OldScript.trackmode", "1").text = "直線移動";
        conf.getValue("OldScript.trackmode", "2").text = "補間移動";
        conf.getValue("OldScript.図形", "color").text = "色";
        Effect::EffectItemNumber::setTrackModeConverter(&Edit::ProjectConvert::convertTrackMode);
        path = (folder / "pieces.fdo").string();
        // Binary mode keeps the line ends as written. The temporary stream closes at the end of
        // the statement, so the file is complete before the first read.
        std::ofstream(path, std::ios::binary) << legacyText();
    }
    // The converter is set on the class and would outlive the fixture, so it is cleared here,
    // before the members go.
    ~Fixture() { Effect::EffectItemNumber::setTrackModeConverter({}); }

    Bench::Settings settings;
    std::optional<System::Singleton<Effect::EffectService>::Holder> registry;
    Bench::TempFolder made;
    // Relies on made being declared above it, as members are initialised in declaration order.
    std::filesystem::path folder = made.path();
    std::string path;
};

void BM_ImportLegacyFile(benchmark::State& state) {
    static Fixture f;
    std::vector<double> importTimes, loadTimes;
    std::size_t objects = 0;
    for (auto _ : state) {
        Edit::Project project;
        std::shared_ptr<Edit::Scene> scene = project.getOrCreateScene(1);
        auto start = Clock::now();
        Edit::ProjectConvert::loadSceneFromFdo(*scene, f.path);
        const double imported = std::chrono::duration<double>(Clock::now() - start).count();
        objects = 0;
        for (const auto& layer : scene->layers)
            objects += layer->objects.size();
        project.clear();

        start = Clock::now();
        System::IniFile plain;
        plain.loadFile(f.path, false, true);
        loadTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        benchmark::DoNotOptimize(plain.sections().size());
        importTimes.push_back(imported);
        // With UseManualTime this is the time the library reports, so the plain load stays out of
        // it.
        state.SetIterationTime(imported);
    }
    const double importMedian = Bench::median(importTimes);
    const double loadMedian = Bench::median(loadTimes);
    state.counters["objects"] = static_cast<double>(objects);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(f.path));
    state.counters["import_ms"] = importMedian * 1e3;
    state.counters["ini_load_ms"] = loadMedian * 1e3;
    state.counters["ratio"] = loadMedian > 0 ? importMedian / loadMedian : 0;
}
BENCHMARK(BM_ImportLegacyFile)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
