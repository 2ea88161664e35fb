#include "effect/anchor/AnchorAccess.h"
#include "effect/anchor/MoveEffect.h"
#include "effect/filter/color/OverlayFilters.h"

#include "edit/model/Scene.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/MovementBase.h"
#include "effect/output/BasicOutput.h"
#include "effect/output/RenderTarget.h"
#include "effect/transform/BasicTransforms.h"
#include "media/gpu/GpuBuffer.h"
#include "render/SceneRenderModel.h"
#include "tests/core/FreshAppData.h"
#include "tests/media/GpuTestKit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using Anchor::AnchorItem;
using Effect::AnchorEffectBase;
using Effect::MoveEffect;

// The preview, setting window and edit commands as the anchors see them.
class RecordingAccess : public Effect::AnchorAccess {
public:
    Settings settings() const override { return values; }
    std::optional<Anchor::Vector4> getStyleColour(std::string_view) const override {
        return Anchor::Vector4{0, 1, 0, 1};
    }
    void getSnapPoints(const Anchor::AnchorEvent&, std::vector<Anchor::Point2>& s,
                       std::vector<Anchor::Point2>& t) const override {
        s = sources;
        t = targets;
    }
    std::shared_ptr<Edit::Object> getSettingObject() const override { return settingObject; }
    int32_t getCurrentSection() const override { return currentSection; }
    void setCurrentSection(int32_t section) override { currentSection = section, ++repaints; }
    void notifySectionChanged() override { ++sectionEvents; }
    void setCursorFrame(int32_t frame) override { cursorFrame = frame; }
    void toggleClippingObjectDisplay() override { clippingDisplayed = !clippingDisplayed; }
    bool isClippingObjectDisplayed() const override { return clippingDisplayed; }

    Settings values;
    std::vector<Anchor::Point2> sources, targets;
    std::shared_ptr<Edit::Object> settingObject;
    int32_t currentSection = 0;
    int repaints = 0, sectionEvents = 0;
    int32_t cursorFrame = -1;
    bool clippingDisplayed = false;
};

class ImageInput : public Effect::EffectBase {
public:
    ImageInput() : EffectBase("試験画像", kInput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<ImageInput>(); }
};

// A filter with a 2D position, as the clipping filters have.
class PointFilter : public Effect::MoveXYAnchorEffect {
public:
    PointFilter() : MoveXYAnchorEffect("試験点", kFilter, kVideo) { positionGroup = &group; }
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<PointFilter>(); }
    Effect::EffectItemNumber x{itemList, "中心X", 0, -5000, 5000, 0.1};
    Effect::EffectItemNumber y{itemList, "中心Y", 0, -5000, 5000, 0.1};
    Effect::EffectItemNumberGroup group{itemList, "Group", {&x, &y}};
};

// An output whose position has no zoom or turn item.
class PlainOutput : public MoveEffect {
public:
    PlainOutput() : MoveEffect("試験出力", kOutput, kVideo) { positionGroup = &group; }
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<PlainOutput>(); }
    Effect::EffectItemNumber x{itemList, "X", 0, -100000, 100000, 0.01};
    Effect::EffectItemNumber y{itemList, "Y", 0, -100000, 100000, 0.01};
    Effect::EffectItemNumberGroup group{itemList, "Group", {&x, &y}};
};

// A 1920 x 1080 frame with one image object per layer placed by "標準描画", walked through the real
// model, anchors published into a real list.
class AnchorScene : public GpuKit::GpuTest {
protected:
    void SetUp() override {
        appData.SetUp();
        if (appData.IsSkipped())
            GTEST_SKIP() << "needs a process of its own (run it through ctest)";
        GpuTest::SetUp();
        frame.emplace(28, Media::SampleDesc{1, 0});
        frame->createTexture2D(1920, 1080);
        scene.emplace(0, 0);
        Render::setRenderModel(&model);
        Effect::setAnchorAccess(&access);
        object = place(0);
        other = place(1);
        scene->updateLayerObjectList();
        scene->focusObject = object;
        output = std::static_pointer_cast<Effect::VideoOutput>(object->effects[1]);
    }
    void TearDown() override {
        Effect::setAnchorAccess(nullptr);
        Render::setRenderModel(nullptr);
        access.settingObject.reset();
        list.clear();
        output.reset();
        object.reset();
        other.reset();
        scene.reset();
        frame.reset();
        GpuTest::TearDown();
        appData.TearDown();
    }

    // The scenes read the settings.
    struct AppData : ::Test::FreshSettings {
        using FreshSettings::SetUp;
        using FreshSettings::TearDown;
        void TestBody() override {}
    } appData;

    std::shared_ptr<Edit::Object> place(int layer) {
        std::shared_ptr<Edit::Object> placed = scene->createEmptyObject(layer, 0, 100);
        placed->effects.push_back(std::make_shared<ImageInput>());
        placed->effects.push_back(std::make_shared<Effect::VideoOutput>());
        return placed;
    }

    // The anchors of `effect` on `on` at `at`, as the render worker asks for them.
    void draw(Effect::EffectBase& effect, const std::shared_ptr<Edit::Object>& on, int32_t at = 0,
              uint8_t mode = 0) {
        Render::RenderVideoTarget target;
        target.scene = &*scene;
        target.layer = on->layerIndex;
        target.object = on;
        target.frame = at;
        target.time = at;
        target.sectionTime = target.getSectionTimeAt(at);
        target.drawParam.frameBuffer = &*frame;
        target.anchorList = &list;
        target.anchorMode = mode;
        effect.drawAnchor(target, 200, 100);
        EXPECT_EQ(target.frame, at);
        EXPECT_EQ(target.time, at);
    }

    std::vector<int32_t> kinds() const {
        std::vector<int32_t> out;
        for (const AnchorItem& item : list)
            out.push_back(item.kind);
        return out;
    }

    // An event made from a list item, as the preview's anchor control makes it.
    Anchor::AnchorEvent eventFrom(const AnchorItem& item, int32_t type) const {
        Anchor::AnchorEvent event;
        event.displayWidth = 1920;
        event.displayHeight = 1080;
        event.object = item.object;
        event.effect = item.effect;
        event.id = item.id;
        event.flags = item.flags;
        event.type = type;
        event.matrix = item.matrix;
        event.vectors = item.vectors;
        return event;
    }

    const AnchorItem* find(int32_t kind, int32_t id = 0) const {
        for (const AnchorItem& item : list)
            if (item.kind == kind && item.id == id)
                return &item;
        return nullptr;
    }

    static void animate(Effect::EffectItemNumber& item, std::vector<int32_t> keys) {
        static Effect::LinearMove linear;
        item.movement = &linear;
        item.keyValues = std::move(keys);
    }

    std::optional<Media::RenderBuffer> frame;
    Render::SceneRenderModel model;
    std::optional<Edit::Scene> scene;
    RecordingAccess access;
    Anchor::AnchorList list;
    std::shared_ptr<Edit::Object> object, other;
    std::shared_ptr<Effect::VideoOutput> output;
};

TEST_F(AnchorScene, OutputPublishesOutlineCentreAndIcon) {
    draw(*output, object);
    ASSERT_EQ(kinds(), (std::vector<int32_t>{AnchorItem::Area, AnchorItem::ObjectPoint}));
    EXPECT_EQ(list[0].id, AnchorEffectBase::kObjectAnchor);
    EXPECT_EQ(list[0].flags, 0x6018000u); // object anchor that snaps, offers snap points, has a tooltip
    EXPECT_EQ(list[0].effect, object->effects[1]);
    EXPECT_EQ(list[0].object, object);
    // The outline of the 200 x 100 image at the frame's centre: 100 of 960 pixels either side.
    ASSERT_EQ(list[0].points.size(), 4u);
    EXPECT_NEAR(list[0].points[0][0], -100.0f / 960, 1e-5f);
    EXPECT_NEAR(list[0].points[0][1], -50.0f / 540, 1e-5f);
    EXPECT_EQ(list[0].snapPoints.size(), 4u);
    EXPECT_EQ(list[1].flags, 0x6000000u);

    // Another object: its centre is dimmed; in point mode it is one point; a clipping object has an icon.
    list.clear();
    other->clipping = true;
    draw(*other->effects[1], other, 0,
         Render::RenderVideoTarget::AnchorIcons | Render::RenderVideoTarget::AnchorPointMode);
    ASSERT_EQ(kinds(), (std::vector<int32_t>{AnchorItem::Icon, AnchorItem::Point, AnchorItem::ObjectPoint}));
    EXPECT_EQ(list[0].image, 4);
    EXPECT_EQ(list[0].id, AnchorEffectBase::kClippingIcon);
    EXPECT_EQ(list[2].flags, 0x26000000u);
    list.clear();
    access.clippingDisplayed = true;
    draw(*other->effects[1], other, 0, Render::RenderVideoTarget::AnchorIcons);
    EXPECT_EQ(list[0].image, 3);

    // Locked effect or layer: nothing.
    list.clear();
    output->lock = true;
    draw(*output, object);
    output->lock = false;
    scene->expandLayer(0);
    scene->getLayer(0).properties->lock = true;
    draw(*output, object);
    EXPECT_TRUE(list.empty());
    scene->getLayer(0).properties->lock = false;
    // An effect its object does not hold publishes nothing.
    Effect::VideoOutput stray;
    draw(stray, object);
    EXPECT_TRUE(list.empty());
}

// A camera or group control with fixed matrices.
class Control : public Effect::EffectBase, public Effect::ControlTransform {
public:
    Control() : EffectBase("試験制御", kControl, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<Control>(); }
    Media::Matrix4 getControlWorldMatrix() const override { return kScale; }
    Media::Matrix4 getControlViewProjectionMatrix() const override { return kScale; }
    std::array<float, 3> getControlTarget() const override { return {}; }
    static constexpr Media::Matrix4 kScale{0.001f, 0, 0, 0, 0, 0.001f, 0, 0, 0, 0, 0.001f, 0, 0, 0, 0, 1};
};

TEST_F(AnchorScene, ControlledObjectsAnchorsDoNotSnap) {
    auto control = std::make_shared<Edit::Object>(nullptr);
    control->effects.push_back(std::make_shared<Control>());
    for (bool camera : {true, false}) {
        Render::RenderVideoTarget target;
        target.scene = &*scene;
        target.object = object;
        target.drawParam.frameBuffer = &*frame;
        (camera ? target.drawParam.cameraControl : target.drawParam.groupControl) = control;
        target.anchorList = &list;
        list.clear();
        output->drawAnchor(target, 200, 100);
        ASSERT_GE(list.size(), 2u);
        EXPECT_EQ(list[0].flags, 0x18000u) << camera;
        EXPECT_EQ(list[1].flags, 0u) << camera;
        // The focus object inside a group shows the group's centre in the style colour.
        EXPECT_EQ(list.size(), camera ? 2u : 3u);
    }
    // Under a camera the object shown in the setting window has axis handles; the camera above looks
    // straight along Z, so the Z arrow would have no length and is left out.
    {
        access.settingObject = object;
        Render::RenderVideoTarget target;
        target.scene = &*scene;
        target.object = object;
        target.drawParam.frameBuffer = &*frame;
        target.drawParam.cameraControl = control;
        target.anchorList = &list;
        list.clear();
        output->drawAnchor(target, 200, 100);
        std::vector<uint32_t> axes;
        for (const AnchorItem& item : list)
            if (item.kind == AnchorItem::Axis)
                axes.push_back(item.flags);
        EXPECT_EQ(axes, (std::vector<uint32_t>{0x100004, 0x100008}));
        access.settingObject.reset();
    }
    // An object that ignores the camera snaps as usual.
    object->camera = false;
    Render::RenderVideoTarget target;
    target.scene = &*scene;
    target.object = object;
    target.drawParam.frameBuffer = &*frame;
    target.drawParam.cameraControl = control;
    target.anchorList = &list;
    list.clear();
    output->drawAnchor(target, 200, 100);
    EXPECT_EQ(list[0].flags, 0x6018000u);
}

TEST_F(AnchorScene, FocusObjectInTheSettingWindowGetsHandlesSectionsAndPath) {
    access.settingObject = object;
    draw(*output, object);
    // Static position and zoom: the size frame at every frame, no sections, no path.
    ASSERT_EQ(kinds(), (std::vector<int32_t>{AnchorItem::Area, AnchorItem::ObjectPoint, AnchorItem::Corner,
                                             AnchorItem::Corner, AnchorItem::Corner, AnchorItem::Corner}));
    EXPECT_EQ(list[2].flags, 0x2080a0u);

    // Handles only for the focus object.
    list.clear();
    draw(*other->effects[1], other);
    EXPECT_EQ(list.size(), 2u);

    // An animated X: the frame only at the first and last frame, section points 0 and 1, a path of
    // 32 steps (33 points) with a marker every fourth.
    animate(output->x, {0, 50000});
    list.clear();
    draw(*output, object, 50);
    EXPECT_EQ(find(AnchorItem::Corner, AnchorEffectBase::kObjectAnchor), nullptr);
    ASSERT_NE(find(AnchorItem::Point, 0), nullptr);
    ASSERT_NE(find(AnchorItem::Point, 1), nullptr);
    EXPECT_EQ(find(AnchorItem::Point, 1)->flags, 0x2088000u);
    const AnchorItem* path = find(AnchorItem::Path);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->points.size(), 33u);
    EXPECT_EQ(path->owner, object.get());
    EXPECT_NEAR(path->points.back()[0], 500.0f / 960, 1e-4f);
    int markers = 0;
    for (const AnchorItem& item : list)
        markers += item.kind == AnchorItem::Marker;
    EXPECT_EQ(markers, 9);

    // Two sections: 64 steps, and the exact point at the mid-point frame 40 in between.
    object->boundaries = {40};
    animate(output->x, {0, 40000, 50000});
    access.values.displayObjectMovePoint = false;
    list.clear();
    draw(*output, object, 0);
    EXPECT_NE(find(AnchorItem::Corner, AnchorEffectBase::kObjectAnchor), nullptr);
    path = find(AnchorItem::Path);
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->points.size(), 66u);
    EXPECT_NEAR(path->points[26][0], 400.0f / 960, 1e-4f); // between the samples at 39.06 and 40.63
    EXPECT_EQ(find(AnchorItem::Marker), nullptr);
    EXPECT_NE(find(AnchorItem::Point, 2), nullptr);

    // Two-point movements on every position item: 64 steps over the whole object.
    object->boundaries.clear();
    for (auto* item : {&output->x, &output->y, &output->z})
        item->flags |= Effect::EffectItemNumber::kTwoPoint;
    list.clear();
    draw(*output, object, 0);
    path = find(AnchorItem::Path);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->points.size(), 65u);
    for (auto* item : {&output->x, &output->y, &output->z})
        item->flags &= ~Effect::EffectItemNumber::kTwoPoint;
    object->boundaries = {40};

    // Keys that do not match the points draw no middle point; an item without keys fails.
    animate(output->x, {0, 50000});
    list.clear();
    draw(*output, object, 0);
    EXPECT_EQ(find(AnchorItem::Point, 1), nullptr);
    EXPECT_NE(find(AnchorItem::Point, 2), nullptr);
    output->y.keyValues.clear();
    EXPECT_THROW(draw(*output, object, 0), std::runtime_error);
    output->y.keyValues = {0};
}

TEST(AnchorEffectBase, SectionPointKeyIndices) {
    struct Case {
        int32_t point, sections;
        size_t keys;
        int32_t index;
        bool drawn; // with `keys` as the largest count
    } cases[] = {
        {0, 1, 1, 0, true}, {1, 1, 1, 0, true}, {0, 1, 2, 0, true}, {1, 1, 2, 1, true},
        {1, 3, 4, 1, true}, {2, 3, 4, 2, true}, {3, 3, 4, 3, true}, {1, 3, 2, -1, false},
        {3, 3, 2, 1, true}, {2, 3, 1, 0, true}, {1, 2, 3, 1, true}, {1, 2, 5, -1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnchorEffectBase::sectionKeyIndex(c.point, c.sections, c.keys), c.index)
            << c.point << " of " << c.sections << " with " << c.keys;
        EXPECT_EQ(AnchorEffectBase::isSectionPointDrawn(c.point, c.sections, c.keys), c.drawn);
    }
}

TEST_F(AnchorScene, FilterPublishesOnlyForTheFocusObject) {
    auto filter = std::make_shared<PointFilter>();
    object->effects.insert(object->effects.begin() + 1, filter);
    other->effects.insert(other->effects.begin() + 1, filter->newInstance());
    draw(*other->effects[1], other);
    EXPECT_TRUE(list.empty());
    filter->x.setValue(96, 0);
    draw(*filter, object);
    ASSERT_EQ(kinds(), (std::vector<int32_t>{AnchorItem::FilterPoint}));
    EXPECT_EQ(list[0].flags, 0x8000u);
    EXPECT_NEAR(list[0].points[0][0], 96.0f / 960, 1e-5f);

    animate(filter->x, {0, 1000});
    list.clear();
    draw(*filter, object);
    // Dimmed current point, its object point in the style colour, both section points and the path.
    EXPECT_EQ(list[0].flags, 0x20008000u);
    ASSERT_NE(find(AnchorItem::ColorObjectPoint), nullptr);
    EXPECT_NE(find(AnchorItem::FilterPoint, 1), nullptr);
    EXPECT_EQ(find(AnchorItem::FilterPoint, 1)->flags, 0x88000u);
    EXPECT_NE(find(AnchorItem::Path), nullptr);

    // A fixed-size image has no path.
    list.clear();
    Render::RenderVideoTarget target;
    target.scene = &*scene;
    target.object = object;
    target.drawParam.frameBuffer = &*frame;
    target.anchorList = &list;
    target.fixedSizeMark = 1;
    filter->drawAnchor(target, 200, 100);
    EXPECT_NE(find(AnchorItem::FilterPoint, 1), nullptr);
    EXPECT_EQ(find(AnchorItem::Path), nullptr);
}

TEST_F(AnchorScene, DragsMoveThePositionKeys) {
    object->boundaries = {20, 40};
    animate(output->x, {0, 1000, 2000, 3000});
    animate(output->y, {0, 0, 0, 0});
    access.settingObject = object;
    access.values.anchorObjectMoveSnap = false;
    draw(*output, object);

    // Section anchor 2: only key 2 moves, by the pixels dragged.
    ASSERT_NE(find(AnchorItem::Point, 2), nullptr);
    Anchor::AnchorEvent event = eventFrom(*find(AnchorItem::Point, 2), Anchor::AnchorEvent::Drag);
    event.dx = 10;
    event.dy = -4;
    EXPECT_TRUE(output->anchorEvent(event));
    EXPECT_EQ(output->x.keyValues, (std::vector<int32_t>{0, 1000, 3000, 3000}));
    EXPECT_EQ(output->y.keyValues, (std::vector<int32_t>{0, 0, -400, 0}));

    // The object anchor moves every key.
    event = eventFrom(list[0], Anchor::AnchorEvent::Drag);
    event.dx = 5;
    output->anchorEvent(event);
    EXPECT_EQ(output->x.keyValues, (std::vector<int32_t>{500, 1500, 3500, 3500}));

    // Huge steps and a transform without an inverse change nothing.
    for (int32_t dx : {INT_MAX, INT_MIN}) {
        event.dx = dx;
        output->anchorEvent(event);
    }
    event.dx = 5;
    event.matrix = {};
    output->anchorEvent(event);
    EXPECT_EQ(output->x.keyValues, (std::vector<int32_t>{500, 1500, 3500, 3500}));
}

TEST_F(AnchorScene, AxisSizeAndSnapDrags) {
    Render::DrawParam view;
    view.frameBuffer = &*frame;
    Anchor::AnchorEvent event;
    event.displayWidth = 1920;
    event.displayHeight = 1080;
    event.object = object;
    event.type = Anchor::AnchorEvent::Drag;
    event.id = AnchorEffectBase::kObjectAnchor;
    event.matrix = view.getViewMatrix();
    event.vectors[0] = {0, 0, 0, 1};

    // An axis handle moves its axis only.
    event.flags = 0x100008;
    event.dx = 7;
    event.dy = 3;
    output->anchorEvent(event);
    EXPECT_EQ(output->x.valueAt(0), 0);
    EXPECT_NEAR(output->y.valueAt(0), 3, 0.011);

    // A size handle: the corner (50, 50) dragged 50 pixels away from the fixed corner (-50, -50):
    // ratio 1.5, so zoom 150 and the centre half way along the longer diagonal.
    output->y.setValue(0, 0);
    event.flags = 0x2080a0;
    event.vectors = {};
    event.vectors[0] = {50, 50, 0, 1};
    event.vectors[1] = {50, 50, 0, 1};
    event.vectors[2] = {-50, -50, 0, 1};
    event.vectors[3] = {0, 0, 0, 1}; // no offset from the centre, size factor 1
    event.vectors[4] = {0, 0, 0, 1};
    event.dx = 50;
    event.dy = 50;
    output->anchorEvent(event);
    EXPECT_NEAR(output->zoom.valueAt(0), 150, 0.01);
    EXPECT_NEAR(output->x.valueAt(0), 25, 0.02);
    EXPECT_NEAR(output->y.valueAt(0), 25, 0.02);
    // Dragged across the fixed corner the ratio stays at its minimum.
    event.dx = -400;
    event.dy = -400;
    output->anchorEvent(event);
    EXPECT_NEAR(output->zoom.valueAt(0), 100 * 16 / std::sqrt(20000.0), 0.01);
    // A transform without an inverse resizes nothing.
    const double zoomBefore = output->zoom.valueAt(0);
    const double xBefore = output->x.valueAt(0);
    event.matrix = {};
    event.dx = 30;
    output->anchorEvent(event);
    EXPECT_EQ(output->zoom.valueAt(0), zoomBefore);
    EXPECT_EQ(output->x.valueAt(0), xBefore);
    event.matrix = view.getViewMatrix();

    // Snapping: within 8 pixels of another object's point the drag lands on it; the last pair wins.
    output->x.setValue(0, 0);
    output->y.setValue(0, 0);
    event.flags = 0x2010000;
    event.vectors[0] = {0, 0, 0, 1};
    event.dx = 0;
    event.dy = 0;
    access.sources = {{0, 0}};
    access.targets = {{6.0f / 960, 0.5f}, {-5.0f / 960, 20.0f / 540}, {3.0f / 960, -2.0f / 540}};
    output->anchorEvent(event);
    EXPECT_NEAR(output->x.valueAt(0), 3, 0.011);
    EXPECT_NEAR(output->y.valueAt(0), 2, 0.011);
    access.values.anchorObjectMoveSnap = false;
    event.dx = 1;
    output->anchorEvent(event);
    EXPECT_NEAR(output->x.valueAt(0), 4, 0.011);
}

TEST_F(AnchorScene, ControlViewAddsThePositionAtTheContextsTime) {
    PlainOutput control;
    animate(control.x, {0, 10000});
    control.y.setValue(-7, 0);
    Render::RenderVideoTarget target;
    target.object = object;
    target.drawParam.ox = 5;
    target.drawParam.oz = 3;
    target.frame = 50;
    target.time = 50;
    target.sectionTime = target.getSectionTimeAt(50);
    const Render::DrawParam view = control.getControlOutputView(target);
    EXPECT_FLOAT_EQ(view.ox, 55);
    EXPECT_FLOAT_EQ(view.oy, -7);
    EXPECT_FLOAT_EQ(view.oz, 3);
}

TEST(MoveEffect, SnapOffsetTakesTheLastPairInReachPerAxis) {
    struct Case {
        std::vector<Anchor::Point2> targets;
        Anchor::Point2 offset;
    } cases[] = {
        {{}, {0, 0}},
        {{{0.07f, 0.5f}}, {0.07f, 0}}, // 7 pixels of a 200-wide preview
        {{{0.09f, 0.09f}}, {0, 0}},    // 9 pixels: out of reach
        {{{0.05f, 0.05f}, {-0.02f, 0.5f}}, {-0.02f, 0.05f}},
    };
    for (const Case& c : cases) {
        const Anchor::Point2 offset = MoveEffect::snapOffset({{0, 0}}, c.targets, 200, 200);
        EXPECT_FLOAT_EQ(offset[0], c.offset[0]);
        EXPECT_FLOAT_EQ(offset[1], c.offset[1]);
    }
    // A zero-size preview reaches at most 8 units.
    EXPECT_FLOAT_EQ(MoveEffect::snapOffset({{0, 0}}, {{7, 7}}, 0, 0)[0], 7);
}

TEST_F(AnchorScene, KeypadNudgesAndEventKinds) {
    output->rotationZ.setValue(10, 0);
    PlainOutput plain;
    struct Case {
        int32_t key;
        double x, y, zoom, rotation, plainX;
    } cases[] = {
        {MoveEffect::Keypad2, 0, 1, 100, 10, 0},
        {MoveEffect::Keypad8, 0, -1, 100, 10, 0},
        {MoveEffect::Keypad4, -1, 0, 100, 10, -1},
        {MoveEffect::Keypad6, 1, 0, 100, 10, 1},
        {MoveEffect::KeypadPlus, 0, 0, 101, 10, 0},
        {MoveEffect::KeypadMinus, 0, 0, 99, 10, 0},
        {MoveEffect::KeypadMultiply, 0, 0, 100, 11, 0},
        {MoveEffect::KeypadDivide, 0, 0, 100, 9, 0},
        {'a', 0, 0, 100, 10, 0},
    };
    for (const Case& c : cases) {
        output->x.setValue(0, 0), output->y.setValue(0, 0), output->zoom.setValue(100, 0);
        output->rotationZ.setValue(10, 0), plain.x.setValue(0, 0);
        Anchor::AnchorEvent event;
        event.type = Anchor::AnchorEvent::Key;
        event.id = AnchorEffectBase::kObjectAnchor;
        event.key = c.key;
        EXPECT_TRUE(output->anchorEvent(event));
        EXPECT_TRUE(plain.anchorEvent(event));
        EXPECT_EQ(output->x.valueAt(0), c.x) << c.key;
        EXPECT_EQ(output->y.valueAt(0), c.y) << c.key;
        EXPECT_EQ(output->zoom.valueAt(0), c.zoom) << c.key;
        EXPECT_EQ(output->rotationZ.valueAt(0), c.rotation) << c.key;
        EXPECT_EQ(plain.x.valueAt(0), c.plainX) << c.key;
    }
    access.values.mediaMoveDelta = 2.5;
    Anchor::AnchorEvent key;
    key.type = Anchor::AnchorEvent::Key;
    key.id = AnchorEffectBase::kObjectAnchor;
    key.key = MoveEffect::Keypad6;
    output->x.setValue(0, 0);
    output->anchorEvent(key);
    EXPECT_EQ(output->x.valueAt(0), 2.5);

    // Kinds: 2 selects the section in the setting window, 3 moves the cursor to the section point,
    // 4 and others are not handled.
    object->boundaries = {30};
    Anchor::AnchorEvent event;
    event.object = object;
    event.id = 1;
    event.flags = AnchorItem::SectionPoint;
    event.type = Anchor::AnchorEvent::DoubleClick;
    EXPECT_TRUE(output->anchorEvent(event));
    EXPECT_EQ(access.cursorFrame, 30);
    event.id = 2;
    output->anchorEvent(event);
    EXPECT_EQ(access.cursorFrame, 100);
    event.id = 0;
    event.flags = 0;
    output->anchorEvent(event);
    EXPECT_EQ(access.cursorFrame, 100); // not a section-point anchor

    event.type = Anchor::AnchorEvent::Click;
    event.id = 1;
    output->anchorEvent(event);
    EXPECT_EQ(access.repaints, 0); // the setting window shows no object
    access.settingObject = object;
    output->anchorEvent(event);
    EXPECT_EQ(access.currentSection, 1);
    EXPECT_EQ(access.sectionEvents, 1);
    output->anchorEvent(event);
    EXPECT_EQ(access.repaints, 2);
    EXPECT_EQ(access.sectionEvents, 1); // unchanged section: no event
    event.id = AnchorEffectBase::kClippingIcon;
    output->anchorEvent(event);
    EXPECT_TRUE(access.clippingDisplayed);

    for (int32_t type : {0, 4, 6}) {
        event.type = type;
        EXPECT_FALSE(output->anchorEvent(event)) << type;
    }
}

// "座標" places its handles from the view the object had before the filter moved it.
TEST_F(AnchorScene, PositionEffectPublishesCurrentAndSectionHandles) {
    auto move = std::make_shared<Effect::BasicMove>();
    object->effects.insert(object->effects.begin() + 1, move);
    object->boundaries = {40};
    // A context at frame 0 after the filter moved the object.
    const auto filtered = [&](bool focused) {
        list.clear();
        scene->focusObject = focused ? object : other;
        Render::RenderVideoTarget target;
        target.scene = &*scene;
        target.object = object;
        target.sectionTime = target.getSectionTimeAt(0);
        target.drawParam.frameBuffer = &*frame;
        target.anchorList = &list;
        move->filterVideo(target, nullptr);
        return target;
    };
    const auto drawMove = [&](bool focused) {
        Render::RenderVideoTarget target = filtered(focused);
        // The anchor pass skips filters of other objects: ask for the handles directly.
        const float moved = target.drawParam.ox;
        move->createAnchor(target, object->effects[1], 200, 100);
        EXPECT_EQ(target.drawParam.ox, moved - static_cast<float>(move->x.valueAt(0)));
    };
    const auto ids = [&](int32_t kind) {
        std::vector<int32_t> out;
        for (const AnchorItem& item : list)
            if (item.kind == kind)
                out.push_back(item.id);
        return out;
    };

    // Fixed: one handle at the position, bright while focused.
    move->x.setValue(96, 0);
    drawMove(true);
    ASSERT_EQ(kinds(), (std::vector<int32_t>{AnchorItem::FilterPoint}));
    EXPECT_EQ(list[0].id, AnchorEffectBase::kObjectAnchor);
    EXPECT_EQ(list[0].flags & AnchorItem::HoverOnly, 0u);
    EXPECT_NEAR(list[0].points[0][0], 96.0f / 960, 1e-5f);
    EXPECT_EQ(list[0].vectors[0], (Anchor::Vector4{96, 0, 0, 1}));
    EXPECT_EQ(list[0].vectors[1], list[0].vectors[0]);
    drawMove(false);
    ASSERT_EQ(kinds(), (std::vector<int32_t>{AnchorItem::FilterPoint}));
    EXPECT_NE(list[0].flags & AnchorItem::HoverOnly, 0u);

    // Through the anchor pass the context keeps the moved position for the effects after this one.
    Render::RenderVideoTarget pass = filtered(true);
    move->drawAnchor(pass, 200, 100);
    EXPECT_EQ(pass.drawParam.ox, 96);
    ASSERT_EQ(kinds(), (std::vector<int32_t>{AnchorItem::FilterPoint}));
    EXPECT_NEAR(list[0].points[0][0], 96.0f / 960, 1e-5f);

    // Three keys over two sections: dimmed current handle, the object marker, three points, a path.
    animate(move->x, {0, 10000, 20000});
    drawMove(true);
    EXPECT_NE(list[0].flags & AnchorItem::HoverOnly, 0u);
    EXPECT_EQ(ids(AnchorItem::FilterPoint), (std::vector<int32_t>{AnchorEffectBase::kObjectAnchor, 0, 1, 2}));
    EXPECT_NE(find(AnchorItem::ColorObjectPoint), nullptr);
    ASSERT_NE(find(AnchorItem::FilterPoint, 1), nullptr);
    EXPECT_NE(find(AnchorItem::FilterPoint, 1)->flags & AnchorItem::SectionPoint, 0u);
    EXPECT_NEAR(find(AnchorItem::FilterPoint, 1)->points[0][0], 100.0f / 960, 1e-5f);
    EXPECT_NEAR(find(AnchorItem::FilterPoint, 2)->points[0][0], 200.0f / 960, 1e-5f);
    const AnchorItem* path = find(AnchorItem::Path);
    ASSERT_NE(path, nullptr);
    EXPECT_NEAR(path->points.back()[0], 200.0f / 960, 1e-4f);

    // "Y" with two keys does not match the three points: no handle at point 1.
    animate(move->y, {0, 1000});
    drawMove(true);
    EXPECT_EQ(ids(AnchorItem::FilterPoint), (std::vector<int32_t>{AnchorEffectBase::kObjectAnchor, 0, 2}));

    // Not the focus object: the current handle only.
    drawMove(false);
    EXPECT_EQ(ids(AnchorItem::FilterPoint), (std::vector<int32_t>{AnchorEffectBase::kObjectAnchor}));
    EXPECT_EQ(find(AnchorItem::Path), nullptr);
}

} // namespace

namespace {

// "グラデーション"'s centre is its anchor: published for the focus object at "中心X", "中心Y", and a drag
// moves the two items.
TEST_F(AnchorScene, GradationCentreIsADraggedFilterPoint) {
    auto gradation = std::make_shared<Effect::GradationFilter>();
    object->effects.insert(object->effects.begin() + 1, gradation);
    gradation->x.setValue(96, 0);
    gradation->y.setValue(-20, 0);
    draw(*gradation, object);
    ASSERT_EQ(kinds(), (std::vector<int32_t>{AnchorItem::FilterPoint}));
    EXPECT_NEAR(list[0].points[0][0], 96.0f / 960, 1e-5f);
    const std::vector<int32_t> x = gradation->x.keyValues, y = gradation->y.keyValues;
    Anchor::AnchorEvent event = eventFrom(list[0], Anchor::AnchorEvent::Drag);
    event.dx = 10;
    event.dy = 6;
    EXPECT_TRUE(gradation->anchorEvent(event));
    ASSERT_FALSE(gradation->x.keyValues.empty());
    EXPECT_GT(gradation->x.keyValues[0], x[0]);
    EXPECT_GT(gradation->y.keyValues[0], y[0]);
}

} // namespace
