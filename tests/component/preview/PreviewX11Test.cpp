// The preview area in a top-level window on a real X server (a private Xvfb, see tests/x11-run), fed
// by the real render worker, with XTest input: hovering an object's anchor paints it "AnchorHover",
// a drag moves the object by the pointer travel over the picture scale as one undo step, Shift locks
// the axis, keypad 6 nudges mid-drag, and the middle button pans at 200 %.

#include "tests/component/preview/PreviewFrameKit.h"
#include "tests/window/MainWindowX11Kit.h"

#include "effect/control/CameraControl.h"
#include "platform/KeyMap.h"
#include "window/popup/Shortcut.h"

#include <X11/keysym.h>

#include <chrono>
#include <cmath>
#include <optional>

namespace {

using namespace std::chrono_literals;
using Component::PreviewControl;
namespace X = Test::XTest;

class PreviewOnX11 : public Test::MainWindowX11Kit {
protected:
    void windowMade() override {
        services_.emplace();
        shortcuts_.emplace();
        // The keypad's move command, bound to its default key as the edit menu binds it.
        Window::Shortcut::Get()->registerShortcut(
            "右に移動", Platform::VK_NUMPAD0 + 6, [] {}, nullptr, 0);
        container_.emplace(&hwnd(), 0, &area_, &area_);
        container_->updateLayout();
    }
    void windowGoing() override {
        preview_.reset();
        container_.reset();
        shortcuts_.reset();
        services_.reset();
    }

    PreviewKit::PreviewServices& services() { return *services_; }
    void make(int32_t zoom) {
        zoom_ = zoom;
        preview_.emplace(*container_, 0, 0, 800, 500, &zoom_);
        container_->updateLayout();
    }
    void showFrame() {
        ASSERT_TRUE(services().renderFrame());
        preview_->setImage(services().cairoOrder, services().handOver);
        EXPECT_TRUE(settle());
    }
    // The pointer to a point of the area.
    void pointTo(float x, float y) {
        const Platform::WindowPoint origin = hwnd().native().position();
        X::moveTo(origin.x + static_cast<int32_t>(std::lround(x)),
                  origin.y + static_cast<int32_t>(std::lround(y)));
        EXPECT_TRUE(settle());
    }
    void moveBy(int32_t dx, int32_t dy, int steps = 4) {
        for (int i = 0; i < steps; ++i) {
            X::moveBy(dx / steps, dy / steps);
            EXPECT_TRUE(settle());
        }
    }
    void press(int which, bool down) {
        X::buttonOf(which, down);
        EXPECT_TRUE(settle());
    }
    const Anchor::AnchorItem& anchorOf(const Edit::Object& object) {
        const Anchor::AnchorItem* item = PreviewKit::objectAnchor(preview_->video, object);
        EXPECT_NE(item, nullptr);
        static const Anchor::AnchorItem none(0, 0, nullptr, nullptr, 0);
        return item != nullptr ? *item : none;
    }
    uint32_t brushColour(Resource::ColorBrushList::Entry entry) {
        const Media::Color::RGBBytes c = Media::Color::toBytes(preview_->brushList->solid(entry).getColor());
        return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    }
    // Pixels within 3 px of the first edge's middle that show `colour`.
    int pixelsOnEdge(const Anchor::AnchorItem& item, uint32_t colour) {
        if (item.screenPoints.size() < 2)
            return 0;
        const float mx = (item.screenPoints[0][0] + item.screenPoints[1][0]) / 2;
        const float my = (item.screenPoints[0][1] + item.screenPoints[1][1]) / 2;
        int count = 0;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                count += shownPixel(int(mx) + dx, int(my) + dy) == colour;
        return count;
    }

    Window::Rect area_{0, 0, 800, 500};
    std::optional<PreviewKit::PreviewServices> services_;
    std::optional<System::Singleton<Window::Shortcut>::Holder> shortcuts_;
    std::optional<Window::ControlContainer> container_;
    std::optional<PreviewControl> preview_;
    int32_t zoom_ = 0;
};

TEST_F(PreviewOnX11, HoverDragShiftAndKeypadNudge) {
    const std::shared_ptr<Edit::Object> object = services().addImage(0);
    static_cast<PreviewKit::PatternInput&>(*object->effects[0]).width = 200;
    static_cast<PreviewKit::PatternInput&>(*object->effects[0]).height = 120;
    services().scene->focusObject = object;
    make(0); // fitted: 800 px of picture for 640 of frame
    showFrame();
    const Anchor::AnchorItem* item = &anchorOf(*object);
    const uint32_t hover = brushColour(Resource::ColorBrushList::AnchorHover);
    EXPECT_EQ(pixelsOnEdge(*item, hover), 0);

    // Hovered: the outline is drawn again in the hover colour.
    pointTo(item->centre[0], item->centre[1]);
    ASSERT_TRUE(pumpUntil([&] { return preview_->video.getHoverAnchor() != nullptr; }));
    EXPECT_EQ(preview_->video.getHoverAnchor(), item);
    EXPECT_GT(pixelsOnEdge(*item, hover), 0);

    // A 40 px drag to the right: X by 40 x 640 / 800, one undo step.
    Effect::VideoOutput& output = PreviewKit::PreviewServices::output(*object);
    const size_t steps = services().stepCount();
    press(1, true);
    moveBy(40, 0);
    press(1, false);
    ASSERT_TRUE(pumpUntil([&] { return preview_->video.getDragState() == 0; }));
    EXPECT_NEAR(output.x.valueAt(0), 32, 0.01);
    EXPECT_NEAR(output.y.valueAt(0), 0, 0.01);
    EXPECT_EQ(services().stepCount(), steps + 1);

    // Shift held: (12, 40) keeps only the vertical travel.
    showFrame();
    item = &anchorOf(*object);
    pointTo(item->centre[0], item->centre[1]);
    X::keysym(XK_Shift_L, true);
    EXPECT_TRUE(settle());
    press(1, true);
    moveBy(12, 40);
    press(1, false);
    X::keysym(XK_Shift_L, false);
    ASSERT_TRUE(pumpUntil([&] { return preview_->video.getDragState() == 0; }));
    EXPECT_NEAR(output.x.valueAt(0), 32, 0.01);
    EXPECT_NEAR(output.y.valueAt(0), 32, 0.01);
    EXPECT_EQ(services().stepCount(), steps + 2);

    // Keypad 6 (with Num Lock; without, it is the right arrow) mid-drag nudges X by one unit,
    // inside the drag's step.
    showFrame();
    item = &anchorOf(*object);
    pointTo(item->centre[0], item->centre[1]);
    X::keysym(XK_Num_Lock, true);
    X::keysym(XK_Num_Lock, false);
    EXPECT_TRUE(settle());
    press(1, true);
    moveBy(8, 0, 2);
    X::keysym(XK_KP_6, true);
    X::keysym(XK_KP_6, false);
    EXPECT_TRUE(settle());
    press(1, false);
    X::keysym(XK_Num_Lock, true);
    X::keysym(XK_Num_Lock, false);
    ASSERT_TRUE(pumpUntil([&] { return preview_->video.getDragState() == 0; }));
    EXPECT_NEAR(output.x.valueAt(0), 32 + 8.0 * 640 / 800 + 1, 0.01);
    EXPECT_EQ(services().stepCount(), steps + 3);

    services().undo().undo();
    EXPECT_NEAR(output.x.valueAt(0), 32, 0.01);
    services().undo().undo();
    EXPECT_NEAR(output.x.valueAt(0), 32, 0.01);
    EXPECT_NEAR(output.y.valueAt(0), 0, 0.01);
}

TEST_F(PreviewOnX11, TheMiddleButtonPansAtTwoHundredPercent) {
    services().addImage(0);
    make(200);
    showFrame();
    ASSERT_TRUE(preview_->isScrollMode());
    const int32_t x0 = preview_->horizontalBar.firstVisible, y0 = preview_->verticalBar.firstVisible;
    pointTo(400, 250);
    press(2, true);
    moveBy(-60, -40);
    press(2, false);
    EXPECT_EQ(preview_->horizontalBar.firstVisible, x0 + 60);
    EXPECT_EQ(preview_->verticalBar.firstVisible, y0 + 40);
    // Nothing was dragged: no undo step.
    EXPECT_EQ(services().stepCount(), 0u);
}

TEST_F(PreviewOnX11, ARightDragTurnsTheCameraAsOneUndoStep) {
    auto camera = std::dynamic_pointer_cast<Effect::CameraControl>(
        Effect::EffectService::Get()->findEffect(Effect::CameraControl::kName).createEffect());
    ASSERT_NE(camera, nullptr);
    services().scene->expandLayer(2);
    const std::shared_ptr<Edit::Object> control = services().scene->createEmptyObject(0, 0, 99);
    control->layerRange = true;
    control->effects.push_back(camera);
    services().scene->updateLayerObjectList();
    services().addImage(1);
    services().scene->focusObject = control;
    make(0);
    showFrame();
    ASSERT_NE(preview_->video.findViewAnchor(), nullptr);
    const double x0 = camera->x.valueAt(0), y0 = camera->y.valueAt(0), z0 = camera->z.valueAt(0);
    const size_t steps = services().stepCount();

    pointTo(300, 200);
    press(3, true);
    EXPECT_EQ(preview_->video.getDragState(), 2);
    moveBy(80, 0);
    press(3, false);
    ASSERT_TRUE(pumpUntil([&] { return preview_->video.getDragState() == 0; }));
    const auto moved = [&] {
        return std::abs(camera->x.valueAt(0) - x0) + std::abs(camera->y.valueAt(0) - y0) +
               std::abs(camera->z.valueAt(0) - z0);
    };
    EXPECT_GT(moved(), 1.0);
    EXPECT_EQ(services().stepCount(), steps + 1);
    services().undo().undo();
    EXPECT_NEAR(moved(), 0, 0.01);
}

} // namespace
