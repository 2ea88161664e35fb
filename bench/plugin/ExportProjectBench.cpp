// The peer compositions exported end to end as the File menu does it: the project file that the peer
// kit's make-projects writes (A: a 336699 background and ten alpha 512-pixel layers, scaled, placed
// and faded; B: A with "ぼかし" 範囲 24 on each layer; 1920 x 1080, 300 frames) opened through the edit
// service and exported by the output service's "AVIファイル出力" ("RGB24bit" / "PCM16bit") until
// command 12 ends it on the main loop. Baseline timed in the same run: MLT's melt on the same
// composition (qtblend, real_time=-4, 300 frames of raw RGBA to /dev/null) through the kit's `run`.
// Reported per composition: "frames/s", "cpu/wall" (the process's CPU time over the export's wall
// time), "melt frames/s" and "x melt" (ours over melt's; wanted: A >= 1.5, B >= 1.0; a miss is
// stated). The peer kit's folder is TAVRIN2_PEERS (default: the peers folder beside the source tree); without
// it, or without melt, the bench says so and skips. The exported file is written where /dev/shm is, when it
// exists, and removed with the scratch folder.
// Run with LP_NUM_THREADS unset (all cores) on the software driver.

#include "DrawingServices.h"
#include "Targets.h"
#include "TempFolder.h"

#include "core/app/EventService.h"
#include "core/file/IniFile.h"
#include "core/thread/MainThread.h"
#include "edit/EditService.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"
#include "media/cache/CacheService.h"
#include "plugin/InputService.h"
#include "plugin/output/OutputService.h"
#include "render/RenderService.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double processCpuSeconds() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The save picker answered with one path, the other dialogs cancelled.
class AnsweredPicker : public Plugin::OutputDialogs {
public:
    std::optional<std::string> selectSaveFile(const Plugin::SaveFileRequest&) override { return path; }
    bool aviSettings(const std::string&, std::string&, std::string&) override { return false; }
    bool inputInteger(const std::string&, const std::string&, int32_t, int32_t, int32_t&) override {
        return false;
    }
    bool imageSaveSettings(const std::string&, int32_t&, int32_t&) override { return false; }
    int32_t popupMenu(const std::string*, int32_t, int32_t) override { return -1; }
    std::string path;
};

struct Scratch {
    Bench::TempFolder folder;
    // The exported file goes to memory where there is a memory file system.
    Bench::TempFolder memory{fs::is_directory("/dev/shm") ? "/dev/shm" : ""};
    fs::path output = memory / "export.avi";
};

// The peer kit: media, project files and melt's time on one composition.
struct Peers {
    fs::path kit;
    bool ready = false;
    std::string why;

    Peers(const Scratch& scratch) {
        const char* given = std::getenv("TAVRIN2_PEERS");
        kit = given != nullptr ? given : TAVRIN2_PEERS_DIR;
        if (!fs::exists(kit / "run") || !fs::exists(kit / "make-projects")) {
            why = "no peer kit at " + kit.string() + " (set TAVRIN2_PEERS)";
            return;
        }
        if (std::system("command -v melt >/dev/null 2>&1") != 0) {
            why = "melt is not installed (the peer kit's install script installs it)";
            return;
        }
        const std::string media = (fs::path(scratch.folder.path()) / "media").string();
        const std::string make = quoted((kit / "make-media").string()) + " " + quoted(media) +
                                 " >/dev/null 2>&1 && " + quoted((kit / "make-projects").string()) + " " +
                                 quoted((fs::path(scratch.folder.path()) / "projects").string()) + " " +
                                 quoted(media);
        if (std::system(make.c_str()) != 0) {
            why = "make-media or make-projects failed";
            return;
        }
        ready = true;
    }

    // melt's frames per second on the composition (one timed run), 0 when it failed.
    double meltFps(const Scratch& scratch, const char* id) const {
        const std::string command = "PEER_BENCH_DIR=" + quoted(scratch.folder.path()) + " " +
                                    quoted((kit / "run").string()) + " --runs 1 --no-warmup --only '^" + id +
                                    "$' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return 0;
        std::ifstream results(scratch.folder / "results.tsv");
        std::string line;
        while (std::getline(results, line)) {
            std::istringstream fields(line);
            std::string field, fps;
            std::getline(fields, field, '\t');
            if (field != id)
                continue;
            for (int i = 0; i < 4; ++i)
                std::getline(fields, fps, '\t');
            return std::atof(fps.c_str());
        }
        return 0;
    }
};

struct Composition {
    const char* name;
    const char* project;
    const char* melt;
    double wanted; // over melt's frames per second
};

void BM_ExportProject(benchmark::State& state, Composition composition) {
    static Bench::DrawingServices services;
    Scratch scratch;
    Peers peers(scratch);
    if (!peers.ready) {
        state.SkipWithError(peers.why.c_str());
        return;
    }
    System::MainThread mainThread;
    System::Singleton<Event::EventService>::Holder events;
    System::Singleton<Effect::EffectService>::Holder effects;
    System::Singleton<Edit::EditService>::Holder edit;
    System::Singleton<Plugin::InputService>::Holder input(std::make_shared<System::IniFile>());
    Plugin::InputService::Get()->updateExtTypeList();
    System::Singleton<Cache::CacheService>::Holder caches(Plugin::InputService::Get(),
                                                          std::make_shared<System::IniFile>());
    System::Singleton<Render::RenderService>::Holder render;
    System::Singleton<Plugin::OutputService>::Holder output;
    int failures = 0;
    for (auto type : {Event::EventCommandType::ShowException, Event::EventCommandType::ShowError})
        Event::EventService::Get()->setCommandReceiver(type, nullptr, [&failures](std::any&) { ++failures; });
    AnsweredPicker picker;
    picker.path = scratch.output.string();
    Plugin::setOutputDialogs(&picker);

    const std::string project = (fs::path(scratch.folder.path()) / "projects" / composition.project).string();
    if (!Edit::EditService::Get()->loadProject(project, false, false, false)) {
        Plugin::setOutputDialogs(nullptr);
        state.SkipWithError(("cannot open " + project).c_str());
        return;
    }
    Plugin::OutputService& service = *Plugin::OutputService::Get();
    const int32_t frames = Edit::EditService::Get()->getCurrentScene()->lastFrame + 1;

    // The one the File menu lists first.
    auto exportOnce = [&](double& cpu) {
        const double cpuBefore = processCpuSeconds();
        const Clock::time_point began = Clock::now();
        service.outputFile(0);
        while (service.isOutputting())
            mainThread.dispatch(20);
        const double wall = std::chrono::duration<double>(Clock::now() - began).count();
        cpu = processCpuSeconds() - cpuBefore;
        std::error_code ignored;
        fs::remove(scratch.output, ignored);
        return wall;
    };
    // Warm-up: shaders, the sprite in the image cache, kept buffers.
    double cpu = 0;
    exportOnce(cpu);

    for (auto _ : state) {
        const double melt = peers.meltFps(scratch, composition.melt);
        const double wall = exportOnce(cpu);
        const double fps = frames / wall;
        state.counters["frames/s"] = fps;
        state.counters["cpu/wall"] = cpu / wall;
        state.counters["melt frames/s"] = melt;
        state.counters["failures"] = failures;
        if (melt <= 0)
            std::printf("%s: melt did not run\n", composition.name);
        else
            Bench::checkAtLeast(state, "x melt", fps / melt, composition.wanted, composition.name);
    }
    Plugin::setOutputDialogs(nullptr);
}

BENCHMARK_CAPTURE(BM_ExportProject, A, Composition{"A", "compA.tvp2", "melt-comp-a-qtblend-rt4", 1.5})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ExportProject, B, Composition{"B", "compB.tvp2", "melt-comp-b-qtblend-rt4", 1.0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
