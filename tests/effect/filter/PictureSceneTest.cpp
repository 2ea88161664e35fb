// "画像合成" and "枠線" showing scenes through the real render workers and scene source: a shown
// scene's frames looped by "ループ再生", and a scene that shows itself stopping at the recursion guard.

#include "effect/filter/picture/PictureFilters.h"

#include "tests/core/ThreadLogCapture.h"
#include "tests/effect/input/SceneStackKit.h"

#include <gtest/gtest.h>

namespace {

using RenderKit::Pixel;

class PictureScenes : public InputKit::SceneStackTest {
public:
    // A white 16 x 8 object at the centre of scene 0 with "画像合成" showing scene 1 in mode 2 (its
    // colour inside the object).
    std::shared_ptr<Effect::ImageComposite> compositeOfSceneOne() {
        auto input = std::make_shared<RenderKit::SolidInput>();
        input->color = {1, 1, 1};
        auto object = add(*scene_, 0, input, output(Effect::VideoOutput::kName));
        auto composite = make<Effect::ImageComposite>();
        composite->image.setScene(1);
        object->effects.push_back(composite);
        return composite;
    }
};

// Scene 1 lasts 10 frames, red at the centre over its first five: at frame 12 the looped playback
// shows frame 2 (red), the unlooped one frame 12 (its green background).
TEST_F(PictureScenes, LoopedPlaybackWrapsTheShownScene) {
    auto other = shown();
    solid(*other, 0, {1, 0, 0}, 0, 4);
    // Out of sight, it makes the scene 10 frames long.
    add(*other, 1, std::make_shared<RenderKit::SolidInput>(), shiftedOutput(100), 0, 9);
    auto composite = compositeOfSceneOne();
    for (bool loop : {true, false}) {
        composite->loopPlay.value = loop;
        const std::vector<Pixel> frame = render(12);
        ASSERT_FALSE(frame.empty());
        savePng(frame, std::string("composite scene ") + (loop ? "looped" : "not looped"));
        const Pixel centre = frame[(RenderKit::kHeight / 2) * RenderKit::kWidth + RenderKit::kWidth / 2];
        const Pixel expected = loop ? RenderKit::kRed : RenderKit::kGreen;
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(centre[c], expected[c], 0.02f) << (loop ? "looped" : "not looped") << " channel " << c;
    }
}

// Scene 1 shows itself through "画像合成" and "枠線": the inner renders are refused with the guard's
// warning and the frame still comes.
TEST_F(PictureScenes, AScenePictureOfItselfStopsAtTheRecursionGuard) {
    ::Test::ThreadLogCapture log;
    auto other = shown();
    auto input = std::make_shared<RenderKit::SolidInput>();
    auto object = add(*other, 0, input, output(Effect::VideoOutput::kName));
    auto composite = make<Effect::ImageComposite>();
    composite->image.setScene(1);
    auto frame = make<Effect::FrameLineFilter>();
    frame->pattern.setScene(1);
    object->effects.push_back(composite);
    object->effects.push_back(frame);
    compositeOfSceneOne();
    EXPECT_FALSE(render(0).empty());
    bool warned = false;
    for (const auto& entry : log.entries())
        warned = warned || (entry.level == "WARN" && entry.text.starts_with("recursive scene. index=1"));
    EXPECT_TRUE(warned);
}

} // namespace
