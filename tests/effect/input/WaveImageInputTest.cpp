// "音声波形表示" with the real input service, caches and render workers: a sine WAV that FFmpeg's muxer
// writes, and the sound of a scene mixed by the audio worker, drawn through the video worker and
// compared with the shader's rules computed on the CPU.

#include "effect/input/WaveImageInput.h"

#include "effect/input/MediaInputs.h"

#include "edit/EditScope.h"
#include "edit/model/UndoHistory.h"
#include "edit/undo/UndoService.h"
#include "effect/output/RenderTarget.h"
#include "media/image/ImageService.h"
#include "render/RenderAudioWorker.h"
#include "tests/core/AllocationCount.h"
#include "tests/core/TempFolder.h"
#include "tests/effect/input/InputStackKit.h"
#include "tests/media/CodecTestKit.h"
#include "tests/media/PixelPngKit.h"
#include "tests/plugin/MediaFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace {

using Effect::WaveConstants;
using Effect::WaveImageInput;
using Effect::WavePlan;
using Effect::WaveSettings;
using RenderKit::Pixel;

constexpr int32_t kRate = 48000;
constexpr int32_t kFps = 30;
// 48000 / 30 = 1600, without a remainder, so frame n starts exactly at sample 1600 * n.
constexpr int32_t kFrameSamples = kRate / kFps;
constexpr int32_t kW = 160, kH = 80;

// The samples of the kit's tone in frame `frame` of an object starting at 0, as one channel: a mono
// file plays as two equal channels, and the mix to one channel is their sum.
std::vector<float> toneSamples(int32_t frame, int32_t count) {
    // Frame 3 starts at source sample 4800. A 16-bit value of 8192 is 0.25 in each channel and 0.5
    // in the sum, hence the factor 2 over 32768.
    std::vector<float> out(static_cast<std::size_t>(count));
    for (int32_t k = 0; k < count; ++k)
        out[k] = 2.0f *
                 static_cast<float>(::Test::sourceSample(std::size_t(frame) * kFrameSamples + k, 0, kRate)) /
                 32768.0f;
    return out;
}

// The shader's rule on the CPU: premultiplied colour per pixel of the constants' size.
std::vector<Pixel> shaderReference(const WaveConstants& c, std::span<const float> texels, int mode) {
    // Walks the pixels, finds the cell each one falls in and decides how much of that cell's
    // column is covered. Mode 0 is the waveform, 1 the spectrum and anything else the mirrored
    // spectrum. Pixels that are skipped keep the transparent black they start with.
    const int32_t w = c.size[0], h = c.size[1];
    // Column numbers index the texels directly. The clamp repeats the end values, so column 0
    // finds texel 0 again as its left neighbour; it needs a count of at least 1.
    const auto texel = [&](int32_t k) { return texels[std::clamp(k, 0, c.count - 1)]; };
    const auto level = [&](int32_t k) {
        // Silence lies in the middle: with 80 rows a texel of 0 gives row 40, and 0.5 at a gain of
        // 0.25 gives 0.625 * 80 = row 50. The cast truncates toward zero, not down.
        return static_cast<int32_t>(std::trunc((texel(k) * c.vol + 0.5f) * static_cast<float>(c.res[1])));
    };
    const auto onSpan = [](int32_t r, int32_t a, int32_t b) {
        // Accepts the two ends in either order and adds one row past the larger. Levels 40 and 43
        // cover rows 40 to 44, and a flat pair 40, 40 still covers rows 40 and 41, so a level line
        // never vanishes.
        return (a <= r && r <= b + 1) || (b <= r && r <= a + 1) ? 1.0f : 0.0f;
    };
    std::vector<Pixel> out(static_cast<std::size_t>(w) * h, Pixel{0, 0, 0, 0});
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            // The spectrum counts rows from the bottom. The mirrored one counts from the middle
            // outwards: at a height of 80, the pixel rows 39 and 40 both give 1, and row 0 gives
            // 79.
            const float yy = mode == 0 ? py : mode == 1 ? float(h) - py : std::abs(float(h) - 2.0f * py);
            // Pixel centres are scaled to cells: with 40 columns on 160 pixels, x = 6 gives 6.5 /
            // 4 = 1.625, which is column 1.
            const float cx = float(c.res[0]) * px / float(w), cy = float(c.res[1]) * yy / float(h);
            const auto j = static_cast<int32_t>(std::floor(cx)), r = static_cast<int32_t>(std::floor(cy));
            // Offsets from the cell's centre, from -0.5 up to 0.5. A pad of 0.5 therefore leaves
            // no gap, while 0.25 in a cell four pixels wide keeps only the middle two.
            const float ix = cx - std::floor(cx) - 0.5f, iy = cy - std::floor(cy) - 0.5f;
            if (std::abs(ix) > c.pad[0] || std::abs(iy) > c.pad[1])
                continue;
            float coverage;
            if (mode != 0) {
                // A plain band of height 0 draws nothing, because the row must lie below the top.
                // The mirrored one includes the top row, so a silent band still leaves a line
                // along the middle.
                const auto top = static_cast<int32_t>(std::trunc(texel(j) * c.vol * float(c.res[1])));
                coverage = (mode == 1 ? r < top : r <= top) ? 1.0f : 0.0f;
            } else {
                // The segment from this column's level to the next counts in full. The segments on
                // either side fade in toward the cell's edges: at ix = -0.375 the left one weighs
                // 0.75 and the right one 0. With one column per pixel ix is 0 and neither
                // contributes.
                const int32_t l0 = level(j - 1), l1 = level(j), l2 = level(j + 1), l3 = level(j + 2);
                coverage =
                    std::max({onSpan(r, l1, l2), onSpan(r, l0, l1) * std::clamp(-2.0f * ix, 0.0f, 1.0f),
                              onSpan(r, l2, l3) * std::clamp(2.0f * ix, 0.0f, 1.0f)});
            }
            for (int ch = 0; ch < 4; ++ch)
                out[y * w + x][ch] = c.color[ch] * coverage;
        }
    return out;
}

// `image` (premultiplied, w x h) over an opaque background at the centre of a w x h frame.
std::vector<Pixel> over(const std::vector<Pixel>& image, const Pixel& background) {
    // Source-over for premultiplied colour: the image is added as it is and only the background is
    // scaled, by one minus the image's alpha.
    std::vector<Pixel> out(image.size());
    for (std::size_t i = 0; i < image.size(); ++i)
        for (int ch = 0; ch < 4; ++ch)
            out[i][ch] = image[i][ch] + background[ch] * (1 - image[i][3]);
    return out;
}

void savePicture(const std::vector<Pixel>& pixels, int32_t w, int32_t h, const std::string& name) {
    Stack::savePixelsPng(pixels, static_cast<uint32_t>(w), static_cast<uint32_t>(h), "wave-image", name);
}

// Pixels farther apart than the tolerance. A level that lands on a row boundary may round the other
// way on the GPU, which moves a pixel or two of a column: a few are allowed, no more.
int32_t mismatches(const std::vector<Pixel>& got, const std::vector<Pixel>& expected) {
    // Frames of different sizes count as wholly different, which exceeds the limits the tests
    // allow.
    if (got.size() != expected.size())
        return static_cast<int32_t>(std::max(got.size(), expected.size()));
    int32_t count = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        for (int c = 0; c < 4; ++c)
            if (std::abs(got[i][c] - expected[i][c]) > 0.02f) {
                ++count;
                // One bad channel is enough; without the break a pixel could count up to four
                // times.
                break;
            }
    return count;
}

int32_t coloured(const std::vector<Pixel>& frame) {
    // Red or green marks a drawn pixel, since the waves are yellow; blue is left out because the
    // background has it.
    return static_cast<int32_t>(
        std::count_if(frame.begin(), frame.end(), [](const Pixel& p) { return p[0] > 0.5f || p[1] > 0.5f; }));
}

// An audio input that holds the audio worker inside its input step until released.
class HeldSound : public Effect::EffectBase {
public:
    // Set `release` before the object can be rendered: waiting on a shared_future without a state
    // is undefined.
    HeldSound() : EffectBase("試験保留音声", kInput, kAudio) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<HeldSound>(); }
    Media::AudioBufferPtr inputAudio(Render::RenderAudioTarget&) override {
        // The exchange lets only the first call wait; later ones return at once, without sound.
        if (!entered.exchange(true))
            release.wait();
        return nullptr;
    }
    // Written on the audio thread and read by the test's thread.
    std::atomic<bool> entered{false};
    std::shared_future<void> release;
};

// Draws the wave object at exactly the frame's size, so that a rendered frame can be compared
// pixel by pixel with one computed on the CPU. Both workers are in the render model, through which
// the scene's own sound can be reached.
class WaveImageInputTest : public InputKit::InputStackTest {
protected:
    void SetUp() override {
        InputStackTest::SetUp();
        scene_->videoWidth = kW;
        scene_->videoHeight = kH;
        scene_->videoRate = kFps;
        scene_->videoScale = 1;
        scene_->audioRate = kRate;
        // Two seconds of mono sound, that is 60 frames at 30 fps, shorter than the 100 frames of
        // the objects.
        tone_ = folder_ / "tone.wav";
        ::Test::writeMuxed(tone_, "wav", {::Test::pcmAudio(kRate, 1, 2.0)});
        audio_ = std::make_unique<Render::RenderAudioWorker>(*Edit::EditService::Get());
        model_.video = worker_.get();
        model_.audio = audio_.get();
        Render::setRenderModel(&model_);
    }
    void TearDown() override {
        // The video worker goes first because a frame it is drawing may be waiting for sound from
        // the audio worker. The model is withdrawn only once both are gone.
        worker_.reset();
        audio_.reset();
        Render::setRenderModel(nullptr);
        InputStackTest::TearDown();
    }

    template <class T> static std::shared_ptr<T> make() {
        return std::dynamic_pointer_cast<T>(
            Effect::EffectService::Get()->findEffect(T::kName).createEffect());
    }
    std::shared_ptr<Edit::Object> addObject(int32_t layer, std::shared_ptr<Effect::EffectBase> input,
                                            const char* output) {
        auto object = scene_->createEmptyObject(layer, 0, 99);
        object->effects.push_back(std::move(input));
        object->effects.push_back(Effect::EffectService::Get()->findEffect(output).createEffect());
        // The object's effects are in place before the layer list is refreshed.
        scene_->updateLayerObjectList();
        return object;
    }
    // A waveform of the frame's size, with `path` as its file (none: the scene's sound).
    std::shared_ptr<WaveImageInput> addWave(const std::string& path) {
        auto wave = make<WaveImageInput>();
        EXPECT_TRUE(wave);
        wave->file.setFilePath(path);
        wave->width.setAllValues(kW);
        wave->height.setAllValues(kH);
        wave->color.red = 255, wave->color.green = 255, wave->color.blue = 0;
        // Kept so that a test can make this object the scene's focus.
        waveObject_ = addObject(0, wave, Effect::VideoOutput::kName);
        return wave;
    }
    // Copies everything but the colour, which stays the yellow from addWave.
    static void apply(WaveImageInput& wave, const WaveSettings& s) {
        wave.width.setAllValues(s.width);
        wave.height.setAllValues(s.height);
        wave.volume.setAllValues(s.volume);
        wave.resolutionX.value = s.resolutionX;
        wave.resolutionY.value = s.resolutionY;
        wave.spaceX.value = s.spaceX;
        wave.spaceY.value = s.spaceY;
        wave.spectrum.value = s.spectrum;
        wave.mirror.value = s.mirror;
    }
    // The frame the shader's rules give for `samples` (one channel) drawn with `settings`.
    static std::vector<Pixel> expectedFrame(std::span<const float> samples, WaveSettings settings) {
        // The same yellow that addWave sets, since the cases leave the colour out.
        settings.color = {1, 1, 0, 1};
        Media::AudioBuffer stereo;
        stereo.allocate(static_cast<uint32_t>(samples.size()), 2);
        // The plan sums the channels, so each gets half: 0.8 goes in as 0.4 and 0.4 and comes out
        // as 0.8.
        for (std::size_t k = 0; k < samples.size(); ++k)
            stereo.getBuffer(0)[k] = stereo.getBuffer(1)[k] = samples[k] / 2;
        WavePlan plan;
        // Constants and texels come from the plan that the input itself is built on, so a frame
        // comparison tests sampling, upload and shader. The plan's own numbers are tested in
        // WavePlanTest.
        EXPECT_TRUE(plan.prepare(stereo, settings));
        return over(shaderReference(plan.constants(), plan.texels(), plan.shader()), RenderKit::kBlue);
    }

    ::Test::TempFolder folder_;
    std::string tone_;
    std::unique_ptr<Render::RenderAudioWorker> audio_;
    Render::SceneRenderModel model_;
    std::shared_ptr<Edit::Object> waveObject_;
};

// Renders frame 3 of the file, samples 4800 to 6399, in each mode and compares it with the CPU
// picture. Up to 64 of the 12800 pixels may differ, to allow for rounding at row boundaries.
TEST_F(WaveImageInputTest, ASineFileDrawsAsTheShaderRulesSay) {
    auto wave = addWave(tone_);
    ASSERT_TRUE(wave->mediaFacts()->hasAudio);
    struct Case {
        const char* what;
        WaveSettings settings;
    };
    // Cell boundaries are kept off pixel centres so that the CPU and the GPU agree on every cell.
    const Case cases[] = {
        {"waveform, one column and row per pixel", {kW, kH, 100, 0, 0, 0, 0, false, false}},
        {"waveform in 40 x 20 cells with gaps", {kW, kH, 200, 40, 20, 50, 50, false, false}},
        {"waveform, quiet", {kW, kH, 30, 0, 0, 0, 0, false, false}},
        {"spectrum Type3", {kW, kH, 100, 32, 40, 25, 25, true, false}},
        {"spectrum, one band per pixel, loud", {kW, kH, 800, 0, 0, 0, 0, true, false}},
        {"mirrored spectrum", {kW, kH, 400, 40, 20, 50, 0, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        apply(*wave, c.settings);
        const std::vector<Pixel> got = render(3);
        const std::vector<Pixel> expected = expectedFrame(toneSamples(3, kFrameSamples), c.settings);
        savePicture(got, kW, kH, std::string("file-") + c.what);
        EXPECT_LE(mismatches(got, expected), kW * kH / 200);
        // Guards against two empty pictures agreeing: more than 256 pixels of the expected one
        // must be drawn.
        EXPECT_GT(coloured(expected), kW * kH / 50);
    }
}

// The tone plays from an audio object on layer 1 while the wave on layer 0 has no file. The
// expected picture is computed from the audio worker's own mix instead of the tone, so whatever
// the mixing does to the level is included.
TEST_F(WaveImageInputTest, TheScenesOwnSoundIsAskedForAndDrawn) {
    auto sound = make<Effect::AudioLoad>();
    sound->file.setFilePath(tone_);
    addObject(1, sound, Effect::AudioOutput::kName);
    auto wave = addWave("");
    EXPECT_EQ(wave->file.getText(), WaveImageInput::kSceneSound);
    for (const bool spectrum : {false, true}) {
        SCOPED_TRACE(spectrum ? "spectrum" : "waveform");
        const WaveSettings settings{kW, kH, 100, 0, 0, 0, 0, spectrum, false};
        apply(*wave, settings);
        // The mix the audio worker renders for the frame is what the picture shows.
        std::shared_ptr<Render::RenderAudioWorker::RenderingBuffer> mix =
            audio_->createRenderingBuffer(scene_.get(), 5);
        // The mix arrives from the audio thread; the time limit turns a lost request into a
        // failure instead of a hang.
        ASSERT_TRUE(mix->waitFor(std::chrono::seconds(60)));
        ASSERT_EQ(mix->getLength(), uint32_t(kFrameSamples));
        std::vector<float> samples(kFrameSamples);
        // Summed as the plan does it; expectedFrame splits the sum into two equal channels again.
        for (int32_t k = 0; k < kFrameSamples; ++k)
            samples[k] = mix->getBuffer(0)[k] + mix->getBuffer(1)[k];
        const std::vector<Pixel> got = render(5);
        savePicture(got, kW, kH, spectrum ? "scene-spectrum" : "scene-waveform");
        const std::vector<Pixel> expected = expectedFrame(samples, settings);
        EXPECT_LE(mismatches(got, expected), kW * kH / 200);
        EXPECT_GT(coloured(expected), kW * kH / 50);
    }
    // Warm frames of both sources allocate nothing.
    EXPECT_EQ(warmFrameAllocations(5), 0u);
    // The loop's last pass left the spectrum on, so both counts are taken in spectrum mode, first
    // with the scene's sound and then with the file.
    wave->file.setFilePath(tone_);
    EXPECT_EQ(warmFrameAllocations(5), 0u);
}

// Builds a chain of three waits: the frame holds the edit lock and waits for sound, the audio
// worker is kept busy, and an edit queues for the lock. If the queued edit kept the audio worker
// from taking its own hold, the sound would wait for the edit, the edit for the frame and the
// frame for the sound, and none could finish.
TEST_F(WaveImageInputTest, AnEditQueuedWhileAFrameWaitsForSceneSoundFinishes) {
    auto held = std::make_shared<HeldSound>();
    std::promise<void> release;
    // Set before the object joins the scene, as HeldSound needs it from its first call.
    held->release = release.get_future().share();
    addObject(1, held, Effect::AudioOutput::kName);
    addWave("");
    // The audio worker is busy first, so the frame's request waits behind it.
    std::promise<void> busyRelease, busyStarted;
    std::shared_future<void> busy = busyRelease.get_future().share();
    // The shared future is captured by value, so the task has its own handle on it; the started
    // promise is only referenced and has to outlive the task.
    audio_->frameThread().postTask(Render::OneShot, [busy, &busyStarted] {
        busyStarted.set_value();
        busy.wait();
    });
    // Until the worker has taken it, the busy task itself would count as the waiting one.
    busyStarted.get_future().wait();
    std::promise<void> drawn;
    worker_->requestRenderingFrame(
        Render::OneShot, 0, 0,
        [&](int32_t, Media::RenderBuffer&, Anchor::AnchorList*) { drawn.set_value(); });
    // Polls for up to 6000 * 10 ms = 60 s; the assertion below then tells success from a timeout.
    for (int i = 0; i < 6000 && audio_->waitingTasks() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The one waiting task is the frame's request for sound, so the video worker has got as far as
    // needing it.
    ASSERT_EQ(audio_->waitingTasks(), 1u);
    // An edit now waits for the frame's hold.
    Edit::EditLock& lock = Edit::EditService::Get()->getLock();
    std::atomic<bool> edited{false};
    // The edit needs its own thread because beginEdit blocks until the frame lets go of the lock.
    std::thread editor([&] {
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        edited = true;
    });
    for (int i = 0; i < 6000 && lock.getWaitingWriterCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(lock.getWaitingWriterCount(), 1);
    // The audio worker renders the frame's sound under a hold of its own, past the waiting edit.
    busyRelease.set_value();
    // A second gate: the scene's sound runs through HeldSound, which would otherwise go on waiting
    // inside its input step.
    release.set_value();
    // Taking the future this late loses nothing: the promise keeps its result even if the callback
    // has already run.
    std::future<void> frame = drawn.get_future();
    EXPECT_EQ(frame.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // After the join the edit is known to have ended, so the flag can be checked.
    editor.join();
    EXPECT_TRUE(edited);
    // Shows that the scene's sound was really mixed and the frame did not finish without asking
    // for it.
    EXPECT_TRUE(held->entered);
}

TEST_F(WaveImageInputTest, EachPresetIsOneUndoStep) {
    std::optional<System::Singleton<Undo::UndoService>::Holder> undo;
    undo.emplace(std::make_shared<System::IniFile>());
    auto wave = addWave(tone_);
    // A preset is written only when the focus object carries the effect, as the end of the test
    // checks.
    scene_->focusObject = waveObject_;
    // Stands in for the setting window: it registers itself while it lives and keeps the popup
    // menu's model, so the test can run the entries' actions without any window.
    struct Window : Effect::SettingWindowAccess {
        Window() { Effect::setSettingWindowAccess(this); }
        ~Window() override { Effect::setSettingWindowAccess(nullptr); }
        Component::EffectItemBaseControl* findItemControl(Component::EffectSetting&,
                                                          const Effect::EffectItem&) override {
            return nullptr;
        }
        void sendItemEvent(Component::EffectItemBaseControl&) override {}
        void showToolTipAtCursor(const std::string&) override {}
        void showPopupMenu(Effect::PopupMenuModel menu) override { shown = std::move(menu); }
        std::optional<Effect::PopupMenuModel> shown;
    } window;
    // An empty std::function would throw when called, so the test stops here if no handler is set.
    ASSERT_TRUE(wave->preset.onClick);
    wave->preset.onClick();
    ASSERT_TRUE(window.shown);
    EXPECT_TRUE(window.shown->submenus.empty());
    ASSERT_EQ(window.shown->entries.size(), Effect::kWavePresets.size());
    for (std::size_t i = 0; i < Effect::kWavePresets.size(); ++i) {
        const Effect::WavePreset& preset = Effect::kWavePresets[i];
        SCOPED_TRACE(preset.name);
        EXPECT_EQ(window.shown->entries[i].label, preset.name);
        const auto values = [&] {
            return std::array<int32_t, 6>{wave->resolutionX.value, wave->resolutionY.value,
                                          wave->spaceX.value,      wave->spaceY.value,
                                          wave->spectrum.value,    wave->mirror.value};
        };
        // Every pass starts from the same six values, so the undo at its end has a known state to
        // return to.
        const std::array<int32_t, 6> before{7, 8, 9, 10, 1, 1};
        std::tie(wave->resolutionX.value, wave->resolutionY.value, wave->spaceX.value, wave->spaceY.value,
                 wave->spectrum.value, wave->mirror.value) =
            std::tuple{before[0], before[1], before[2], before[3], before[4], before[5]};
        const Undo::UndoHistory& history = *Undo::UndoService::Get()->getHistory();
        // Taken after the direct writes above, so that only the preset counts. Six items written
        // as separate steps would raise the difference by more than one.
        const std::size_t steps = history.steps.size() - history.position;
        window.shown->entries[i].action();
        EXPECT_EQ(values(), (std::array<int32_t, 6>{preset.resolutionX, preset.resolutionY, preset.spaceX,
                                                    preset.spaceY, preset.spectrum, preset.mirror}));
        EXPECT_EQ(history.steps.size() - history.position, steps + 1);
        Undo::UndoService::Get()->undo();
        // A single undo has to bring back all six values together.
        EXPECT_EQ(values(), before);
    }
    // Without the effect on the focus object nothing is written.
    scene_->focusObject = nullptr;
    EXPECT_FALSE(wave->choosePreset(0));
    EXPECT_FALSE(wave->choosePreset(5));
}

// The constants and texel rows of the edge cases, without the GPU.
TEST(WavePlanTest, ConstantsFollowTheItems) {
    // A sine of amplitude 0.5, the same in every channel.
    const auto block = [](uint32_t length, int32_t channels) {
        auto samples = std::make_unique<Media::AudioBuffer>();
        samples->allocate(length, channels);
        for (int32_t c = 0; c < channels; ++c)
            for (uint32_t k = 0; k < length; ++k)
                samples->getBuffer(c)[k] = std::sin(float(k) * 0.05f) * 0.5f;
        return samples;
    };
    struct Case {
        const char* what;
        uint32_t samples;
        WaveSettings settings;
        int32_t size[2], res[2], count;
        float pad[2], vol;
    };
    // Gains at a volume of 100; they grow in proportion, so 200 gives 0.5 and 1000 gives 2.5 for
    // the waveform.
    const float quarter = 0.25f, spectrumGain = 1.0f / 8192;
    // The sides are held between 1 and 4000. A column count of 0 takes the width, even above the
    // number of samples, while a requested 4000 drops to the 100 or 1600 samples there are. The
    // waveform keeps at most 8000 texels, the spectrum one per band. The pad is 0.5 less half the
    // space in percent: 25 gives 0.375 and 100 gives 0.
    const Case cases[] = {
        {"横解像度 0: the width", 1600, {800, 400}, {800, 400}, {800, 400}, 1600, {0.5f, 0.5f}, quarter},
        {"横解像度 0 in spectrum mode: width bands",
         1600,
         {800, 400, 100, 0, 0, 0, 0, true},
         {800, 400},
         {800, 400},
         800,
         {0.5f, 0.5f},
         spectrumGain},
        {"12000 samples: 8000 reach the row",
         12000,
         {800, 400},
         {800, 400},
         {800, 400},
         8000,
         {0.5f, 0.5f},
         quarter},
        {"横解像度 4000 above the samples",
         100,
         {800, 400, 100, 4000},
         {800, 400},
         {100, 400},
         100,
         {0.5f, 0.5f},
         quarter},
        {"縦解像度 above the height",
         1600,
         {800, 400, 100, 0, 401},
         {800, 400},
         {800, 400},
         1600,
         {0.5f, 0.5f},
         quarter},
        {"音量 200", 1600, {800, 400, 200}, {800, 400}, {800, 400}, 1600, {0.5f, 0.5f}, 0.5f},
        {"音量 200 in spectrum mode",
         1600,
         {800, 400, 200, 32, 40, 25, 25, true},
         {800, 400},
         {32, 40},
         32,
         {0.375f, 0.375f},
         2 * spectrumGain},
        {"音量 1000, largest sides and spaces",
         1600,
         {4000, 4000, 1000, 4000, 4000, 100, 100},
         {4000, 4000},
         {1600, 4000},
         1600,
         {0, 0},
         2.5f},
        {"sides past the items", 1600, {1e9, -5, 100}, {4000, 1}, {4000, 1}, 1600, {0.5f, 0.5f}, quarter},
    };
    // One plan serves all the cases, so a short block after a long one, 100 samples after 8000
    // texels, also shows that nothing is left over.
    WavePlan plan;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One channel or two must give the same constants.
        for (const int32_t channels : {1, 2}) {
            // The block is gone after this statement, so what is read below must be the plan's
            // own.
            ASSERT_TRUE(plan.prepare(*block(c.samples, channels), c.settings));
            const WaveConstants& k = plan.constants();
            EXPECT_EQ(k.size[0], c.size[0]);
            EXPECT_EQ(k.size[1], c.size[1]);
            EXPECT_EQ(k.res[0], c.res[0]);
            EXPECT_EQ(k.res[1], c.res[1]);
            EXPECT_EQ(k.count, c.count);
            EXPECT_EQ(plan.texels().size(), std::size_t(c.count));
            EXPECT_FLOAT_EQ(k.pad[0], c.pad[0]);
            EXPECT_FLOAT_EQ(k.pad[1], c.pad[1]);
            EXPECT_FLOAT_EQ(k.vol, c.vol);
        }
    }
    // No samples: nothing to draw, in either mode.
    EXPECT_FALSE(plan.prepare(Media::AudioBuffer(), WaveSettings{}));
    EXPECT_FALSE(plan.prepare(Media::AudioBuffer(), WaveSettings{800, 400, 100, 0, 0, 0, 0, true}));
}

TEST_F(WaveImageInputTest, BadInputDrawsNothingOrStaysBounded) {
    const std::vector<Pixel> background(std::size_t(kW) * kH, RenderKit::kBlue);
    // A WAV of no samples, and a file that is no audio.
    const std::string empty = folder_ / "empty.wav";
    ::Test::writeMuxed(empty, "wav", {::Test::pcmAudio(kRate, 1, 0.0)});
    const std::string text = folder_ / "notes.wav";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // file is examined. Its name ends like the tone's, so only the content can tell them apart.
    std::ofstream(text) << "not a sound";
    auto wave = addWave(empty);
    // No pixel may differ: a wave without samples leaves the bare background.
    EXPECT_EQ(mismatches(render(0), background), 0);
    EXPECT_TRUE(wave->canDropFile(nullptr, tone_));
    EXPECT_FALSE(wave->canDropFile(nullptr, text));
    wave->file.setFilePath(text);
    // The payload names the item that changed; here it is the file, which makes the input look at
    // the new path.
    Effect::EffectEvent changed{Effect::EffectEvent::ItemChanged, nullptr, nullptr, wave,
                                static_cast<Effect::EffectItem*>(&wave->file)};
    EXPECT_FALSE(wave->itemEvent(changed));
    EXPECT_TRUE(wave->file.path.empty()); // refused with the error box
    // Without a path the name falls back to the effect's own; with one it is the file name without
    // its folder.
    EXPECT_EQ(wave->getDisplayName(), WaveImageInput::kName);
    wave->file.setFilePath(tone_);
    EXPECT_EQ(wave->getDisplayName(), "tone.wav");

    // Playing backwards at the fastest speed, and the largest image: frames come, the image bounded.
    wave->speed.setAllValues(-2000);
    // The picture is not compared; the frame only has to come back, and the failure count at the
    // end covers it.
    render(10);
    wave->speed.setAllValues(100);
    // The image is 4000 x 4000 but the frame stays 160 x 80, so only a part of it is seen.
    apply(*wave, {4000, 4000, 1000, 4000, 4000, 0, 0, false, false});
    EXPECT_GT(coloured(render(2)), 0);

    // A scene without sound shows silence on the middle rows; one whose audio rate is 0 has no
    // samples and shows nothing.
    wave->file.setFilePath("");
    const WaveSettings plain{kW, kH, 100, 0, 0, 0, 0, false, false};
    apply(*wave, plain);
    // Silence gives level 0.5 * 80 = 40 in every column, so rows 40 and 41 are filled. Nothing
    // lies near a rounding boundary, hence no tolerance.
    EXPECT_EQ(mismatches(render(0), expectedFrame(std::vector<float>(kFrameSamples, 0.0f), plain)), 0);
    scene_->audioRate = 0;
    EXPECT_EQ(mismatches(render(0), background), 0);
    // Checked last so that it covers all the frames rendered above.
    EXPECT_EQ(worker_->failures().failures(), 0u);
}

} // namespace
