#include "effect/anchor/AnchorAccess.h"
#include "effect/control/CameraControl.h"

#include "edit/model/Scene.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/MovementBase.h"
#include "effect/output/RenderTarget.h"
#include "render/SceneRenderModel.h"
#include "tests/core/FreshAppData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Anchor::AnchorItem;
using Effect::AnchorEffectBase;
using Effect::CameraControl;

constexpr float kPi = 3.14159265f;

// The preview, the edit commands and the keyboard as the camera's anchors see them.
class CameraAccess : public Effect::AnchorAccess {
public:
    bool isShiftDown() const override { return shift; }
    bool isControlDown() const override { return control; }
    Edit::Scene* getCurrentScene() const override { return scene; }
    void setCameraFreeView(bool on) override { freeViewRequests.push_back(on); }
    void setCursorFrame(int32_t frame) override { cursorFrame = frame; }

    bool shift = false, control = false;
    Edit::Scene* scene = nullptr;
    std::vector<bool> freeViewRequests;
    int32_t cursorFrame = -1;
};

// A camera effect behind the camera control, counting the anchor requests its chain gets.
class CameraEffect : public Effect::EffectBase {
public:
    CameraEffect() : EffectBase("試験カメラ効果", kFilter, kCamera) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<CameraEffect>(); }
    void drawAnchor(Render::RenderVideoTarget&, int32_t, int32_t) override { ++anchorCalls; }
    int anchorCalls = 0;
};

// The view-projection the first call makes for the default camera on a 1920 x 1080 frame: at z = 0 one
// pixel of drag is one unit of the scene.
constexpr Media::Matrix4 kDefaultView{2048.0f / 1920, 0,   0, 0, 0, -2048.0f / 1080, 0, 0, 0, 0, 0, 1, 0, 0,
                                      51.2f,          1024};

// A camera object from frame 0 to 100 on layer 0 of a real scene, the frame state set as the first
// control call leaves it.
class CameraAnchors : public Test::FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        if (IsSkipped())
            GTEST_SKIP() << "needs a process of its own (run it through ctest)";
        scene.emplace(0, 0);
        Render::setRenderModel(&model);
        Effect::setAnchorAccess(&access);
        access.scene = &*scene;
        object = scene->createEmptyObject(0, 0, 100);
        camera = std::make_shared<CameraControl>();
        object->effects.push_back(camera);
        scene->updateLayerObjectList();
        scene->focusObject = object;
        camera->viewProjection = kDefaultView;
    }
    void TearDown() override {
        Effect::setAnchorAccess(nullptr);
        Render::setRenderModel(nullptr);
        list.clear();
        camera.reset();
        object.reset();
        scene.reset();
        FreshSettings::TearDown();
    }

    void setRecord(CameraControl::CameraRecord& record, std::array<float, 3> eye, std::array<float, 3> aim) {
        record.eye = {eye[0], eye[1], eye[2], 1};
        record.target = {aim[0], aim[1], aim[2], 1};
    }

    void draw(int32_t frame = 0, uint8_t firstCamera = 1) {
        list.clear();
        Render::RenderVideoTarget target;
        target.scene = &*scene;
        target.layer = object->layerIndex;
        target.object = object;
        target.frame = frame;
        target.time = frame;
        target.sectionTime = target.getSectionTimeAt(frame);
        target.drawParam.cameraControl = object;
        target.anchorList = &list;
        target.beforeCameraPassMark = firstCamera;
        camera->drawAnchor(target, 0, 0);
        // The handles evaluate at other times and places; the context is left as it came.
        EXPECT_EQ(target.frame, frame);
        EXPECT_EQ(target.time, frame);
        EXPECT_EQ(target.drawParam.ox, 0.0f);
    }

    const AnchorItem* find(int32_t kind) const {
        for (const AnchorItem& item : list)
            if (item.kind == kind)
                return &item;
        return nullptr;
    }

    // An event made from the widget or icon as the preview's anchor control makes it.
    Anchor::AnchorEvent eventFrom(int32_t kind, int32_t type, int32_t dx = 0, int32_t dy = 0) const {
        const AnchorItem* item = find(kind);
        EXPECT_NE(item, nullptr);
        Anchor::AnchorEvent event;
        if (item == nullptr)
            return event;
        event.displayWidth = 1920;
        event.displayHeight = 1080;
        event.object = item->object;
        event.effect = item->effect;
        event.id = item->id;
        event.flags = item->flags;
        event.type = type;
        event.matrix = item->matrix;
        event.vectors = item->vectors;
        event.value = item->value;
        event.dx = dx;
        event.dy = dy;
        return event;
    }

    // A right drag of (dx, dy) pixels on the widget drawn at `frame`.
    Anchor::AnchorEvent drag(int32_t dx, int32_t dy, int32_t frame = 0) {
        draw(frame);
        Anchor::AnchorEvent event = eventFrom(AnchorItem::View, Anchor::AnchorEvent::RightDrag, dx, dy);
        EXPECT_TRUE(camera->anchorEvent(event));
        return event;
    }

    std::array<double, 3> position() const {
        return {camera->x.valueAt(0), camera->y.valueAt(0), camera->z.valueAt(0)};
    }

    static void animate(Effect::EffectItemNumber& item, std::vector<int32_t> keys) {
        static Effect::LinearMove linear;
        item.movement = &linear;
        item.keyValues = std::move(keys);
    }

    Render::SceneRenderModel model;
    std::optional<Edit::Scene> scene;
    CameraAccess access;
    Anchor::AnchorList list;
    std::shared_ptr<Edit::Object> object;
    std::shared_ptr<CameraControl> camera;
};

TEST_F(CameraAnchors, WidgetCarriesTheViewTargetAndOrbitOfTheRecordInUse) {
    const struct {
        std::array<float, 3> eye, aim;
        bool relative, freeView;
        int32_t frame, id;
        std::array<float, 4> orbit; // pitch, yaw, distance, relative flag
    } cases[] = {
        {{0, 0, -1024}, {0, 0, 0}, false, false, 0, 0, {kPi / 2, kPi, 1024, 0}},
        // From straight above (y grows downwards), inside the section: the object anchor.
        {{0, -500, 0}, {0, 0, 0}, false, false, 50, AnchorEffectBase::kObjectAnchor, {kPi, 0, 500, 0}},
        {{300, 0, 400}, {0, 0, 0}, true, false, 100, 1, {kPi / 2, std::atan2(300.0f, 400.0f), 500, 1}},
        {{10, 20, 30}, {10, 20, 130}, false, false, 0, 0, {kPi / 2, kPi, 100, 0}},
        // Free view shows the scene's camera and is never relative.
        {{0, 0, 200}, {0, 0, 0}, true, true, 0, 0, {kPi / 2, 0, 200, 0}},
    };
    camera->targetX.setValue(7, 0);
    camera->targetZ.setValue(-9, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.eye[0] + c.eye[1] + c.eye[2]);
        camera->freeView = c.freeView;
        camera->relativeTarget = c.relative;
        setRecord(c.freeView ? camera->freeViewRecord : camera->record, c.eye, c.aim);
        // The other record must not be read.
        setRecord(c.freeView ? camera->record : camera->freeViewRecord, {1, 2, 3}, {4, 5, 6});
        draw(c.frame);
        const AnchorItem* item = find(AnchorItem::View);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->flags, 0x40000000u);
        EXPECT_EQ(item->id, c.id);
        EXPECT_EQ(item->effect, object->effects[0]);
        EXPECT_EQ(item->matrix, kDefaultView);
        EXPECT_EQ(item->vectors[0], (Anchor::Vector4{7, 0, -9, 1}));
        EXPECT_EQ(item->vectors[1], (Anchor::Vector4{c.aim[0], c.aim[1], c.aim[2], 1}));
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(item->vectors[2][i], c.orbit[i], 1e-4f) << i;
        // The focus camera marks its target (a point of its own, tied to no object).
        const auto marks = std::count_if(list.begin(), list.end(), [](const AnchorItem& point) {
            return point.kind == AnchorItem::ObjectPoint && point.object == nullptr;
        });
        EXPECT_EQ(marks, 1);
    }
}

TEST_F(CameraAnchors, FreeViewIconShowsTheModeAndSwitchesIt) {
    draw();
    const AnchorItem* icon = find(AnchorItem::Icon);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->id, AnchorEffectBase::kFreeViewIcon);
    EXPECT_EQ(icon->image, 1); // camera view, dragging edits its keys
    Anchor::AnchorEvent click = eventFrom(AnchorItem::Icon, Anchor::AnchorEvent::Click);
    EXPECT_TRUE(camera->anchorEvent(click));

    // Inside a section of an animated camera a drag could not write a key.
    animate(camera->x, {0, 100});
    draw(50);
    EXPECT_EQ(find(AnchorItem::Icon)->image, 2);

    camera->freeView = true;
    draw(50);
    EXPECT_EQ(find(AnchorItem::Icon)->image, 0);
    click = eventFrom(AnchorItem::Icon, Anchor::AnchorEvent::Click);
    EXPECT_TRUE(camera->anchorEvent(click));
    EXPECT_EQ(access.freeViewRequests, (std::vector<bool>{true, false}));

    // Only the frame's first camera has the icon.
    draw(50, 0);
    EXPECT_EQ(find(AnchorItem::Icon), nullptr);
    EXPECT_NE(find(AnchorItem::View), nullptr);
}

TEST_F(CameraAnchors, OrbitDragsTurnZoomAndPanTheCamera) {
    // The default camera: pitch pi/2, yaw pi, distance 1024 about the origin.
    const struct {
        bool shift, control;
        int32_t dx, dy;
        std::array<float, 3> orbit; // pitch, yaw, distance after the step
        std::array<float, 3> centre;
    } cases[] = {
        {false, false, 100, 0, {kPi / 2, kPi + 100 * 2 * kPi * 0.0005f, 1024}, {0, 0, 0}},
        {false, false, 0, 30, {kPi / 2 + 30 * 2 * kPi * 0.0005f, kPi, 1024}, {0, 0, 0}},
        // The pitch stops short of the poles.
        {false, false, 0, 5000, {3.1405928f, kPi, 1024}, {0, 0, 0}},
        {false, false, 0, -5000, {0.001f, kPi, 1024}, {0, 0, 0}},
        // Ctrl zooms, never closer than 4.
        {false, true, 0, 10, {kPi / 2, kPi, 1104}, {0, 0, 0}},
        {false, true, 0, -1000, {kPi / 2, kPi, 4}, {0, 0, 0}},
        // Shift pans the centre (and the target offset) by the drag at the target's depth.
        {true, false, 10, -20, {kPi / 2, kPi, 1024}, {10, -20, 0}},
    };
    setRecord(camera->record, {0, 0, -1024}, {0, 0, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shift << c.control << " " << c.dx << "," << c.dy);
        camera->x.setValue(0, 0), camera->y.setValue(0, 0), camera->z.setValue(-1024, 0);
        camera->targetX.setValue(0, 0), camera->targetY.setValue(0, 0);
        access.shift = c.shift;
        access.control = c.control;
        const Anchor::AnchorEvent event = drag(c.dx, c.dy);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(event.vectors[2][i], c.orbit[i], 1e-3f) << i;
        const float p = c.orbit[0], yaw = c.orbit[1], d = c.orbit[2];
        const std::array<double, 3> eye = position();
        EXPECT_NEAR(eye[0], c.centre[0] + d * std::sin(p) * std::sin(yaw), 0.02);
        EXPECT_NEAR(eye[1], c.centre[1] + d * std::cos(p), 0.02);
        EXPECT_NEAR(eye[2], c.centre[2] + d * std::sin(p) * std::cos(yaw), 0.02);
        EXPECT_NEAR(camera->targetX.valueAt(0), c.shift ? c.centre[0] : 0, 0.02);
        EXPECT_NEAR(camera->targetY.valueAt(0), c.shift ? c.centre[1] : 0, 0.02);
    }

    // Steps of one drag carry on from each other: zooming in again stays at 4.
    access.shift = false;
    access.control = true;
    draw();
    Anchor::AnchorEvent event = eventFrom(AnchorItem::View, Anchor::AnchorEvent::RightDrag, 0, -200);
    for (int step = 0; step < 3; ++step)
        camera->anchorEvent(event);
    EXPECT_FLOAT_EQ(event.vectors[2][2], 4);
}

TEST_F(CameraAnchors, RelativeTargetDragsMoveTheWholeCamera) {
    camera->relativeTarget = true;
    setRecord(camera->record, {0, 0, -1024}, {0, 0, 0});
    // Ctrl moves along the target offset, or straight ahead without one.
    access.control = true;
    drag(0, 5);
    EXPECT_NEAR(position()[2], -1024 - 40, 1e-6);
    camera->targetX.setValue(3, 0), camera->targetY.setValue(4, 0);
    drag(0, -10);
    EXPECT_NEAR(position()[0], 48, 1e-6);
    EXPECT_NEAR(position()[1], 64, 1e-6);
    EXPECT_NEAR(position()[2], -1064, 1e-6);
    // Otherwise the camera moves against the drag, keeping its offset.
    access.control = false;
    drag(10, -20);
    EXPECT_NEAR(position()[0], 38, 0.01);
    EXPECT_NEAR(position()[1], 84, 0.01);
    EXPECT_NEAR(camera->targetX.valueAt(0), 3, 1e-6);
}

TEST_F(CameraAnchors, DragsWriteKeysOnlyWhereTheAnchorStandsForThem) {
    setRecord(camera->record, {0, 0, -1024}, {0, 0, 0});
    object->boundaries = {50}; // points at 0, 50 and 100
    const struct {
        const char* name;
        int32_t frame;
        std::vector<int32_t> xKeys, targetZKeys;
        std::vector<int32_t> xAfter; // the keys of "X" after a quarter turn; unchanged when refused
    } cases[] = {
        {"object anchor, nothing animated", 25, {0}, {0}, {-102400}},
        {"object anchor, 目標Z animated", 25, {0}, {0, 0, 0}, {0}},
        {"section point, a key per point", 50, {0, 0, 0}, {0}, {0, -102400, 0}},
        {"section point, two keys on three points", 50, {0, 0}, {0}, {0, 0}},
        {"start point, nothing animated", 0, {0}, {0}, {-102400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        animate(camera->x, c.xKeys);
        animate(camera->targetZ, c.targetZKeys);
        if (c.xKeys.size() < 2)
            camera->x.movement = nullptr;
        if (c.targetZKeys.size() < 2)
            camera->targetZ.movement = nullptr;
        drag(500, 0, c.frame); // a quarter turn: the eye goes to (-1024, 0, 0)
        EXPECT_EQ(camera->x.keyValues, c.xAfter);
    }
}

TEST_F(CameraAnchors, LockedCameraPublishesNoWidgetAndIgnoresDrags) {
    setRecord(camera->record, {0, 0, -1024}, {0, 0, 0});
    auto effect = std::make_shared<CameraEffect>();
    object->effects.push_back(effect);
    draw();
    Anchor::AnchorEvent event = eventFrom(AnchorItem::View, Anchor::AnchorEvent::RightDrag, 100, 0);
    Anchor::AnchorEvent move = event;
    move.type = Anchor::AnchorEvent::Drag;
    move.id = AnchorEffectBase::kObjectAnchor;
    EXPECT_EQ(effect->anchorCalls, 1);

    for (int layerLock = 0; layerLock < 2; ++layerLock) {
        camera->lock = layerLock == 0;
        scene->expandLayer(0);
        scene->getLayer(0).properties->lock = layerLock == 1;
        draw();
        EXPECT_EQ(find(AnchorItem::View), nullptr);
        EXPECT_EQ(find(AnchorItem::Icon), nullptr);
        Anchor::AnchorEvent copy = event;
        EXPECT_TRUE(camera->anchorEvent(copy));
        copy = move;
        EXPECT_TRUE(camera->anchorEvent(copy));
        EXPECT_EQ(position(), (std::array<double, 3>{0, 0, -1024}));
    }
    // The camera effects still publish theirs.
    EXPECT_EQ(effect->anchorCalls, 3);
}

TEST_F(CameraAnchors, FreeViewDragsMoveTheScenesCameraOnly) {
    camera->freeView = true;
    setRecord(camera->freeViewRecord, {0, 0, -1024}, {0, 0, 0});
    draw();
    // No handles of the own camera in free view.
    EXPECT_EQ(find(AnchorItem::Area), nullptr);
    Anchor::AnchorEvent event = eventFrom(AnchorItem::View, Anchor::AnchorEvent::RightDrag, 500, 0);
    // The drag goes by the view the anchor was drawn in, whatever a later frame wrote since.
    camera->freeView = false;
    EXPECT_TRUE(camera->anchorEvent(event));
    const Edit::DisplayCamera& free = scene->displayCamera;
    EXPECT_NEAR(free.position[0], -1024, 0.01);
    EXPECT_NEAR(free.position[2], 0, 0.01);
    EXPECT_EQ(free.position[3], 1);
    EXPECT_NEAR(free.target[0], 0, 0.01);
    EXPECT_NEAR(free.target[2], 0, 0.01);
    EXPECT_EQ(free.target[3], 1);
    EXPECT_EQ(position(), (std::array<double, 3>{0, 0, -1024}));

    // Zoomed in to 4, the target stays 256 ahead on the line through the centre.
    access.control = true;
    event.dx = 0;
    event.dy = -1000;
    camera->anchorEvent(event);
    EXPECT_NEAR(free.position[0], -4, 1e-3);
    EXPECT_NEAR(free.target[0], 252, 1e-3);
    EXPECT_NEAR(free.target[1], 0, 1e-3);
    EXPECT_NEAR(free.target[2], 0, 1e-3);
}

TEST_F(CameraAnchors, HandlesAndChainAnchorsOutsideFreeView) {
    auto effect = std::make_shared<CameraEffect>();
    object->effects.push_back(effect);
    camera->z.setValue(0, 0); // the handles stand where the view can show them
    draw();
    EXPECT_NE(find(AnchorItem::Area), nullptr);
    EXPECT_EQ(effect->anchorCalls, 1);
    // A disabled camera effect publishes nothing.
    effect->disable = true;
    draw();
    EXPECT_EQ(effect->anchorCalls, 1);
}

TEST_F(CameraAnchors, HandleEventsGoToThePositionHandlers) {
    object->boundaries = {40};
    const struct {
        int32_t type, key, id;
        uint32_t flags;
        bool handled;
    } cases[] = {
        {Anchor::AnchorEvent::Key, Effect::MoveEffect::Keypad6, AnchorEffectBase::kObjectAnchor, 0, true},
        {Anchor::AnchorEvent::Key, Effect::MoveEffect::KeypadMultiply, AnchorEffectBase::kObjectAnchor, 0,
         true},
        {Anchor::AnchorEvent::DoubleClick, 0, 1, AnchorItem::SectionPoint, true},
        {99, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        Anchor::AnchorEvent event;
        event.object = object;
        event.effect = camera;
        event.type = c.type;
        event.key = c.key;
        event.id = c.id;
        event.flags = c.flags;
        EXPECT_EQ(camera->anchorEvent(event), c.handled) << c.type;
    }
    // The keypad nudges the position and turns the tilt; a double click jumps to the point's frame.
    EXPECT_DOUBLE_EQ(camera->x.valueAt(0), 1);
    EXPECT_DOUBLE_EQ(camera->tilt.valueAt(0), 1);
    EXPECT_EQ(access.cursorFrame, 40);
}

} // namespace
