// The group control and the filter object through the video render worker, against CPU references.

#include "tests/core/ThreadLogCapture.h"
#include "tests/render/RenderWorkerKit.h"

#include "effect/control/GroupControl.h"

namespace RenderKit {
namespace {

// The item has to exist in the effect and be a number: the result of findItem is dereferenced
// unchecked, and the cast to a reference throws std::bad_cast for another kind of item.
void setNumber(Effect::EffectBase& effect, const char* item, double value) {
    dynamic_cast<Effect::EffectItemNumber&>(*effect.findItem(item)).setValue(value, 0);
}

// Gives back an image of another size: a frame filter that changed the frame's shape.
class GrowFilter : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験拡大";
    GrowFilter() : EffectBase(kName, kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<GrowFilter>(); }
    std::shared_ptr<Media::ResourceBuffer>
    filterVideo(Render::RenderVideoTarget&, std::shared_ptr<Media::ResourceBuffer> image) override {
        // Two pixels wider at the same height, so the 64 x 48 frame comes back as 66 x 48.
        return image->createExpanded(image->getWidth() + 2, image->getHeight(), 1, 0);
    }
};

class GroupControlTest : public RenderVideoWorkerTest {
public:
    // A red image whose output sits at (x, y).
    std::shared_ptr<SolidInput> addPlaced(int32_t layer, double x, double y, Pixel colour = kRed) {
        auto input = addImage(layer);
        input->color = {colour[0], colour[1], colour[2]};
        // The output is the second effect of the object, after the input, so the position is set
        // on effects[1]. X and Y count from the frame's centre, with Y pointing down.
        auto object = scene_->getLayerObjectAt(layer, 0, Effect::EffectBase::kVideo);
        setNumber(*object->effects[1], "X", x);
        setNumber(*object->effects[1], "Y", y);
        return input;
    }
    // `range` is the number of layers below the group that it covers, and 0 covers all of them.
    // `values` are set by item name; items not named keep their defaults. `effects` are the
    // filters the group runs on its members.
    std::shared_ptr<Effect::GroupControl>
    addGroup(int32_t layer, int32_t range, std::vector<std::pair<const char*, double>> values,
             std::vector<std::shared_ptr<Effect::EffectBase>> effects = {}) {
        auto group = makeGroup();
        for (auto& [item, value] : values)
            setNumber(*group, item, value);
        addControl(layer, group, range, std::move(effects));
        return group;
    }
};

TEST_F(GroupControlTest, GroupsMoveTurnAndScaleTheLayersTheyCover) {
    struct Case {
        const char* name;
        std::function<void(GroupControlTest&)> build;
        std::vector<Rect> expected;
    };
    const Pixel kGrey{0.5f, 0.5f, 0.5f, 1};
    const std::vector<Case> cases = {
        {"range-0-covers-all",
         [](auto& t) {
             // The group's offset adds to each member's own: -12 + 5 = -7 and 12 + 5 = 17, both at
             // X 10.
             t.addGroup(0, 0, {{"X", 10}, {"Y", 5}});
             t.addPlaced(1, 0, -12);
             t.addPlaced(3, 0, 12);
         },
         {centred(16, 8, kRed, 10, -7), centred(16, 8, kRed, 10, 17)}},
        {"range-2-ends-after-two-layers",
         [kGrey](auto& t) {
             // From layer 0 a range of 2 covers layers 1 and 2. The grey image on layer 3 stays at
             // its own place, and its colour makes a mix-up visible.
             t.addGroup(0, 2, {{"X", 10}});
             t.addPlaced(1, 0, -12);
             t.addPlaced(2, 0, 0);
             t.addPlaced(3, 0, 12, kGrey);
         },
         {centred(16, 8, kRed, 10, -12), centred(16, 8, kRed, 10, 0), centred(16, 8, kGrey, 0, 12)}},
        {"nested-composes-with-the-parent",
         [](auto& t) {
             // The inner group covers layer 2 only. That image gets both offsets and lands at (10,
             // 6); the one on layer 3 is back under the outer group alone, at (10, -14).
             t.addGroup(0, 0, {{"X", 10}});
             t.addGroup(1, 1, {{"Y", 6}});
             t.addPlaced(2, 0, 0);
             t.addPlaced(3, 0, -14);
         },
         {centred(16, 8, kRed, 10, 6), centred(16, 8, kRed, 10, -14)}},
        // The member turns about the group's origin: (10, 0) goes to (0, 10), y pointing down.
        {"turn-then-move",
         [](auto& t) {
             // After the turn the move takes (0, 10) to (-20, 10), and the 16 x 8 image stands as
             // 8 x 16. Moving first would give (-10, 0) and then (0, -10), so the case fixes the
             // order.
             t.addGroup(0, 0, {{"Z軸回転", 90}, {"X", -20}});
             t.addPlaced(1, 10, 0);
         },
         {centred(8, 16, kRed, -20, 10)}},
        {"scale-half",
         [](auto& t) {
             // The scale applies to the member's offset as well as its size: 16 x 8 at X 8 becomes
             // 8 x 4 at X 4.
             t.addGroup(0, 0, {{"拡大率", 50}});
             t.addPlaced(1, 8, 0);
         },
         {centred(8, 4, kRed, 4, 0)}},
        {"scale-0-draws-nothing",
         [](auto& t) {
             t.addGroup(0, 0, {{"拡大率", 0}});
             t.addPlaced(1, 0, 0);
         },
         {}},
        {"group-filters-run-on-members",
         [](auto& t) {
             // A range of 1 keeps the filter to layer 1, so the image on layer 2 stays red.
             t.addGroup(0, 1, {}, {std::make_shared<GreenFilter>()});
             t.addPlaced(1, 0, -12);
             t.addPlaced(2, 0, 12);
         },
         {centred(16, 8, kGreen, 0, -12), centred(16, 8, kRed, 0, 12)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one test body, so the fixture is rebuilt by hand; otherwise the layers
        // of the case before would still be in the scene.
        TearDown();
        SetUp();
        scene_->expandLayer(10);
        c.build(*this);
        expectFrame(render(), reference(kBlue, c.expected), std::string("group-") + c.name);
    }
}

// Moves in X and Y leave the flag set, while depth, a turn or a scale clears it. An inner group
// under an outer one that is not an identity is not one either, even if it only moves itself.
TEST_F(GroupControlTest, IdentityFlagFollowsDepthTurnAndScaleAndTheParent) {
    struct Case {
        std::vector<std::pair<const char*, double>> outer, inner;
        bool outerIdentity, innerIdentity;
    };
    // The values 100.001 and -0.01 are there to show that tiny departures count too: the flag must
    // not round them away.
    const std::vector<Case> cases = {
        {{{"X", 100}, {"Y", 50}}, {}, true, true},
        {{{"拡大率", 100.001}}, {}, false, false},
        {{}, {{"Z", 1}}, true, false},
        {{{"Y軸回転", 10}}, {{"X", 5}}, false, false},
        {{}, {{"X軸回転", -0.01}}, true, false},
    };
    scene_->expandLayer(10);
    auto outer = addGroup(0, 0, {});
    auto inner = addGroup(1, 0, {});
    addPlaced(2, 0, 0);
    for (const Case& c : cases) {
        // The scene is kept from case to case, so every item goes back to neutral first. That is 0
        // for positions and turns but 100 for the scale, which is why the scale is set apart.
        for (auto* group : {outer.get(), inner.get()})
            for (const char* item : {"X", "Y", "Z", "X軸回転", "Y軸回転", "Z軸回転"})
                setNumber(*group, item, 0);
        setNumber(*outer, "拡大率", 100);
        setNumber(*inner, "拡大率", 100);
        for (auto& [item, value] : c.outer)
            setNumber(*outer, item, value);
        for (auto& [item, value] : c.inner)
            setNumber(*inner, item, value);
        // A frame has to be rendered before the flags are read, so that they follow the values
        // just set.
        render();
        EXPECT_EQ(outer->isIdentity(), c.outerIdentity);
        EXPECT_EQ(inner->isIdentity(), c.innerIdentity);
        // The inner group on layer 1 lies in the range of the one on layer 0; -1 means no
        // enclosing group.
        EXPECT_EQ(inner->parentLayer, 0);
        EXPECT_EQ(outer->parentLayer, -1);
    }
}

// The group's own centre handle stands at its position, inside the enclosing group's transform.
TEST_F(GroupControlTest, HandlesStandAtTheGroupsOwnPosition) {
    scene_->expandLayer(10);
    auto outer = addGroup(0, 0, {{"X", 8}});
    auto inner = addGroup(1, 0, {{"X", 4}, {"Y", 6}});
    addPlaced(2, 0, 0);
    std::map<const Effect::EffectBase*, std::vector<Anchor::Point2>> centres;
    worker_->requestRenderingFrame(Render::EditPreview, 0, 0,
                                   [&](int32_t, Media::RenderBuffer&, Anchor::AnchorList* list) {
                                       // A failed ASSERT here leaves only the callback; the size
                                       // checks further down then fail too, as no centre was
                                       // stored.
                                       ASSERT_NE(list, nullptr);
                                       for (const Anchor::AnchorItem& item : *list)
                                           if (item.kind == Anchor::AnchorItem::ObjectPoint && item.effect)
                                               centres[item.effect.get()].push_back(item.points.at(0));
                                   });
    // Waits for the frame thread, so the callback is done with `centres` before the test reads it.
    worker_->frameThread().flush();
    // Clip space of the 64 x 48 frame, y up.
    const struct {
        const Effect::EffectBase* group;
        Anchor::Point2 at;
    } expected[] = {{outer.get(), {8.0f / 32, 0}}, {inner.get(), {12.0f / 32, -6.0f / 24}}};
    for (const auto& e : expected) {
        // Exactly one handle per group. The lookup makes an empty list for a group that got none,
        // so that shows up as a failed size check.
        ASSERT_EQ(centres[e.group].size(), 1u);
        EXPECT_NEAR(centres[e.group][0][0], e.at[0], 1e-5);
        EXPECT_NEAR(centres[e.group][0][1], e.at[1], 1e-5);
    }
}

// Scales of 0 and turned-away groups give finite matrices, so the draw path can skip or draw them.
TEST_F(GroupControlTest, DegenerateGroupsKeepFiniteMatrices) {
    scene_->expandLayer(10);
    // The outer group collapses to nothing at a far depth; the inner one inherits that and is
    // itself edge-on, a hundred times enlarged and far off. Only finiteness is checked, not the
    // picture.
    auto outer = addGroup(0, 0, {{"拡大率", 0}, {"Z", -100000}});
    auto inner = addGroup(1, 0, {{"拡大率", 10000}, {"Y軸回転", 90}, {"X", 100000}});
    addPlaced(2, 0, 0);
    render();
    for (auto* group : {outer.get(), inner.get()}) {
        for (float v : group->groupMatrix)
            EXPECT_TRUE(std::isfinite(v));
        for (float v : group->groupProjection)
            EXPECT_TRUE(std::isfinite(v));
    }
}

TEST_F(GroupControlTest, FilterObjectFiltersTheFrameComposedSoFar) {
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<Effect::EffectBase>> filters;
        std::vector<Rect> expected;
        const char* warning;
    };
    auto none = std::make_shared<GreenFilter>();
    none->returnNone = true;
    // The filter sees the whole frame, so "green" covers the background too, and the image on
    // layer 2 is drawn over it. When the filter fails, what was composed before is gone: the first
    // image is missing, the background is blue again and layer 2 is still drawn.
    const std::vector<Case> cases = {
        {"no-filters", {}, {centred(16, 8, kRed, 0, -10), centred(16, 8, kRed, 0, 10)}, nullptr},
        {"green",
         {std::make_shared<GreenFilter>()},
         {{0, 0, kWidth, kHeight, kGreen}, centred(16, 8, kRed, 0, 10)},
         nullptr},
        {"size-changed",
         {std::make_shared<GrowFilter>()},
         {centred(16, 8, kRed, 0, 10)},
         "different frame buffer size"},
        {"no-image", {none}, {centred(16, 8, kRed, 0, 10)}, "no filter frame buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        scene_->expandLayer(10);
        addPlaced(0, 0, -10);
        auto filterObject =
            Effect::EffectService::Get()->findEffect(Effect::FilterObject::kName).createEffect();
        auto object = scene_->createEmptyObject(1, 0, 100);
        object->effects.push_back(filterObject);
        for (const auto& filter : c.filters)
            object->effects.push_back(filter);
        scene_->updateLayerObjectList();
        addPlaced(2, 0, 10);
        ::Test::ThreadLogCapture log;
        expectFrame(render(), reference(kBlue, c.expected), std::string("filter-object-") + c.name);
        // The worker is destroyed before the log is read, so lines it writes while ending are
        // counted as well.
        worker_.reset();
        if (c.warning != nullptr) {
            EXPECT_TRUE(log.contains({"WARN", "Effect::FilterObject::controlVideo", c.warning}));
            continue;
        }
        // Without an expected warning, nothing above VERBOSE may be logged.
        for (const auto& entry : log.entries()) {
            if (entry.level != "VERBOSE")
                ADD_FAILURE() << entry.level << " " << entry.place << " " << entry.text;
        }
    }
}

// Once warm, a frame through a filter object (its chain and its copy of the frame) allocates nothing.
TEST_F(GroupControlTest, FilterObjectFramesAllocateNothingOnceWarm) {
    scene_->expandLayer(10);
    auto image = scene_->createEmptyObject(0, 0, 100);
    image->effects.push_back(std::make_shared<KeptInput>());
    image->effects.push_back(
        Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
    auto object = scene_->createEmptyObject(1, 0, 50);
    // No filter follows the FilterObject, so the count is about the filter object's own handling
    // of the frame.
    object->effects.push_back(
        Effect::EffectService::Get()->findEffect(Effect::FilterObject::kName).createEffect());
    scene_->updateLayerObjectList();
    EXPECT_EQ(warmFrameAllocations(), 0u);
}

} // namespace
} // namespace RenderKit
