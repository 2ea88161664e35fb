/*
 * Renders a small two-layer scene at chosen points of a scene change and compares the result,
 * mostly pixel by pixel, with frames worked out on the CPU. The fixture holds the picture before
 * the change and the one after it; tests set the effect's items, turn a progress into a frame
 * number and build the expectation from those two pictures. Script transitions take the built-in
 * effect's place on the same layer object. Failure tests also capture the log, because the
 * fallback frame alone does not tell which path was taken. The last tests check items, options and
 * progress without rendering.
 */
#include "effect/transition/SceneChange.h"

#include "effect/filter/FilterShaders.h"
#include "effect/filter/blur/StreakPlan.h"

#include "effect/script/ScriptEffect.h"
#include "media/draw/NoiseTexture.h"
#include "media/draw/TransitionList.h"
#include "render/SceneRenderModel.h"
#include "tests/core/LogCapture.h"
#include "script/LuaScriptService.h"
#include "tests/effect/filter/StreakReference.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

using namespace RenderKit;

namespace {

using Effect::SceneChange;
using Frame = std::vector<Pixel>;

// kClear is the ground of the push cases: a pixel reached by neither picture would be expected
// fully transparent.
const Pixel kBlack{0, 0, 0, 1}, kWhite{1, 1, 1, 1}, kClear{0, 0, 0, 0};

// Linear in four channels, alpha included: f = 0 gives a, f = 1 gives b. Red 1 mixed towards black
// at 0.6 leaves 0.4.
Pixel mix(const Pixel& a, const Pixel& b, float f) {
    Pixel out;
    for (int c = 0; c < 4; ++c)
        out[c] = a[c] * (1 - f) + b[c] * f;
    return out;
}

// Place and text must both match in full. The level is not compared, so tests that care about it
// walk the entries themselves.
bool logged(const ::Test::LogCapture& log, const std::string& place, const std::string& text) {
    for (const auto& entry : log.entries)
        if (entry.place == place && entry.text == text)
            return true;
    return false;
}

// Frame 9 shows a red 32 x 24 image on blue (the before frame); from frame 10 a green image covers the
// frame (the current frame). The scene change on layer 1 runs from frame 10 to 20.
class SceneChanges : public RenderModelTest {
public:
    // The base set-up comes first because the images and the layer object go into its scene. The
    // effect is created through the registry, so it depends on what was registered during this
    // set-up; the shader failure test uses that by running the set-up again.
    void SetUp() override {
        RenderModelTest::SetUp();
        auto before = addImage(0, 0, 9);
        before->width = 32;
        before->height = 24;
        auto current = addImage(0, 10, 100);
        current->width = kWidth;
        current->height = kHeight;
        current->color = {0, 1, 0};
        auto object = scene_->createEmptyObject(1, 10, 20);
        change_ = std::dynamic_pointer_cast<SceneChange>(
            Effect::EffectService::Get()->findEffect(SceneChange::kName).createEffect());
        object->effects.push_back(change_);
        scene_->updateLayerObjectList();
        // Both references are drawn apart from the effect, so an error in the scene change cannot
        // slip into the expectation.
        beforeFrame_ = reference(kBlue, {centred(32, 24, kRed)});
        currentFrame_ = reference(kGreen, {});
    }
    // Drops the fixture's own reference before the base is torn down. One test calls this pair in
    // its middle, so SetUp and TearDown must stand being run more than once.
    void TearDown() override {
        change_.reset();
        RenderModelTest::TearDown();
    }

    // A frame of the scene change at progress p (frames 10 .. 20).
    Frame at(float p) { return render(10 + static_cast<int32_t>(std::lround(p * 10))); }

    // Each pixel from the before frame at `source` when it lies in the frame, else `otherwise`.
    static Frame moved(const Frame& from, const Frame& otherwise,
                       const std::function<std::pair<int, int>(int, int)>& source) {
        // The mapping runs backwards, from an output pixel to the place it is read from: a source
        // of x + 32 shows the picture 32 columns further left. Output pixels whose source falls
        // outside the frame keep `otherwise`.
        Frame out = otherwise;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const auto [sx, sy] = source(x, y);
                if (sx >= 0 && sy >= 0 && sx < kWidth && sy < kHeight)
                    out[y * kWidth + x] = from[sy * kWidth + sx];
            }
        return out;
    }

    // The same instance sits in the layer object's effects, so an item set here takes effect in
    // the next render.
    std::shared_ptr<SceneChange> change_;
    Frame beforeFrame_, currentFrame_;
};

// One table drives the built-in transitions through the same render path. The kinds that turn
// through depth and the random lines are compared here at progress 0 and 1, where the result must
// be exactly one of the two frames; their middles have tests of their own or are left to the eye.
TEST_F(SceneChanges, TransitionsBlendTheBeforeFrameIntoTheCurrentOne) {
    struct Case {
        const char* what;
        int32_t kind;
        float progress;
        std::function<void(SceneChange&)> set;
        std::function<Frame(const Frame& before, const Frame& current)> expected;
    };
    const auto none = [](SceneChange&) {};
    // The frame is taken by value: the copy supplies the size and the caller's reference picture
    // stays untouched.
    const auto uniform = [](Frame frame, const Pixel& p) {
        std::fill(frame.begin(), frame.end(), p);
        return frame;
    };
    const auto blend = [](const Frame& a, const Frame& b, float f) {
        Frame out(a.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            out[i] = mix(a[i], b[i], f);
        return out;
    };
    // Slice strips: horizontal strips of rows move by ±x (odd strips right-reading).
    const auto sliced = [](const Frame& from, const Frame& under, int x, int n) {
        // The integer division numbers the strips from the top: with n = 4 and 48 rows, rows 0 to
        // 11 are strip 0 and rows 12 to 23 strip 1. Odd strips read from px + x and so move left,
        // even strips move right.
        return moved(from, under, [=](int px, int py) {
            const int s = py * n / kHeight;
            return std::pair{px + x * (s % 2 == 1 ? 1 : -1), py};
        });
    };
    // The two-step fades reach the plain colour at 0.5. Before it the weight is 2p, so 0.3 gives
    // 0.6 towards black; after it the weight is 2p - 1, so 0.8 gives 0.6 towards the current
    // frame. Lambdas that capture by reference use the helpers above, which live as long as this
    // table.
    const Case cases[] = {
        {"cross-fade 0", 0, 0, none, [](const Frame& b, const Frame&) { return b; }},
        {"cross-fade 0.5", 0, 0.5f, none, [&](const Frame& b, const Frame& c) { return blend(b, c, 0.5f); }},
        {"cross-fade 1", 0, 1, none, [](const Frame&, const Frame& c) { return c; }},
        {"fade to black 0.3", 1, 0.3f, none,
         [&](const Frame& b, const Frame&) { return blend(b, uniform(b, kBlack), 0.6f); }},
        {"fade to black 0.5", 1, 0.5f, none,
         [&](const Frame& b, const Frame&) { return uniform(b, kBlack); }},
        {"fade to black 0.8", 1, 0.8f, none,
         [&](const Frame&, const Frame& c) { return blend(uniform(c, kBlack), c, 0.6f); }},
        {"white-out 0.5", 2, 0.5f, none, [&](const Frame& b, const Frame&) { return uniform(b, kWhite); }},
        // 1000 divisions stay at H / 2 = 24 strips.
        {"slice 0.5", 3, 0.5f, [](SceneChange& s) { s.divisions.setValue(1000, 0); },
         [&](const Frame& b, const Frame& c) { return sliced(b, c, 32, 24); }},
        {"slice 0.2 reversed", 3, 0.2f,
         [](SceneChange& s) {
             // Four strips of 12 rows. Reversed, the current frame's strips come in over the
             // before frame, and at 0.2 they still have 0.8 of the width to go: 64 x 0.8 = 51.2,
             // cut to 51 columns.
             s.divisions.setValue(4, 0);
             s.reverse.value = true;
         },
         [&](const Frame& b, const Frame& c) { return sliced(c, b, static_cast<int>(kWidth * 0.8f), 4); }},
        {"slice 0", 3, 0, none, [](const Frame& b, const Frame&) { return b; }},
        {"slide 0° 0.5", 5, 0.5f, none,
         [](const Frame& b, const Frame& c) {
             // Half of the width of 64: the before frame has moved 32 columns left and the current
             // frame shows in the right half.
             return moved(b, c, [](int x, int y) { return std::pair{x + 32, y}; });
         }},
        {"slide 90° 0.5", 5, 0.5f, [](SceneChange& s) { s.angle.setValue(90, 0); },
         [](const Frame& b, const Frame& c) {
             // At 90 degrees the same slide goes upwards by half of the 48 rows.
             return moved(b, c, [](int x, int y) { return std::pair{x, y + 24}; });
         }},
        {"slide 0° 0.3 reversed", 5, 0.3f, [](SceneChange& s) { s.reverse.value = true; },
         [](const Frame& b, const Frame& c) {
             return moved(c, b, [](int x, int y) {
                 // 64 x 0.7 = 44.8 rounds to 45 columns still to go, so the current frame covers
                 // columns 0 to 18 and the before frame shows from column 19 on.
                 return std::pair{x + static_cast<int>(std::lround(kWidth * 0.7)), y};
             });
         }},
        {"push 0.5", 6, 0.5f, none,
         [](const Frame& b, const Frame& c) {
             // The two pictures move together, edge to edge: the before frame ends up in columns 0
             // to 31 and the current one in columns 32 to 63.
             Frame out = moved(b, Frame(b.size(), kClear), [](int x, int y) { return std::pair{x + 32, y}; });
             return moved(c, out, [](int x, int y) { return std::pair{x - 32, y}; });
         }},
        {"push 0.2 vertical", 6, 0.2f, [](SceneChange& s) { s.vertical.value = true; },
         [](const Frame& b, const Frame& c) {
             // round(-48 x 0.2) and round(-0.8 x -48)
             Frame out = moved(b, Frame(b.size(), kClear), [](int x, int y) { return std::pair{x, y - 10}; });
             // The two offsets add up to 48, so the pictures meet without gap or overlap: the
             // current frame's last 10 rows fill rows 0 to 9 and the before frame starts at row
             // 10.
             return moved(c, out, [](int x, int y) { return std::pair{x, y + 38}; });
         }},
        {"swap 0", 7, 0, none, [](const Frame& b, const Frame&) { return b; }},
        {"swap 1", 7, 1, none, [](const Frame&, const Frame& c) { return c; }},
        {"shrink and turn 0", 8, 0, none, [](const Frame& b, const Frame&) { return b; }},
        {"shrink and turn 1", 8, 1, none, [](const Frame&, const Frame& c) { return c; }},
        {"turn 0", 9, 0, none, [](const Frame& b, const Frame&) { return b; }},
        {"turn 1", 9, 1, none, [](const Frame&, const Frame& c) { return c; }},
        {"cube 0", 10, 0, none, [](const Frame& b, const Frame&) { return b; }},
        {"cube 1", 10, 1, none, [](const Frame&, const Frame& c) { return c; }},
        {"random lines 0", 4, 0, none, [](const Frame& b, const Frame&) { return b; }},
        {"random lines 1", 4, 1, none, [](const Frame&, const Frame& c) { return c; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Item values from a newly built effect replace those left by the previous case. Without
        // this, the `reverse` of one case would carry over into the next. The kind and the case's
        // own settings must follow the reset, or they would be lost.
        SceneChange fresh;
        change_->setItemData(fresh);
        change_->kind.value = c.kind;
        c.set(*change_);
        expectFrame(at(c.progress), c.expected(beforeFrame_, currentFrame_),
                    std::string("scene change ") + c.what);
    }
}

// Rows of the noise decide which lines open: a line shows the current frame once its noise value
// lies below the progress.
TEST_F(SceneChanges, RandomLinesOpenByTheNoise) {
    // The test takes its noise from the function of the resource code, so the expected pattern
    // follows that table rather than a copy of it kept here.
    std::vector<float> noise(Resource::Noise::kCount);
    Resource::Noise::permutationNoiseValues(noise.data());
    change_->kind.value = 4;
    change_->divisions.setValue(10, 0);
    for (bool vertical : {false, true}) {
        change_->vertical.value = vertical;
        Frame expected = beforeFrame_;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int k = vertical ? x * 10 / kWidth : y * 10 / kHeight;
                // The comparison is strict, so a line whose value is exactly 0.5 is still closed
                // at this progress.
                if (noise[static_cast<std::size_t>(k)] < 0.5f)
                    expected[y * kWidth + x] = currentFrame_[y * kWidth + x];
            }
        expectFrame(at(0.5f), expected, vertical ? "random columns" : "random rows");
    }
}

// The turns through depth are symmetric at their middle: each side shows one of the two frames.
TEST_F(SceneChanges, CubeAndSwapAtTheirMiddle) {
    // Probes on the middle row stand in for a full comparison here, and the saved pictures let a
    // person judge the rest.
    change_->kind.value = 10;
    Frame frame = at(0.5f);
    savePng(frame, "scene change cube 0.5");
    // The limits of 0.5 leave room for blended or darkened pixels. A clear or black pixel passes
    // neither test, so a gap at a probe fails.
    const auto isGreen = [](const Pixel& p) { return p[1] > 0.5f && p[2] < 0.5f; };
    const auto isBefore = [](const Pixel& p) { return p[1] < 0.5f && (p[0] > 0.5f || p[2] > 0.5f); };
    // The before face turns in from the left, the current face leaves to the right.
    EXPECT_TRUE(isBefore(frame[24 * kWidth + 4]));
    // Column 59 mirrors the probe at column 4: both lie four columns inside their edge of the
    // frame.
    EXPECT_TRUE(isGreen(frame[24 * kWidth + kWidth - 5]));
    change_->kind.value = 7;
    frame = at(0.5f);
    savePng(frame, "scene change swap 0.5");
    EXPECT_TRUE(isBefore(frame[24 * kWidth + 2]));
    EXPECT_TRUE(isGreen(frame[24 * kWidth + kWidth - 3]));
}

TEST_F(SceneChanges, WipesOpenThePatternOverTheBeforeFrame) {
    // The list is dereferenced on the next line, so a missing one has to end the test here.
    ASSERT_NE(Resource::ResourceService::Get()->transitionList, nullptr);
    const auto& wipes = *Resource::ResourceService::Get()->transitionList;
    ASSERT_GT(wipes.size(), 0u);
    change_->kind.value = SceneChange::kWipeBase; // the first pattern: a shape growing from the centre
    // The item starts at 2, which would soften the edge; 0 asks for the plain pattern.
    change_->blur.setValue(0, 0);
    expectFrame(at(0), beforeFrame_, "wipe 0");
    expectFrame(at(1), currentFrame_, "wipe 1");
    const Frame middle = at(0.5f);
    savePng(middle, "wipe 0.5");
    // The channel tells the pictures apart: green (1) is the current frame, blue (2) the before
    // frame's background and red (0) the image at its centre.
    EXPECT_NEAR(middle[24 * kWidth + 32][1], 1, 0.02f) << "the centre is open";
    EXPECT_NEAR(middle[0][2], 1, 0.02f) << "a corner still shows the before frame";
    change_->reverse.value = true;
    const Frame reversed = at(0.5f);
    // Reversed at the same progress, the centre is still closed, so the red image shows where
    // green was seen above.
    EXPECT_NEAR(reversed[24 * kWidth + 32][0], 1, 0.02f) << "reversed, the centre keeps the before frame";

    ::Test::LogCapture log;
    // Valid patterns end at kWipeBase + size - 1, so this is the first index past the list. The
    // effect must leave the composed frame alone and log the missing mask, not fall back to some
    // other pattern.
    change_->kind.value = SceneChange::kWipeBase + static_cast<int32_t>(wipes.size());
    expectFrame(at(0.5f), currentFrame_, "wipe beyond the list");
    EXPECT_TRUE(logged(log, "Effect::SceneChange::wipe", "no scene change mask"));
}

// "ぼかし" blurs the before frame up to the middle and the current one after it, through the
// registered blur filter; a shape wipe at "ぼかし" 2 opens with a soft edge. Nothing is logged.
TEST_F(SceneChanges, BlurAndSoftWipesBorrowTheBlurFilter) {
    ::Test::LogCapture log;
    // The capture starts before the first blur render, so messages from the blur and from the soft
    // wipe are both judged at the end of the test.
    change_->kind.value = 12;
    const Frame early = at(0.1f);
    savePng(early, "scene change blur 0.1");
    // A radius of 80 spreads the red image over the whole frame, evenly to both sides.
    EXPECT_GT(early[0][0], 0.05f);
    // The centre is pure red without a blur; a value below 0.95 shows that blue from around the
    // image has reached it.
    EXPECT_LT(early[24 * kWidth + 32][0], 0.95f);
    // Columns 5 and 58 mirror each other about the middle, so unequal values would mean that the
    // blur is off centre.
    EXPECT_NEAR(early[24 * kWidth + 5][0], early[24 * kWidth + kWidth - 6][0], 0.02f);
    // The current frame is one colour: a blur with clamped edges keeps it.
    expectFrame(at(0.6f), currentFrame_, "scene change blur 0.6");

    change_->kind.value = SceneChange::kWipeBase;
    change_->blur.setValue(2, 0);
    const Frame middle = at(0.5f);
    savePng(middle, "wipe blur 2");
    EXPECT_NEAR(middle[24 * kWidth + 32][1], 1, 0.02f) << "the centre is open";
    EXPECT_NEAR(middle[0][2], 1, 0.02f) << "a corner still shows the before frame";
    int soft = 0;
    // Along the middle row green goes from 0 in the before frame to 1 in the opening. Pixels
    // strictly between the limits belong to the soft edge; two are enough, for example one on each
    // side.
    for (int32_t x = 0; x < kWidth; ++x)
        soft += middle[24 * kWidth + x][1] > 0.05f && middle[24 * kWidth + x][1] < 0.95f ? 1 : 0;
    EXPECT_GE(soft, 2) << "the wipe's edge is soft";
    // Messages above INFO fail the test and are printed with their level, place and text, which
    // names the cause at once.
    for (const auto& entry : log.entries)
        if (entry.level != "VERBOSE" && entry.level != "INFO")
            ADD_FAILURE() << entry.level << " " << entry.place << " " << entry.text;
}

// "放射ブラー" smears the before frame towards its centre up to the middle and the current one after it,
// through the registered radial blur at (1 - |2p - 1|) x 80 percent, the size kept.
TEST_F(SceneChanges, RadialBlurBorrowsTheRadialBlurFilter) {
    ::Test::LogCapture log;
    change_->kind.value = 11;
    for (float p : {0.2f, 0.4f, 0.7f}) {
        // The strength peaks in the middle and falls to both ends: p = 0.2 gives 32 percent, 0.4
        // gives 64 and 0.7 gives 48.
        const Effect::RadialPlan plan =
            Effect::planRadialBlur(kWidth, kHeight, (1 - std::abs(2 * p - 1)) * 80, 0, 0, true);
        // The picture changes at the middle: 0.2 and 0.4 smear the before frame, 0.7 the current
        // one.
        const FilterKit::Picture source{kWidth, kHeight, p < 0.5f ? beforeFrame_ : currentFrame_};
        expectFrame(at(p), StreakKit::radial(source, plan).pixels,
                    "scene change radial blur " + std::to_string(p));
    }
    for (const auto& entry : log.entries)
        if (entry.level != "VERBOSE" && entry.level != "INFO")
            ADD_FAILURE() << entry.level << " " << entry.place << " " << entry.text;
}

// The parts build on each other. The first one sets the fixture up anew with a broken shader, and
// the later parts go on in that scene.
TEST_F(SceneChanges, FailuresLeaveTheFrameAsComposed) {
    // The radial blur's shader fails to load, which leaves "放射ブラー" out of the registry.
    {
        // A copy of the built-in shader in which just the GLSL source is replaced by one that
        // calls an undeclared function and so cannot compile.
        Media::ShaderCode broken = Media::requireBuiltInShader("radialBlur");
        broken.glsl = "#version 450\nvoid main() { undefined_call(); }\n";
        TearDown();
        // The hook has to be in place before SetUp, since the filters are registered there. It
        // hands out a pointer to the local `broken`, so it must be removed before this block ends.
        Effect::setFilterShaderHook(
            [&](std::string_view name) { return name == "radialBlur" ? &broken : nullptr; });
        ::Test::LogCapture quiet;
        SetUp();
        Effect::setFilterShaderHook({});
    }
    // Guards the premise: if the filter were still registered, the checks below would test the
    // working blur instead.
    ASSERT_EQ(Effect::EffectService::Get()->findEffectIfAny("放射ブラー"), nullptr);
    // A missing blur: one warning per object, the frame unchanged.
    for (int32_t kind : {11}) {
        SCOPED_TRACE(kind);
        // A new instance has not warned yet, which the count of one below relies on. It takes its
        // resources from change_ and then replaces it on the layer object.
        auto change = std::dynamic_pointer_cast<SceneChange>(change_->newInstance());
        change->shareResource(*change_);
        scene_->getLayer(1).objects.front()->effects = {change};
        change->kind.value = kind;
        ::Test::LogCapture log;
        expectFrame(at(0.3f), currentFrame_, "missing blur");
        expectFrame(at(0.6f), currentFrame_, "missing blur again");
        int warnings = 0;
        // Counted by text across the whole log, so a second warning from another place would also
        // be noticed.
        for (const auto& entry : log.entries)
            warnings += entry.text.find("default effect not found") != std::string::npos;
        EXPECT_TRUE(logged(log, "Effect::SceneChange::controlVideo", "default effect not found"));
        EXPECT_EQ(warnings, 1);
    }

    // Without the worker's model there is no before frame.
    Render::setRenderModel(nullptr);
    {
        ::Test::LogCapture log;
        // The layer object still holds the instance from the loop above. The missing model gets a
        // message of its own, different from that of the missing blur.
        expectFrame(at(0.5f), currentFrame_, "no before frame");
        EXPECT_TRUE(logged(log, "Effect::SceneChange::controlVideo", "no before frame buffer"));
    }
    // The null model stays set until it is replaced, so the fixture's own goes back before the
    // test continues.
    Render::setRenderModel(&model_);

    // A pre-input result that is not the worker's rendering buffer.
    ::Test::LogCapture log;
    Render::RenderVideoTarget target;
    // The buffer is present but of the plain base type, so the expected message is "invalid" and
    // not "no before frame buffer". controlVideo is called directly, which lets the test choose
    // the target's input.
    target.preInput = std::make_shared<Render::PreInputBuffer>();
    change_->controlVideo(target);
    EXPECT_TRUE(logged(log, "Effect::SceneChange::controlVideo", "invalid before frame buffer"));
}

// Script and resources are set on a prototype, and a new instance of it is handed to the test. The
// local pointer to the prototype is gone on return, so the instance must keep hold of whatever it
// needs from it. The static cast relies on newInstance returning the same type.
std::shared_ptr<Effect::SceneChangeScript> makeScript(const std::string& text) {
    auto prototype = std::make_shared<Effect::SceneChangeScript>("溶暗");
    prototype->createResource();
    prototype->setScript({"溶暗", text}, "/scripts", nullptr, nullptr);
    return std::static_pointer_cast<Effect::SceneChangeScript>(prototype->newInstance());
}

// A real script draws its object image (the before frame) over the frame at the transparency
// 1 - progress, through the effect's own output drawing.
TEST_F(SceneChanges, ScriptTransitionsDrawFromTheBeforeFrameByTheirProgress) {
    // Script transitions need this service while they render; a test further down shows the result
    // without it. It has to outlive the renders below.
    Plugin::LuaScriptService runtime;
    auto script = makeScript("obj.alpha = 1 - obj.getvalue('scenechange')\nobj.draw()\n");
    EXPECT_EQ(script->effectType, Effect::EffectBase::kControl);
    EXPECT_EQ(script->objectType, 5);
    EXPECT_TRUE(script->filterObject);
    EXPECT_STREQ(script->category, "シーンチェンジ");
    scene_->getLayer(1).objects.front()->effects = {script};
    for (float p : {0.0f, 0.3f, 1.0f}) {
        Frame expected(beforeFrame_.size());
        // The script draws at alpha 1 - p, so at p = 0.3 the before frame counts 0.7 and the
        // composed frame under it 0.3.
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] = mix(beforeFrame_[i], currentFrame_[i], p);
        expectFrame(at(p), expected, "script cross-fade " + std::to_string(p));
    }
    // Both frames drawn by the script: the before frame at 1 - progress, then the frame so composed
    // loaded and drawn over itself, which keeps it.
    auto both = makeScript("local p = obj.getvalue('scenechange')\n"
                           "obj.draw(0, 0, 0, 1, 1 - p) obj.load('framebuffer') obj.draw()\n");
    scene_->getLayer(1).objects.front()->effects = {both};
    expectFrame(at(0.5f), [&] {
        Frame expected(beforeFrame_.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] = mix(beforeFrame_[i], currentFrame_[i], 0.5f);
        return expected;
    }(), "script drawing both frames");

    // A failing script: one warning a frame, the frame as composed.
    auto failing = makeScript("error('boom')\n");
    scene_->getLayer(1).objects.front()->effects = {failing};
    {
        ::Test::LogCapture log;
        // Two frames with the same instance must give two warnings, unlike the missing blur
        // filter, which warns once per object.
        expectFrame(at(0.5f), currentFrame_, "failing script");
        expectFrame(at(0.6f), currentFrame_, "failing script again");
        int warnings = 0;
        for (const auto& entry : log.entries)
            warnings += entry.place == "Effect::SceneChangeScript::controlVideo" &&
                        entry.text.starts_with("script exception: ") &&
                        entry.text.find("boom") != std::string::npos && entry.level == "WARN";
        EXPECT_EQ(warnings, 2);
    }

    // Without the worker's model there is no before frame, and no script runs.
    Render::setRenderModel(nullptr);
    {
        ::Test::LogCapture log;
        // The failing script is still on the layer object. Had it run, "boom" would be in the log,
        // so its absence proves that the missing frame is noticed before the script starts.
        expectFrame(at(0.5f), currentFrame_, "script without a before frame");
        EXPECT_TRUE(logged(log, "Effect::SceneChangeScript::controlVideo", "no before frame buffer"));
        for (const auto& entry : log.entries)
            EXPECT_EQ(entry.text.find("boom"), std::string::npos) << entry.text;
    }
    Render::setRenderModel(&model_);
    ::Test::LogCapture log;
    Render::RenderVideoTarget target;
    target.preInput = std::make_shared<Render::PreInputBuffer>();
    script->controlVideo(target);
    EXPECT_TRUE(logged(log, "Effect::SceneChangeScript::controlVideo", "invalid before frame buffer"));

    // The view is the context's own.
    target.drawParam.ox = 12;
    // Two distinctive values in the target's draw parameters show that the view is taken from
    // there and not built from defaults.
    target.drawParam.alpha = 0.25f;
    const Render::DrawParam view = script->getOutputView(target);
    EXPECT_EQ(view.ox, 12);
    EXPECT_EQ(view.alpha, 0.25f);
}

// No LuaScriptService is created here. The missing runtime is reported in the same form as a
// script error, with the prefix "script exception: ", and the composed frame stays.
TEST_F(SceneChanges, ScriptTransitionsWithoutARuntimeWarnAndLeaveTheFrame) {
    auto script = makeScript("obj.draw()\n");
    scene_->getLayer(1).objects.front()->effects = {script};
    ::Test::LogCapture log;
    expectFrame(at(0.5f), currentFrame_, "script without a runtime");
    EXPECT_TRUE(
        logged(log, "Effect::SceneChangeScript::controlVideo", "script exception: not found script plugin."));
}

TEST(SceneChange, ItemsOptionsAndFlags) {
    SceneChange change;
    std::vector<std::string> names;
    for (const Effect::EffectItem* item : change.itemList)
        names.push_back(item->name);
    // The comparison covers the order as well as the names, so moving an item in the list fails
    // here.
    EXPECT_EQ(names,
              (std::vector<std::string>{"種類", "角度", "分割数", "ぼかし", "縦方向", "反転", "縦横比固定"}));
    EXPECT_TRUE(change.keepAspect.value);
    EXPECT_FALSE(change.vertical.value || change.reverse.value);
    change.divisions.setValue(1, 0);
    EXPECT_EQ(change.divisions.valueAt(0), 2) << "at least two divisions";
    EXPECT_EQ(change.blur.valueAt(0), 2);
    EXPECT_EQ(change.kind.notifyChange, 1);

    // Without drawing resources the list ends at the built-in transitions.
    const auto& options = change.kind.list->items();
    // Kinds 0 to 12 are built in. The assertion stops the test before the indexed reads below when
    // the list is shorter.
    ASSERT_EQ(options.size(), 13u);
    EXPECT_STREQ(options.at(0), "クロスフェード");
    EXPECT_STREQ(options.at(12), "ぼかし");

    // Indexed by kind, each entry a set of bits. Entries 13 and 14 are the first two wipe
    // patterns, which share one value. Entry 5 has two bits set, and the checks below find the
    // angle and the reversal enabled for that kind.
    const uint32_t flags[] = {0, 0, 0, 37, 36, 3, 33, 33, 1, 33, 33, 0, 0, 17, 17};
    for (int32_t kind = 0; kind < 15; ++kind)
        EXPECT_EQ(SceneChange::getItemFlags(kind), flags[kind]) << kind;

    // The enabled items follow the selection once an item changes.
    change.kind.value = 5; // スライド: 反転 and 角度
    Effect::EffectEvent event;
    event.kind = Effect::EffectEvent::ItemChanged;
    // Setting the value alone is not relied upon: the change event has to arrive before the
    // enabled items are read.
    EXPECT_TRUE(change.itemEvent(event));
    EXPECT_TRUE(change.isItemEnabled(change.angle));
    EXPECT_TRUE(change.isItemEnabled(change.reverse));
    EXPECT_FALSE(change.isItemEnabled(change.divisions));
    EXPECT_FALSE(change.isItemEnabled(change.blur));
    EXPECT_FALSE(change.isItemEnabled(change.vertical));
    // The selector itself stays enabled, or the user could not leave the chosen transition.
    EXPECT_TRUE(change.isItemEnabled(change.kind));
    event.kind = Effect::EffectEvent::FileDropped;
    EXPECT_FALSE(change.itemEvent(event));
}

TEST(SceneChange, ProgressRunsOverTheObjectAtLeastOneFrameLong) {
    struct Case {
        int32_t start, end;
        double time;
        float progress;
    };
    // Progress is (time - start) / (end - start), held between 0 and 1: frame 15 of 10 to 20 gives
    // 0.5, frames 5 and 25 give 0 and 1. An object that starts and ends at 10 counts as one frame
    // long, which avoids dividing by zero: time 10 gives 0 and time 11 gives 1.
    const Case cases[] = {{10, 20, 10, 0}, {10, 20, 15, 0.5f}, {10, 20, 20, 1}, {10, 20, 25, 1},
                          {10, 20, 5, 0},  {10, 10, 10, 0},    {10, 10, 11, 1}, {10, 11, 10.5, 0.5f}};
    for (const Case& c : cases) {
        Render::RenderVideoTarget target;
        target.object = std::make_shared<Edit::Object>(nullptr);
        target.object->start = c.start;
        target.object->end = c.end;
        target.time = c.time;
        EXPECT_FLOAT_EQ(SceneChange::getProgress(target), c.progress)
            << c.start << " " << c.end << " " << c.time;
    }
}

// With the drawing resources, the wipe patterns follow the built-in transitions from 13.
class SceneChangeOptions : public Stack::ServiceStack {};

TEST_F(SceneChangeOptions, WipePatternsFollowFromThirteen) {
    const auto& wipes = *resources().transitionList;
    const auto& list = SceneChange::getTransitionList();
    // The list is asked for with the resources loaded; the item test above sees 13 entries without
    // them.
    ASSERT_EQ(list->items().size(), 13u + wipes.size());
    ASSERT_GT(wipes.size(), 0u);
    EXPECT_EQ(std::string(list->getOptionName(13)), wipes.at(0).name);
}

} // namespace
