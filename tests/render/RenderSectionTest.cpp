/*
 * Checks which objects, groups and filters take part in a frame, by two routes. Some tests build a
 * scene, let the worker render it and compare the pixels with a reference picture, or look at what
 * the render callbacks hand over. Others fill a RenderVideoTarget by hand, so that chain building
 * and filter passes can be checked without drawing a frame. The table-driven tests clear the
 * shared scene before each case, and the results of a requested frame are read only after the
 * frame thread has been flushed.
 */
#include "effect/filter/CatalogueFilters.h"
#include "tests/render/RenderWorkerKit.h"

#include "tests/core/ThreadLogCapture.h"

#include <climits>

namespace {

using namespace RenderKit;

using RenderSectionTest = RenderVideoWorkerTest;

// Frame 5 is rendered for each case. Images default to frames 0 to 100, so they show at frame 5
// unless a case gives them another range or a filter turns them green.
TEST_F(RenderSectionTest, GroupAndTimeControlsShapeTheLayersTheyCover) {
    struct Case {
        const char* name;
        std::function<void(RenderSectionTest&)> build;
        std::vector<Rect> expected;
    };
    // Images on layers with an offset of 20 pixels per layer below 1, so that each shows apart.
    auto image = [](RenderSectionTest& t, int32_t layer, int32_t start = 0, int32_t end = 100) {
        t.addImage(layer, start, end);
        t.scene_->expandLayer(layer);
        // Layers 1, 2 and 3 land at -20, 0 and 20. The images are 16 pixels wide, which leaves 4
        // pixels of background between neighbours.
        t.scene_->layers[layer]->properties->x = (layer - 1) * 20 - 20;
    };
    // Repeats the offset formula of the image helper, so the two must change together. A layer
    // that a case leaves out of its expected list has to show plain background.
    auto at = [](int32_t layer, Pixel color) { return centred(16, 8, color, (layer - 1) * 20 - 20); };
    const Case cases[] = {
        {"a group's filters apply within its range",
         [&](auto& t) {
             // Range 1 covers just the next layer: layer 1 turns green and layer 2 stays red.
             t.addControl(0, t.makeGroup(), 1, {std::make_shared<GreenFilter>()});
             image(t, 1);
             image(t, 2);
         },
         {at(1, kGreen), at(2, kRed)}},
        {"range 0 covers every following layer",
         [&](auto& t) {
             t.addControl(0, t.makeGroup(), 0, {std::make_shared<GreenFilter>()});
             image(t, 1);
             image(t, 3);
         },
         {at(1, kGreen), at(3, kGreen)}},
        {"an inner group without filters still brings its parent's",
         [&](auto& t) {
             // The inner group covers layer 2 and has no filters of its own, so the green can only
             // come from the outer group on layer 0.
             t.addControl(0, t.makeGroup(), 0, {std::make_shared<GreenFilter>()});
             t.addControl(1, t.makeGroup(), 1);
             image(t, 2);
         },
         {at(2, kGreen)}},
        {"the outer group is current again once the inner one ends",
         [&](auto& t) {
             // The outer group carries no filters. Layer 3 would be green if the inner group were
             // still current there, and red shows that its range of 1 ended at layer 2.
             t.addControl(0, t.makeGroup(), 0);
             t.addControl(1, t.makeGroup(), 1, {std::make_shared<GreenFilter>()});
             image(t, 2);
             image(t, 3);
         },
         {at(2, kGreen), at(3, kRed)}},
        {"a time control moves the frame of the layers it covers",
         [&](auto& t) {
             auto time = std::make_shared<TestControl>(Effect::TimeControl::kName);
             // The images exist only from frame 40 to 60 while frame 5 is rendered. Layer 1 is
             // covered, is looked up at frame 50 and shows; layer 2 lies outside the range, stays
             // at frame 5 and finds nothing.
             time->setFrame = 50;
             t.addControl(0, time, 1);
             image(t, 1, 40, 60);
             image(t, 2, 40, 60);
         },
         {at(1, kRed)}},
        {"a second time control replaces the first",
         [&](auto& t) {
             auto first = std::make_shared<TestControl>(Effect::TimeControl::kName);
             first->setFrame = 50;
             t.addControl(0, first, 0);
             auto second = std::make_shared<TestControl>(Effect::TimeControl::kName);
             // The image ranges tell the two controls apart: frame 50 would show layer 2 (40 to
             // 60), frame 70 shows layer 3 (65 to 75). Only layer 3 is expected, so the later
             // control wins outright and the two are not combined.
             second->setFrame = 70;
             t.addControl(1, second, 0);
             image(t, 2, 40, 60);
             image(t, 3, 65, 75);
         },
         {at(3, kRed)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, controls from the previous case would go on covering the layers of the
        // next one.
        scene_->clear();
        c.build(*this);
        expectFrame(render(5), reference(kBlue, c.expected), c.name);
    }
}

// The parent layer is written while a frame is rendered, so the render must come before the
// checks. A group with no group around it gets -1.
TEST_F(RenderSectionTest, NestedGroupsRecordTheirParentLayer) {
    auto outer = makeGroup(), inner = makeGroup(), after = makeGroup();
    addControl(1, outer, 0);
    addControl(3, inner, 1);
    addControl(6, after, 1);
    addImage(7);
    render(5);
    EXPECT_EQ(outer->parentLayer, -1);
    EXPECT_EQ(inner->parentLayer, 1);
    EXPECT_EQ(after->parentLayer, 1) << "the inner group's range ended at layer 4";
}

// The chain of the object on layer 1 (or of a group's objects), built on a context as the section does.
TEST_F(RenderSectionTest, ObjectChainsTakeFilterObjectsBelowAndEnclosingGroups) {
    auto audioInput = [] {
        // Marked as an audio input, so a chain built for video has to step over its object without
        // ending there, although it is an input like an image.
        class AudioInput : public Effect::EffectBase {
        public:
            AudioInput() : EffectBase("試験音声", kInput, kAudio) {}
            std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<AudioInput>(); }
        };
        return std::make_shared<AudioInput>();
    };
    struct Case {
        const char* name;
        // Builds the scene; returns the context's group control (or null) for appendGroupChain.
        std::function<std::shared_ptr<Edit::Object>(RenderSectionTest&)> build;
        uint8_t filterObjectFlag;
        // Layer indices of the chain's objects in chain order: the object itself, then the filter
        // objects below it, then the groups from the innermost outwards.
        std::vector<int32_t> chainLayers;
    };
    const Case cases[] = {
        {"filters below, an audio object skipped, up to the next image",
         [&](auto& t) {
             t.addImage(1);
             t.addFilter(2);
             auto audio = t.scene_->createEmptyObject(3, 0, 100);
             audio->effects.push_back(audioInput());
             t.addFilter(4);
             t.addImage(5);
             // Lies behind the image on layer 5, which ends the search, so layer 6 must not appear
             // in the chain.
             t.addFilter(6);
             t.scene_->updateLayerObjectList();
             return nullptr;
         },
         0,
         {1, 2, 4}},
        {"a filter object whose effects are all off is passed over",
         [&](auto& t) {
             t.addImage(1);
             t.addFilter(2)->disable = true;
             t.addFilter(3);
             return nullptr;
         },
         0,
         {1, 3}},
        {"the filter-object flag keeps the object alone",
         [&](auto& t) {
             t.addImage(1);
             t.addFilter(2);
             return nullptr;
         },
         1,
         {1}},
        {"a group with filters, then its parent with filters",
         [&](auto& t) {
             auto outer = t.makeGroup();
             t.addControl(0, outer, 0, {std::make_shared<GreenFilter>()});
             auto inner = t.makeGroup();
             auto object = t.addControl(2, inner, 0, {std::make_shared<GreenFilter>()});
             // Set by hand because no frame is rendered in this test, and rendering is what
             // records the parent layer.
             inner->parentLayer = 0;
             t.addImage(1);
             return object;
         },
         0,
         {1, 2, 0}},
        {"a group of its control alone is left out but its parent is followed",
         [&](auto& t) {
             t.addControl(0, t.makeGroup(), 0, {std::make_shared<GreenFilter>()});
             auto inner = t.makeGroup();
             auto object = t.addControl(2, inner, 0);
             inner->parentLayer = 0;
             t.addImage(1);
             return object;
         },
         0,
         {1, 0}},
        {"a parent that points downwards ends the walk",
         [&](auto& t) {
             auto inner = t.makeGroup();
             auto object = t.addControl(2, inner, 0, {std::make_shared<GreenFilter>()});
             // Following this link would add the group on layer 5 and give 1, 2, 5. Parents are
             // followed only towards lower layer numbers, so groups that name each other cannot
             // make the walk circle for ever.
             inner->parentLayer = 5;
             t.addControl(5, t.makeGroup(), 0, {std::make_shared<GreenFilter>()});
             t.addImage(1);
             return object;
         },
         0,
         {1, 2}},
        {"a parent layer that holds no group ends the walk",
         [&](auto& t) {
             auto inner = t.makeGroup();
             auto object = t.addControl(3, inner, 0, {std::make_shared<GreenFilter>()});
             // Layer 2 enters the chain once, as a filter object below the image, ahead of the
             // group on layer 3. If the walk took it for a parent group too, the chain would read
             // 1, 2, 3, 2.
             inner->parentLayer = 2;
             t.addFilter(2);
             t.addImage(1);
             return object;
         },
         0,
         {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene_->clear();
        std::shared_ptr<Edit::Object> group = c.build(*this);
        Render::RenderVideoTarget context;
        context.scene = scene_.get();
        context.frame = 5;
        context.layer = 1;
        context.object = scene_->getLayerObjectAt(1, 5, Effect::EffectBase::kVideo);
        context.filterObject = c.filterObjectFlag;
        context.drawParam.groupControl = group;
        // The order matters: the group step appends to the chain that buildChain has just made,
        // which puts group filters after the object's own and those below it.
        context.buildChain(Effect::EffectBase::kVideo);
        context.appendGroupChain();
        std::vector<int32_t> layers;
        for (const auto& object : *context.objectChain)
            layers.push_back(object->layerIndex);
        EXPECT_EQ(layers, c.chainLayers);
    }
}

TEST_F(RenderSectionTest, PassesPutTheCurrentObjectBackAndStartAfterTheGivenEffect) {
    addImage(1);
    auto first = addFilter(2);
    auto second = addFilter(3);
    Render::RenderVideoTarget context;
    context.scene = scene_.get();
    context.frame = 5;
    context.layer = 1;
    context.object = scene_->getLayerObjectAt(1, 5, Effect::EffectBase::kVideo);
    context.buildChain(Effect::EffectBase::kVideo);
    // Passes make other objects of the chain current as they go. This copy is what the context
    // must hold again afterwards.
    const std::shared_ptr<Edit::Object> own = context.object;
    auto image = std::make_shared<Media::ResourceBuffer>(4u, 2u);

    // startAfter the first filter: only the second runs.
    std::shared_ptr<Media::ResourceBuffer> out = context.filterPass(image, first.get());
    EXPECT_EQ(first->filtered, 0);
    EXPECT_EQ(second->filtered, 1);
    EXPECT_EQ(context.object, own);

    // A filter that returns nothing stops the rest.
    first->returnNone = true;
    EXPECT_EQ(context.filterPass(image), nullptr);
    EXPECT_EQ(first->filtered, 1);
    EXPECT_EQ(second->filtered, 1);
    // Has to be switched off again, or the passes below would also end in null.
    first->returnNone = false;

    // Sub-objects: only sub-object 0 publishes anchors; the anchor list and parent come back; the
    // fixed-size mark reaches the parent.
    Anchor::AnchorList anchors;
    Render::RenderVideoTarget parent;
    for (int32_t index : {0, 1}) {
        SCOPED_TRACE(index);
        // The filter adds to its list on each pass, so it is emptied to count this sub-object
        // alone. With the same anchor list handed in, index 0 must publish one anchor and index 1
        // none.
        first->anchors.clear();
        context.anchorList = &anchors;
        context.index = index;
        context.fixedSizeMark = 1;
        parent.fixedSizeMark = 0;
        EXPECT_NE(context.applyFiltersFrom(image, nullptr, &parent), nullptr);
        EXPECT_EQ(first->anchors.size(), index == 0 ? 1u : 0u);
        EXPECT_EQ(context.anchorList, &anchors);
        // The parent is passed for the length of the call only. A pointer left behind in the
        // context could outlive the parent it names.
        EXPECT_EQ(context.parent, nullptr);
        EXPECT_EQ(parent.fixedSizeMark, 1);
    }

    // The output view of a filter entry is the chain's output effect's, with the object put back.
    Render::DrawParam view;
    // Makes the filter on layer 2 current while the chain still starts at the image on layer 1, so
    // an index of 2 after the call shows that the object was restored.
    context.object = scene_->getLayerObjectAt(2, 5, Effect::EffectBase::kVideo);
    context.getOutputView(view);
    EXPECT_EQ(context.object->layerIndex, 2);

    // The extended-colour mark follows an enabled "拡張色設定" anywhere in the chain.
    EXPECT_EQ((context.updateExtendedColour(), context.extendedColorMark), 0);
    auto expanded =
        Effect::EffectService::Get()->findEffect(Effect::ExpandedColorFilter::kName).createEffect();
    // Goes into the last object of a chain that is already built. The chain is not rebuilt, so the
    // update has to look at the objects' effects as they are now.
    scene_->getLayerObjectAt(3, 5, Effect::EffectBase::kVideo)->effects.push_back(expanded);
    expanded->disable = true;
    EXPECT_EQ((context.updateExtendedColour(), context.extendedColorMark), 0);
    expanded->disable = false;
    EXPECT_EQ((context.updateExtendedColour(), context.extendedColorMark), 1);
}

TEST_F(RenderSectionTest, EditPreviewFramesPublishTheAnchorsOfTheirChains) {
    addImage(0);
    auto filter = addFilter(1);
    for (Render::RenderTaskType type : {Render::EditPreview, Render::OneShot}) {
        SCOPED_TRACE(type);
        filter->anchors.clear();
        Anchor::AnchorList* handed = nullptr;
        worker_->requestRenderingFrame(
            type, 0, 5,
            [&](int32_t, Media::RenderBuffer&, Anchor::AnchorList* anchors) { handed = anchors; });
        // The callback writes to locals of this loop round by reference, so the frame must be
        // finished before they are read or go out of scope.
        worker_->frameThread().flush();
        EXPECT_EQ(handed, &worker_->anchorList);
        // Both kinds of frame hand over the worker's anchor list, but only the edit preview lets
        // the filter publish into it: one entry with the 16 by 8 size of the image. A one-shot
        // frame leaves the filter's record empty.
        if (type == Render::EditPreview)
            EXPECT_EQ(filter->anchors, (std::vector<std::pair<int32_t, int32_t>>{{16, 8}}));
        else
            EXPECT_TRUE(filter->anchors.empty());
    }
}

TEST_F(RenderSectionTest, CraftedScenesGiveAClampedOrEmptyFrame) {
    struct Size {
        int32_t width, height;
        uint32_t expectedWidth, expectedHeight;
    };
    // Each side is clamped by itself to between 1 and 16384: -5 by 3 becomes 1 by 3, and 20000 by
    // 2 becomes 16384 by 2.
    for (const Size& size : {Size{0, 0, 1, 1}, Size{-5, 3, 1, 3}, Size{20000, 2, 16384, 2}}) {
        SCOPED_TRACE(size.width);
        scene_->videoWidth = size.width;
        scene_->videoHeight = size.height;
        uint32_t width = 0, height = 0;
        worker_->requestRenderingFrame(Render::OneShot, 0, 0,
                                       [&](int32_t, Media::RenderBuffer& buffer, Anchor::AnchorList*) {
                                           width = buffer.getWidth();
                                           height = buffer.getHeight();
                                       });
        worker_->frameThread().flush();
        EXPECT_EQ(width, size.expectedWidth);
        EXPECT_EQ(height, size.expectedHeight);
    }
    // The reference pictures below have the fixture's size, so the scene must get it back first.
    scene_->videoWidth = kWidth;
    scene_->videoHeight = kHeight;

    // Frames at the ends of the integer range.
    addImage(0, INT_MAX - 1, INT_MAX);
    expectFrame(render(INT_MAX), reference(kBlue, {centred(16, 8, kRed)}), "last-frame");
    expectFrame(render(INT_MIN), reference(kBlue, {}), "first-frame");

    // Sub-frames at times no frame number holds.
    scene_->clear();
    auto asker = addImage(0);
    std::vector<int32_t> subFrames;
    bool asked = false;
    asker->onPreInput = [&](Render::RenderVideoTarget& target) {
        // Once: the sub-frames' own walks meet this object again.
        if (std::exchange(asked, true))
            return;
        // Not a number, two values far outside the 32-bit range, and one that truncates to INT_MAX
        // but would overflow if rounded up. Converting an out-of-range double to an integer is
        // undefined in C++, so the time has to be limited before it becomes a frame number.
        for (double time : {std::nan(""), 1e300, -1e300, 2147483647.9})
            worker_->requestRenderingSubFrame(target.scene, time, 0, nullptr,
                                              {[](void* owner, Media::RenderBuffer& buffer) {
                                                   // The callback is a captureless function with an
                                                   // owner pointer beside it, so the vector arrives
                                                   // through that pointer. One full-width entry is
                                                   // expected for each of the four times.
                                                   static_cast<std::vector<int32_t>*>(owner)->push_back(
                                                       static_cast<int32_t>(buffer.getWidth()));
                                               },
                                               &subFrames});
    };
    render(5);
    EXPECT_EQ(subFrames, (std::vector<int32_t>{kWidth, kWidth, kWidth, kWidth}));
}

TEST_F(RenderSectionTest, ScenesShowingEachOtherStopAtTheRecursionGuard) {
    // The fixture's worker goes first, so that the log sink is not swapped while its threads are
    // running. The new worker is then made with the capture already in place.
    worker_.reset();
    ::Test::ThreadLogCapture log;
    worker_ = std::make_unique<Render::RenderVideoWorker>(*Media::Direct3DService::Get(),
                                                          *Edit::EditService::Get(), 33554432);
    auto other = Edit::EditService::Get()->getProject().getOrCreateScene(1);
    other->videoWidth = 8;
    other->videoHeight = 4;
    // Scene 0 shows scene 1, which shows scene 0 again.
    std::atomic<int> answers{0};
    // The scenes hold the inputs: a plain pointer back, so that they do not hold each other.
    auto show = [&](std::shared_ptr<SolidInput> input, const std::shared_ptr<Edit::Scene>& scene) {
        input->onPreInput = [this, &answers, shown = scene.get()](Render::RenderVideoTarget&) {
            // The image is only counted, never drawn, which is why the final frame still shows
            // nothing but the red rectangle of scene 0. The counter is atomic because the answer
            // may come on a worker thread.
            worker_->requestRenderingImage(shown, 0, [&answers](std::shared_ptr<Media::ImageBuffer> image) {
                if (image != nullptr)
                    ++answers;
            });
        };
    };
    show(addImage(0), other);
    // Built by hand because the fixture's helpers fill scene 0. The object needs its input, then
    // an output effect, and the layer list refreshed before the scene can be rendered.
    auto inner = other->createEmptyObject(0, 0, 100);
    auto innerInput = std::make_shared<SolidInput>();
    inner->effects.push_back(innerInput);
    inner->effects.push_back(
        Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
    other->updateLayerObjectList();
    show(innerInput, scene_);

    expectFrame(render(0), reference(kBlue, {centred(16, 8, kRed)}), "mutual-scenes");
    // Ends the worker before the counter and the log are read, and before the capture is destroyed
    // at the end of the test.
    worker_.reset();
    EXPECT_EQ(answers, 2) << "scene 1 inside scene 0, and scene 0 inside that as its background";
    EXPECT_TRUE(log.contains({"WARN", "Render::RenderWorkerBase::RenderSection::RenderSection",
                              "recursive scene. index=0 num=2"}));
}

} // namespace
