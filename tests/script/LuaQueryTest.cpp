// Object queries of scripts on a real scene: obj.getvalue in all its forms, obj.getaudio from the real
// audio worker (also while that worker runs a script movement), obj.effect's failure paths,
// obj.setanchor's values and bounds, getpoint's time control and the per-run font settings.

#include "script/LuaInstance.h"
#include "script/LuaScriptService.h"

#include "effect/audio/AudioFilters.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/ScriptMovement.h"
#include "effect/output/BasicOutput.h"
#include "effect/script/ScriptEffect.h"
#include "media/gpu/GpuBuffer.h"
#include "render/SceneRenderModel.h"
#include "tests/core/LogCapture.h"
#include "tests/media/GpuTestKit.h"
#include "tests/render/AudioWorkerKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace {

using namespace AudioKit;

// The text goes into a prototype first, and the effect used by the tests is an instance made from
// it. Header lines such as --track0 become the items that the scripts read back, so they must be
// in this text and not in the one given to run().
std::shared_ptr<Effect::ScriptFilter> makeScript(const std::string& text) {
    auto prototype = std::make_shared<Effect::ScriptFilter>("問合せ");
    prototype->createResource();
    prototype->setScript({"問合せ", text}, "/scripts", nullptr, nullptr);
    return std::static_pointer_cast<Effect::ScriptFilter>(prototype->newInstance());
}

// Joins the audio worker's scene with a render model and a Lua service, so that scripts can query
// real objects and the real mix. Tests place objects, build a target for one frame and run script
// text against it; what the script passes to mes comes back as a string to compare.
class LuaQueryTest : public AudioWorkerTest {
public:
    void SetUp() override {
        AudioWorkerTest::SetUp();
        // A skip in the base class ends just that function, so it has to be checked again before
        // anything is built on the worker.
        if (IsSkipped())
            return;
        Render::setRenderModel(&model_);
        service_.emplace();
        Plugin::setScriptAudioWorker(worker_.get());
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: scripts lose the worker first, then the service
        // goes, then the model, and the base class clears up its own part last. After a skipped
        // SetUp the service is empty and reset does nothing.
        Plugin::setScriptAudioWorker(nullptr);
        service_.reset();
        Render::setRenderModel(nullptr);
        AudioWorkerTest::TearDown();
    }

    // A figure drawn by the standard output at X = `x`, then `filters`.
    std::shared_ptr<Edit::Object> addFigure(int32_t layer, int32_t start, int32_t end, double x,
                                            std::vector<std::shared_ptr<Effect::EffectBase>> filters = {}) {
        auto object = scene_->createEmptyObject(layer, start, end);
        object->effects.push_back(make("図形"));
        object->effects.push_back(make(Effect::VideoOutput::kName));
        // Has to come before the filters are added, while the output is still the last effect.
        setNumber(*object->effects.back(), "X", x);
        for (auto& filter : filters)
            object->effects.push_back(std::move(filter));
        scene_->updateLayerObjectList();
        return object;
    }
    Render::RenderVideoTarget targetAt(const std::shared_ptr<Edit::Object>& object, int32_t frame) {
        Render::RenderVideoTarget target;
        target.scene = scene_.get();
        target.object = object;
        target.layer = object->layerIndex;
        target.frame = frame;
        target.time = frame;
        // Asked of the target itself, so the scene, object and frame are filled in first.
        target.sectionTime = target.getSectionTimeAt(frame);
        return target;
    }
    std::string run(Effect::ScriptEffect& effect, Render::RenderVideoTarget& target, const std::string& text,
                    std::shared_ptr<Media::ResourceBuffer> image = nullptr) {
        // Each call gets a new instance, so settings and messages of one run don't reach the next.
        auto instance = service_->findScriptPlugin(nullptr)->createEffectInstance(effect, target);
        // obj.effect does nothing without an object image, so tests that need it pass one; the
        // other queries run without.
        if (image)
            instance->setObjectImage(std::move(image));
        instance->executeEffect(text);
        return instance->getMessage();
    }

    Render::SceneRenderModel model_;
    std::optional<Plugin::LuaScriptService> service_;
};

TEST_F(LuaQueryTest, GetValueReadsThisObjectOthersAndOtherTimes) {
    auto script = makeScript("--track0:速さ,0,100,25\n");
    // Thirty frames, 10 to 39, with the target on the first of them. That makes the time 0, the
    // last frame minus the first 29, and the time at the end 29/30 of a second.
    auto object = addFigure(0, 10, 39, 12, {script});
    // Layers count from 0 here and from 1 in scripts, so this object is 'layer2' and 'layer3' is
    // empty.
    addFigure(1, 0, 99, -7);
    auto target = targetAt(object, 10);
    // Counting with select('#', ...) tells no result at all from a returned nil. An unknown target
    // raises an error that pcall catches, while a missing layer gives no value or false.
    struct Case {
        const char* script;
        const char* printed;
    } cases[] = {
        {"mes(obj.getvalue(0))", "25"},
        {"mes(obj.getvalue('0'))", "25"},
        {"mes(obj.getvalue('time'))", "0"},
        {"mes(obj.getvalue('frame_e') - obj.getvalue('frame_s'))", "29"},
        {"mes(obj.getvalue('scenechange'))", "0"},
        {"mes(obj.getvalue('x') .. ',' .. obj.getvalue('zoom') .. ',' .. obj.getvalue('aspect'))",
         "12,100,0"},
        {"mes(obj.getvalue('alpha'))", "1"},
        {"mes(tostring(obj.getvalue('layer2')) .. tostring(obj.getvalue('layer 3')))", "truefalse"},
        {"mes(obj.getvalue('layer2.x'))", "-7"},
        {"mes(select('#', obj.getvalue('layer3.x')))", "0"},
        {"mes(select('#', obj.getvalue('layerx.x')))", "0"},
        {"mes(tostring(obj.getvalue('layer0')) .. tostring(obj.getvalue('layer100000')))", "falsefalse"},
        {"mes(obj.getvalue('time', 0.5))", "0.5"},
        {"mes(math.floor(obj.getvalue('time', 0, -1) * 30 + 0.5))", "29"},
        {"mes(type(obj.getvalue('time', 1/0)) .. type(obj.getvalue('x', 0/0, 5)))", "numbernumber"},
        {"mes(select(2, pcall(obj.getvalue, 'nothing')))", "invalid get value target"},
        {"mes(select(2, pcall(obj.getvalue, {})) ~= nil and 'raised' or '')", "raised"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(*script, target, c.script), c.printed) << c.script;
    ::Test::LogCapture log;
    // A malformed layer name is logged and does not raise, so the script runs on to its end.
    run(*script, target, "obj.getvalue('layerx')");
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back().text, "invalid layer parameter");
}

TEST_F(LuaQueryTest, GetAudioReadsTheMixOfTheFrame) {
    addTone(0, {440, 0.25});
    // Rendered directly first, as the reference for what the scripts read at the same frame.
    const Frame mix = render(3);
    ASSERT_EQ(mix.left.size(), 1600u);
    auto script = makeScript("");
    auto object = addFigure(1, 0, 99, 0, {script});
    auto target = targetAt(object, 3);
    // 'pcm' is the sum of both channels, not their mean, in 16-bit scale. Lua counts from 1, so
    // t[11] in the script is sample 10 here.
    const auto pcm = [&](std::size_t i) {
        return std::to_string(std::lround((mix.left[i] + mix.right[i]) * 32768));
    };
    EXPECT_EQ(run(*script, target,
                  "local n, rate, t = obj.getaudio(nil, 'audiobuffer', 'pcm') "
                  "mes(n .. ',' .. rate .. ',' .. #t .. ',' .. math.floor(t[11] + 0.5))"),
              "1600,48000,1600," + pcm(10));
    EXPECT_EQ(run(*script, target,
                  "local t = {} local n = obj.getaudio(t, 'audiobuffer', 'pcm.l', 20) "
                  "mes(n .. ',' .. #t .. ',' .. math.floor(t[11] + 0.5))"),
              "20,20," + std::to_string(std::lround(mix.left[10] * 32768)));
    // A count of 0 returns nothing, and 'fourier' returns 1024 values even though 1 is asked for.
    EXPECT_EQ(run(*script, target, "mes(select('#', obj.getaudio(nil, 'audiobuffer', 'pcm', 0)))"), "0");
    EXPECT_EQ(run(*script, target, "mes(obj.getaudio(nil, 'audiobuffer', 'spectrum', 32))"), "32");
    EXPECT_EQ(run(*script, target, "mes(obj.getaudio(nil, 'audiobuffer', 'fourier', 1))"), "1024");
}

TEST_F(LuaQueryTest, GetAudioWaitsWithoutHoldingUpTheWorkersScripts) {
    // The mix needs a script movement, which takes the script lock on the worker's thread: a wait that
    // kept the lock would never end.
    Effect::ScriptMovement movement("半分");
    // A constant 50 is enough: what matters is that the mixer has to call Lua to get the volume.
    movement.setScript({"半分", "return 50"}, "/scripts");
    auto volume = make(Effect::AudioVolume::kName);
    auto& item = dynamic_cast<Effect::EffectItemNumber&>(*volume->findItem("音量"));
    item.movement = &movement;
    addTone(0, {440, 0.25}, 0, 99, {volume});
    auto script = makeScript("");
    auto object = addFigure(1, 0, 99, 0, {script});
    auto target = targetAt(object, 2);
    // Rendering the reference already runs the movement once, so the script's reading is compared
    // with a mix at the same halved volume.
    const Frame mix = render(2);
    EXPECT_EQ(run(*script, target,
                  "local n, rate, t = obj.getaudio(nil, 'audiobuffer', 'pcm') "
                  "mes(n .. ',' .. math.floor(t[6] + 0.5))"),
              "1600," + std::to_string(std::lround((mix.left[5] + mix.right[5]) * 32768)));
}

TEST_F(LuaQueryTest, ThreeThreadsRunScriptsAtOnce) {
    // The audio worker evaluates a script movement for every frame it mixes, an object thread runs effect
    // scripts that read that mix, and the main thread evaluates number fields.
    Effect::ScriptMovement movement("半分");
    // The loop gives the threads time to overlap. It sums 1 to 200, which is 20100, and 20100 /
    // 402 is again 50.
    movement.setScript({"半分", "local s = 0 for i = 1, 200 do s = s + i end return s / 402"}, "/scripts");
    auto volume = make(Effect::AudioVolume::kName);
    dynamic_cast<Effect::EffectItemNumber&>(*volume->findItem("音量")).movement = &movement;
    addTone(0, {440, 0.25}, 0, 99, {volume});
    auto script = makeScript("--track0:速さ,0,100,25\n");
    auto object = addFigure(1, 0, 99, 3, {script});
    std::atomic<bool> stop{false};
    std::atomic<int> audioFrames{0}, objectRuns{0};
    std::thread audio([&] {
        // Frames wrap at 90 to stay inside the objects, which end at 99. The same holds for the
        // other thread.
        for (int32_t frame = 0; !stop; frame = (frame + 1) % 90)
            if (render(frame).called)
                ++audioFrames;
    });
    std::thread objects([&] {
        for (int32_t frame = 0; !stop; frame = (frame + 1) % 90) {
            // The target is local to the turn; the script effect and the object are shared by all
            // turns.
            auto target = targetAt(object, frame);
            // 8 samples read, plus 25 from the track, plus 3 for X, make 36. A wrong value from
            // any of the three queries leaves the run uncounted.
            if (run(*script, target,
                    "local n = obj.getaudio(nil, 'audiobuffer', 'pcm', 8) mes(n + obj.getvalue(0) + "
                    "obj.getvalue('x'))") == "36")
                ++objectRuns;
        }
    });
    // Until each thread has run many times beside the others; the bound only guards against a hang.
    int evaluated = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // `evaluated` is touched by this thread alone and needs no atomic. A wrong result adds 0, so
    // repeated failures end at the time limit and show up in the expectations below.
    while ((evaluated < 200 || audioFrames < 20 || objectRuns < 20) &&
           std::chrono::steady_clock::now() < until)
        evaluated += service_->executeCalc("6*7") == 42;
    // Must come before the joins, since both loops run until they see it. The joins in turn must
    // come before the locals captured by reference go out of scope.
    stop = true;
    audio.join();
    objects.join();
    EXPECT_GE(audioFrames.load(), 20);
    EXPECT_GE(objectRuns.load(), 20);
    EXPECT_GE(evaluated, 200);
}

TEST_F(LuaQueryTest, FilterEffectsByNameLogWhatTheyCannotApply) {
    // The software GL device, for the object images.
    auto systemFile = GpuKit::makeSystemFile("[Config]\nShadowBufferSize=256\n");
    auto stateFile = std::make_shared<System::IniFile>();
    using Device = System::Singleton<Media::Direct3DService>;
    Device::acquire(stateFile, Setting::SectionBinding(*systemFile, "Config"));
    // A failed ASSERT returns from the middle of the test, so the device is released by a
    // destructor. Being declared after the system file, it runs before that file is destroyed.
    struct Release {
        ~Release() {
            if (Device::instance != nullptr)
                Device::release();
        }
    } release;
    auto script = makeScript("");
    auto object = addFigure(0, 0, 99, 0, {script});
    auto target = targetAt(object, 0);
    // An unknown name and an effect that can't be used as a filter here log the same message. A
    // known filter with an unknown item logs the item's name as well.
    struct Case {
        const char* script;
        const char* logged;
    } cases[] = {
        {"obj.effect('無い効果')", "invalid filter effect. effect=無い効果"},
        {"obj.effect('標準描画')", "invalid filter effect. effect=標準描画"},
        {"obj.effect('音量調整', '音量', 50)", "invalid filter effect. effect=音量調整"},
        {"obj.effect('透明度', '無い項目', 1, '透明度', 50) mes(obj.w .. 'x' .. obj.h)",
         "invalid filter effect param. effect=透明度 param=無い項目"},
    };
    for (const Case& c : cases) {
        ::Test::LogCapture log;
        // A new 4 x 2 image for each case, so that no case sees what an earlier one did to it.
        run(*script, target, c.script, std::make_shared<Media::ResourceBuffer>(4u, 2u));
        ASSERT_FALSE(log.entries.empty()) << c.script;
        EXPECT_EQ(log.entries.back().text, c.logged);
    }
    // Without an image nothing is tried; a bad argument is Lua's error.
    EXPECT_EQ(run(*script, target, "mes(select('#', obj.effect('無い効果')))"), "0");
    // A table is no valid item name. The Lua error comes out of executeEffect as an exception,
    // unlike the cases above, which just log.
    EXPECT_THROW(run(*script, target, "obj.effect('無い効果', {}, 1)",
                     std::make_shared<Media::ResourceBuffer>(4u, 2u)),
                 std::runtime_error);
}

TEST_F(LuaQueryTest, SetAnchorBindsValuesAndBoundsTheCount) {
    // The header gives `points` four stored numbers, so the cases can ask for both more and fewer
    // than there are.
    auto script = makeScript("--track0:X,-100,100,5\n--track1:Y,-100,100,-3\n--value@pos:座標,{}\n"
                             "--value@points:点,{1,2,3,4}\n");
    auto object = addFigure(0, 0, 99, 0, {script});
    auto target = targetAt(object, 0);
    // Three points in two dimensions need 6 numbers, so the 4 stored ones are followed by two
    // zeros. One 'xyz' point needs 3, yet all 4 stay. The largest count accepted is 65536; 65537
    // raises an error, and 'track' with a count of 0 still returns 1.
    struct Case {
        const char* script;
        const char* printed;
    } cases[] = {
        {"mes(obj.setanchor('track', 0))", "1"},
        // The values go to the global of that name (the item's own variable is a local).
        {"_G.points = {} mes(obj.setanchor('points', 3) .. ':' .. table.concat(_G.points, ','))",
         "3:1,2,3,4,0,0"},
        {"_G.points = {} obj.setanchor('points', 1, 'xyz') mes(table.concat(_G.points, ','))", "1,2,3,4"},
        {"mes(obj.setanchor({1, 2, 3}, 2, 'line', 'color', 0xff0000))", "2"},
        {"mes(select(2, pcall(obj.setanchor, 'points', 1e9)))", "invalid anchor count"},
        {"mes(select(2, pcall(obj.setanchor, {}, 65537)))", "invalid anchor count"},
        {"mes(obj.setanchor({}, 65536))", "65536"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(*script, target, c.script), c.printed) << c.script;
}

TEST_F(LuaQueryTest, FontSettingsBelongToTheirRun) {
    auto script = makeScript("");
    auto object = addFigure(0, 0, 99, 0, {script});
    auto target = targetAt(object, 0);
    auto language = service_->findScriptPlugin(nullptr);
    auto outer = language->createEffectInstance(*script, target);
    // Within this test the name hides the fixture's run(): the instance is kept so that its font
    // can be read after the script ends.
    auto& run = static_cast<Plugin::LuaInstance&>(*outer);
    outer->executeEffect("setfont('Serif', 20, 9, 0xff0000)");
    EXPECT_EQ(run.font.name, "Serif");
    EXPECT_EQ(run.font.size, 20);
    // The script asks for type 9 and 6 is what must be stored. The colour 0xff0000 becomes 1 for
    // the first channel and 0 for the second.
    EXPECT_EQ(run.font.type, 6);
    EXPECT_EQ(run.font.colour1[0], 1);
    EXPECT_EQ(run.font.colour1[1], 0);
    {
        // A nested run starts from the defaults and leaves the outer run's settings alone.
        auto inner = language->createEffectInstance(*script, target);
        inner->executeEffect("obj.setfont('', 30)");
        EXPECT_EQ(static_cast<Plugin::LuaInstance&>(*inner).font.size, 30);
        EXPECT_EQ(static_cast<Plugin::LuaInstance&>(*inner).font.name, "");
    }
    EXPECT_EQ(run.font.size, 20);
    // Settings last until the next run of the same instance begins. Even an empty script puts the
    // defaults back, so the size goes from 20 to 40.
    outer->executeEffect("");
    EXPECT_EQ(run.font.size, 40);
    EXPECT_EQ(run.font.name, "");
}

TEST_F(LuaQueryTest, TimeControlOfAMovementItem) {
    Effect::ScriptMovement movement("時間");
    // The movement's own text stays empty, as each case hands its script to executeMovement
    // directly.
    movement.setScript({"時間", ""}, "/scripts");
    Effect::EffectItem::OwnerList owner;
    Effect::EffectItemNumber item(owner, "X", 0, -100, 100, 1);
    auto object = scene_->createEmptyObject(0, 0, 30);
    scene_->updateLayerObjectList();
    // Halfway through 0 to 30, which is why the calls without a position give 0.5.
    auto target = targetAt(object, 15);
    const Render::SectionTime section = target.sectionTime;
    // A given position replaces the current one and is held to 0..1: 5 gives 1 and -1 gives 0. The
    // last case turns the caught error text into 1, since a movement script can only be checked
    // here by its number.
    struct Case {
        const char* script;
        double value;
    } cases[] = {
        {"return obj.getpoint('timecontrol', 'value')", 0.5},
        {"return obj.getpoint('timecontrol', 'time')", 0.5},
        {"return obj.getpoint('timecontrol', 'value', 0.25)", 0.25},
        {"return obj.getpoint('timecontrol', 'value', 5)", 1},
        {"return obj.getpoint('timecontrol', 'value', -1)", 0},
        {"return obj.getpoint('timecontrol', 'index', 0.5)", 0.5},
        {"local ok, e = pcall(obj.getpoint, 'timecontrol', 'x') "
         "return e == 'invalid get point timecontrol option' and 1 or 0",
         1},
    };
    for (const Case& c : cases) {
        auto instance =
            service_->findScriptPlugin("lua")->createMovementInstance(movement, item, section, target);
        EXPECT_DOUBLE_EQ(instance->executeMovement(c.script), c.value) << c.script;
    }
}

} // namespace
