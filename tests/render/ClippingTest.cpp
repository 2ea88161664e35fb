// Clipping runs through the video render worker, against CPU references: the objects after clipping
// objects stay only where the clipping objects drew, and the frame from before the run comes back
// elsewhere.

#include "tests/render/RenderWorkerKit.h"

#include "effect/control/CameraControl.h"
#include "effect/item/EffectItemNumber.h"

namespace RenderKit {
namespace ClippingTests {

using Frame = std::vector<Pixel>;
using Mask = std::vector<float>;

// Premultiplied "over" of a rectangle of colour `color` and opacity `alpha`.
void paint(Frame& frame, const Rect& r, float alpha = 1) {
    for (int32_t y = std::max(0, r.y); y < std::min(kHeight, r.y + r.h); ++y)
        for (int32_t x = std::max(0, r.x); x < std::min(kWidth, r.x + r.w); ++x)
            for (int c = 0; c < 4; ++c) {
                float& p = frame[y * kWidth + x][c];
                p = r.color[c] * alpha + p * (1 - r.color[3] * alpha);
            }
}

// The mask's alpha after drawing a rectangle of opacity `alpha` over it.
void cover(Mask& mask, const Rect& r, float alpha = 1) {
    for (int32_t y = std::max(0, r.y); y < std::min(kHeight, r.y + r.h); ++y)
        for (int32_t x = std::max(0, r.x); x < std::min(kWidth, r.x + r.w); ++x)
            mask[y * kWidth + x] = alpha + mask[y * kWidth + x] * (1 - alpha);
}

Frame composite(const Frame& saved, const Frame& current, const Mask& mask) {
    Frame out(saved.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        for (int c = 0; c < 4; ++c)
            out[i][c] = saved[i][c] * (1 - mask[i]) + current[i][c] * mask[i];
    return out;
}

Frame background() {
    return Frame(kWidth * kHeight, kBlue);
}
Mask emptyMask() {
    return Mask(kWidth * kHeight, 0.0f);
}

const Pixel kGrey{0.5f, 0.5f, 0.5f, 1};
// The clipping shapes: 24 x 16 left of the centre, and the same right of it overlapping by 8.
const Rect kLeft = RenderVideoWorkerTest::centred(24, 16, kRed, -8, 0);
const Rect kRight = RenderVideoWorkerTest::centred(24, 16, kRed, 8, 0);
const Rect kWhole{0, 0, kWidth, kHeight, kRed};

class ClippingTest : public RenderVideoWorkerTest {
public:
    static void setNumber(Effect::EffectBase& effect, const char* item, double value) {
        dynamic_cast<Effect::EffectItemNumber&>(*effect.findItem(item)).setValue(value, 0);
    }
    // An image of the rectangle's size, colour and place; `alpha` through the output's "透明度".
    std::shared_ptr<Edit::Object> place(int32_t layer, const Rect& r, float alpha = 1) {
        auto input = addImage(layer);
        input->width = static_cast<uint32_t>(r.w);
        input->height = static_cast<uint32_t>(r.h);
        input->color = {r.color[0], r.color[1], r.color[2]};
        auto object = scene_->getLayerObjectAt(layer, 0, Effect::EffectBase::kVideo);
        Effect::EffectBase& output = *object->effects[1];
        setNumber(output, "X", r.x + r.w / 2.0 - kWidth / 2.0);
        setNumber(output, "Y", r.y + r.h / 2.0 - kHeight / 2.0);
        setNumber(output, "透明度", (1 - alpha) * 100);
        return object;
    }
    std::shared_ptr<Edit::Object> clip(int32_t layer, const Rect& r, float alpha = 1) {
        auto object = place(layer, r, alpha);
        object->clipping = true;
        return object;
    }
};

TEST_F(ClippingTest, RunsKeepTheirObjectsInsideTheMaskAndRestoreTheFrameOutside) {
    const Rect band{0, 2, kWidth, 8, kGrey};
    const Rect green = centred(32, 8, kGreen, 0, -6);
    const Rect below = centred(8, 8, kGrey, 26, 0);
    struct Case {
        const char* name;
        std::function<void(ClippingTest&)> build;
        std::function<Frame()> expected;
    };
    const std::vector<Case> cases = {
        // Two clipping objects, the second half opaque: the mask is their union, soft where only
        // the second one covers; what was drawn before the run is back outside it. The image on
        // layer 3 ends the run, so layer 4 is drawn over the finished frame.
        {"union-of-two-shapes",
         [&](auto& t) {
             t.place(0, band);
             t.clip(1, kLeft);
             t.clip(2, kRight, 0.5f);
             t.place(3, kWhole);
             t.place(4, green);
         },
         [&] {
             Frame saved = background();
             paint(saved, band);
             Frame current = saved;
             paint(current, kWhole);
             Mask mask = emptyMask();
             cover(mask, kLeft);
             cover(mask, kRight, 0.5f);
             Frame out = composite(saved, current, mask);
             paint(out, green);
             return out;
         }},
        // An object away from the mask, then (in a second run) one across its edge: each is drawn
        // where nothing else in its run drew, and only its part inside the mask stays.
        {"objects-outside-the-mask-vanish",
         [&](auto& t) {
             t.place(0, band);
             t.clip(1, kLeft);
             t.place(2, {2, 30, 8, 8, kGreen});
             t.clip(3, kLeft);
             t.place(4, {kLeft.x - 6, kLeft.y + 4, 12, 6, kGreen});
         },
         [&] {
             Frame saved = background();
             paint(saved, band);
             Frame current = saved;
             paint(current, {kLeft.x - 6, kLeft.y + 4, 12, 6, kGreen});
             Mask mask = emptyMask();
             cover(mask, kLeft);
             return composite(saved, current, mask);
         }},
        {"nothing-below-leaves-the-frame", [&](auto& t) { t.clip(1, kLeft); }, [] { return background(); }},
        // A group right after the clipping object ends the run at its last layer (2 + 3): layers
        // 3 to 5 are clipped, layer 6 is not.
        {"run-ends-at-the-groups-range",
         [&](auto& t) {
             t.clip(1, kLeft);
             t.addControl(2, t.makeGroup(), 3);
             t.place(3, kWhole);
             t.place(5, green);
             t.place(6, below);
         },
         [&] {
             Frame current = background();
             paint(current, kWhole);
             paint(current, green);
             Mask mask = emptyMask();
             cover(mask, kLeft);
             Frame out = composite(background(), current, mask);
             paint(out, below);
             return out;
         }},
        // A clipping object draws flat, so its layer's offset moves the mask too.
        {"layer-offset-moves-the-mask",
         [&](auto& t) {
             t.clip(1, kLeft);
             t.scene_->layers[1]->properties->x = 16;
             t.place(2, kWhole);
         },
         [&] {
             Frame out = background();
             paint(out, {kLeft.x + 16, kLeft.y, kLeft.w, kLeft.h, kRed});
             return out;
         }},
        // A run opened on a frame that holds only a translucent clear colour brings that colour back,
        // premultiplied as the clear left it.
        {"translucent-clear-comes-back",
         [&](auto& t) {
             t.scene_->background = {0.2f, 0.4f, 0.6f, 0.5f};
             t.clip(1, kLeft, 0.5f);
             t.place(2, kWhole);
         },
         [&] {
             const Frame cleared(kWidth * kHeight, Pixel{0.1f, 0.2f, 0.3f, 0.5f});
             Frame current = cleared;
             paint(current, kWhole);
             Mask mask = emptyMask();
             cover(mask, kLeft, 0.5f);
             return composite(cleared, current, mask);
         }},
        // The image on layer 2 ends the first run; layer 3 opens a second one over the first's result.
        {"two-runs",
         [&](auto& t) {
             t.clip(1, kLeft);
             t.place(2, kWhole);
             t.clip(3, kRight);
             t.place(4, {0, 0, kWidth, kHeight, kGreen});
         },
         [&] {
             Frame first = background();
             paint(first, kLeft);
             Frame out = first;
             paint(out, {kRight.x, kRight.y, kRight.w, kRight.h, kGreen});
             return out;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        scene_->expandLayer(10);
        c.build(*this);
        const Frame expected = c.expected();
        expectFrame(render(), expected, std::string("clipping-") + c.name);
        // Again: the run's mask and saved frame are the worker's, not made per frame.
        expectFrame(render(), expected, std::string("clipping-") + c.name + "-again");
        EXPECT_LE(worker_->clippingRuns().size(), 2u);
    }
}

// Clipping objects under a camera are drawn at once, flat, into the mask; the objects the camera
// defers are drawn where its scope ends: unclipped after the run when the scope outlasts it, clipped
// when the scope ends first (the camera's flush comes before the run's finish).
TEST_F(ClippingTest, CameraDeferredObjectsFollowTheScopeNotTheRun) {
    const Rect green = centred(8, 8, kGreen, 26, 0);
    struct Case {
        const char* name;
        int32_t cameraRange;
        bool clipped;
    };
    for (const Case& c :
         {Case{"scope-outlasts-the-run", 0, false}, Case{"scope-ends-inside-the-run", 2, true}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        scene_->expandLayer(10);
        auto camera = std::make_shared<TestControl>(Effect::CameraControl::kName);
        addControl(0, camera, c.cameraRange);
        std::atomic<int> cameraSeen{0};
        auto mask = clip(1, kLeft);
        std::dynamic_pointer_cast<SolidInput>(mask->effects[0])->onInput =
            [&](Render::RenderVideoTarget& target) {
                cameraSeen += target.drawParam.cameraControl != nullptr ? 1 : 0;
            };
        place(2, kWhole)->camera = false;
        place(3, green)->camera = false;
        Frame expected = background();
        if (c.clipped) {
            paint(expected, kLeft);
        } else {
            paint(expected, kWhole);
        }
        paint(expected, green);
        expectFrame(render(), expected, std::string("clipping-camera-") + c.name);
        EXPECT_EQ(cameraSeen.load(), 0) << "the clipping object drew with the camera";
        EXPECT_EQ(camera->controls.load(), 2);
    }
}

// The mask shows over the frame in "ClippingObjectMask" only in edit-preview frames and only while
// "VisibleClippingObject" is on.
TEST_F(ClippingTest, OverlayOnlyInEditPreviewWithTheSettingOn) {
    const std::array<float, 4> colour{1, 1, 0, 0.5f};
    struct Case {
        const char* name;
        Render::RenderTaskType type;
        int32_t visible;
        bool overlay;
    };
    for (const Case& c : {Case{"edit-preview", Render::EditPreview, 1, true},
                          Case{"edit-preview-setting-off", Render::EditPreview, 0, false},
                          Case{"one-shot", Render::OneShot, 1, false},
                          Case{"scene-preview", Render::ScenePreview, 1, false}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        worker_ = std::make_unique<Render::RenderVideoWorker>(
            *Media::Direct3DService::Get(), *Edit::EditService::Get(), 33554432, nullptr, colour);
        worker_->visibleClippingObject = c.visible;
        scene_->expandLayer(4);
        clip(1, kLeft);
        clip(2, kRight, 0.5f);
        Frame expected = background();
        if (c.overlay) {
            const Pixel premultiplied{0.5f, 0.5f, 0, 0.5f};
            Mask mask = emptyMask();
            cover(mask, kLeft);
            cover(mask, kRight, 0.5f);
            for (std::size_t i = 0; i < expected.size(); ++i)
                for (int k = 0; k < 4; ++k)
                    expected[i][k] =
                        premultiplied[k] * mask[i] + expected[i][k] * (1 - premultiplied[3] * mask[i]);
        }
        expectFrame(render(0, c.type), expected, std::string("clipping-overlay-") + c.name);
    }
}

// A pre-input step that throws after a run: the frame goes on without that object, the run's record
// comes back, and the next frame clips as usual.
TEST_F(ClippingTest, AFailingStepInsideARunGivesTheRunBack) {
    scene_->expandLayer(4);
    clip(1, kLeft);
    place(2, kWhole);
    auto failing = addImage(3);
    Frame expected = background();
    paint(expected, kLeft);
    failing->throwInPreInput = true;
    expectFrame(render(), expected, "clipping-with-a-failing-object");
    failing->throwInPreInput = false;
    failing->returnNone = true;
    expectFrame(render(), expected, "clipping-after-a-failure");
    EXPECT_EQ(worker_->clippingRuns().size(), 1u);
}

} // namespace ClippingTests
} // namespace RenderKit
