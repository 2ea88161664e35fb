// How long an edit waits for the lock while a custom object's script renders a frame, against the
// same edit with nothing rendering. Each iteration deletes an image object through the edit command,
// once while the script loops (for 10 s unless stopped) and once with the worker idle; the script
// object's frame is then rendered again after the edit. Reported: "ratio" (median wait during the
// render over median idle wait), "render wait ms" and "idle wait us". Target: ratio at most 10000. The
// idle edit takes a few microseconds; during the render the stop must reach the script's hook, unwind
// it, end the object and the pass and wake the edit, about 1 ms here (ratio about 600), with room for
// thread wake-ups on a machine loaded twice over. An edit that waited for the script shows about 10 s
// (a ratio in the millions).

#include "DrawingServices.h"
#include "Median.h"
#include "RenderScene.h"
#include "Targets.h"
#include "TempFolder.h"
#include "edit/command/EditCommand.h"
#include "effect/script/ScriptEffect.h"
#include "plugin/ModuleTrust.h"
#include "render/RenderVideoWorker.h"
#include "script/LuaScriptService.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr double kTargetRatio = 10000;

class TrustAll : public Plugin::ModuleTrust {
public:
    TrustAll() { install(this); }
    ~TrustAll() override { install(nullptr); }
    bool checkTrust(const std::string&, int) override { return true; }
};

void BM_EditWaitDuringScript(benchmark::State& state) {
    static Bench::DrawingServices services;
    TrustAll trust;
    Bench::TempFolder folder;
    const std::string started = (fs::path(folder.path()) / "started").string();
    const std::string go = (fs::path(folder.path()) / "go").string();
    Plugin::LuaScriptService scripts;
    Bench::RenderScene bench(320, 180);
    Edit::Scene& scene = *bench.scene;

    auto prototype = std::make_shared<Effect::ScriptInput>("待機");
    prototype->createResource();
    prototype->setScript({"待機", "io.open('" + started +
                                      "', 'w'):close() local t = os.clock() "
                                      "while os.clock() - t < 10 and not io.open('" +
                                      go + "') do end"},
                         folder.path(), nullptr, nullptr);
    auto script = scene.createEmptyObject(0, 0, 100);
    script->effects.push_back(prototype->newInstance());
    script->effects.push_back(
        Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
    auto addImage = [&] {
        auto image = scene.createEmptyObject(1, 0, 100);
        image->effects.push_back(std::make_shared<Bench::ImageInput>());
        image->effects.push_back(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        scene.updateLayerObjectList();
        scene.selection.objects = {image};
    };

    Render::RenderVideoWorker worker(*Media::Direct3DService::Get(), bench.editService, 33554432);
    std::atomic<int> frames{0};
    auto request = [&] {
        worker.requestRenderingFrame(Render::EditPreview, 0, 0,
                                     [&](int32_t, Media::RenderBuffer&, Anchor::AnchorList*) {
                                         frames.fetch_add(1);
                                         frames.notify_all();
                                     });
    };
    auto waitFrames = [&](int expected) {
        for (int seen = frames.load(); seen < expected; seen = frames.load())
            frames.wait(seen);
        worker.frameThread().flush();
    };
    auto timedDelete = [&] { return Bench::timeMicros([] { Edit::EditCommand::deleteObject(); }); };

    // Warm-up: the states, the drawing resources and the edit path.
    std::ofstream(go).close();
    addImage();
    request();
    waitFrames(1);
    timedDelete();
    fs::remove(go);

    std::vector<double> renderWaits, idleWaits;
    for (auto _ : state) {
        addImage();
        fs::remove(started);
        const int before = frames.load();
        request();
        while (!fs::exists(started))
            std::this_thread::yield();
        renderWaits.push_back(timedDelete());
        // The frame cut short renders again after the edit; the loop ends at once this time.
        std::ofstream(go).close();
        waitFrames(before + 1);
        fs::remove(go);

        addImage();
        idleWaits.push_back(timedDelete());
        state.SetIterationTime(renderWaits.back() / 1e6);
    }
    const double render = Bench::median(renderWaits), idle = Bench::median(idleWaits);
    state.counters["render wait ms"] = render / 1000;
    state.counters["idle wait us"] = idle;
    const double ratio = idle > 0 ? render / idle : 0;
    state.counters["ratio"] = ratio;
    Bench::checkAtMost(state, "ratio", ratio, kTargetRatio);
}

BENCHMARK(BM_EditWaitDuringScript)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
