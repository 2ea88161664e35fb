// The automatic backup of a 10,000-object project (50 scenes x 200 objects x 3 effects): one edit, then
// the backup timer's action, which saves a time-stamped copy in backup mode and lists it. Baseline: the
// same bytes written through System::IniFile::Save in the same run. "ratio" is the backup time over the
// plain time. Runs in a data folder of its own: the backup list deletes the oldest copies it finds.

#include "BenchSettings.h"
#include "core/EventService.h"
#include "core/File.h"
#include "core/IniFile.h"
#include "core/Singleton.h"
#include "edit/EditService.h"
#include "edit/EffectManager.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"
#include "tests/edit/PlainEffects.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kScenes = 50;
constexpr int kObjectsPerScene = 200;
constexpr int kLayersPerScene = 10;

// Makes the folder and points TAVRIN2_APPDATA at it. mkdtemp overwrites the XXXXXX in the string
// itself, so the string must be writable and holds the real path on return. If no folder can be
// made, the program aborts before the variable is set.
std::string scratchAppData() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin2-backup-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    setenv("TAVRIN2_APPDATA", pattern.c_str(), 1);
    return pattern;
}

double seconds(Clock::time_point start, Clock::time_point stop) {
    return std::chrono::duration<double>(stop - start).count();
}

// Members are initialised in the order declared: the folder first, so the environment variable is
// set before Settings is constructed and before the constructor body creates the service holders.
// The destructor releases the holders in reverse order and then removes the folder.
struct Fixture {
    Fixture() {
        registry.emplace();
        Test::Plain::registerEffects(*Effect::EffectService::Get());
        events.emplace();
        undo.emplace(std::make_shared<System::IniFile>());
        edit.emplace();
        Edit::Project& project = Edit::EditService::Get()->getProject();
        for (int s = 0; s < kScenes; ++s) {
            std::shared_ptr<Edit::Scene> scene = project.getOrCreateScene(s);
            for (int i = 0; i < kObjectsPerScene; ++i) {
                // Object 57 goes to layer 57 % 10 = 7 and starts at 57 / 10 * 100 = 500, ending at
                // 589. The next one on that layer starts at 600, so a layer gets 20 objects that
                // do not overlap.
                const int layer = i % kLayersPerScene;
                const int start = (i / kLayersPerScene) * 100;
                std::shared_ptr<Edit::Object> object = scene->createEmptyObject(layer, start, start + 89);
                object->boundaries = {30, 60};
                Edit::EffectManager effects(*object);
                effects.setEffectByName(Test::Plain::NumberFilter::kName);
                effects.setEffectByName(Test::Plain::TextFilter::kName);
                effects.setEffectByName(Test::Plain::NumberFilter::kName);
            }
            scene->updateLayerObjectList();
        }
    }
    ~Fixture() {
        edit.reset();
        undo.reset();
        events.reset();
        registry.reset();
        // With an error code, a failed removal is not thrown as a filesystem_error; an exception
        // leaving this destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string folder = scratchAppData();
    Bench::Settings settings;
    std::optional<System::Singleton<Effect::EffectService>::Holder> registry;
    std::optional<System::Singleton<Event::EventService>::Holder> events;
    std::optional<System::Singleton<Undo::UndoService>::Holder> undo;
    std::optional<System::Singleton<Edit::EditService>::Holder> edit;
};

void BM_AutoBackup(benchmark::State& state) {
    // Static, so the project is built once, before the loop, and stays out of the measured time.
    static Fixture fixture;
    Edit::EditService& edit = *Edit::EditService::Get();
    Edit::BackupHistory& backups = edit.getBackupHistory();
    const std::string plainPath = fixture.folder + "/plain.tvp2";
    double backupSeconds = 0;
    double plainSeconds = 0;
    std::string bytes;
    for (auto _ : state) {
        // Something to back up.
        edit.beginEdit();
        // The EditScope returned by beginEdit is not kept, so it has already closed when the clock
        // starts.
        auto start = Clock::now();
        backups.autoBackupProject();
        const double measured = seconds(start, Clock::now());
        backupSeconds += measured;
        state.SetIterationTime(measured);

        state.PauseTiming();
        System::File file;
        // Item 0 is taken as the copy just saved; its bytes are the baseline's input. The reading
        // falls outside both measured spans.
        file.open(backups.getItem(0), System::File::kRead);
        bytes.resize(file.size());
        file.readBlock(bytes.data(), bytes.size());
        file.close();
        state.ResumeTiming();
        start = Clock::now();
        // Opening and closing the file count as part of the baseline, hence the explicit close
        // before the clock is read.
        System::IniFile::Save writer(plainPath);
        writer.write(bytes);
        writer.close();
        plainSeconds += seconds(start, Clock::now());
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
    // Mean per iteration: 0.06 s over 30 iterations gives 0.06 * 1000 / 30 = 2 ms.
    state.counters["baseline_ms"] = plainSeconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio"] = plainSeconds > 0 ? backupSeconds / plainSeconds : 0;
}
BENCHMARK(BM_AutoBackup)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
