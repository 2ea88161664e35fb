// The camera effects: the light records the lights register, the bloom on the GPU against a CPU
// reference of its box-blur sequence, the two filters of the filmed objects (through the video render
// worker), where camera effects may stand, and the camera script's failure path.

#include "script/LuaScriptService.h"
#include "tests/core/AllocationCount.h"
#include "tests/core/LogCapture.h"
#include "tests/render/RenderWorkerKit.h"

#include "edit/EditScope.h"
#include "edit/EffectManager.h"
#include "effect/control/CameraControl.h"
#include "effect/control/CameraEffects.h"
#include "effect/script/ScriptEffect.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/ShaderSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace RenderKit;
using namespace Effect;

namespace {

class CameraEffects : public RenderVideoWorkerTest {
public:
    // Goes through the registry, so an instance is made the way createEffect makes it for any
    // caller. The result is null if the entry under T::kName creates another type.
    template <class T> std::shared_ptr<T> make() {
        return std::dynamic_pointer_cast<T>(EffectService::Get()->findEffect(T::kName).createEffect());
    }
    // A context on an object of its own whose draw parameters point at `frame`.
    Render::RenderVideoTarget contextFor(Media::RenderBuffer* frame) {
        Render::RenderVideoTarget target;
        target.object = std::make_shared<Edit::Object>(nullptr);
        target.object->end = 100;
        // The context does not own the frame: the caller keeps the buffer alive while the context
        // is used. Null is allowed, and the tests that need no frame pass it.
        target.drawParam.frameBuffer = frame;
        return target;
    }
    // Takes the pixel format from the Direct3D service instead of fixing one, so the effects draw
    // into the format the device service works with.
    std::unique_ptr<Media::RenderBuffer> makeFrame(uint32_t width, uint32_t height) {
        auto frame = std::make_unique<Media::RenderBuffer>(Media::Direct3DService::Get()->pixelFormat(),
                                                           Media::SampleDesc{});
        frame->createTexture2D(width, height);
        return frame;
    }
};

// ---- lights

TEST_F(CameraEffects, ParallelLightsRegisterTheirRecords) {
    // Degrees to radians, rounded. It is used for the row with latitude 30 and longitude 45; the
    // other directions are whole units written out by hand.
    const float d = 0.0174533f;
    // With no tilt the direction is (cos lat x sin lon, -sin lat, -cos lat x cos lon), so latitude
    // 90 points along -y and longitude 90 along +x. A tilt of 90 then turns +x into +y. The row
    // with -3600 and 3600 is whole turns and ends at the direction of zero angles.
    struct Case {
        double lat, lon, tilt, brightness;
        uint32_t rgb;
        bool shadow;
        int32_t range;
        // 2 for a parallel light that casts shadows and 1 for one that does not; the ambient
        // lights tested below register 0.
        int32_t kind;
        std::array<float, 3> direction, color;
        // What brightness leaves up to 100 percent, never below 0: 20 gives 0.8, while 150 gives
        // 0. The colour has no such bound, so white at 150 is stored as 1.5.
        float complement;
    } cases[] = {
        {0, 0, 0, 50, 0xFFFFFF, true, 20000, 2, {0, 0, -1}, {0.5f, 0.5f, 0.5f}, 0.5f},
        {90, 0, 0, 100, 0xFF0000, true, 1000, 2, {0, -1, 0}, {1, 0, 0}, 0},
        {0, 90, 0, 150, 0xFFFFFF, false, 100000, 1, {1, 0, 0}, {1.5f, 1.5f, 1.5f}, 0},
        {0, 90, 90, 20, 0x00FF00, true, 5000, 2, {0, 1, 0}, {0, 0.2f, 0}, 0.8f},
        {30,
         45,
         0,
         200,
         0x000000,
         true,
         20000,
         2,
         {std::cos(30 * d) * std::sin(45 * d), -std::sin(30 * d), -std::cos(30 * d) * std::cos(45 * d)},
         {0, 0, 0},
         0},
        {-3600, 3600, 3600, 0, 0xFFFFFF, true, 20000, 2, {0, 0, -1}, {0, 0, 0}, 1},
        // Ranges a file may hold beyond the item's limits.
        {0, 0, 0, 50, 0xFFFFFF, true, 0, 2, {0, 0, -1}, {0.5f, 0.5f, 0.5f}, 0.5f},
        {0, 0, 0, 50, 0xFFFFFF, true, 500000, 2, {0, 0, -1}, {0.5f, 0.5f, 0.5f}, 0.5f},
    };
    auto frame = makeFrame(4, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lat) + " " + std::to_string(c.lon) + " " + std::to_string(c.tilt) +
                     " " + std::to_string(c.brightness));
        auto light = make<CameraLight>();
        light->latitude.setAllValues(c.lat);
        light->longitude.setAllValues(c.lon);
        light->tilt.setAllValues(c.tilt);
        light->brightness.setAllValues(c.brightness);
        // The item takes its colour as text. Padding to six digits keeps leading zeros, so
        // 0x00FF00 becomes 00ff00, and six digits with the terminator fit the 8 bytes.
        light->color.fromString([&] {
            char text[8];
            std::snprintf(text, sizeof text, "%06x", c.rgb);
            return std::string(text);
        }());
        light->shadow.value = c.shadow;
        // Written straight to the field, which lets the rows with 0 and 500000 hold a range
        // outside the limits; the light has to clamp it when it writes the record.
        light->shadowRange.value = c.range;

        // The cases share one frame. Beginning it again empties the list of lights, which is why
        // exactly one record is expected per case.
        frame->beginFrame();
        Render::RenderVideoTarget target = contextFor(frame.get());
        light->preInputVideo(target);
        ASSERT_EQ(frame->lights().size(), 1u);
        const Media::LightRecord& record = frame->lights()[0];
        EXPECT_EQ(record.kind, c.kind);
        // The record holds the direction in values 0 to 2, the colour in 3 to 5, the complement in
        // 6, the range twice in 7 and 8, and zeros in 9 and 10.
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(record.values[i], c.direction[i], 1e-4f) << i; // the factor is not quite pi / 180
            EXPECT_NEAR(record.values[3 + i], c.color[i], 1e-5f) << i;
        }
        EXPECT_NEAR(record.values[6], c.complement, 1e-6f);
        // A range of 0 is registered as 1000 and one of 500000 as 100000; 20000 passes unchanged.
        const float range = static_cast<float>(std::clamp(c.range, 1000, 100000));
        EXPECT_EQ(record.values[7], range);
        EXPECT_EQ(record.values[8], range);
        EXPECT_EQ(record.values[9], 0);
        EXPECT_EQ(record.values[10], 0);
        // Checked with a tighter tolerance than the components: a slightly different angle factor
        // may turn the direction a little, but must not change its length.
        const float length = std::hypot(record.values[0], record.values[1], record.values[2]);
        EXPECT_NEAR(length, 1, 1e-6f);
    }
}

TEST_F(CameraEffects, AmbientAndParallelLightsAppendInTheOrderTheyRun) {
    auto frame = makeFrame(4, 4);
    frame->beginFrame();
    auto ambient = make<CameraLightAmbient>();
    ambient->brightness.setAllValues(80);
    ambient->color.fromString("ff8000");
    auto parallel = make<CameraLight>();
    auto dark = make<CameraLightAmbient>();
    // A light of brightness 0 is not skipped. It still takes its place in the list, with zeros in
    // its record, so the count below is 3.
    dark->brightness.setAllValues(0);

    Render::RenderVideoTarget target = contextFor(frame.get());
    ambient->preInputVideo(target);
    parallel->preInputVideo(target);
    dark->preInputVideo(target);
    ASSERT_EQ(frame->lights().size(), 3u);
    const Media::LightRecord& first = frame->lights()[0];
    EXPECT_EQ(first.kind, 0);
    // An ambient light fills just the colour, here 0.8 x (1, 128 / 255, 0). Value 6, where a
    // parallel light puts its complement, stays 0 although the brightness is below 100.
    const float expected[11] = {0, 0, 0, 0.8f, 0.8f * 128 / 255, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 11; ++i)
        EXPECT_NEAR(first.values[i], expected[i], 1e-6f) << i;
    EXPECT_EQ(frame->lights()[1].kind, 2);
    for (float value : frame->lights()[2].values)
        EXPECT_EQ(value, 0);

    // Without a frame buffer there is nowhere to register: nothing happens.
    Render::RenderVideoTarget bare = contextFor(nullptr);
    // Nothing is asserted after these calls; the check is that they return without touching the
    // missing frame.
    parallel->preInputVideo(bare);
    ambient->preInputVideo(bare);
    // A new frame starts with an empty list.
    frame->beginFrame();
    EXPECT_TRUE(frame->lights().empty());
}

TEST_F(CameraEffects, TheShadowRangeIsEnabledOnlyWithShadows) {
    auto light = make<CameraLight>();
    EXPECT_EQ(light->shadow.notifyChange, 1);
    EXPECT_TRUE(light->isItemEnabled(light->shadowRange));

    Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
    EffectEvent event;
    event.kind = EffectEvent::ItemChanged;
    event.scope = &scope;
    // Setting the value alone does not tell the effect anything. The event that follows makes it
    // work out again which items are enabled and mark the scope for a refresh of the settings.
    light->shadow.value = false;
    EXPECT_TRUE(light->itemEvent(event));
    EXPECT_FALSE(light->isItemEnabled(light->shadowRange));
    EXPECT_TRUE(light->isItemEnabled(light->brightness));
    EXPECT_TRUE(scope.rebuildSetting && scope.refreshTimeSetting && scope.refreshColorSetting &&
                scope.refreshTextSetting);
    // The same switch without an event: updateItemState reads the current value of shadow, so it
    // can be called directly after a change made in code.
    light->shadow.value = true;
    light->updateItemState();
    EXPECT_TRUE(light->isItemEnabled(light->shadowRange));
    // An event of a kind the light does not handle has to be reported as not handled.
    event.kind = EffectEvent::FileDropped;
    EXPECT_FALSE(light->itemEvent(event));
}

// ---- bloom

// Premultiplied RGBA floats, row-major.
using Image = std::vector<Pixel>;

// The bloom's sequence on the CPU: box blurs with transparent black past the edges, additions with
// colour = glow x f + frame and alpha = glow alpha x f + frame alpha x (1 - glow alpha).
Image bloomReference(Image frame, int32_t width, int32_t height, double strength, double spread) {
    const double s = strength * 0.01;
    // Rounds to the nearest whole number, so a spread of 0.4 becomes 0 and the frame is returned
    // untouched.
    const int32_t d = static_cast<int32_t>(std::lround(spread));
    if (s <= 0 || d <= 0)
        return frame;
    // The glow starts as a copy of the frame and is then blurred again and again, each blur
    // working on the last result. Later additions change the frame but not the glow, so nothing
    // feeds back.
    Image glow = frame, between(frame.size());
    // Each pixel of `to` sums `from` along (dx, dy) within r of it.
    const auto pass = [&](const Image& from, Image& to, int32_t r, int32_t dx, int32_t dy) {
        // The weight is the same at the borders. With r = 4 it is 1/9, and at x = 0 only 5 of the
        // 9 samples lie inside, so a white image fades towards its edges instead of staying white.
        const double weight = 1.0 / (2 * r + 1);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                std::array<double, 4> sum{};
                for (int32_t k = -r; k <= r; ++k) {
                    const int32_t u = x + k * dx, v = y + k * dy;
                    if (u >= 0 && u < width && v >= 0 && v < height)
                        for (int c = 0; c < 4; ++c)
                            sum[c] += from[v * width + u][c];
                }
                for (int c = 0; c < 4; ++c)
                    to[y * width + x][c] = static_cast<float>(sum[c] * weight);
            }
    };
    const auto blur = [&](int32_t r) {
        // A radius of 0 leaves the glow as it is, but the addition after it still runs and adds
        // the unblurred copy.
        if (r <= 0)
            return;
        // Blurs along x into the second image and along y back again. A pass reads neighbours of
        // the pixel it writes, so it cannot work in place.
        pass(glow, between, r, 1, 0);
        pass(between, glow, r, 0, 1);
    };
    // The share of the glow that one addition contributes. A spread of 40 at strength 250 gives 40
    // x 2.5 / 800 = 0.125.
    const float f = static_cast<float>(d * s / 800);
    const auto add = [&] {
        for (std::size_t i = 0; i < frame.size(); ++i) {
            for (int c = 0; c < 3; ++c)
                frame[i][c] += glow[i][c] * f;
            // Colour is simply added, but alpha is covered by the glow's full alpha before the
            // scaled share is added. An opaque glow with f = 0.08 over an opaque frame therefore
            // gives alpha 0.08, not 1.
            frame[i][3] = glow[i][3] * f + frame[i][3] * (1 - glow[i][3]);
        }
    };
    // The radii use whole-number division: a spread of 40 gives 2, 2, 5, 10 and 20. The first
    // addition comes after two blurs and the later ones after a single blur, so five blurs go with
    // four additions.
    blur(d / 16);
    blur(d / 16);
    add();
    blur(d / 8);
    add();
    blur(d / 4);
    add();
    blur(d / 2);
    add();
    return frame;
}

class Bloom : public CameraEffects {
public:
    // A transparent left half, an opaque dark right half, a white square and a translucent red bar.
    void fill(Media::RenderBuffer& frame) {
        const uint32_t w = frame.getWidth(), h = frame.getHeight();
        std::vector<uint8_t> bgra(static_cast<std::size_t>(w) * h * 4, 0);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // The bytes of a pixel are stored in the order blue, green, red, alpha, while the
                // helper below takes red first.
                uint8_t* p = &bgra[(y * w + x) * 4];
                const auto set = [p](uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
                    p[0] = b, p[1] = g, p[2] = r, p[3] = a;
                };
                // The three conditions are tried in turn and the last that holds wins. The bar
                // therefore replaces the dark half where they overlap and is not blended with it.
                if (x >= w / 2)
                    set(0, 0, 51, 255);
                if (x >= w / 2 - 3 && x < w / 2 + 3 && y >= h / 2 - 3 && y < h / 2 + 3)
                    set(255, 255, 255, 255);
                // Red is 128 at alpha 128 because the colour is premultiplied: this is full red at
                // about half opacity.
                if (y == 2 && x >= 2 && x < w - 2)
                    set(128, 0, 0, 128);
            }
        Media::ResourceBuffer source(0u, 0u);
        // The bytes go into a texture of their own first, and a shader then copies that texture
        // into the frame.
        source.copyFromRGBA(87, bgra.data(), w, h);
        Resource::ResourceService::Get()->shaderSet->copyTexel.renderResource(frame, source);
    }
    Image read(Media::RenderBuffer& frame) {
        return Stack::readTexture(frame.texture(), frame.getWidth(), frame.getHeight());
    }
};

TEST_F(Bloom, AddsTheBoxBlurSequenceToTheFrame) {
    struct Case {
        uint32_t width, height;
        double strength, spread;
    } cases[] = {
        {24, 16, 100, 64},   // radii 4, 4, 8, 16, 32; factor 0.08
        {24, 16, 250, 40},   // radii 2, 2, 5, 10, 20; factor 0.125
        {24, 16, 100, 12},   // below 16: the first two blurs skipped, the copy still added
        {24, 16, 100, 5},    // radii 0, 0, 0, 1, 2
        {24, 16, 0, 400},    // no strength: nothing happens
        {24, 16, 100, 0},    // no spread: nothing happens
        {24, 16, 100, 0.4},  // rounds to 0
        {64, 48, 100, 400},  // the defaults: factor 0.5, radii 25, 25, 50, 100, 200
        {64, 48, 500, 2000}, // the limits: radii past the frame
    };
    for (const Case& c : cases) {
        std::ostringstream name;
        name << "bloom-" << c.width << "x" << c.height << "-s" << c.strength << "-d" << c.spread;
        const std::string what = name.str();
        SCOPED_TRACE(what);
        auto bloom = make<CameraLightBloom>();
        bloom->strength.setAllValues(c.strength);
        bloom->spread.setAllValues(c.spread);
        auto frame = makeFrame(c.width, c.height);
        fill(*frame);
        // The reference starts from what the GPU really stored, so rounding from filling the frame
        // does not count as an error of the bloom.
        const Image before = read(*frame);
        Render::RenderVideoTarget target = contextFor(frame.get());
        bloom->controlVideo(target);
        const Image after = read(*frame);
        const Image expected = bloomReference(before, c.width, c.height, c.strength, c.spread);

        int failures = 0;
        for (std::size_t i = 0; i < after.size(); ++i)
            for (int ch = 0; ch < 4; ++ch) {
                // A NaN would pass the comparison below, because any comparison with it is false,
                // so it has to be caught here.
                ASSERT_TRUE(std::isfinite(after[i][ch]));
                // Half floats in the frame and both images.
                const float tolerance = 0.004f * std::max(1.0f, std::abs(expected[i][ch]));
                // The tolerance grows with the expected value: up to 1 it is 0.004, at 3 it is
                // 0.012. The counter rises only for a mismatch, and just the first three are
                // printed; the total is checked after the loop.
                if (std::abs(after[i][ch] - expected[i][ch]) > tolerance && ++failures <= 3)
                    ADD_FAILURE() << "pixel (" << i % c.width << ", " << i / c.width << ") channel " << ch
                                  << ": got " << after[i][ch] << ", expected " << expected[i][ch];
            }
        EXPECT_EQ(failures, 0);
        if (c.width == kWidth && c.height == kHeight)
            savePng(after, what);
    }
}

TEST_F(Bloom, KeepsItsImagesAndAllocatesNothingPerFrame) {
    auto bloom = make<CameraLightBloom>();
    auto other = make<CameraLightBloom>();
    EXPECT_EQ(bloom->shaders, other->shaders);
    auto frame = makeFrame(kWidth, kHeight);
    Render::RenderVideoTarget target = contextFor(frame.get());
    // The warm-up lets the first instance create whatever it keeps before the count begins.
    for (int i = 0; i < 10; ++i)
        bloom->controlVideo(target);
    const uint64_t before = ::Test::allocationCount();
    for (int i = 0; i < 5; ++i) {
        bloom->controlVideo(target);
        // This instance took no part in the warm-up, so the expected count of 0 covers its very
        // first frame as well.
        other->controlVideo(target);
    }
    EXPECT_EQ(::Test::allocationCount() - before, 0u);
}

// ---- the filters of filmed objects

// Records the shine, culling and billboard its object's context carries when it runs.
class DrawParamProbe : public EffectBase {
public:
    static constexpr const char* kName = "試験描画値";
    DrawParamProbe() : EffectBase(kName, kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<DrawParamProbe>(); }
    std::shared_ptr<Media::ResourceBuffer>
    filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) override {
        // One entry is appended per run, so index 0 belongs to the first render and index 1 to the
        // second. The image is handed back as it came, which keeps the probe out of the picture.
        shine.push_back(target.drawParam.shine);
        culling.push_back(target.drawParam.culling);
        billboard.push_back(target.drawParam.billboard);
        return image;
    }
    std::vector<float> shine;
    std::vector<int> culling, billboard;
};

TEST_F(CameraEffects, FiltersChangeOnlyTheirOwnObjectsDrawParameters) {
    auto material = make<MaterialSetting>();
    material->shine.setAllValues(30);
    auto option = make<CameraOption>();
    option->facing.fromString("カメラの方を向く");
    option->hideBack.value = true;
    auto own = std::make_shared<DrawParamProbe>();
    auto next = std::make_shared<DrawParamProbe>();

    // Puts a red image on a layer: the input, then the output, then the given filters in order.
    const auto image = [this](int32_t layer, std::vector<std::shared_ptr<EffectBase>> filters) {
        auto object = scene_->createEmptyObject(layer, 0, 100);
        object->effects.push_back(std::make_shared<SolidInput>());
        object->effects.push_back(EffectService::Get()->findEffect(VideoOutput::kName).createEffect());
        for (auto& filter : filters)
            object->effects.push_back(std::move(filter));
    };
    // The probe stands after the two filters so that it sees what they changed. The second probe,
    // alone on layer 1, shows what an object without them carries.
    image(0, {material, option, own});
    image(1, {next});
    scene_->updateLayerObjectList();
    // The images pass through: the frame shows both red images as drawn without the filters.
    expectFrame(render(), reference(kBlue, {centred(16, 8, kRed)}), "material and option");

    ASSERT_EQ(own->shine.size(), 1u);
    EXPECT_NEAR(own->shine[0], 0.3f, 1e-6f);
    EXPECT_EQ(own->culling[0], 1);
    EXPECT_EQ(own->billboard[0], 3);
    ASSERT_EQ(next->shine.size(), 1u);
    EXPECT_NEAR(next->shine[0], 0.7f, 1e-6f);
    EXPECT_EQ(next->culling[0], 0);
    EXPECT_EQ(next->billboard[0], 0);

    // Standard facing and the back shown set the values back.
    option->facing.fromString("標準");
    option->hideBack.value = false;
    material->shine.setAllValues(100);
    render();
    ASSERT_EQ(own->shine.size(), 2u);
    // 100 percent gives 1.0, which is not the 0.7 an object without the material filter has.
    EXPECT_NEAR(own->shine[1], 1.0f, 1e-6f);
    EXPECT_EQ(own->culling[1], 0);
    EXPECT_EQ(own->billboard[1], 0);
}

TEST_F(CameraEffects, CameraMediaEffectsStandOnlyOnCameraControls) {
    for (const char* name : {CameraLight::kName, CameraLightAmbient::kName, CameraLightBloom::kName}) {
        SCOPED_TRACE(name);
        Edit::Object image(EffectService::Get());
        image.effects.push_back(EffectService::Get()->findEffect("画像ファイル").createEffect());
        image.effects.push_back(EffectService::Get()->findEffect(VideoOutput::kName).createEffect());
        Edit::EffectManager onImage(image);
        EXPECT_THROW(onImage.setFilterEffect(EffectService::Get()->findEffect(name)), std::exception);
        // The refused effect must not leave a trace: the object still has just its input and its
        // output.
        EXPECT_EQ(image.effects.size(), 2u);

        Edit::Object camera(EffectService::Get());
        camera.effects.push_back(EffectService::Get()->findEffect("カメラ制御").createEffect());
        Edit::EffectManager onCamera(camera);
        // The result is the index at which the filter was put. The camera control stands at 0, so
        // the filter lands at 1; on the image below the two filters get 2 and 3, after the input
        // and the output.
        EXPECT_EQ(onCamera.setFilterEffect(EffectService::Get()->findEffect(name)), 1);
    }
    // The filters of filmed objects go on ordinary images.
    Edit::Object image(EffectService::Get());
    image.effects.push_back(EffectService::Get()->findEffect("画像ファイル").createEffect());
    image.effects.push_back(EffectService::Get()->findEffect(VideoOutput::kName).createEffect());
    Edit::EffectManager onImage(image);
    EXPECT_EQ(onImage.setFilterEffect(EffectService::Get()->findEffect(MaterialSetting::kName)), 2);
    EXPECT_EQ(onImage.setFilterEffect(EffectService::Get()->findEffect(CameraOption::kName)), 3);
}

// ---- camera scripts

std::shared_ptr<CameraScript> makeCameraScript(const std::string& text) {
    // This effect acts as the prototype: it gets its resource and the script text, and the tests
    // run an instance made from it.
    auto effect = std::make_shared<CameraScript>("試験カメラ");
    effect->createResource();
    effect->setScript({"試験カメラ", text}, "/scripts", nullptr, nullptr);
    return std::static_pointer_cast<CameraScript>(effect->newInstance());
}

TEST_F(CameraEffects, ACameraScriptRunsWithItsContextAndAFailureOnlyWarns) {
    auto frame = makeFrame(4, 4);
    Render::RenderVideoTarget target = contextFor(frame.get());
    {
        // The service lives only inside this block. The last part of the test depends on that,
        // since it needs a script to run when no runtime exists.
        Plugin::LuaScriptService service;
        // The script counts its runs in a global, so after two calls a count of 2 shows that both
        // used the same Lua state.
        auto script = makeCameraScript("runs = (runs or 0) + 1 layer = obj.layer\n");
        script->preInputVideo(target);
        script->preInputVideo(target);
        // The pool entry keeps its globals: another run reads what the camera script left.
        auto check = service.findScriptPlugin(nullptr)->createEffectInstance(*script, target);
        check->executeEffect("mes(runs .. ',' .. layer)");
        // Scripts see layers counted from 1, so the expected text adds 1 to the index.
        EXPECT_EQ(check->getMessage(),
                  "2," + std::to_string(target.object ? target.object->layerIndex + 1 : target.layer + 1));
        check.reset();

        auto failing = makeCameraScript("error('boom')\n");
        ::Test::LogCapture log;
        // Run twice to show that the exception does not escape and that a repeated failure warns
        // again, giving two warnings.
        failing->preInputVideo(target);
        failing->preInputVideo(target);
        int warnings = 0;
        for (const auto& entry : log.entries) {
            if (entry.level != "WARN")
                continue;
            ++warnings;
            EXPECT_EQ(entry.place, "Effect::CameraScript::preInputVideo");
            EXPECT_TRUE(entry.text.starts_with("script exception: ")) << entry.text;
            // Lua's error puts the position in the script before the message, so only the two ends
            // of the text are compared.
            EXPECT_TRUE(entry.text.ends_with("boom")) << entry.text;
        }
        EXPECT_EQ(warnings, 2);
    }
    // Without a runtime the frame goes on as well.
    auto script = makeCameraScript("camera.z = -500\n");
    ::Test::LogCapture log;
    script->preInputVideo(target);
    // Entries of any level count here, so the missing runtime must be reported once and nothing
    // else logged.
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].text, "script exception: not found script plugin.");
}

// A camera script moves the camera of a real "カメラ制御" through "camera_param": the image under it
// moves the other way, and the up vector's sign survives the round trip (an up vector of the wrong
// sign would turn the picture over, moving the image down instead of up).
TEST_F(CameraEffects, ACameraScriptMovesTheCamera) {
    // Has to exist before the render, because the camera script finds its runtime through it.
    Plugin::LuaScriptService service;
    // Position and target move by the same amount, so the camera slides without turning. The image
    // is then expected exactly 10 to the left and 6 up.
    auto script = makeCameraScript("local c = obj.getoption('camera_param')\n"
                                   "c.x = c.x + 10 c.tx = c.tx + 10 c.y = c.y + 6 c.ty = c.ty + 6\n"
                                   "obj.setoption('camera_param', c)\n");
    addControl(0, make<CameraControl>(), 0, {script});
    addImage(1);
    expectFrame(render(), reference(kBlue, {centred(16, 8, kRed, -10, -6)}), "camera script moved");

    // The fields one by one, directly on a camera control: {x = 0} writes 0 into every other field.
    auto camera = std::make_shared<Edit::Object>(nullptr);
    camera->effects.push_back(make<CameraControl>());
    Render::RenderVideoTarget target = contextFor(nullptr);
    // The script options read and write the camera control found through this pointer, so a
    // context without a scene is enough.
    target.drawParam.cameraControl = camera;
    auto run = service.findScriptPlugin(nullptr)->createEffectInstance(*script, target);
    // Notes all the fields first, then writes a table that has only x and adds up the absolute
    // values of what it reads back. A sum of 0 proves that every field became 0, since absolute
    // values cannot cancel out.
    run->executeEffect("local c = obj.getoption('camera_param') local t = {}\n"
                       "for _, k in ipairs({'x', 'y', 'z', 'tx', 'ty', 'tz', 'rz', 'ux', 'uy', 'uz', 'd'}) do\n"
                       "  t[#t + 1] = k .. '=' .. c[k] end\n"
                       "obj.setoption('camera_param', {x = 0}) c = obj.getoption('camera_param')\n"
                       "local n = 0 for _, v in pairs(c) do n = n + math.abs(v) end\n"
                       "mes(table.concat(t, ',') .. ';' .. n .. ';' .. tostring(obj.getoption('camera_mode')))");
    // Three parts split by semicolons: the default camera, the sum after the write, and the camera
    // mode. The default stands at z = -1024 looking at the origin, and d has the same 1024.
    EXPECT_EQ(run->getMessage(), "x=0,y=0,z=-1024,tx=0,ty=0,tz=0,rz=0,ux=0,uy=-1,uz=0,d=1024;0;true");
    // Looks at the control's own record as well, so the zeros are known to have reached the effect
    // and not just the table the script reads.
    const auto& record = dynamic_cast<CameraControl&>(*camera->effects.front()).record;
    EXPECT_EQ(record.up[1], 0.0f);
    EXPECT_EQ(record.focalLength, 0.0f);
}

} // namespace
