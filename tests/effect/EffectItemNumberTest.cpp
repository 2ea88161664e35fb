/*
 * Checks number items, which hold their values as whole steps, and layer object items, which turn
 * layer numbers into positions. The number tests take items through construction, setting, text,
 * assignment and cloning. The layer tests build a small scene, wrap it in a context double and let
 * the item look up an object and its output's view at a frame. The context reads the scene through
 * a pointer, so the scene must outlive it. In the last test several threads share one item and one
 * context, and the lookups must leave both untouched.
 */
#include "effect/item/EffectItemNumber.h"

#include "effect/EffectBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>
#include <vector>

using namespace Effect;

namespace {

// A returned reference stays valid when more numbers are made, because the growing vector moves
// its pointers and not the items.
class NumberMaker {
public:
    EffectItemNumber& operator()(double defaultNumber, double minimum, double maximum, double step) {
        items_.push_back(
            std::make_unique<EffectItemNumber>(owner_, "n", defaultNumber, minimum, maximum, step));
        return *items_.back();
    }

private:
    EffectItem::OwnerList owner_;
    std::vector<std::unique_ptr<EffectItemNumber>> items_;
};

// A step of 0.01 gives scale 100, and the default and both limits are kept in steps: 12.5 becomes
// 1250 and -0.5 becomes -50. The text shows the step's two decimals even where the last one is
// zero.
TEST(NumberItem, ConstructionStoresStepsAndOneDefaultKey) {
    EffectItem::OwnerList owner;
    EffectItemNumber item(owner, "拡大率", 12.5, -0.5, 5000, 0.01);
    EXPECT_EQ(owner.size(), 1u);
    EXPECT_EQ(item.keyValues, std::vector<int32_t>{1250});
    EXPECT_EQ(item.minValue, -50);
    EXPECT_EQ(item.maxValue, 500000);
    EXPECT_EQ(item.scale, 100);
    EXPECT_TRUE(item.hasControl);
    EXPECT_EQ(item.specialLabel, nullptr);
    EXPECT_EQ(item.toString(), "12.50");
}

// With step 0.1, 12.34 is 123.4 steps and stores 123, while 250 stops at the maximum of 1000
// steps. An index without a key changes nothing, so key 0 keeps the default 50 as 500. NAN and
// 1e300 both give 0, so the huge value does not end at the maximum.
TEST(NumberItem, SetValueRoundsHalfAwayAndClamps) {
    struct Case {
        double step, minimum, maximum;
        double value;
        int index;
        int32_t stored; // key 0 afterwards
    };
    const Case cases[] = {
        {0.1, 0, 100, 12.34, 0, 123}, {0.1, 0, 100, 250, 0, 1000}, {0.1, 0, 100, -5, 0, 0},
        {0.1, 0, 100, 1, 5, 500},     {0.1, 0, 100, 1, -1, 500},   {1, -10, 10, 2.5, 0, 3},
        {1, -10, 10, -2.5, 0, -3},    {1, -10, 10, 0.5, 0, 1},     {1, -10, 10, -0.5, 0, -1},
        {1, -10, 10, NAN, 0, 0},      {1, -10, 10, 1e300, 0, 0},   {0.001, -1, 1, 0.0005, 0, 1},
    };
    for (const Case& c : cases) {
        EffectItem::OwnerList owner;
        EffectItemNumber item(owner, "n", 50, c.minimum, c.maximum, c.step);
        item.keyValues = {item.defaultValue, 7};
        item.setValue(c.value, c.index);
        EXPECT_EQ(item.keyValues[0], c.stored) << c.value << " at " << c.index << " step " << c.step;
        EXPECT_EQ(item.keyValues[1], 7);
    }
}

// The key -3 must keep its sign although its whole part is 0. INT32_MIN has no positive
// counterpart in 32 bits, so negating it in that type would break the last case.
TEST(NumberItem, TextWritesTheStepsDecimals) {
    struct Case {
        double step;
        int32_t key;
        const char* text;
    };
    const Case cases[] = {
        {0.01, 5, "0.05"}, {0.01, 150, "1.50"}, {0.01, -3, "-0.03"},      {0.01, 0, "0.00"},
        {1, -42, "-42"},   {0.1, 7, "0.7"},     {0.001, -1234, "-1.234"}, {0.01, INT32_MIN, "-21474836.48"}};
    for (const Case& c : cases) {
        EffectItem::OwnerList owner;
        EffectItemNumber item(owner, "n", 0, -1e9, 1e9, c.step);
        item.keyValues = {c.key};
        EXPECT_EQ(item.toString(), c.text);
    }
    // A plain number leaves one key, whatever the item held.
    EffectItem::OwnerList owner;
    EffectItemNumber item(owner, "n", 0, -100, 100, 0.1);
    item.keyValues = {1, 2, 3};
    item.flags = 5;
    // Reading ends at the bar: 4.25 at step 0.1 is 42.5 steps and rounds to 43. The old keys and
    // flags are replaced, not merged with the text.
    item.fromString("4.25|1,2");
    EXPECT_EQ(item.keyValues, std::vector<int32_t>{43});
    EXPECT_EQ(item.flags, 0u);
}

// Group, callback and control flag are wiring: equals ignores them and assign leaves the target's
// own, but clone copies them.
TEST(NumberItem, EqualityAssignAndCloneCoverTheValueNotTheWiring) {
    NumberMaker make;
    EffectItemNumber& a = make(1, 0, 10, 0.1);
    EffectItemNumber& b = make(1, 0, 10, 0.1);
    EffectItem::OwnerList groupOwner;
    EffectItemNumberGroup group(groupOwner, "g"); // the numbers only point at it
    a.changeCallback = [](std::vector<const MovementDefine*>&) {};
    a.group = &group;
    a.hasControl = false;
    EXPECT_TRUE(a.equals(b));
    // NAN differs from itself, so two items holding the same NAN parameter are not equal.
    b.movementParams = {NAN};
    a.movementParams = {NAN};
    EXPECT_FALSE(a.equals(b));
    b.movementParams = {1.5};
    b.timeCurve = {0, 0, 0, 0};
    b.flags = 4;
    b.keyValues = {3, 4};
    a.assign(b);
    EXPECT_TRUE(a.equals(b));
    EXPECT_EQ(a.group, &group);
    EXPECT_TRUE(a.changeCallback);
    EXPECT_FALSE(a.hasControl);
    auto clone = a.clone();
    const auto& copy = clone->to<EffectItemNumber>();
    EXPECT_TRUE(copy.equals(a));
    EXPECT_EQ(copy.group, &group);
    EXPECT_TRUE(copy.changeCallback);
    EXPECT_FALSE(copy.hasControl);
    EXPECT_TRUE(group.members.empty());
}

// With three keys the valid indices are 0 to 2, so -4 becomes 0 and 3 becomes 2. Without a key
// there is no index to clamp to, and the call throws.
TEST(NumberItem, ClampValueIndex) {
    EffectItem::OwnerList owner;
    EffectItemNumber item(owner, "n", 0, 0, 1, 1);
    item.keyValues = {1, 2, 3};
    EXPECT_EQ(item.clampValueIndex(-4), 0);
    EXPECT_EQ(item.clampValueIndex(1), 1);
    EXPECT_EQ(item.clampValueIndex(3), 2);
    item.keyValues.clear();
    try {
        item.clampValueIndex(0);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(
            e.what(),
            "item value index out of range.\n\n[Place]\nEffect::EffectItemNumber::clampValueIndex()");
    }
}

TEST(TimeRangeNumber, KeepsItsCodeAndConverterThroughClone) {
    // The two conversions are inverse, with frames counted from 1: 1 second is frame 31 and back.
    // Item and clone share this object's address, so it has to outlive both.
    struct Converter : EffectItemTimeRangeConverter {
        int32_t timeToFrame(double seconds) const override { return static_cast<int32_t>(seconds * 30) + 1; }
        double frameToTime(int32_t frame) const override { return (frame - 1) / 30.0; }
    } converter;
    EffectItem::OwnerList owner;
    EffectItemTimeRangeNumber item(owner, "再生位置", 1, 1, 1000, 1);
    item.converter = &converter;
    EXPECT_EQ(item.typeCode, EffectItem::TimeRangeNumber);
    auto clone = item.clone();
    EXPECT_EQ(clone->to<EffectItemTimeRangeNumber>().converter, &converter);
    EXPECT_TRUE(clone->equals(item));
}

// ---- layer objects ----

class TestInput : public EffectBase {
public:
    static constexpr const char* kName = "入力";
    explicit TestInput(uint8_t media = kVideo, uint8_t type = kInput) : EffectBase(kName, type, media) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<TestInput>(); }
};

class TestOutput : public EffectBase {
public:
    static constexpr const char* kName = "出力";
    TestOutput(float x, float y, float z) : EffectBase(kName, kOutput, kVideo) {
        view.ox = x;
        view.oy = y;
        view.oz = z;
    }
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<TestOutput>(0, 0, 0); }
    Render::DrawParam view;
};

// The scene as a render thread sees it: layers with hidden flags and objects over frame ranges.
struct TestScene {
    // The layer counts from 0 here, one less than the layer number in an item's key. Both frame
    // ends belong to the object, and its output, if it has one, is the second effect.
    struct Placed {
        int32_t layer, start, end;
        EffectList effects;
    };
    int32_t layerRange = 100;
    std::vector<int32_t> hiddenLayers;
    std::vector<Placed> objects;
};

// A render context double: the current object is the layer it was switched to.
class TestContext : public VideoContext {
public:
    TestContext(const TestScene& scene, int32_t frame) : scene_(&scene), frame_(frame) {}

    int32_t getFrame() const override { return frame_; }
    int32_t getLayerRange() const override { return scene_->layerRange; }
    bool isLayerHidden(int32_t layer) const override {
        return std::find(scene_->hiddenLayers.begin(), scene_->hiddenLayers.end(), layer) !=
               scene_->hiddenLayers.end();
    }
    // The first match wins. The pointer leads into the scene's own vector and would dangle if
    // objects were added afterwards.
    const EffectList* findObjectEffects(int32_t layer, int32_t frame) const override {
        for (const auto& placed : scene_->objects)
            if (placed.layer == layer && placed.start <= frame && frame <= placed.end)
                return &placed.effects;
        return nullptr;
    }
    void setCurrentObject(int32_t layer, int32_t) override { currentLayer = layer; }
    Render::DrawParam getOutputView(EffectBase& output) override {
        // The output asked must belong to the object the context was switched to.
        const EffectList* effects = findObjectEffects(currentLayer, frame_);
        // Comparing addresses catches a caller that switched to one layer but passed another's
        // output, which would otherwise yield a plausible wrong position.
        if (effects == nullptr || (*effects)[1].get() != &output)
            throw std::logic_error("output view asked for another object");
        return static_cast<TestOutput&>(output).view;
    }
    Render::DrawParam getOutputViewAt(int32_t layer, int32_t frame, EffectBase& output) const override {
        // The switch happens on a copy that points at the same scene. This keeps the method const
        // and lets threads share one context without seeing each other's current layer.
        TestContext lookup = *this;
        lookup.setCurrentObject(layer, frame);
        return lookup.getOutputView(output);
    }
    int32_t getSceneRate() const override { return 30; }
    int32_t getSceneScale() const override { return 1; }

    int32_t currentLayer = -1;

private:
    const TestScene* scene_;
    int32_t frame_;
};

// Layers 1 and 2 are usable. Layers 3 to 9 each fail for one reason at the frames tested, so a
// dropped check shows up as one wrong key.
TestScene makeScene() {
    TestScene scene;
    auto object = [&scene](int32_t layerNumber, int32_t start, int32_t end, std::shared_ptr<EffectBase> head,
                           float x, float y, float z) {
        scene.objects.push_back({layerNumber - 1, start, end, {head, std::make_shared<TestOutput>(x, y, z)}});
    };
    object(1, 0, 100, std::make_shared<TestInput>(), 10, 20, 30);
    object(2, 0, 100, std::make_shared<TestInput>(EffectBase::kVideoAudio), -1.5f, 2.25f, 0.25f);
    object(3, 0, 100, std::make_shared<TestInput>(EffectBase::kAudio), 1, 1, 1);
    auto disabled = std::make_shared<TestInput>();
    disabled->disable = true;
    object(4, 0, 100, disabled, 1, 1, 1);
    object(5, 0, 100, std::make_shared<TestInput>(EffectBase::kVideo, EffectBase::kFilter), 1, 1, 1);
    object(6, 0, 100, std::make_shared<TestInput>(), 1, 1, 1);
    scene.hiddenLayers = {5}; // layer number 6
    object(7, 50, 100, std::make_shared<TestInput>(), 1, 1, 1);
    scene.objects.push_back({7, 0, 100, {std::make_shared<TestInput>()}}); // layer 8: an input without output
    object(9, 0, 100, std::make_shared<TestInput>(), 7, 8, 9);
    scene.layerRange = 8;
    return scene;
}

TEST(LayerObject, EachKeyTakesItsLayersPositionOrTheFallback) {
    const TestScene scene = makeScene();
    struct Case {
        int32_t layer;
        float x, y, z;
        const char* why;
    };
    // These fallback values differ from the positions in the scene, so a key that fell back cannot
    // pass for one that found its layer.
    const float fx = 4, fy = -5, fz = 6.5f;
    const Case cases[] = {
        {1, 10, 20, 30, "video input"},
        {2, -1.5f, 2.25f, 0.25f, "video and audio input"},
        {0, fx, fy, fz, "layer 0"},
        {-3, fx, fy, fz, "negative layer"},
        {3, fx, fy, fz, "audio input"},
        {4, fx, fy, fz, "disabled input"},
        {5, fx, fy, fz, "filter object"},
        {6, fx, fy, fz, "hidden layer"},
        {7, fx, fy, fz, "no object at the frame"},
        {8, fx, fy, fz, "no output effect"},
        {9, fx, fy, fz, "beyond the layer range"},
    };
    EffectItem::OwnerList owner;
    EffectItemLayerObject item(owner, "対象", 1, -10, 100, 1);
    EXPECT_EQ(owner.size(), 1u); // the members stay out of the effect's list
    EXPECT_EQ(item.memberItems.size(), 4u);
    item.keyValues.clear();
    for (const Case& c : cases)
        item.keyValues.push_back(c.layer);
    TestContext context(scene, 10);
    EffectItemLayerObject::TargetItems out;
    item.getTargetItems(context, fx, fy, fz, out);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Positions come back in steps of 0.01: -1.5 is stored as -150 and the fallback 6.5 as
        // 650.
        EXPECT_EQ(out.x.keyValues.at(i), std::lround(c.x * 100)) << c.why;
        EXPECT_EQ(out.y.keyValues.at(i), std::lround(c.y * 100)) << c.why;
        EXPECT_EQ(out.z.keyValues.at(i), std::lround(c.z * 100)) << c.why;
    }
    EXPECT_EQ(out.x.group, &out.group);
    EXPECT_TRUE(out.group.linked);
    EXPECT_EQ(context.currentLayer, -1); // the caller's context was not switched
    // Without a movement the value is the first key's.
    const auto position = item.updateTargetPosition(context, fx, fy, fz);
    EXPECT_FLOAT_EQ(position[0], 10);
    EXPECT_FLOAT_EQ(position[1], 20);
    EXPECT_FLOAT_EQ(position[2], 30);
}

// Rounding would pick the wrong layers: 2.9 would become 3, an audio layer, and give the fallback
// 0 instead of -150, while 0.9 would become 1 and give 1000.
TEST(LayerObject, ScaledKeysTruncateToTheLayerNumber) {
    const TestScene scene = makeScene();
    EffectItem::OwnerList owner;
    EffectItemLayerObject item(owner, "対象", 1, 0, 100, 0.1);
    item.keyValues = {29, 10, 9};
    EffectItemLayerObject::TargetItems out;
    item.getTargetItems(TestContext(scene, 0), 0, 0, 0, out);
    EXPECT_EQ(out.x.keyValues, (std::vector<int32_t>{-150, 1000, 0})); // 2.9 -> 2, 1.0 -> 1, 0.9 -> 0
}

TEST(LayerObject, ConcurrentCallsLeaveItemAndContextAsTheyWere) {
    const TestScene scene = makeScene();
    EffectItem::OwnerList owner;
    EffectItemLayerObject item(owner, "対象", 1, 0, 100, 1);
    // The first key names layer 2, whose position is the expected result. Layers 7 and 9 yield no
    // position at frame 10 and take the calling thread's fallback, so those keys differ between
    // threads.
    item.keyValues = {2, 1, 7, 9};
    // Marks on the members: a call that used x or z as scratch space would overwrite them.
    item.x.keyValues = {55};
    item.z.movementParams = {3};
    const auto before = item.clone();
    const auto& saved = before->to<EffectItemLayerObject>();

    const TestContext context(scene, 10);
    constexpr int kThreads = 8;
    std::vector<std::array<float, 3>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::array<float, 3> last{};
            for (int i = 0; i < 500; ++i) {
                // Different fallbacks per thread, so that shared state would show up in the results.
                const auto position = item.updateTargetPosition(context, t, t, t);
                // A deviation turns the result into NAN, and since NAN equals nothing, the next
                // comparisons fail too and the mark stays until the final check.
                if (i > 0 && position != last)
                    last = {NAN, NAN, NAN};
                else
                    last = position;
            }
            // No lock is needed: the vector has its full size before the threads start, and each
            // thread writes its own element.
            results[t] = last;
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_FLOAT_EQ(results[t][0], -1.5f) << t;
        EXPECT_FLOAT_EQ(results[t][1], 2.25f) << t;
        EXPECT_FLOAT_EQ(results[t][2], 0.25f) << t;
    }
    EXPECT_TRUE(item.equals(saved));
    EXPECT_TRUE(item.x.equals(saved.x));
    EXPECT_TRUE(item.y.equals(saved.y));
    EXPECT_TRUE(item.z.equals(saved.z));
    EXPECT_EQ(item.x.keyValues, std::vector<int32_t>{55});
    EXPECT_EQ(context.currentLayer, -1);
    // The clone is a layer object with members of its own.
    EXPECT_EQ(saved.x.group, &saved.positionGroup);
    EXPECT_EQ(saved.positionGroup.members[0], &saved.x);
}

} // namespace
