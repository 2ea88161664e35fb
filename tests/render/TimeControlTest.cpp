#include "tests/render/RenderWorkerKit.h"

#include "tests/render/TimeControlCases.h"

#include <optional>

namespace {

using namespace RenderKit;

// A real "時間制御(オブジェクト)" over the layers below it, rendered through the worker with the
// scene's own section times.
class TimeControlTest : public RenderModelTest {
public:

    std::shared_ptr<Effect::TimeControl> addTimeControl(int32_t layer, int32_t start, int32_t end, int32_t range) {
        auto control = TimeControlKit::makeTimeControl();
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

};

TEST_F(TimeControlTest, CoveredLayersRenderAtTheMappedTime) {
    for (const TimeControlKit::Case& c : TimeControlKit::cases()) {
        SCOPED_TRACE(c.name);
        scene_->clear();
        auto control = addTimeControl(0, c.start, c.end, 1);
        c.set(*control);
        Seen covered, below;
        watch(*addImage(1, 0, c.end), covered);
        watch(*addImage(2, 0, c.end), below);
        for (const auto& [frame, time, audio] : c.frames) {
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
