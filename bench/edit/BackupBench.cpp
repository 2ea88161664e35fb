// The automatic backup of a 10,000-object project (50 scenes x 200 objects x 3 effects): one edit, then
// the backup timer's action, which saves a time-stamped copy in backup mode and lists it. Baseline: the
// same bytes written through System::IniFile::Save in the same run. "ratio" is the backup time over the
// plain time. Runs in a data folder of its own: the backup list deletes the oldest copies it finds.

#include "BenchProject.h"
#include "BenchSettings.h"
#include "TempFolder.h"
#include "core/app/EventService.h"
#include "core/app/Singleton.h"
#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "edit/EditService.h"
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

using Bench::Clock;
using Bench::seconds;

// A data folder of its own, set before the settings start; removed after every service has gone.
struct ScratchAppData {
    ScratchAppData() { setenv("TAVRIN2_APPDATA", made.path().c_str(), 1); }
    Bench::TempFolder made;
};

struct Fixture {
    Fixture() {
        registry.emplace();
        Test::Plain::registerEffects(*Effect::EffectService::Get());
        events.emplace();
        undo.emplace(std::make_shared<System::IniFile>());
        edit.emplace();
        Bench::fillProject(Edit::EditService::Get()->getProject());
    }
    ~Fixture() {
        edit.reset();
        undo.reset();
        events.reset();
        registry.reset();
    }

    ScratchAppData scratch;
    std::string folder = scratch.made.path();
    Bench::Settings settings;
    std::optional<System::Singleton<Effect::EffectService>::Holder> registry;
    std::optional<System::Singleton<Event::EventService>::Holder> events;
    std::optional<System::Singleton<Undo::UndoService>::Holder> undo;
    std::optional<System::Singleton<Edit::EditService>::Holder> edit;
};

void BM_AutoBackup(benchmark::State& state) {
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
        auto start = Clock::now();
        backups.autoBackupProject();
        const double measured = seconds(start, Clock::now());
        backupSeconds += measured;
        state.SetIterationTime(measured);

        state.PauseTiming();
        System::File file;
        file.open(backups.getItem(0), System::File::kRead);
        bytes.resize(file.size());
        file.readBlock(bytes.data(), bytes.size());
        file.close();
        state.ResumeTiming();
        start = Clock::now();
        System::IniFile::Save writer(plainPath);
        writer.write(bytes);
        writer.close();
        plainSeconds += seconds(start, Clock::now());
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["baseline_ms"] = plainSeconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio"] = plainSeconds > 0 ? backupSeconds / plainSeconds : 0;
}
BENCHMARK(BM_AutoBackup)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
