/*
 * Checks where transform filters and the simple output put an image, how strongly it shows, and
 * what happens when a value is not finite. Most tests go through the scene: a shared object is
 * emptied and given an input and an output, a table row appends or changes effects, the layer list
 * is updated, and the rendered frame is compared with a reference built from coloured rectangles
 * on blue. The canvas expansion and the output's view are also tested without a scene, by calling
 * the effect directly on a texture or a draw target. The scene tests depend on that order, because
 * refilling the object drops whatever the previous row added.
 */
#include "effect/transform/BasicTransforms.h"

#include "effect/movement/MovementBase.h"
#include "effect/output/SimpleOutput.h"

#include "effect/output/RenderTarget.h"
#include "tests/core/LogCapture.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace RenderKit;

namespace {

// Fixture that keeps one object for a whole test. Call imageObject() first, then addEffect() for
// each filter, then updateLayerObjectList(), then render.
class BasicTransforms : public RenderVideoWorkerTest {
public:
    // A registered instance of the effect, placed on the image object after its output, as filters stand.
    template <class T> std::shared_ptr<T> addEffect(const std::shared_ptr<Edit::Object>& object) {
        // T must be the type registered under T::kName: the cast gives null for any other type,
        // and callers use the result at once.
        auto effect =
            std::dynamic_pointer_cast<T>(Effect::EffectService::Get()->findEffect(T::kName).createEffect());
        object->effects.push_back(effect);
        return effect;
    }
    // A 16 x 8 red image on layer 0 drawn by "標準描画"; settle the scene after adding effects.
    std::shared_ptr<Edit::Object> imageObject() {
        // Created on the first call and reused afterwards, so the rows of a table don't pile up
        // several objects in the scene.
        if (!object_)
            object_ = scene_->createEmptyObject(0, 0, 100);
        auto object = object_;
        // Removes the effects of the previous row; without this its filters would add to those of
        // the next one.
        object->effects.clear();
        object->effects.push_back(std::make_shared<SolidInput>());
        object->effects.push_back(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        return object;
    }
    void TearDown() override {
        // Let go of the object before the base class tears down, since the fixture itself is
        // destroyed only after TearDown.
        object_.reset();
        RenderVideoWorkerTest::TearDown();
    }
    std::shared_ptr<Edit::Object> object_;
};

Pixel over(const Pixel& top, float alpha, const Pixel& below) {
    Pixel out;
    for (int c = 0; c < 4; ++c)
        out[c] = top[c] * alpha + below[c] * (1 - alpha);
    return out;
}

// Each row sets the effects of one 16 x 8 red image in a 64 x 48 blue frame and gives what the frame
// shows.
TEST_F(BasicTransforms, ParametersMoveScaleFadeTurnAndExpandTheObject) {
    struct Case {
        const char* what;
        std::function<void(BasicTransforms&, const std::shared_ptr<Edit::Object>&)> set;
        // An empty list means that nothing is drawn and the frame stays blue.
        std::vector<Rect> expected;
        // Scaled drawing filters its edges: compare where the object is more than half there.
        bool softEdges = false;
    };
    const Case cases[] = {
        {"move",
         [](BasicTransforms& t, const auto& o) {
             auto move = t.addEffect<Effect::BasicMove>(o);
             move->x.setValue(10, 0);
             move->y.setValue(-5, 0);
         },
         {centred(16, 8, kRed, 10, -5)}},
        {"zoom 50 with X 200",
         [](BasicTransforms& t, const auto& o) {
             // The two percentages multiply: the width is 16 x 0.5 x 2 = 16, while the height
             // takes only the zoom, 8 x 0.5 = 4.
             auto scale = t.addEffect<Effect::BasicScale>(o);
             scale->zoom.setValue(50, 0);
             scale->x.setValue(200, 0);
         },
         {centred(16, 4, kRed)},
         true},
        {"transparency 0",
         [](BasicTransforms& t, const auto& o) { t.addEffect<Effect::BasicAlpha>(o); },
         {centred(16, 8, kRed)}},
        {"transparency 100",
         [](BasicTransforms& t, const auto& o) {
             t.addEffect<Effect::BasicAlpha>(o)->transparency.setValue(100, 0);
         },
         {}},
        {"transparency 25",
         [](BasicTransforms& t, const auto& o) {
             // Transparency is the complement of opacity, so 25 leaves red with a weight of 0.75.
             t.addEffect<Effect::BasicAlpha>(o)->transparency.setValue(25, 0);
         },
         {centred(16, 8, over(kRed, 0.75f, kBlue))}},
        {"turn 90",
         [](BasicTransforms& t, const auto& o) { t.addEffect<Effect::BasicAngle>(o)->z.setValue(90, 0); },
         {centred(8, 16, kRed)}},
        {"two filters add up",
         [](BasicTransforms& t, const auto& o) {
             // Offsets of separate filters are summed, 4 + 6 = 10; if the last one replaced the
             // first, the image would stand at 6.
             t.addEffect<Effect::BasicMove>(o)->x.setValue(4, 0);
             t.addEffect<Effect::BasicMove>(o)->x.setValue(6, 0);
         },
         {centred(16, 8, kRed, 10)}},
        // The image grows to 26 x 8 and stays centred: the red part moves 5 to the right.
        {"expand left 10, top 0.4",
         [](BasicTransforms& t, const auto& o) {
             // On the 26 wide canvas, centred from -13 to 13, the red part covers -3 to 13, whose
             // middle is 5. The 0.4 rounds to no row, so the height stays 8.
             auto expand = t.addEffect<Effect::BasicExpand>(o);
             expand->left.setValue(10, 0);
             expand->top.setValue(0.4, 0);
         },
         {centred(16, 8, kRed, 5)}},
        {"expand left 10 filled",
         [](BasicTransforms& t, const auto& o) {
             // The filled band repeats the red edge column, so the whole 26 pixel canvas shows red
             // and is centred again.
             auto expand = t.addEffect<Effect::BasicExpand>(o);
             expand->left.setValue(10, 0);
             expand->fill.value = true;
         },
         {centred(26, 8, kRed)}},
    };
    for (const Case& c : cases) {
        auto object = imageObject();
        c.set(*this, object);
        scene_->updateLayerObjectList();
        std::vector<Pixel> frame = render();
        // Snaps each pixel to pure red or pure blue by its red channel, so only rows expecting
        // solid red on blue can set softEdges.
        if (c.softEdges)
            for (Pixel& p : frame)
                p = p[0] > 0.5f ? kRed : kBlue;
        expectFrame(frame, reference(kBlue, c.expected), std::string("transform ") + c.what);
    }
}

// A movement gone wrong, as a script's can: its value is `value` at every time.
class FixedMovement : public Effect::MovementBase {
public:
    explicit FixedMovement(double value) : MovementBase("試験移動"), value_(value) { listed = false; }
    // Ignores the item's own values, the time and the context, so a bad number reaches the effect
    // whatever the item is set to.
    double getValue(const Effect::EffectItemNumber&, const Render::SectionTime&,
                    const Effect::VideoContext&) const override {
        return value_;
    }

private:
    double value_;
};

// A placement that is not finite skips the object, with one warning however many frames it lasts.
TEST_F(BasicTransforms, ANonFinitePlacementSkipsTheObjectWithOneWarning) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double value : {nan, inf}) {
        SCOPED_TRACE(value);
        // Lives on the stack while the items keep its address, so the effects must be gone before
        // this round of the loop ends.
        FixedMovement movement(value);
        auto object = imageObject();
        // With NaN all four filters get the bad movement. With infinity only the move does; the
        // other three are still added, but keep their default values.
        for (int which = 0; which < 4; ++which) {
            Effect::EffectItemNumber* item = nullptr;
            if (which == 0)
                item = &addEffect<Effect::BasicMove>(object)->x;
            else if (which == 1)
                item = &addEffect<Effect::BasicScale>(object)->zoom;
            else if (which == 2)
                item = &addEffect<Effect::BasicAngle>(object)->z;
            else
                item = &addEffect<Effect::BasicAlpha>(object)->transparency;
            // NaN compares unequal to everything, so this test is false for it and the loop goes
            // on to set each item.
            if (value == inf && which != 0)
                continue; // one source of an infinity is enough
            item->setMovement(&movement);
        }
        scene_->updateLayerObjectList();
        ::Test::LogCapture log;
        // The log is captured across three frames, so a warning repeated per frame would be
        // counted three times.
        for (int32_t frame = 0; frame < 3; ++frame)
            expectFrame(render(frame), reference(kBlue, {}), "a placement not finite");
        int warnings = 0;
        // Adds 1 for each entry at this level whatever its text, so an unrelated warning during
        // these frames fails the test too.
        for (const auto& entry : log.entries)
            warnings += entry.level == "WARN";
        // Each value has its own capture and expects its own warning, although both rounds use the
        // same object.
        EXPECT_EQ(warnings, 1);
        // Destroys the effects that point at `movement` before it goes out of scope; object_ would
        // otherwise carry them into the next round.
        object->effects.clear();
    }
}

// Red follows the column and green the row, so a shifted or wrongly repeated pixel shows up. At
// 100 x 50 the largest values are 198 and 245, which fit a byte; wider images wrap round, which is
// harmless where only the size is checked.
std::shared_ptr<Media::ResourceBuffer> gradient(uint32_t width, uint32_t height) {
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 2), p[1] = static_cast<uint8_t>(y * 5), p[2] = 128, p[3] = 255;
        }
    auto image = std::make_shared<Media::ResourceBuffer>(0u, 0u);
    image->copyFromRGBA(87, pixels.data(), width, height);
    return image;
}

// "領域拡張" straight on a 100 x 50 image: "上" 0.4 rounds to nothing, "左" 10 adds a band that is
// transparent, or repeats the first column with "塗りつぶし".
TEST_F(BasicTransforms, ExpandPutsTheImageOnALargerCanvas) {
    auto expand = std::dynamic_pointer_cast<Effect::BasicExpand>(
        Effect::EffectService::Get()->findEffect(Effect::BasicExpand::kName).createEffect());
    expand->left.setValue(10, 0);
    expand->top.setValue(0.4, 0);
    Render::RenderVideoTarget target;
    const auto source = gradient(100, 50);
    // The same pixels in the render format, which is copied as it is; other formats are drawn.
    auto rendered = std::make_shared<Media::ResourceBuffer>(100u, 50u);
    expand->shaderSet()->copyTexel.drawResource(*rendered, *source, nullptr);
    // Read back from the texture rather than taken from the byte array, so the expected values
    // have already been through the same conversion as the results.
    const std::vector<Pixel> before = Stack::readTexture(source->texture(), 100, 50);
    // Maps each canvas pixel back to the source by subtracting the margins. With left 10, canvas
    // column 4 becomes -6: transparent without fill, clamped to column 0 with it. Corners clamp
    // both ways and repeat the nearest corner pixel.
    const auto expectCanvas = [&](const Media::ResourceBuffer& result, int left, int top, bool fill,
                                  const std::string& what) {
        const int w = static_cast<int>(result.getWidth()), h = static_cast<int>(result.getHeight());
        const std::vector<Pixel> after = Stack::readTexture(
            const_cast<Media::ResourceBuffer&>(result).texture(), result.getWidth(), result.getHeight());
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int sx = x - left, sy = y - top;
                const bool inside = sx >= 0 && sy >= 0 && sx < 100 && sy < 50;
                const Pixel expected = inside || fill
                                           ? before[std::clamp(sy, 0, 49) * 100 + std::clamp(sx, 0, 99)]
                                           : Pixel{0, 0, 0, 0};
                // Counts wrong channels instead of reporting each, so a failure prints one number.
                // The tolerance is below one 8-bit step, about 0.0039, so a difference of a single
                // step is caught.
                for (int c = 0; c < 4; ++c)
                    wrong += std::abs(after[y * w + x][c] - expected[c]) > 1e-3f;
            }
        EXPECT_EQ(wrong, 0) << what;
    };
    for (const auto& image : {source, rendered})
        for (bool fill : {false, true}) {
            expand->fill.value = fill;
            const auto result = expand->filterVideo(target, image);
            // The canvas has grown, so the result must be another buffer and not the input handed
            // back.
            ASSERT_NE(result, image);
            ASSERT_EQ(result->getWidth(), 110u);
            ASSERT_EQ(result->getHeight(), 50u);
            expectCanvas(*result, 10, 0, fill,
                         std::string("fill ") + (fill ? "on" : "off") +
                             (image == rendered ? ", copied" : ", drawn"));
        }
    // Every side at once: the image lands at (3, 2) of 108 x 56.
    expand->left.setValue(3, 0);
    expand->right.setValue(5, 0);
    expand->top.setValue(2, 0);
    expand->bottom.setValue(4, 0);
    for (bool fill : {false, true}) {
        expand->fill.value = fill;
        const auto result = expand->filterVideo(target, rendered);
        ASSERT_EQ(result->getWidth(), 108u);
        ASSERT_EQ(result->getHeight(), 56u);
        expectCanvas(*result, 3, 2, fill, fill ? "every side filled" : "every side");
    }
    // Clears the margins of the previous case; otherwise the next one would still have something
    // to add.
    expand->right.setValue(0, 0);
    expand->bottom.setValue(0, 0);

    // Nothing to add: the same image comes back.
    expand->left.setValue(0.49, 0);
    expand->top.setValue(0, 0);
    // Compares the pointers, not the pixels: 0.49 rounds to 0, and no copy may be made.
    EXPECT_EQ(expand->filterVideo(target, source), source);

    // Past the largest texture the canvas is cropped, never refused.
    expand->left.setValue(4000, 0);
    expand->right.setValue(4000, 0);
    // The full canvas would be 4000 + 9000 + 4000 = 17000 wide, so the width is cut to the limit
    // while the height of 2 is untouched.
    const auto wide = gradient(9000, 2);
    const auto cropped = expand->filterVideo(target, wide);
    ASSERT_NE(cropped, nullptr);
    EXPECT_EQ(cropped->getWidth(), Media::kMaxTextureSide);
    EXPECT_EQ(cropped->getHeight(), 2u);
}

// A group whose transform moves its objects 20 pixels to the right.
class ShiftingGroup : public Effect::EffectBase, public Effect::ControlTransform {
public:
    ShiftingGroup() : EffectBase("試験グループ", kControl, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<ShiftingGroup>(); }
    Media::Matrix4 getControlWorldMatrix() const override {
        // The translation stands in the last row, so the 20 is the X offset.
        return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 20, 0, 0, 1};
    }
    Media::Matrix4 getControlViewProjectionMatrix() const override {
        // The view of a default draw parameter at the frame's size, which leaves the world matrix
        // as the only thing that could move an object.
        return Render::DrawParam{}.getScreenMatrix(kWidth, kHeight);
    }
    std::array<float, 3> getControlTarget() const override { return {0, 0, 0}; }
};

// "基本出力" on a 16 x 8 red image; every row also puts the image under a group that would move it.
TEST_F(BasicTransforms, SimpleOutputPlacesWholePixelsAndIgnoresGroups) {
    auto groupObject = std::make_shared<Edit::Object>(nullptr);
    groupObject->effects.push_back(std::make_shared<ShiftingGroup>());
    // Static because the items store its address and object_ keeps the effects until TearDown,
    // after the test body has ended.
    static Effect::LinearMove linear;
    struct Case {
        const char* what;
        std::function<void(BasicTransforms&, Effect::SimpleOutput&, const std::shared_ptr<Edit::Object>&)>
            set;
        int32_t frame;
        std::vector<Rect> expected;
        bool softEdges = false;
    };
    const Case cases[] = {
        {"defaults", [](auto&, auto&, const auto&) {}, 0, {centred(16, 8, kRed)}},
        // 13 x 78 / 100: about 10.1 whether the last frame counts or not.
        {"X animated to a fraction",
         [](auto&, Effect::SimpleOutput& out, const auto&) {
             // Runs from 0 to 13 across the object. The value at frame 78 is a fraction, yet the
             // row expects sharp edges at exactly 10, so the position must be rounded before
             // drawing.
             out.x.movement = &linear;
             out.x.keyValues = {0, 13};
         },
         78,
         {centred(16, 8, kRed, 10)}},
        {"Y -3",
         [](auto&, Effect::SimpleOutput& out, const auto&) { out.y.setValue(-3, 0); },
         0,
         {centred(16, 8, kRed, 0, -3)}},
        {"zoom 50 takes the general path",
         [](auto&, Effect::SimpleOutput& out, const auto&) { out.zoom.setValue(50, 0); },
         0,
         {centred(8, 4, kRed)},
         true},
        {"a turn from a filter takes the general path",
         [](BasicTransforms& t, auto&, const auto& o) {
             // The filter stands after the output in the list and still affects how it draws: 16 x
             // 8 becomes 8 x 16.
             t.addEffect<Effect::BasicAngle>(o)->z.setValue(90, 0);
         },
         0,
         {centred(8, 16, kRed)}},
        {"a whole-pixel move from a filter stays pixel-exact",
         [](BasicTransforms& t, auto&, const auto& o) {
             t.addEffect<Effect::BasicMove>(o)->x.setValue(4, 0);
         },
         0,
         {centred(16, 8, kRed, 4)}},
        {"transparency 100",
         [](auto&, Effect::SimpleOutput& out, const auto&) { out.transparency.setValue(100, 0); },
         0,
         {}},
        {"transparency 50",
         [](auto&, Effect::SimpleOutput& out, const auto&) { out.transparency.setValue(50, 0); },
         0,
         {centred(16, 8, over(kRed, 0.5f, kBlue))}},
        // "差分" of red over blue: |red - blue|.
        {"blend 12",
         [](auto&, Effect::SimpleOutput& out, const auto&) { out.blend.value = 12; },
         0,
         {centred(16, 8, Pixel{1, 0, 1, 1})}},
    };
    for (const Case& c : cases) {
        auto object = imageObject();
        // Drops the standard output that imageObject() added, since this test puts its own output
        // in that place.
        object->effects.clear();
        auto input = std::make_shared<SolidInput>();
        // Holds groupObject by reference, so the object may be rendered only while this test body
        // is running.
        input->onInput = [&](Render::RenderVideoTarget& target) {
            // Puts the image under the shifting group on each input pass. If the output obeyed the
            // group, red would appear 20 pixels to the right of each expected rectangle.
            target.drawParam.groupControl = groupObject;
        };
        object->effects.push_back(input);
        auto output = std::dynamic_pointer_cast<Effect::SimpleOutput>(
            Effect::EffectService::Get()->findEffect(Effect::SimpleOutput::kName).createEffect());
        object->effects.push_back(output);
        // Runs once the output is in the list, because some rows change the output and others
        // append filters behind it.
        c.set(*this, *output, object);
        scene_->updateLayerObjectList();
        std::vector<Pixel> frame = render(c.frame);
        if (c.softEdges)
            for (Pixel& p : frame)
                p = p[0] > 0.5f ? kRed : kBlue;
        expectFrame(frame, reference(kBlue, c.expected), std::string("simple output ") + c.what);
    }
}

TEST(SimpleOutput, ViewTakesWholePixelsZoomTransparencyAndBlend) {
    Effect::SimpleOutput output;
    Render::RenderVideoTarget target;
    // Stands for values inherited from earlier effects; the output has to combine its own items
    // with them.
    target.drawParam.ox = 3.5f;
    target.drawParam.sx = 2;
    target.drawParam.blend = 5;
    output.x.setValue(10, 0);
    output.y.setValue(-2, 0);
    Render::DrawParam view = output.getOutputView(target);
    // The item is added to the inherited offset, 3.5 + 10, and the view keeps the fraction.
    EXPECT_EQ(view.ox, 13.5f);
    EXPECT_EQ(view.oy, -2);
    EXPECT_EQ(view.sx, 2);
    EXPECT_EQ(view.blend, 5); // 0 keeps the inherited mode
    output.zoom.setValue(50, 0);
    output.transparency.setValue(100, 0);
    output.blend.value = 12;
    view = output.getOutputView(target);
    // Zoom multiplies the inherited scales: 2 x 0.5 = 1 across, and the default 1 x 0.5 = 0.5
    // down.
    EXPECT_EQ(view.sx, 1);
    EXPECT_EQ(view.sy, 0.5f);
    EXPECT_EQ(view.alpha, 0);
    EXPECT_EQ(view.blend, 12);
    // With the mark set, the output's X of 10 is left out and only the inherited 3.5 remains.
    target.absolutePositionMark = 1;
    EXPECT_EQ(output.getOutputView(target).ox, 3.5f);

    const std::vector<std::string> names = [&] {
        std::vector<std::string> out;
        for (const Effect::EffectItem* item : output.itemList)
            out.push_back(item->name);
        return out;
    }();
    // Fixes both the names and their order, so adding, renaming or moving an item fails here.
    EXPECT_EQ(names, (std::vector<std::string>{"描画", "X", "Y", "Group", "拡大率", "透明度", "合成モード"}));
    EXPECT_EQ(output.x.scale, 1);
    output.x.setValue(20000, 0);
    // A value beyond the range reads back as the limit, 10000.
    EXPECT_EQ(output.x.valueAt(0), 10000);
}

} // namespace
