// Scripts through the real video render worker: a project file with hostile values and snippets loads
// through the edit service and renders without running any of them; runaway scripts end at their
// bounds, fail their own run only and leave the state, the other objects and number fields working.

#include "tests/render/RenderWorkerKit.h"

#include "core/file/File.h"
#include "edit/command/EditCommand.h"
#include "effect/movement/ScriptMovement.h"
#include "effect/script/ScriptEffect.h"
#include "plugin/ModuleTrust.h"
#include "script/LuaScriptService.h"
#include "script/ScriptLimits.h"
#include "tests/core/TempFolder.h"
#include "tests/core/ThreadLogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

namespace {

using namespace RenderKit;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every script file counts as trusted.
class TrustAll : public Plugin::ModuleTrust {
public:
    TrustAll() { install(this); }
    ~TrustAll() override { install(nullptr); }
    bool checkTrust(const std::string&, int) override { return true; }
};

// A custom object script read from the script folder, written before the registry is made.
struct ScriptFolder {
    ScriptFolder() {
        ::Test::writeBytes(path + "/" + name + ".obj2",
                           "--value@evil:悪,0\n"
                           "--value@t:表,{}\n"
                           "--text@s:文,x\n"
                           "--text@out:出力,\n"
                           "local f = io.open(out, 'a')\n"
                           "f:write(tostring(evil), '|', type(t), '|', s, '\\n')\n"
                           "f:close()\n");
    }
    ~ScriptFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // Named by the process: test processes running at once share the data folder.
    const std::string name = "Hostile" + std::to_string(::getpid());
    const std::string path = System::FileName("%Script%").str() + "/tavrin2-render-" + name;
};

class ScriptRenderTest : public RenderModelTest {
protected:
    void TearDown() override {
        Plugin::setScriptLimits({});
        RenderModelTest::TearDown();
    }

    // A custom object running `text` on `layer`, not registered: made from a prototype of its own.
    void addScriptObject(int32_t layer, const std::string& name, const std::string& text) {
        auto prototype = std::make_shared<Effect::ScriptInput>(name);
        prototype->createResource();
        prototype->setScript({name, text}, temp_.path(), nullptr, nullptr);
        auto object = scene_->createEmptyObject(layer, 0, 100);
        object->effects.push_back(prototype->newInstance());
        object->effects.push_back(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        scene_->updateLayerObjectList();
    }
    std::size_t warnings(const std::string& place, const std::string& part) const {
        std::size_t count = 0;
        for (const auto& entry : log_.entries())
            count +=
                entry.level == "WARN" && entry.place == place && entry.text.find(part) != std::string::npos;
        return count;
    }

    TrustAll trust_;
    ScriptFolder folder_;
    ::Test::TempFolder temp_;
    // Before the registry: script files find their language as they register.
    Plugin::LuaScriptService scripts_;
    ::Test::ThreadLogCapture log_;
};

TEST_F(ScriptRenderTest, AProjectWithHostileValuesAndSnippetsRendersAndRunsNoneOfThem) {
    const std::string marker = temp_ / "marker";
    const std::string out = temp_ / "ran";
    const std::string touch = "os.execute('touch " + marker + "')";
    const std::string open = "io.open('" + marker + "', 'w')";
    const std::string project = temp_ / "hostile.tvp2";
    ::Test::writeBytes(project,
                       "[project]\r\nversion=2002801\r\n"
                       "[scene.0]\r\nscene=0\r\nvideo.width=64\r\nvideo.height=48\r\nvideo.rate=30\r\n"
                       "video.scale=1\r\n"
                       "[0]\r\nlayer=0\r\nframe=0,9\r\n[0.0]\r\neffect.name=" +
                           folder_.name +
                           "\r\n"
                           "悪=" +
                           touch + " or " + open +
                           "\r\n"
                           "表=1}; " +
                           touch +
                           "; x={\r\n"
                           "文=]]..os.execute('touch " +
                           marker +
                           "')..[[\r\n"
                           "出力=" +
                           out +
                           "\r\n"
                           "[1]\r\nlayer=1\r\nframe=0,9\r\n[1.0]\r\neffect.name=テキスト\r\n"
                           "テキスト=<?" +
                           touch + "?><?" + open + "?><?dofile('" + marker +
                           "')?>"
                           "<?=loadstring(string.dump(function() " +
                           touch +
                           " end))()?>"
                           "<?=require('os').execute('touch " +
                           marker + "')?>\r\n");
    ASSERT_TRUE(Edit::EditService::Get()->loadProject(project, false, true, false));
    std::shared_ptr<Edit::Scene> scene = Edit::EditService::Get()->getProject().findScene(0);
    ASSERT_EQ(scene->getLayer(0).objects.size(), 1u);
    ASSERT_EQ(scene->getLayer(1).objects.size(), 1u);

    for (int32_t frame = 0; frame < 3; ++frame)
        EXPECT_EQ(render(frame).size(), std::size_t(kWidth * kHeight)) << frame;
    EXPECT_FALSE(fs::exists(marker));
    // The custom object ran each frame with the values as data: the expressions failed as data, the
    // text arrived as it stands.
    EXPECT_EQ(::Test::readBytes(out), "nil|nil|]]..os.execute('touch " + marker + "')..[[\n" +
                                          "nil|nil|]]..os.execute('touch " + marker + "')..[[\n" +
                                          "nil|nil|]]..os.execute('touch " + marker + "')..[[\n");
    EXPECT_GE(warnings("Effect::TextInput::expandScript", "script exception:"), 5u);
}

TEST_F(ScriptRenderTest, RunawayScriptsEndAtTheirBoundsAndFailTheirRunOnly) {
    // Room for the memory-hungry script to reach its cap on a machine loaded many times over.
    constexpr auto kRunTime = 1000ms;
    Plugin::setScriptLimits({kRunTime, 1000ms, std::size_t(4) << 20});
    const std::string counted = temp_ / "count";
    addScriptObject(0, "暴走", "while true do end");
    // Blocks growing by 64 KB reach the cap in about ten steps, long before the time limit.
    addScriptObject(1, "膨張", "local t, i = {}, 0 while true do i = i + 1 t[i] = ('x'):rep(i * 65536) end");
    // A global of the pool entry: it counts on only while the entry that the runaways used lives on.
    addScriptObject(2, "計数",
                    "count = (count or 0) + 1 local f = io.open('" + counted +
                        "', 'w') f:write(count) f:close()");
    addImage(3);
    // A movement that never returns on the image's "X".
    auto spin = std::make_unique<Effect::ScriptMovement>("回転");
    spin->setScript({"回転", "while true do end"}, temp_.path());
    spin->makeScriptParams(nullptr, nullptr);
    auto& x = dynamic_cast<Effect::EffectItemNumber&>(
        *scene_->getLayerObjectAt(3, 0, Effect::EffectBase::kVideo)->effects[1]->findItem("X"));
    x.movement = spin.get();

    const std::vector<Pixel> drawn = reference(kBlue, {centred(16, 8, kRed)});
    std::size_t timedBefore = 0;
    for (int32_t frame = 0; frame < 2; ++frame) {
        std::promise<std::vector<Pixel>> done;
        const auto start = std::chrono::steady_clock::now();
        worker_->requestRenderingFrame(
            Render::OneShot, 0, frame, [&](int32_t, Media::RenderBuffer& buffer, Anchor::AnchorList*) {
                done.set_value(Stack::readTexture(buffer.texture(), buffer.getWidth(), buffer.getHeight()));
            });
        std::future<std::vector<Pixel>> result = done.get_future();
        // A number field evaluates while a runaway of the frame holds the script lock: before the frame
        // is done.
        while (Plugin::getWatchedStateCount() == 0)
            std::this_thread::yield();
        EXPECT_EQ(scripts_.executeCalc("2^10"), 1024);
        EXPECT_EQ(result.wait_for(0s), std::future_status::timeout);
        worker_->frameThread().flush();
        ASSERT_EQ(result.wait_for(0s), std::future_status::ready);
        const auto took = std::chrono::steady_clock::now() - start;
        // Each run that hit the time limit took the limit; everything else fits in a few seconds more
        // even on a loaded machine (past the first frame, which makes the states and the drawing
        // resources).
        const std::size_t timedOut =
            warnings("Effect::ScriptInput::inputVideo", "script time limit exceeded") +
            warnings("Effect::ScriptMovement::getValue", "script time limit exceeded");
        if (frame > 0)
            EXPECT_LT(took, kRunTime * static_cast<long>(timedOut - timedBefore) + 5s);
        timedBefore = timedOut;
        expectFrame(result.get(), drawn, "runaway-scripts-" + std::to_string(frame));
        EXPECT_EQ(::Test::readBytes(counted), std::to_string(frame + 1));
    }
    EXPECT_EQ(warnings("Effect::ScriptInput::inputVideo", "script exception:"), 4u);
    EXPECT_GE(warnings("Effect::ScriptInput::inputVideo", "script time limit exceeded"), 2u);
    std::string told;
    for (const auto& entry : log_.entries())
        told += entry.level == "WARN" ? entry.place + ": " + entry.text + "\n" : "";
    EXPECT_EQ(warnings("Effect::ScriptInput::inputVideo", "not enough memory"), 2u) << told;
    EXPECT_GE(warnings("Effect::ScriptMovement::getValue", "script time limit exceeded"), 2u);
    x.movement = nullptr;
}

// Deleting an object while a custom object's script renders a frame: the waiting edit asks the render
// to stop at the script's next hook, so the edit is done while the script could not have ended by
// itself; the frame is rendered again after the edit, without the deleted object, and the stopped run
// is no script failure.
TEST_F(ScriptRenderTest, AnEditStopsARenderingScriptAndItsFrameRendersAgainAfterIt) {
    // Only a stop can end the first run: its limit is far off, and the file its loop waits for is
    // written only once the edit is done.
    Plugin::setScriptLimits({std::chrono::minutes(2), 1000ms, std::size_t(64) << 20});
    const std::string started = temp_ / "started";
    const std::string go = temp_ / "go";
    addScriptObject(0, "待機",
                    "io.open('" + started + "', 'w'):close() while not io.open('" + go + "') do end");
    addImage(1);
    const std::shared_ptr<Edit::Object> image = scene_->getLayerObjectAt(1, 0, Effect::EffectBase::kVideo);
    ASSERT_NE(image, nullptr);

    std::atomic<int> frames{0};
    std::promise<std::vector<Pixel>> done;
    worker_->requestRenderingFrame(
        Render::EditPreview, 0, 0, [&](int32_t, Media::RenderBuffer& buffer, Anchor::AnchorList*) {
            if (frames++ == 0)
                done.set_value(Stack::readTexture(buffer.texture(), buffer.getWidth(), buffer.getHeight()));
        });
    while (!fs::exists(started))
        std::this_thread::yield();

    scene_->selection.objects = {image};
    Edit::EditCommand::deleteObject();
    EXPECT_EQ(image->layerIndex, -1);
    EXPECT_EQ(frames, 0) << "the frame cut short was handed over";

    ::Test::writeBytes(go, "");
    std::future<std::vector<Pixel>> frame = done.get_future();
    ASSERT_EQ(frame.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    expectFrame(frame.get(), reference(kBlue, {}), "edit-during-script");
    worker_->frameThread().flush();
    EXPECT_EQ(frames, 1);
    for (const auto& entry : log_.entries()) {
        EXPECT_NE(entry.level, "SCRIPT") << entry.text;
        EXPECT_NE(entry.level, "ERROR") << entry.place << ": " << entry.text;
        EXPECT_EQ(entry.text.find("script exception"), std::string::npos) << entry.text;
    }
}

TEST_F(ScriptRenderTest, AFaultInsideAScriptFailsItsRunOnly) {
    const std::string counted = temp_ / "count";
    addScriptObject(0, "破壊", "local ffi = require('ffi') ffi.cast('int*', 0)[0] = 1");
    addScriptObject(1, "計数",
                    "count = (count or 0) + 1 local f = io.open('" + counted +
                        "', 'w') f:write(count) f:close()");
    addImage(2);
    const std::vector<Pixel> drawn = reference(kBlue, {centred(16, 8, kRed)});
    for (int32_t frame = 0; frame < 3; ++frame) {
        expectFrame(render(frame), drawn, "script-fault-" + std::to_string(frame));
        EXPECT_TRUE(fs::exists(counted)) << frame;
    }
    EXPECT_EQ(warnings("Effect::ScriptInput::inputVideo", "script exception:"), 3u);
}

// A custom object that makes its image from nothing: cleared to a size, copied through the frame's
// cache, moved through a pixel block and shaded at half alpha; the frame against a CPU composite.
TEST_F(ScriptRenderTest, ACustomObjectBuildsAndShadesItsOwnImage) {
    addScriptObject(
        0, "画素",
        "--[[pixelshader@half:\n"
        "Texture2D t : register(t0);\n"
        "cbuffer k : register(b0) { float alpha; };\n"
        "float4 half(float4 p : SV_Position) : SV_Target { return t.Load(int3(p.xy, 0)) * alpha; }\n"
        "]]\n"
        "obj.clearbuffer('object', 16, 8, 0xff0000)\n"
        "obj.copybuffer('tmp', 'object')\n"
        "local d, w, h = obj.getpixeldata('tempbuffer')\n"
        "obj.putpixeldata('cache:red', d, w, h)\n"
        "obj.clearbuffer('object', 0x00ff00)\n"
        "obj.pixelshader('half', 'object', 'cache:red', {0.5})\n");
    // Half-alpha red over the blue background.
    const std::vector<Pixel> drawn = reference(kBlue, {centred(16, 8, {0.5f, 0, 0.5f, 1})});
    for (int32_t frame = 0; frame < 2; ++frame)
        expectFrame(render(frame), drawn, "script-built-image-" + std::to_string(frame));
    EXPECT_EQ(warnings("Effect::ScriptInput::inputVideo", "script exception:"), 0u);
}

} // namespace
