// "ディスプレイスメントマップ" and "縁取り" showing scenes through the real render workers and scene
// source: a scene map spread over the object's length, and a scene pattern that shows itself stopping
// at the recursion guard.

#include "effect/filter/decoration/DecorationFilters.h"
#include "effect/filter/distortion/DistortionFilters.h"

#include "tests/core/ThreadLogCapture.h"
#include "tests/effect/input/SceneStackKit.h"

#include <gtest/gtest.h>

namespace {

using RenderKit::Pixel;

class DistortionScenes : public InputKit::SceneStackTest {};

// Scene 1 lasts 10 frames, all red over its first five, then its green background. The map shifts the
// white object's source 8 pixels right where red, left where green; with "シーンの長さを合わせる" the
// object's 100 frames play the scene once: red at frame 20, green at frame 70.
TEST_F(DistortionScenes, AFittedSceneMapPlaysOverTheObject) {
    auto other = shown();
    other->lastFrame = 9;
    // Red over the whole scene.
    auto red = solid(*other, 0, {1, 0, 0}, 0, 4);
    red->width = 32;
    red->height = 16;
    add(*other, 1, std::make_shared<RenderKit::SolidInput>(), shiftedOutput(100), 0, 9);
    auto input = std::make_shared<RenderKit::SolidInput>();
    input->color = {1, 1, 1};
    auto object = add(*scene_, 0, input, output(Effect::VideoOutput::kName));
    auto map = make<Effect::DisplacementFilter>();
    map->map.setScene(1);
    map->fitScene.value = true;
    map->fitImage.value = true;
    map->blur.setValue(0, 0);
    map->moveX.setValue(8, 0);
    object->effects.push_back(map);
    EXPECT_TRUE(map->isReferenceScene(1));
    const auto at = [](const std::vector<Pixel>& frame, int32_t x, int32_t y) {
        return frame[static_cast<std::size_t>(y) * RenderKit::kWidth + static_cast<std::size_t>(x)];
    };
    // The object covers columns 24 to 39 and rows 20 to 27.
    for (auto [frameIndex, red] : {std::pair{20, true}, std::pair{70, false}}) {
        const std::vector<Pixel> frame = render(frameIndex);
        ASSERT_FALSE(frame.empty());
        savePng(frame, "scene map at " + std::to_string(frameIndex));
        const Pixel background = frame[0];
        const Pixel left = at(frame, 26, 24), right = at(frame, 37, 24);
        const Pixel& white = red ? left : right;
        const Pixel& empty = red ? right : left;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(white[c], 1, 0.02f) << "frame " << frameIndex << " channel " << c;
            EXPECT_NEAR(empty[c], background[c], 0.02f) << "frame " << frameIndex << " channel " << c;
        }
    }
}

// Scene 1 outlines itself with its own picture as the pattern: the inner render is refused with the
// guard's warning and the frame still comes.
TEST_F(DistortionScenes, AScenePatternOfItselfStopsAtTheRecursionGuard) {
    ::Test::ThreadLogCapture log;
    auto other = shown();
    auto input = std::make_shared<RenderKit::SolidInput>();
    auto object = add(*other, 0, input, output(Effect::VideoOutput::kName));
    auto border = make<Effect::BorderFilter>();
    border->pattern.setScene(1);
    object->effects.push_back(border);
    auto shower = std::make_shared<RenderKit::SolidInput>();
    auto showing = add(*scene_, 0, shower, output(Effect::VideoOutput::kName));
    auto outer = make<Effect::BorderFilter>();
    outer->pattern.setScene(1);
    showing->effects.push_back(outer);
    EXPECT_FALSE(render(0).empty());
    bool warned = false;
    for (const auto& entry : log.entries())
        warned = warned || (entry.level == "WARN" && entry.text.starts_with("recursive scene. index=1"));
    EXPECT_TRUE(warned);
}

} // namespace
