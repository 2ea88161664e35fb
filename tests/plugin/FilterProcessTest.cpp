// Filter plug-ins processing objects through the render workers on the GPU: the test library's tables
// as effects of the registry, pixels and samples against CPU references, failures and races.

#include "plugin/ModuleService.h"
#include "plugin/filter/FilterPlugin.h"
#include "plugin/filter/FilterPluginEffect.h"
#include "render/RenderAudioWorker.h"
#include "tests/core/TempFolder.h"
#include "tests/core/ThreadLogCapture.h"
#include "tests/plugin/filter_plugin/TestFilterState.h"
#include "tests/render/AudioWorkerKit.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <optional>
#include <string>
#include <thread>

namespace {

const std::string kFilterPlugins = TEST_FILTER_PLUGINS;

// The test's hold on the library the service loaded, for its tables and its record of calls.
class FilterLibrary {
public:
    FilterLibrary() : library_(dlopen((kFilterPlugins + "/filters.tvf2").c_str(), RTLD_NOW)) {}
    ~FilterLibrary() { dlclose(library_); }
    FilterLibrary(const FilterLibrary&) = delete;
    FilterLibrary& operator=(const FilterLibrary&) = delete;
    const Plugin::FILTER_PLUGIN_TABLE* table(const char* name) const {
        return static_cast<const Plugin::FILTER_PLUGIN_TABLE*>(
            reinterpret_cast<TestFilterTableFunction>(dlsym(library_, "TestFilterTable"))(name));
    }
    TestFilterState& state() const {
        return *reinterpret_cast<TestFilterStateFunction>(dlsym(library_, "GetTestFilterState"))();
    }

private:
    void* library_;
};

// The filter service as the program starts it, before the registry: "filters.tvf2" loads from the
// plug-in folder (its inverter), and the library's other tables are handed over like a general
// plug-in's.
class FilterServices {
public:
    explicit FilterServices(const std::string& trustList)
        : trust_(trustList, [](const Plugin::ModuleService::Question&) -> std::optional<int> { return 0; }),
          service_(kFilterPlugins) {
        for (const char* name : {"passcpu", "pass", "texture", "gl", "input", "false", "afterfalse",
                                 "badsize", "wide", "crash", "gain", "channel7", "silent", "probe"})
            Plugin::FilterPluginService::Get()->registerPlugin(library.table(name));
    }
    FilterLibrary library;

private:
    Plugin::ModuleService trust_;
    System::Singleton<Plugin::FilterPluginService>::Holder service_;
};

std::shared_ptr<Effect::EffectBase> make(const char* name) {
    return Effect::EffectService::Get()->findEffect(name).createEffect();
}

using RenderKit::Pixel;

// 16 x 8, premultiplied 8-bit: four columns each of straight (200, 100, 50) at alpha 0 and 128,
// (10, 20, 30) opaque and red at alpha 64.
class AlphaInput : public Effect::EffectBase {
public:
    static constexpr uint8_t kColumns[4][4] = {
        {200, 100, 50, 0}, {200, 100, 50, 128}, {10, 20, 30, 255}, {255, 0, 0, 64}};
    AlphaInput() : EffectBase("試験半透明", kInput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<AlphaInput>(); }
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget&) override {
        std::vector<uint8_t> pixels(16 * 8 * 4);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint8_t* c = kColumns[x / 4];
                for (int k = 0; k < 3; ++k)
                    pixels[(y * 16 + x) * 4 + k] = static_cast<uint8_t>(std::lround(c[k] * c[3] / 255.0));
                pixels[(y * 16 + x) * 4 + 3] = c[3];
            }
        auto image = std::make_shared<Media::ResourceBuffer>(0u, 0u);
        image->copyFromRGBA(28, pixels.data(), 16, 8);
        return image;
    }
};

class FilterProcessTest : public RenderKit::RenderModelTest {
public:
    void SetUp() override {
        appData_.emplace();
        filters_.emplace(appData_->path() + "/module.ini");
        RenderModelTest::SetUp();
    }
    void TearDown() override {
        RenderModelTest::TearDown();
        filters_.reset();
    }
    TestFilterState& state() { return filters_->library.state(); }

    // A 16 x 8 red object with `filter` after its input.
    std::shared_ptr<Effect::EffectBase> addFiltered(const char* filter, int32_t layer = 0) {
        auto input = addImage(layer);
        auto effect = make(filter);
        scene_->getLayerObjectAt(layer, 0, Effect::EffectBase::kVideo)->effects.push_back(effect);
        return effect;
    }
    std::size_t lines(const char* level, const std::string& text) const {
        std::size_t count = 0;
        for (const auto& entry : log_.entries())
            count += entry.level == level && entry.text.find(text) != std::string::npos;
        return count;
    }

    ::Test::ThreadLogCapture log_;
    std::optional<::Test::TempFolder> appData_;
    std::optional<FilterServices> filters_;
};

using RenderKit::kBlue;
using RenderKit::kRed;

// The plug-ins are effects of the registry, in their kind and the default category.
TEST_F(FilterProcessTest, PluginsAreEffectsOfTheRegistry) {
    Effect::EffectDefine& invert = Effect::EffectService::Get()->findEffect("試験反転");
    EXPECT_EQ(invert.label, "加工");
    EXPECT_EQ(Effect::EffectService::Get()->findEffect("試験入力").label, "カスタムオブジェクト");
    auto effect = std::dynamic_pointer_cast<Plugin::FilterPluginEffect>(invert.createEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_NE(effect->plugin().moduleHandle(), nullptr) << "loaded from its file";
    EXPECT_EQ(
        std::dynamic_pointer_cast<Plugin::FilterPluginEffect>(make("試験素通し"))->plugin().moduleHandle(),
        nullptr);
}

// 8-bit exchange: straight alpha out (colour 0 where alpha is 0), premultiplied back in.
TEST_F(FilterProcessTest, InvertingThroughTheCpuBuffersMatchesTheReference) {
    auto object = scene_->createEmptyObject(0, 0, 100);
    object->effects.push_back(std::make_shared<AlphaInput>());
    object->effects.push_back(make(Effect::VideoOutput::kName));
    object->effects.push_back(make("試験反転"));
    scene_->updateLayerObjectList();

    std::vector<Pixel> expected = reference(kBlue, {});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint8_t* c = AlphaInput::kColumns[x / 4];
            const float a = c[3] / 255.0f;
            Pixel& p = expected[(20 + y) * RenderKit::kWidth + 24 + x];
            for (int k = 0; k < 3; ++k)
                p[k] = (255 - c[k]) / 255.0f * a + p[k] * (1 - a);
            p[3] = 1;
        }
    expectFrame(render(), expected, "filter-plugin-invert");
    const uint8_t zero[4] = {0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(state().pixel0, zero, 4), 0) << "a transparent pixel reads as colour 0";
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(state().pixel4[k], AlphaInput::kColumns[1][k], 1) << k;
}

// Images as the plug-ins leave them: passed through, written on the GPU, made by an input, dropped.
TEST_F(FilterProcessTest, ImagesThePluginsLeave) {
    const Pixel halfGreen{0, 0.5f, 0.5f, 1}, yellow{1, 1, 0, 1};
    struct Case {
        const char* filter;
        std::vector<RenderKit::Rect> rects;
    };
    const std::vector<Case> cases = {
        {"試験素通し", {centred(16, 8, kRed)}},
        {"試験素通しCPU", {centred(16, 8, kRed)}},
        {"試験テクスチャ", {centred(16, 8, kRed)}},
        {"試験GL", {centred(16, 8, halfGreen)}},
        {"試験偽", {}},
        {"試験偽後", {}},
        {"試験寸法", {centred(16, 8, kRed)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        scene_->clear();
        addFiltered(c.filter);
        for (int32_t frame = 0; frame < 3; ++frame)
            expectFrame(render(frame), reference(kBlue, c.rects), std::string("filter-plugin-") + c.filter);
    }
    EXPECT_EQ(lines("WARN", "invalid image size. width=-5 height=20000"), 1u) << "once per effect";
    EXPECT_EQ(lines("WARN", "invalid image size"), 1u);

    // An input making a 320 x 240 image, told its size at once.
    scene_->clear();
    auto object = scene_->createEmptyObject(0, 0, 100);
    object->effects.push_back(make("試験入力"));
    object->effects.push_back(make(Effect::VideoOutput::kName));
    scene_->updateLayerObjectList();
    expectFrame(render(), reference(yellow, {}), "filter-plugin-input");
    EXPECT_EQ(state().inputWidth, 320);
    EXPECT_EQ(state().inputHeight, 240);

    // Past 16384 a side is cut, the rows keeping the plug-in's width.
    scene_->clear();
    object = scene_->createEmptyObject(0, 0, 100);
    object->effects.push_back(make("試験横長"));
    object->effects.push_back(make(Effect::VideoOutput::kName));
    scene_->updateLayerObjectList();
    const Pixel green{0, 1, 0, 1};
    expectFrame(
        render(),
        reference(kBlue, {{0, 23, RenderKit::kWidth, 1, yellow}, {0, 24, RenderKit::kWidth, 1, green}}),
        "filter-plugin-wide");
    EXPECT_EQ(state().inputWidth, 16384);
    EXPECT_EQ(state().inputHeight, 2);
}

// A crash inside the plug-in fails that object for the frame, named; the next frame draws it.
TEST_F(FilterProcessTest, CrashInTheCallFailsTheObjectForThatFrame) {
    addFiltered("試験クラッシュ");
    state().crashNext = true;
    expectFrame(render(0), reference(kBlue, {}), "filter-plugin-crash");
    EXPECT_EQ(worker_->failures().failures(), 1u);
    EXPECT_GE(lines("ERROR", "table.func_proc_video"), 1u);
    EXPECT_GE(lines("ERROR", "Plugin::FilterPluginEffect::filterVideo"), 1u);
    EXPECT_GE(lines("ERROR", "crash test filter"), 1u);
    expectFrame(render(1), reference(kBlue, {centred(16, 8, kRed)}), "filter-plugin-after-crash");
}

// The 8-bit round trip keeps its buffers: a warm frame allocates what the same frame without it does,
// also when the object's image is shared (the call moves to a spare image of its own).
TEST_F(FilterProcessTest, CpuExchangeAllocatesNothingOnceWarm) {
    auto object = scene_->createEmptyObject(0, 0, 100);
    object->effects.push_back(std::make_shared<RenderKit::KeptInput>());
    object->effects.push_back(make(Effect::VideoOutput::kName));
    auto filter = make("試験素通しCPU");
    object->effects.push_back(filter);
    scene_->updateLayerObjectList();
    filter->disable = true;
    const uint64_t baseline = warmFrameAllocations();
    filter->disable = false;
    EXPECT_EQ(warmFrameAllocations(), baseline);
}

// One plug-in on a video and an audio object, rendered at once: its item records are filled and read
// one call at a time.
TEST_F(FilterProcessTest, VideoAndAudioCallsOfOnePluginTakeTurns) {
    addFiltered("試験記録", 0);
    scene_->videoRate = 30;
    scene_->videoScale = 1;
    scene_->audioRate = 48000;
    auto sound = scene_->createEmptyObject(1, 0, 100);
    sound->effects.push_back(std::make_shared<AudioKit::ToneInput>());
    sound->effects.push_back(make(Effect::AudioOutput::kName));
    sound->effects.push_back(make("試験記録"));
    scene_->updateLayerObjectList();
    Render::RenderAudioWorker audio(*Edit::EditService::Get());
    std::thread sounds([&] {
        for (int32_t frame = 0; frame < 40; ++frame) {
            audio.requestRenderingFrame(Render::OneShot, 0, frame, [](int32_t, Media::AudioBuffer&) {});
            audio.frameThread().flush();
        }
    });
    for (int32_t frame = 0; frame < 40; ++frame)
        render(frame);
    sounds.join();
    EXPECT_EQ(state().videoCalls.load(), 40);
    EXPECT_EQ(state().audioCalls.load(), 40);
    EXPECT_EQ(state().overlaps.load(), 0);
    EXPECT_EQ(state().wrongRecords.load(), 0);
    EXPECT_EQ(state().channelNum, 2);
    EXPECT_EQ(state().sampleNum, 1600);
    EXPECT_EQ(state().sampleTotal, 101 * 1600);
    EXPECT_EQ(state().frameTotal, 101);
    EXPECT_EQ(state().frame, 39);
    EXPECT_DOUBLE_EQ(state().track, 0.5);
    EXPECT_EQ(std::wstring(state().text), L"abc");
}

// Sound through the plug-ins, against the mix of the same tone without them.
class FilterAudioTest : public AudioKit::AudioWorkerTest {
public:
    void SetUp() override {
        appData_.emplace();
        filters_.emplace(appData_->path() + "/module.ini");
        AudioWorkerTest::SetUp();
    }
    void TearDown() override {
        AudioWorkerTest::TearDown();
        filters_.reset();
    }
    std::optional<::Test::TempFolder> appData_;
    std::optional<FilterServices> filters_;
};

TEST_F(FilterAudioTest, SamplesThePluginsLeave) {
    const AudioKit::Tone tone;
    addTone(0, tone);
    const Frame plain = render(5);
    ASSERT_TRUE(plain.called);
    ASSERT_FALSE(plain.left.empty());

    struct Case {
        const char* filter;
        std::function<float(std::size_t i, bool right)> expected;
    };
    const std::vector<Case> cases = {
        {"試験音量",
         [&](std::size_t i, bool right) { return (right ? plain.right[i] : plain.left[i]) * 0.5f; }},
        {"試験チャンネル", [&](std::size_t i, bool) { return plain.right[i]; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        scene_->clear();
        addTone(0, tone, 0, 99, {make(c.filter)});
        const Frame got = render(5);
        ASSERT_EQ(got.left.size(), plain.left.size());
        int wrong = 0;
        for (std::size_t i = 0; i < got.left.size(); ++i)
            wrong += std::abs(got.left[i] - c.expected(i, false)) > 1e-6f ||
                     std::abs(got.right[i] - c.expected(i, true)) > 1e-6f;
        EXPECT_EQ(wrong, 0);
        saveWav(got.left, got.right, 48000, std::string("filter-plugin-") + c.filter);
    }
    // An input that touches no samples gives no sound.
    scene_->clear();
    auto object = scene_->createEmptyObject(0, 0, 99);
    object->effects.push_back(make("試験無音入力"));
    object->effects.push_back(make(Effect::AudioOutput::kName));
    scene_->updateLayerObjectList();
    const Frame silent = render(5);
    for (std::size_t i = 0; i < silent.left.size(); ++i)
        ASSERT_EQ(silent.left[i], 0.0f);
}

} // namespace
