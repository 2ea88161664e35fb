/*
 * Checks how the output effects turn their items into what is drawn or mixed. For drawing, a table
 * row edits an output and its context, and the result of getOutputView is compared with a copy of
 * the context's parameters changed by hand. Further tests fix the item names, their order and
 * defaults, and the resource that instances of one registry entry share. For sound, constant
 * samples are mixed into a prefilled buffer, so the gain of a side can be read from the sum. Items
 * are found by their Japanese names there, so renaming one breaks these tests.
 */
#include "effect/output/BasicOutput.h"

#include "edit/model/Object.h"
#include "effect/EffectDefine.h"
#include "effect/EffectService.h"
#include "effect/output/RenderTarget.h"
#include "media/audio/AudioBuffer.h"
#include "media/audio/Volume.h"
#include "tests/core/FreshAppData.h"
#include "tests/effect/NumberItemRows.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Effect;

namespace {

TEST(BasicOutput, ItemsApplyToACopyOfTheContextsDrawParameters) {
    struct Case {
        const char* what;
        // Gets the context as well as the output, because some rows need a state that no item can
        // set, such as a blend of 21 left in the draw parameters.
        std::function<void(VideoOutput&, Render::RenderVideoTarget&)> set;
        std::function<void(Render::DrawParam&)> expect; // changes from the context's parameters
    };
    // Position, rotation and centre are added to the inherited values, while zoom, aspect and
    // transparency multiply them. With the base below, zoom 50 takes sx from 1.3 to 0.65, aspect
    // 40 takes it to 1.3 x 0.6 = 0.78, and transparency 25 takes alpha from 0.8 to 0.6.
    const Case cases[] = {
        {"defaults change nothing", [](auto&, auto&) {}, [](auto&) {}},
        {"position, rotation and centre add",
         [](VideoOutput& o, auto&) {
             o.x.setValue(10.5, 0);
             o.y.setValue(-20, 0);
             o.z.setValue(30, 0);
             o.rotationX.setValue(1, 0);
             o.rotationY.setValue(2, 0);
             o.rotationZ.setValue(-3, 0);
             o.centerX.setValue(4, 0);
             o.centerY.setValue(5, 0);
             o.centerZ.setValue(6, 0);
         },
         [](Render::DrawParam& p) {
             p.ox += 10.5f, p.oy -= 20, p.oz += 30;
             p.rx += 1, p.ry += 2, p.rz -= 3;
             p.cx += 4, p.cy += 5, p.cz += 6;
         }},
        {"a final position takes no X, Y or Z",
         [](VideoOutput& o, Render::RenderVideoTarget& t) {
             o.x.setValue(10, 0);
             o.z.setValue(10, 0);
             o.rotationZ.setValue(45, 0);
             // With this mark set the X and Z items have no effect, but the rotation of 45 is
             // still added to the inherited 10.
             t.absolutePositionMark = 1;
         },
         [](Render::DrawParam& p) { p.rz += 45; }},
        {"zoom 50 halves every axis", [](VideoOutput& o, auto&) { o.zoom.setValue(50, 0); },
         [](Render::DrawParam& p) { p.sx *= 0.5f, p.sy *= 0.5f, p.sz *= 0.5f; }},
        {"zoom 0", [](VideoOutput& o, auto&) { o.zoom.setValue(0, 0); },
         [](Render::DrawParam& p) { p.sx = p.sy = p.sz = 0; }},
        {"aspect 100 flattens x", [](VideoOutput& o, auto&) { o.aspect.setValue(100, 0); },
         [](Render::DrawParam& p) { p.sx = 0; }},
        {"aspect -100 flattens y", [](VideoOutput& o, auto&) { o.aspect.setValue(-100, 0); },
         [](Render::DrawParam& p) { p.sy = 0; }},
        {"aspect 40", [](VideoOutput& o, auto&) { o.aspect.setValue(40, 0); },
         [](Render::DrawParam& p) { p.sx *= 0.6f; }},
        {"aspect -40", [](VideoOutput& o, auto&) { o.aspect.setValue(-40, 0); },
         [](Render::DrawParam& p) { p.sy *= 0.6f; }},
        {"transparency 25", [](VideoOutput& o, auto&) { o.transparency.setValue(25, 0); },
         [](Render::DrawParam& p) { p.alpha *= 0.75f; }},
        {"transparency 100 leaves nothing to draw",
         [](VideoOutput& o, auto&) { o.transparency.setValue(100, 0); },
         [](Render::DrawParam& p) { p.alpha = 0; }},
        {"a blend mode replaces the inherited one", [](VideoOutput& o, auto&) { o.blend.fromString("差分"); },
         [](Render::DrawParam& p) { p.blend = 12; }},
        {"blend 0 keeps a script's alpha mode",
         [](auto&, Render::RenderVideoTarget& t) { t.drawParam.blend = 21; },
         [](Render::DrawParam& p) { p.blend = 21; }},
        {"an out-of-range blend value is clamped", [](VideoOutput& o, auto&) { o.blend.value = 40; },
         [](Render::DrawParam& p) { p.blend = 23; }},
    };
    for (const Case& c : cases) {
        VideoOutput output;
        Render::RenderVideoTarget target;
        Render::DrawParam& base = target.drawParam;
        // None of the values set here is neutral (0 for sums, 1 for factors), so an output that
        // replaced a parameter instead of combining with it would fail even the row that changes
        // nothing.
        base.ox = 100, base.oy = 50, base.oz = -5;
        base.rz = 10;
        base.sx = 1.3f, base.sy = 0.7f, base.sz = 2;
        base.alpha = 0.8f;
        base.blend = 3;
        base.groupControl = std::make_shared<Edit::Object>(nullptr);
        // Runs after the base values are in place and before the copy is taken, so a row that
        // edits the context changes the starting point of the expectation too.
        c.set(output, target);
        Render::DrawParam expected = target.drawParam;
        c.expect(expected);
        const Render::DrawParam view = output.getOutputView(target);
        SCOPED_TRACE(c.what);
        // Pointers to members let one loop compare all the float parameters. A new float in
        // DrawParam is not checked until it is added here; blend and groupControl are compared on
        // their own below.
        const float Render::DrawParam::*fields[] = {
            &Render::DrawParam::ox,   &Render::DrawParam::oy, &Render::DrawParam::oz, &Render::DrawParam::rx,
            &Render::DrawParam::ry,   &Render::DrawParam::rz, &Render::DrawParam::sx, &Render::DrawParam::sy,
            &Render::DrawParam::sz,   &Render::DrawParam::cx, &Render::DrawParam::cy, &Render::DrawParam::cz,
            &Render::DrawParam::alpha};
        for (auto field : fields)
            EXPECT_FLOAT_EQ(view.*field, expected.*field);
        EXPECT_EQ(view.blend, expected.blend);
        // Compares the pointers, so the view has to refer to the same group object as the context,
        // not to a copy of it.
        EXPECT_EQ(view.groupControl, target.drawParam.groupControl);
        // The context keeps its own parameters.
        EXPECT_EQ(target.drawParam.ox, 100);
    }
}

using ::Test::expectNumbers;

// Keeps the order of itemList, so comparing the result with a list of names checks the order as
// well as the presence of the items.
std::vector<std::string> itemNames(const EffectBase& effect) {
    std::vector<std::string> names;
    for (const EffectItem* item : effect.itemList)
        names.push_back(item->name);
    return names;
}

TEST(BasicOutput, TheOutputsCarryTheirItemsInOrder) {
    const std::vector<std::string> drawing = {"描画",    "X",      "Y",      "Z",       "Group",
                                              "中心X",   "中心Y",  "中心Z",  "X軸回転", "Y軸回転",
                                              "Z軸回転", "拡大率", "縦横比", "透明度",  "合成モード"};
    const std::vector<std::string> sound = {"音声", "音量", "左右"};
    VideoOutput video;
    MovieOutput movie;
    AudioOutput audio;
    EXPECT_EQ(itemNames(video), drawing);
    // A movie output is expected to hold the drawing items first and the sound items after them,
    // so its list is built from the other two.
    std::vector<std::string> both = drawing;
    both.insert(both.end(), sound.begin(), sound.end());
    EXPECT_EQ(itemNames(movie), both);
    EXPECT_EQ(itemNames(audio), sound);

    // Covers a selection of the numeric items; Y, for example, has no row of its own.
    expectNumbers(video, {{"X", 0, -100000, 100000, 0.01},
                          {"Z", 0, -100000, 100000, 0.01},
                          {"中心Y", 0, -5000, 5000, 0.01},
                          {"Y軸回転", 0, -3600, 3600, 0.01},
                          {"拡大率", 100, 0, 10000, 0.001},
                          {"縦横比", 0, -100, 100, 0.001},
                          {"透明度", 0, 0, 100, 0.01}});
    // The casts give both pointers one type, without which the braced list could not be deduced.
    // The two sound items must have the same numbers in the movie and the audio output.
    for (const EffectBase* effect : {static_cast<EffectBase*>(&movie), static_cast<EffectBase*>(&audio)})
        expectNumbers(*effect, {{"音量", 100, 0, 1000, 0.01}, {"左右", 0, -100, 100, 0.01}});

    EXPECT_EQ(video.blend.value, 0);
    EXPECT_EQ(video.blend.toString(), "通常");
    // The list has 13 entries, so 12 is the last index, and it is the value the blend row of the
    // first test expects from the same name. Values up to 23 still pass through the output, so the
    // list does not bound the range.
    EXPECT_EQ(video.blend.list->items().size(), 13u);
    EXPECT_EQ(std::string(video.blend.list->getOptionName(12)), "差分");
    // Compares addresses: the group has to point at the number items of this very instance, and so
    // do the zoom and rotation pointers below.
    EXPECT_EQ(video.group.members, (std::vector<EffectItemNumber*>{&video.x, &video.y, &video.z}));
    // The anchors drag these.
    EXPECT_EQ(video.positionGroup, &video.group);
    EXPECT_EQ(video.zoomItem, &video.zoom);
    EXPECT_EQ(video.rotationItem, &video.rotationZ);

    struct Kind {
        const EffectBase& effect;
        uint8_t media;
    };
    // One expected value serves for both mediaType and objectType, which have to agree for an
    // output.
    for (const Kind& kind : {Kind{video, EffectBase::kVideo}, Kind{movie, EffectBase::kVideoAudio},
                             Kind{audio, EffectBase::kAudio}}) {
        EXPECT_EQ(kind.effect.effectType, EffectBase::kOutput);
        EXPECT_EQ(kind.effect.mediaType, kind.media);
        EXPECT_EQ(kind.effect.objectType, kind.media);
        EXPECT_STREQ(kind.effect.category, "");
        EXPECT_FALSE(kind.effect.filterObject);
    }
}

class OutputRegistry : public ::Test::FreshSettings {};

TEST_F(OutputRegistry, InstancesShareTheirPrototypesResource) {
    EffectService registry;
    EffectDefine& video = registry.findEffect(VideoOutput::kName);
    // Two instances come from the same registry entry. The dynamic cast gives null if the entry
    // creates another type, and the assertion below then stops the test before any pointer is
    // used.
    auto first = std::dynamic_pointer_cast<VideoOutput>(video.createEffect());
    auto second = std::dynamic_pointer_cast<VideoOutput>(video.createEffect());
    ASSERT_TRUE(first && second);
    // Checked before the comparisons, because two null resources would also compare equal.
    ASSERT_NE(first->commonResource, nullptr);
    EXPECT_EQ(first->commonResource, second->commonResource);
    EXPECT_EQ(first->commonResource, std::static_pointer_cast<VideoOutput>(video.prototype)->commonResource);
    auto movie =
        std::dynamic_pointer_cast<MovieOutput>(registry.findEffect(MovieOutput::kName).createEffect());
    ASSERT_NE(movie, nullptr);
    EXPECT_NE(movie->commonResource, nullptr);
    // A movie output has the drawing items too, yet its resource belongs to its own registry entry
    // and is not the one of the video output.
    EXPECT_NE(movie->commonResource, first->commonResource);
}

// An audio group control whose factors are set by hand.
class GroupVolume : public EffectBase, public ControlVolume {
public:
    GroupVolume() : EffectBase("試験音声グループ", kControl, kAudio) {}
    // A new instance starts with default factors, so the test has to put the very object whose
    // factor it set into the group.
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<GroupVolume>(); }
    Media::Volume getControlVolume(const Render::RenderAudioTarget&) const override { return factor; }
    Media::Volume factor;
};

// The gain of a side is volume / 100 x balance x context x group x layer. In the last row the left
// side gives 2 x 1 x 0.5 x 0.5 x 0.25 = 0.125 and the right side 2 x 0.5 x 1 x 2 x 0.75 = 1.5.
TEST(OutputAudio, GainsMultiplyThroughOutputGroupAndLayer) {
    struct Case {
        const char* what;
        // Balance lowers the side it points away from and leaves the other at 1: 50 makes the left
        // 0.5, and -100 makes the right 0.
        double volume, balance;
        float contextLeft, contextRight;
        bool group;        // factors 0.5 left, 2 right
        bool layer;        // gains 0.25 left, 0.75 right
        float left, right; // the gains the mix shows
    };
    const Case cases[] = {
        {"neutral", 100, 0, 1, 1, false, false, 1, 1},
        {"volume 0 silences", 0, 0, 1, 1, true, true, 0, 0},
        {"volume 200 doubles", 200, 0, 1, 1, false, false, 2, 2},
        {"balance -100 keeps the left only", 100, -100, 1, 1, false, false, 1, 0},
        {"balance 50 halves the left", 100, 50, 1, 1, false, false, 0.5f, 1},
        {"filters' gains before the output", 50, 0, 0.8f, 0.4f, false, false, 0.4f, 0.2f},
        {"group factors", 100, 0, 1, 1, true, false, 0.5f, 2},
        {"layer gains", 100, 0, 1, 1, false, true, 0.25f, 0.75f},
        {"everything together", 200, -50, 0.5f, 1, true, true, 0.125f, 1.5f},
    };
    constexpr uint32_t kLength = 8;
    Media::AudioBuffer samples;
    samples.allocate(kLength, 2);
    // The channels differ in size and sign, so a mix that swapped left and right would not give
    // the expected sums.
    for (uint32_t i = 0; i < kLength; ++i) {
        samples.getBuffer(0)[i] = 0.5f;
        samples.getBuffer(1)[i] = -0.25f;
    }
    // The group's factors are reached through the effects of an object, so the effect is wrapped
    // in one and the context is given the object.
    auto groupEffect = std::make_shared<GroupVolume>();
    groupEffect->factor = {0.5f, 2};
    auto groupObject = std::make_shared<Edit::Object>(nullptr);
    groupObject->effects.push_back(groupEffect);

    for (bool movieOutput : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (movieOutput ? " (映像再生)" : " (音声再生)"));
            MovieOutput movie;
            AudioOutput audio;
            // Casting one branch is enough to give the conditional a common type, as the audio
            // output then converts to its base. The calls below go through EffectBase for both
            // outputs.
            EffectBase& output = movieOutput ? static_cast<EffectBase&>(movie) : audio;
            auto* volume = dynamic_cast<EffectItemNumber*>(output.findItem("音量"));
            auto* balance = dynamic_cast<EffectItemNumber*>(output.findItem("左右"));
            volume->setValue(c.volume, 0);
            balance->setValue(c.balance, 0);

            Media::AudioBuffer mix;
            mix.allocate(kLength, 2);
            // Already mixed sound stays; a sum past 1 is not clipped.
            for (uint32_t i = 0; i < kLength; ++i) {
                mix.getBuffer(0)[i] = 0.75f;
                mix.getBuffer(1)[i] = 0;
            }
            Render::RenderAudioTarget target;
            target.buffer = &mix;
            target.volumeLeft = c.contextLeft;
            target.volumeRight = c.contextRight;
            // When a flag is false the pointer stays unset, and the neutral row shows that a
            // missing group or layer counts as a gain of 1.
            if (c.group)
                target.groupControl = groupObject;
            if (c.layer)
                target.layerVolume = std::make_shared<Media::Volume>(Media::Volume{0.25f, 0.75f});
            output.outputAudio(target, mix, samples);
            for (uint32_t i = 0; i < kLength; ++i) {
                // With volume 200 the left channel becomes 0.75 + 0.5 x 2 = 1.75 and the right one
                // 0 - 0.25 x 2 = -0.5.
                EXPECT_FLOAT_EQ(mix.getBuffer(0)[i], 0.75f + 0.5f * c.left) << i;
                EXPECT_FLOAT_EQ(mix.getBuffer(1)[i], -0.25f * c.right) << i;
            }
        }
    }
}

TEST(OutputAudio, AOneChannelSourceFeedsBothAndTheShorterLengthCounts) {
    Media::AudioBuffer mono;
    mono.allocate(4, 1);
    for (uint32_t i = 0; i < 4; ++i)
        mono.getBuffer(0)[i] = 1;
    Media::AudioBuffer mix;
    mix.allocate(6, 2);
    // Mixing adds to what the buffer holds, so it has to start from zero for the sums below to
    // equal the gains.
    mix.clear();
    Render::RenderAudioTarget target;
    target.volumeLeft = 0.5f;
    target.volumeRight = 0.25f;
    // Called without an output effect, so no volume or balance item takes part and the context's
    // gains alone decide the result.
    OutputAudioEffect::mixAudio(target, mix, mono);
    // The source ends after 4 samples and the mix has 6, so the last two have to stay 0 on both
    // sides.
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(mix.getBuffer(0)[i], i < 4 ? 0.5f : 0) << i;
        EXPECT_FLOAT_EQ(mix.getBuffer(1)[i], i < 4 ? 0.25f : 0) << i;
    }
    // The mix leaves the context's gains as they were.
    EXPECT_EQ(target.volumeLeft, 0.5f);
}

} // namespace
