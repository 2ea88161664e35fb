// Reading and writing 20,000 effect sections of a 20-item effect, against a plain ini load and save of
// the same text in the same run. "ratio" is the time of the effect operation over the time of the plain
// ini operation: the part above 1 is what the items' text forms add.

#include "TempFolder.h"
#include "core/file/IniFile.h"
#include "effect/EffectBase.h"
#include "effect/item/EffectItemNumber.h"
#include "tests/effect/TestEffect.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start, Clock::time_point stop) {
    return std::chrono::duration<double>(stop - start).count();
}

// Twenty items, mostly numbers, as the built-in drawing effects have them.
class BenchEffect : public Effect::EffectBase {
public:
    BenchEffect() : EffectBase("ベンチ効果", kFilter, kVideo) {}
    // Gives a fresh effect holding the defaults declared below; the values of this one are not
    // carried over.
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<BenchEffect>(); }

    // Members are initialised in declaration order, after the base class, so moving a line here
    // changes the order in which the items are handed itemList.
    Effect::EffectItemNumber x{itemList, "X", 0, -100000, 100000, 0.01};
    Effect::EffectItemNumber y{itemList, "Y", 0, -100000, 100000, 0.01};
    Effect::EffectItemNumber z{itemList, "Z", 0, -100000, 100000, 0.01};
    Effect::EffectItemNumber zoom{itemList, "拡大率", 100, 0, 5000, 0.001};
    Effect::EffectItemNumber alpha{itemList, "透明度", 0, 0, 100, 0.1};
    Effect::EffectItemNumber rx{itemList, "X軸回転", 0, -3600, 3600, 0.01};
    Effect::EffectItemNumber ry{itemList, "Y軸回転", 0, -3600, 3600, 0.01};
    Effect::EffectItemNumber rz{itemList, "Z軸回転", 0, -3600, 3600, 0.01};
    Effect::EffectItemNumber cx{itemList, "中心X", 0, -100000, 100000, 0.01};
    Effect::EffectItemNumber cy{itemList, "中心Y", 0, -100000, 100000, 0.01};
    Effect::EffectItemNumber size{itemList, "サイズ", 100, 0, 4000, 1};
    Effect::EffectItemNumber aspect{itemList, "縦横比", 0, -100, 100, 0.001};
    Effect::EffectItemCheck loop{itemList, "ループ再生"};
    Effect::EffectItemCheck mirror{itemList, "左右反転"};
    Effect::EffectItemColor color{itemList, "色", 0xffffff};
    Effect::EffectItemSelect blend{itemList, "合成モード", 0, Test::blendList()};
    Effect::EffectItemText text{itemList, "テキスト"};
    Effect::EffectItemInteger layers{itemList, "レイヤー数", 1, 1, 100};
    Effect::EffectItemData data{itemList, "データ", 16};
    Effect::EffectItemString expression{itemList, "式"};
};

constexpr int kSections = 20000;

// Holds the effects with known values and the ini text made from them. Both benchmarks share it,
// so they must leave the effects and the text unchanged.
struct Fixture {
    Fixture() {
        effects.reserve(kSections);
        for (int n = 0; n < kSections; ++n) {
            // Values depend on n, so sections differ from each other. For n = 3: x 0.75, y -1.5,
            // rz 3, loop off, green 3, blend 1, data byte 3 set to 3 and expression "t*3".
            auto effect = std::make_unique<BenchEffect>();
            effect->x.setValue(n * 0.25, 0);
            effect->y.setValue(-n * 0.5, 0);
            effect->rz.setValue(n % 360, 0);
            effect->loop.value = n % 2 == 0;
            // The cast keeps the low eight bits, so n = 300 gives 44.
            effect->color.green = static_cast<uint8_t>(n);
            effect->blend.value = n % 2;
            effect->text.text = "字幕 ";
            effect->text.text += std::to_string(n);
            // Puts a line break inside a value, although the ini format itself is made of lines.
            effect->text.text += "\n二行目";
            // The remainder keeps the index within the 16 bytes the item is declared with: n = 35
            // writes 35 to byte 3.
            effect->data.bytes[n % 16] = static_cast<uint8_t>(n);
            effect->expression.text = "t*";
            effect->expression.text += std::to_string(n);
            effects.push_back(std::move(effect));
        }
        // Has to follow the loop, as buildText indexes all kSections effects.
        text = buildText();
    }
    // Joins a "[n.0]" header and the effect's own parameter lines for each section. The save
    // benchmark writes the same headers, so change both together or its baseline no longer saves
    // matching text.
    std::string buildText() const {
        std::string out;
        for (int n = 0; n < kSections; ++n) {
            out += '[';
            out += std::to_string(n);
            out += ".0]\r\n";
            effects[n]->appendIniSectionParameter(out);
        }
        return out;
    }

    Bench::TempFolder scratch;
    // Initialised from scratch, so it must stay declared after it.
    const std::string folder = scratch.path();
    std::vector<std::unique_ptr<BenchEffect>> effects;
    std::string text;
};

Fixture& fixture() {
    // Built on the first call and then reused. The benchmarks call this before their loops, which
    // keeps the construction out of the measured times.
    static Fixture instance;
    return instance;
}

void BM_EffectSectionLoad(benchmark::State& state) {
    Fixture& f = fixture();
    // The targets are created before any timing, so the loop measures loading into existing
    // effects and not constructing them.
    std::vector<std::unique_ptr<BenchEffect>> loaded;
    for (int n = 0; n < kSections; ++n)
        loaded.push_back(std::make_unique<BenchEffect>());
    double loadSeconds = 0;
    double baselineSeconds = 0;
    // Both loads run on memory the other one has already touched, so that neither pays for fresh pages.
    auto effectLoad = [&f, &loaded] {
        // Local to the lambda, as in plainLoad, so constructing, parsing and destroying the ini
        // count on both sides of the ratio.
        System::IniFile ini;
        ini.loadMemory(f.text);
        // Sections are matched to effects by position. loaded has kSections entries, so the text
        // must not hold more sections than that.
        int n = 0;
        for (const System::IniFile::SectionRef& section : ini.sections())
            loaded[n++]->loadIniSectionParameter(section);
    };
    auto plainLoad = [&f] {
        System::IniFile ini;
        ini.loadMemory(f.text);
        benchmark::DoNotOptimize(&ini);
    };
    // Untimed first run, so that the first plain load already finds touched memory.
    effectLoad();
    for (auto _ : state) {
        auto start = Clock::now();
        plainLoad();
        baselineSeconds += seconds(start, Clock::now());
        start = Clock::now();
        effectLoad();
        const double load = seconds(start, Clock::now());
        loadSeconds += load;
        // Only the effect load becomes the benchmark's reported time; the plain load shows up in
        // the counters alone.
        state.SetIterationTime(load);
    }
    // The last section has x = 19999 * 0.25 = 4999.75, while an untouched effect still has 0, so a
    // load that stops early is reported as an error.
    if (!loaded.back()->x.equals(f.effects.back()->x))
        state.SkipWithError("the sections did not load");
    // The sum over the iterations in seconds, turned into mean milliseconds per iteration.
    state.counters["baseline_ms"] = baselineSeconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio"] = baselineSeconds > 0 ? loadSeconds / baselineSeconds : 0;
}
BENCHMARK(BM_EffectSectionLoad)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EffectSectionSave(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string path = f.folder + "/effects.ini";
    const std::string plainPath = f.folder + "/plain.ini";
    // Parsed once outside the loop, so the baseline covers writing the file and no parsing.
    System::IniFile plain;
    plain.loadMemory(f.text);
    double saveSeconds = 0;
    double baselineSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        {
            // The inner scope destroys the Save object before the clock is read, so closing and
            // clean-up belong to the measured time.
            System::IniFile::Save file(path);
            // The longest header, "[19999.0]\r\n", has 11 characters, so snprintf never truncates
            // and its return value is the exact length to write.
            char header[32];
            for (int n = 0; n < kSections; ++n) {
                const int length = std::snprintf(header, sizeof header, "[%d.0]\r\n", n);
                file.write(std::string_view(header, static_cast<std::size_t>(length)));
                f.effects[n]->saveIniSectionParameter(file);
            }
            file.close();
        }
        const double save = seconds(start, Clock::now());
        // The clock restarts here, so the two saves are timed apart although they share an
        // iteration.
        start = Clock::now();
        plain.saveFile(plainPath);
        baselineSeconds += seconds(start, Clock::now());
        saveSeconds += save;
        state.SetIterationTime(save);
    }
    state.counters["baseline_ms"] = baselineSeconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio"] = baselineSeconds > 0 ? saveSeconds / baselineSeconds : 0;
}
BENCHMARK(BM_EffectSectionSave)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
