#include "tests/render/RenderWorkerKit.h"

#include "effect/EffectDefine.h"
#include "render/SceneRenderModel.h"

#include <optional>

namespace {

using namespace RenderKit;

// A real "時間制御(オブジェクト)" over the layers below it, rendered through the worker with the
// scene's own section times.
class TimeControlTest : public RenderVideoWorkerTest {
public:
    void SetUp() override {
        RenderVideoWorkerTest::SetUp();
        model_.video = worker_.get();
        Render::setRenderModel(&model_);
    }
    void TearDown() override {
        Render::setRenderModel(nullptr);
        RenderVideoWorkerTest::TearDown();
    }

    std::shared_ptr<Effect::TimeControl> addTimeControl(int32_t layer, int32_t start, int32_t end, int32_t range) {
        // As the editor places it: the registered instance's values.
        Effect::EffectDefine& define = Effect::EffectService::Get()->findEffect(Effect::TimeControl::kName);
        auto control = std::dynamic_pointer_cast<Effect::TimeControl>(define.createEffect());
        control->setItemData(*define.prototype);
        auto object = scene_->createEmptyObject(layer, start, end);
        control->layerRange.value = range;
        object->layerRange = true;
        object->effects.push_back(control);
        scene_->updateLayerObjectList();
        return control;
    }

    // What an input's pre-input step saw: the frame and time it was rendered at.
    struct Seen {
        std::optional<int32_t> frame;
        double time = 0;
    };
    static void watch(SolidInput& input, Seen& seen) {
        input.onPreInput = [&seen](Render::RenderVideoTarget& target) {
            seen.frame = target.frame;
            seen.time = target.time;
        };
    }

    Render::SceneRenderModel model_;
};

TEST_F(TimeControlTest, CoveredLayersRenderAtTheMappedTime) {
    struct Case {
        const char* name;
        int32_t start, end;
        std::function<void(Effect::TimeControl&)> set;
        // Rendered frame and the time the covered layer is rendered at.
        std::vector<std::pair<int32_t, double>> frames;
    };
    const Case cases[] = {
        {"default items play unchanged", 10, 40, [](auto&) {}, {{10, 10}, {25, 25}, {40, 40}}},
        {"位置 held at 0 freezes at the start", 10, 40, [](auto& c) { c.position.setMovement(nullptr); },
         {{10, 10}, {25, 10}, {40, 10}}},
        {"keys 100 to 0 play backwards", 10, 40,
         [](auto& c) {
             c.position.setValue(100, 0);
             c.position.setValue(0, 1);
         },
         {{10, 40}, {16, 34}, {25, 25}, {40, 10}}},
        {"コマ落ち 3 holds each frame three frames", 10, 40, [](auto& c) { c.frameDrop.value = 3; },
         {{10, 10}, {11, 10}, {12, 10}, {13, 13}, {26, 25}}},
        {"繰り返し 2 plays twice as fast and wraps at L + 1", 10, 40, [](auto& c) { c.repeat.value = 2; },
         {{10, 10}, {20, 30}, {25, 40}, {26, 11}, {40, 39}}},
        {"a fraction of a frame keeps its fraction in the time", 0, 3,
         [](auto& c) {
             c.position.setValue(0, 0);
             c.position.setValue(50, 1);
         },
         {{1, 0.5}, {3, 1.5}}},
        {"a one-frame time control", 10, 10, [](auto&) {}, {{10, 10}}},
        {"values outside the items' ranges from a file", 10, 40,
         [](auto& c) {
             c.repeat.value = -3;
             c.frameDrop.value = 0;
         },
         {{25, 25}}},
        // 100 x (F - S) overflows 32 bits here.
        {"繰り返し times the frames since the start in 64 bits", 0, 2000000000,
         [](auto& c) { c.repeat.value = 100; }, {{1999999999, 1999999801}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene_->clear();
        auto control = addTimeControl(0, c.start, c.end, 1);
        c.set(*control);
        Seen covered, below;
        watch(*addImage(1, 0, c.end), covered);
        watch(*addImage(2, 0, c.end), below);
        for (const auto& [frame, time] : c.frames) {
            SCOPED_TRACE(frame);
            covered = {};
            below = {};
            render(frame);
            ASSERT_TRUE(covered.frame.has_value());
            EXPECT_NEAR(covered.time, time, 1e-6);
            EXPECT_EQ(*covered.frame, static_cast<int32_t>(time));
            ASSERT_TRUE(below.frame.has_value());
            EXPECT_EQ(*below.frame, frame) << "past the range the section's own frame returns";
            EXPECT_EQ(below.time, frame);
        }
    }
}

TEST_F(TimeControlTest, ObjectsAreLookedUpAtTheMappedFrame) {
    // Backwards over 10 .. 40: frame F shows the layers as at 50 - F.
    auto control = addTimeControl(0, 10, 40, 0);
    control->position.setValue(100, 0);
    control->position.setValue(0, 1);
    addImage(1, 5, 15);
    auto late = addImage(2, 30, 45);
    late->color = {0, 1, 0};
    struct Case {
        int32_t frame;
        std::vector<Rect> expected;
    };
    const Case cases[] = {
        // Alive at the rendered frame, not at the mapped one: not drawn.
        {12, {centred(16, 8, kGreen)}},
        {35, {centred(16, 8, kRed)}},
        {25, {}},
    };
    for (const Case& c : cases)
        expectFrame(render(c.frame), reference(kBlue, c.expected), "time-control-frame-" + std::to_string(c.frame));
    // Once the time control ends the layers show their own frame again.
    expectFrame(render(42), reference(kBlue, {centred(16, 8, kGreen)}), "time-control-after");
}

} // namespace
