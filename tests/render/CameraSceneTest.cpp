// The camera with its lights and effects through the video render worker: a white image under a
// "カメラ制御" lit by parallel and ambient lights, against the shading formula worked out on the CPU;
// shadows, depth blur and bloom by what they must do to the picture. Each case leaves a PNG in the
// temp folder.

#include "tests/render/RenderWorkerKit.h"

#include "effect/control/CameraControl.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace RenderKit;

class CameraSceneTest : public RenderModelTest {
public:
    std::shared_ptr<Effect::EffectBase> effect(const char* name) {
        return Effect::EffectService::Get()->findEffect(name).createEffect();
    }
    static void number(Effect::EffectBase& effect, const char* item, double value) {
        dynamic_cast<Effect::EffectItemNumber&>(*effect.findItem(item)).setValue(value, 0);
    }
    // A parallel light at (緯度, 経度) with its "明るさ"; shadows only when asked.
    std::shared_ptr<Effect::EffectBase> parallel(double latitude, double longitude, double brightness,
                                                 bool shadow = false) {
        auto light = effect("並行光源(カメラ制御)");
        number(*light, "緯度", latitude);
        number(*light, "経度", longitude);
        number(*light, "明るさ", brightness);
        dynamic_cast<Effect::EffectItemCheck&>(*light->findItem("影を付ける")).value = shadow;
        dynamic_cast<Effect::EffectItemInteger&>(*light->findItem("影の範囲")).value = 1000;
        return light;
    }
    std::shared_ptr<Effect::EffectBase> ambient(double brightness) {
        auto light = effect("環境光(カメラ制御)");
        number(*light, "明るさ", brightness);
        return light;
    }
    std::shared_ptr<Effect::CameraControl> addCamera(std::vector<std::shared_ptr<Effect::EffectBase>> effects) {
        auto camera = std::dynamic_pointer_cast<Effect::CameraControl>(effect(Effect::CameraControl::kName));
        addControl(0, camera, 0, std::move(effects));
        return camera;
    }
    // A white w x h image at z, matt (gloss 0) so that the light's term is plain to work out.
    std::shared_ptr<SolidInput> addWhite(int32_t layer, uint32_t w, uint32_t h, double z = 0, double x = 0) {
        auto input = addImage(layer);
        input->width = w;
        input->height = h;
        input->color = {1, 1, 1};
        auto object = scene_->getLayerObjectAt(layer, 0, Effect::EffectBase::kVideo);
        number(*object->effects[1], "X", x);
        number(*object->effects[1], "Z", z);
        auto material = effect("材質設定(カメラ制御)");
        number(*material, "光沢度", 0);
        object->effects.push_back(material);
        return input;
    }

};

// The lit value of a matt surface (gloss 0, so a = 1: D = 1 and S = 0.5 / (NL + NV)) facing the viewer
// and seen head-on (N = V = (0, 0, -1)), for a light of colour c whose direction L makes cos = N . L.
float mattTerm(float c, float cosine) {
    const float nl = std::max(cosine, 0.0f);
    // H = normalise(V + L), so H . L = sqrt((1 + cos) / 2).
    const float hl = std::sqrt(std::max(0.0f, (1 + cosine) / 2));
    const float f = 0.04f + 0.96f * std::pow(1 - hl, 5.0f);
    const float s = 0.5f / (nl + 1 + 0.00001f);
    return c * nl * (s * f + (1 - f));
}

TEST_F(CameraSceneTest, LightsShadeByTheirColourBrightnessAndDirection) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::array<double, 3>>> lights; // kind 0 ambient / 1 parallel: lat, lon, bright
        float expected;
    };
    const float headOn = mattTerm(1.0f, 1.0f);
    const Case cases[] = {
        {"no light", {}, 1.0f},
        {"head-on 100", {{1, {0, 0, 100}}}, headOn},
        {"from behind 100: ambient 0", {{1, {0, 180, 100}}}, 0.0f},
        {"from behind 50: ambient 0.5", {{1, {0, 180, 50}}}, 0.5f},
        {"from behind 20: ambient 0.8", {{1, {0, 180, 20}}}, 0.8f},
        {"from behind 150: ambient 0", {{1, {0, 180, 150}}}, 0.0f},
        {"head-on 150", {{1, {0, 0, 150}}}, mattTerm(1.5f, 1.0f)},
        {"60 degrees", {{1, {60, 0, 100}}}, mattTerm(1.0f, 0.5f)},
        {"ambient 30 with one from behind", {{0, {0, 0, 30}}, {1, {0, 180, 100}}}, 0.3f},
        {"two ambient", {{0, {0, 0, 30}}, {0, {0, 0, 25}}}, 0.55f},
        {"ninth light ignored",
         {{0, {0, 0, 10}}, {0, {0, 0, 10}}, {0, {0, 0, 10}}, {0, {0, 0, 10}}, {0, {0, 0, 10}}, {0, {0, 0, 10}},
          {0, {0, 0, 10}}, {0, {0, 0, 10}}, {0, {0, 0, 100}}},
         0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene_->clear();
        scene_->expandLayer(4);
        std::vector<std::shared_ptr<Effect::EffectBase>> lights;
        for (const auto& [kind, values] : c.lights)
            lights.push_back(kind == 0 ? ambient(values[2]) : parallel(values[0], values[1], values[2]));
        addCamera(lights);
        addWhite(1, 16, 8);
        const std::vector<Pixel> frame = render();
        const Pixel v{c.expected, c.expected, c.expected, 1};
        expectFrame(frame, reference(kBlue, {centred(16, 8, v)}), std::string("camera light ") + c.name);
    }
}

// A small square in front of a large one, lit from the front right: with "影を付ける" its shadow falls
// on the large one to the left of it, without it the large one is lit alike everywhere.
TEST_F(CameraSceneTest, AShadowCastingLightDarkensWhatLiesBehindAnObject) {
    const float lit = mattTerm(1.0f, std::cos(15 * 0.0174533f));
    for (bool shadow : {true, false}) {
        SCOPED_TRACE(shadow);
        scene_->clear();
        scene_->expandLayer(4);
        addCamera({parallel(0, 15, 100, shadow)});
        addWhite(1, 48, 40, 50);
        addWhite(2, 8, 8, 0);
        const std::vector<Pixel> frame = render();
        savePng(frame, std::string("camera shadow ") + (shadow ? "on" : "off"));
        // The shadow's centre lies 50 x tan 15 to the left on the large square, seen 1024 / 1074 as large.
        const int32_t shadowX = kWidth / 2 - static_cast<int32_t>(std::lround(50 * std::tan(15 * 0.0174533) * 1024 / 1074));
        const Pixel behind = frame[(kHeight / 2) * kWidth + shadowX];
        const Pixel across = frame[(kHeight / 2) * kWidth + kWidth - shadowX];
        EXPECT_NEAR(across[0], lit, 0.05f);
        if (shadow)
            EXPECT_LT(behind[0], 0.15f);
        else
            EXPECT_NEAR(behind[0], lit, 0.05f);
        for (const Pixel& p : frame)
            ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(p[3]));
    }
}

// "深度ぼけ": the square at the camera's target stays sharp, the one far behind it blurs; at 0 nothing
// blurs.
TEST_F(CameraSceneTest, DepthBlurSoftensWhatLiesOffTheFocus) {
    scene_->background = {0, 0, 0, 1};
    for (double amount : {0.0, 10.0, 20.0}) {
        SCOPED_TRACE(amount);
        scene_->clear();
        scene_->expandLayer(4);
        auto camera = addCamera({});
        number(*camera, "深度ぼけ", amount);
        // On screen both are 8 x 8 around row 24: the near one at x 12 .. 19, the far one (twice as far
        // from the eye) at x 44 .. 51.
        addWhite(1, 8, 8, 0, -16);
        addWhite(2, 16, 16, 1024, 32);
        const std::vector<Pixel> frame = render();
        const std::string name = "camera depth blur " + std::to_string(static_cast<int>(amount));
        const Pixel white{1, 1, 1, 1};
        if (amount == 0) {
            expectFrame(frame, reference({0, 0, 0, 1}, {{12, 20, 8, 8, white}, {44, 20, 8, 8, white}}), name);
            continue;
        }
        savePng(frame, name);
        auto at = [&](int32_t x, int32_t y) { return frame[y * kWidth + x][0]; };
        EXPECT_NEAR(at(12, 24), 1.0f, 0.02f) << "in focus";
        EXPECT_NEAR(at(19, 24), 1.0f, 0.02f);
        EXPECT_NEAR(at(11, 24), 0.0f, 0.02f);
        EXPECT_LT(at(48, 24), 0.9f) << "off the focus";
        EXPECT_GT(at(42, 24), 0.02f);
        for (const Pixel& p : frame)
            ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[3]));
    }
}

// "ライトブルーム(カメラ制御)" at its defaults lays a glow around a bright square, alike on both sides;
// at "強さ" 0 the frame stays as drawn.
TEST_F(CameraSceneTest, BloomGlowsAroundBrightParts) {
    scene_->background = {0, 0, 0, 1};
    for (double strength : {100.0, 0.0}) {
        SCOPED_TRACE(strength);
        scene_->clear();
        scene_->expandLayer(4);
        auto bloom = effect("ライトブルーム(カメラ制御)");
        number(*bloom, "強さ", strength);
        addCamera({bloom});
        addWhite(1, 16, 8);
        const std::vector<Pixel> frame = render();
        const std::string name = "camera bloom " + std::to_string(static_cast<int>(strength));
        if (strength == 0) {
            expectFrame(frame, reference({0, 0, 0, 1}, {centred(16, 8, {1, 1, 1, 1})}), name);
            continue;
        }
        savePng(frame, name);
        auto at = [&](int32_t x, int32_t y) { return frame[y * kWidth + x][0]; };
        EXPECT_GT(at(20, 24), 0.01f) << "glow left of the square (x 24 .. 39)";
        EXPECT_NEAR(at(20, 24), at(43, 24), 0.01f) << "and alike on the right";
        EXPECT_GT(at(31, 24), 1.0f) << "the square itself brightens";
        for (const Pixel& p : frame)
            ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[3]));
    }
}

} // namespace
