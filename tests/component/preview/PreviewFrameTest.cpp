// The video area fed by the real render worker on the main window (SDL's offscreen driver): the
// read-back in Cairo's order against the RGBA one, the picture at 100 % and fitted against the same
// bytes, and anchor drags through the router as one undo step of the real undo service. The pictures
// are saved as PNGs in the test temp folder.

#include "tests/component/preview/PreviewFrameKit.h"
#include "tests/window/MainWindowKit.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

using Component::PreviewControl;
using Platform::InputEventType;

// Each test drives the real services from rendering to window pixels. SetUp builds the window,
// then the services, then a control container; a test fills the scene through services(), places
// the preview with make() and hands it a rendered frame. Mouse events then go in at window
// coordinates, and results are read back from window pixels, output values and the undo step
// count. An anchor exists in the preview only once a frame has been handed over together with its
// anchors, so drags come after showFrame().
class PreviewFrameTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
        // PreviewServices needs the window services to exist already, so it is made only after the
        // window setup has succeeded. On an early return the optionals stay empty, and resetting
        // them in TearDown does nothing.
        services_.emplace();
        container_.emplace(&hwnd(), 0, &area_, &area_);
        container_->updateLayout();
    }
    void TearDown() override {
        // Teardown runs in reverse order of creation: the preview was built on the container, and
        // the services need the window services that the base class brought up.
        preview_.reset();
        container_.reset();
        services_.reset();
        MainWindowKit::TearDown();
    }

    PreviewKit::PreviewServices& services() { return *services_; }
    PreviewControl& make(int32_t width, int32_t height) {
        // emplace destroys a preview that is still there before building the new one. The control
        // receives the address of zoom_, so tests set the zoom before calling this.
        preview_.emplace(*container_, 0, 0, width, height, &zoom_);
        container_->updateLayout();
        return *preview_;
    }
    // Renders the frame and hands it to the area as a preview window does.
    void showFrame() {
        // A fatal assertion returns from this helper alone, which skips setImage when no frame
        // arrived.
        ASSERT_TRUE(services().renderFrame()) << "no frame reached the callback";
        preview_->setImage(services().cairoOrder, services().handOver);
    }
    uint32_t outside() {
        const Media::Color::RGBBytes c = Media::Color::toBytes(
            preview_->brushList->solid(Resource::ColorBrushList::OutsideDisplay).getColor());
        // Packed as 0xRRGGBB so that it compares directly with shownPixel().
        return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    }
    // The window's pixels as a PNG.
    void saveWindow(const std::string& name, int32_t width, int32_t height) {
        PreviewKit::saveShown(name, width, height, [this](int32_t x, int32_t y) { return shownPixel(x, y); });
    }
    void mouse(InputEventType type, float x, float y,
               Platform::MouseButton button = Platform::MouseButton::Left, uint16_t modifiers = 0) {
        // Anchor centres can be fractional while events carry whole pixels, so coordinates are
        // rounded to the nearest one.
        pointerEvent(hwnd(), type, static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y)),
                     modifiers, 0, button);
    }
    // Hovers the point, presses, moves by (dx, dy) in steps and releases.
    void drag(float x, float y, float dx, float dy, uint16_t modifiers = 0) {
        mouse(InputEventType::MouseMove, x, y, Platform::MouseButton::None, modifiers);
        mouse(InputEventType::MouseDown, x, y, Platform::MouseButton::Left, modifiers);
        // The halfway point makes the drag arrive as two moves, so a test expecting one undo step
        // also shows that the moves of one drag are merged.
        mouse(InputEventType::MouseMove, x + dx / 2, y + dy / 2, Platform::MouseButton::Left, modifiers);
        mouse(InputEventType::MouseMove, x + dx, y + dy, Platform::MouseButton::Left, modifiers);
        mouse(InputEventType::MouseUp, x + dx, y + dy, Platform::MouseButton::Left, modifiers);
        pumpAll();
    }

    Window::Rect area_{0, 0, 800, 500};
    std::optional<PreviewKit::PreviewServices> services_;
    std::optional<Window::ControlContainer> container_;
    std::optional<PreviewControl> preview_;
    // 100 shows the frame pixel for pixel; 0 fits it to the preview area.
    int32_t zoom_ = 100;
};

TEST_F(PreviewFrameTest, TheRenderedFrameReachesTheWindowByteForByte) {
    services().addImage(0);
    make(800, 500);
    ASSERT_TRUE(services().renderFrame());
    // As a playback frame: the object's outline would lie on the picture's edge.
    preview_->setImage(services().cairoOrder);

    // The Cairo-order read-back is the RGBA one with red and blue exchanged.
    const Media::ImageBuffer& cairo = services().cairoOrder.image;
    const Media::ImageBuffer& rgba = services().rgbaOrder.image;
    ASSERT_EQ(cairo.width, uint32_t(PreviewKit::kSceneWidth));
    ASSERT_EQ(cairo.height, uint32_t(PreviewKit::kSceneHeight));
    ASSERT_EQ(rgba.width, cairo.width);
    int differing = 0;
    for (uint32_t y = 0; y < cairo.height; ++y)
        for (uint32_t x = 0; x < cairo.width; ++x) {
            // Rows are addressed through each image's own pitch, which need not equal width * 4.
            const uint8_t* c = cairo.pixels.data() + y * cairo.pitch + x * 4;
            const uint8_t* r = rgba.pixels.data() + y * rgba.pitch + x * 4;
            // The joined comparison adds at most 1 per pixel, so the total counts pixels, not
            // channels.
            differing += c[0] != r[2] || c[1] != r[1] || c[2] != r[0] || c[3] != r[3];
        }
    EXPECT_EQ(differing, 0);
    PreviewKit::savePng("readback", cairo.pixels.data(), int32_t(cairo.width), int32_t(cairo.height),
                        int32_t(cairo.pitch));

    // At 100 % the window holds those bytes, centred, with "OutsideDisplay" around.
    const auto frameAt = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = cairo.pixels.data() + y * cairo.pitch + x * 4;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    differing = 0;
    // Centring gives the offsets: (800 - 640) / 2 = 80 and (500 - 360) / 2 = 70.
    for (uint32_t y = 0; y < 360; ++y)
        for (uint32_t x = 0; x < 640; ++x)
            differing += shownPixel(80 + x, 70 + y) != frameAt(x, y);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(frameAt(0, 0), PreviewKit::patternAt(0, 0));
    // Four of the points sit directly against the picture: column 79 and row 69 lie just before
    // it, column 720 = 80 + 640 and row 430 = 70 + 360 just after it. A picture shifted or
    // enlarged by one pixel would cover one of them.
    for (auto [x, y] : {std::pair{10, 10}, {79, 200}, {720, 200}, {400, 69}, {400, 430}})
        EXPECT_EQ(shownPixel(x, y), outside()) << x << "," << y;
    saveWindow("window-100", 800, 500);

    // Fitted into 320 x 180: each pixel the mean of its four source pixels, within 2 levels.
    preview_.reset();
    zoom_ = 0;
    // 320 x 180 is exactly half the scene on both axes, so the fitted picture leaves no border and
    // window pixel (x, y) needs no offset.
    make(320, 180);
    preview_->setImage(services().cairoOrder);
    EXPECT_LE(PreviewKit::worstHalvingError([&](uint32_t x, uint32_t y) { return shownPixel(x, y); }, frameAt,
                                            320, 180),
              2);
    saveWindow("window-fit-320x180", 320, 180);
}

TEST_F(PreviewFrameTest, AnAnchorDragIsOneUndoStep) {
    const std::shared_ptr<Edit::Object> object = services().addImage(0);
    services().scene->focusObject = object;
    zoom_ = 0; // fitted: 800 px of picture for 640 of frame
    make(800, 500);
    showFrame();
    saveWindow("anchors-fit", 800, 500);
    const Anchor::AnchorItem* anchor = PreviewKit::objectAnchor(preview_->video, *object);
    ASSERT_NE(anchor, nullptr);
    const float x = anchor->centre[0], y = anchor->centre[1];
    const size_t steps = services().stepCount();

    drag(x, y, 40, 0);
    Effect::VideoOutput& output = PreviewKit::PreviewServices::output(*object);
    // Fitting uses the smaller of 800 / 640 = 1.25 and 500 / 360 = 1.39, so 40 window pixels
    // become 40 / 1.25 = 32 frame pixels.
    EXPECT_NEAR(output.x.valueAt(0), 40.0 * 640 / 800, 0.01);
    EXPECT_NEAR(output.y.valueAt(0), 0, 0.01);
    EXPECT_EQ(services().stepCount(), steps + 1);
    EXPECT_EQ(preview_->video.getDragState(), 0);

    // With Shift the larger offset wins: (10, 30) moves along y only.
    showFrame();
    // The earlier pointer refers to an entry of the preview's list and the object has moved since,
    // so the anchor is looked up again after the new frame.
    anchor = PreviewKit::objectAnchor(preview_->video, *object);
    ASSERT_NE(anchor, nullptr);
    drag(anchor->centre[0], anchor->centre[1], 10, 30, Platform::ModShift);
    // x keeps the 32 of the first drag because Shift dropped the 10 pixels sideways; y becomes 30
    // / 1.25 = 24.
    EXPECT_NEAR(output.x.valueAt(0), 32, 0.01);
    EXPECT_NEAR(output.y.valueAt(0), 30.0 * 640 / 800, 0.01);
    EXPECT_EQ(services().stepCount(), steps + 2);

    // The first undo takes back only the Shift drag, so y returns to 0 while x stays at 32; the
    // second one returns x to 0.
    services().undo().undo();
    EXPECT_NEAR(output.x.valueAt(0), 32, 0.01);
    EXPECT_NEAR(output.y.valueAt(0), 0, 0.01);
    services().undo().undo();
    EXPECT_NEAR(output.x.valueAt(0), 0, 0.01);
}

TEST_F(PreviewFrameTest, ThreeSelectedObjectsMoveTogetherAndUndoAsOne) {
    std::vector<std::shared_ptr<Edit::Object>> objects;
    for (int32_t layer = 0; layer < 3; ++layer) {
        objects.push_back(services().addImage(layer));
        // Centres at -200, 0 and 200 with a width of 100 keep the pictures apart, the middle one
        // spanning -50 to 50.
        PreviewKit::PreviewServices::output(*objects.back()).x.setValue(-200.0 + 200 * layer, 0);
        // The size must be set before the first render, because PatternInput makes its image once
        // and keeps it. The cast relies on addImage putting the pattern at index 0.
        static_cast<PreviewKit::PatternInput&>(*objects.back()->effects[0]).width = 100;
        static_cast<PreviewKit::PatternInput&>(*objects.back()->effects[0]).height = 80;
    }
    for (const auto& object : objects)
        services().edit().selectObject(object, false);
    services().scene->focusObject = objects[1];
    make(800, 500); // 100 %
    showFrame();
    const Anchor::AnchorItem* anchor = PreviewKit::objectAnchor(preview_->video, *objects[1]);
    ASSERT_NE(anchor, nullptr);
    const size_t steps = services().stepCount();

    // At 100 % a window pixel is a frame pixel, so the offsets reach all three objects unscaled,
    // although only the middle one's anchor is grabbed.
    drag(anchor->centre[0], anchor->centre[1], 25, -15);
    for (int32_t i = 0; i < 3; ++i) {
        const Effect::VideoOutput& output = PreviewKit::PreviewServices::output(*objects[i]);
        EXPECT_NEAR(output.x.valueAt(0), -200.0 + 200 * i + 25, 0.01) << i;
        EXPECT_NEAR(output.y.valueAt(0), -15, 0.01) << i;
    }
    EXPECT_EQ(services().stepCount(), steps + 1);
    services().undo().undo();
    for (int32_t i = 0; i < 3; ++i) {
        const Effect::VideoOutput& output = PreviewKit::PreviewServices::output(*objects[i]);
        EXPECT_NEAR(output.x.valueAt(0), -200.0 + 200 * i, 0.01) << i;
        EXPECT_NEAR(output.y.valueAt(0), 0, 0.01) << i;
    }
}

TEST_F(PreviewFrameTest, TheClippingIconSwitchesTheOverlayThroughTheViewCommand) {
    const std::shared_ptr<Edit::Object> object = services().addImage(0);
    object->clipping = true;
    services().scene->focusObject = object;
    make(800, 500);
    // Searches the current list at every call, since each pass of the loop shows a new frame.
    const auto icon = [&]() -> const Anchor::AnchorItem* {
        for (const Anchor::AnchorItem& item : preview_->video.getAnchorList())
            if (item.kind == Anchor::AnchorItem::Icon && item.id == 200000000)
                return &item;
        return nullptr;
    };
    // Each pass starts from the state the previous click left: 1 is clicked to 0, then 0 to 1,
    // then 1 to 0 again. The assertion on the worker's setting checks that chain at the start of
    // each pass.
    for (const int32_t shown : {1, 0, 1}) {
        SCOPED_TRACE(shown);
        showFrame();
        ASSERT_EQ(services().worker->visibleClippingObject, shown);
        const Anchor::AnchorItem* item = icon();
        ASSERT_NE(item, nullptr);
        // White scissors while clipping objects show, grey otherwise.
        EXPECT_EQ(item->image, shown != 0 ? 3 : 4);
        // A click on the icon toggles the worker's setting once, whatever else listens.
        const size_t steps = services().stepCount();
        const float x = (item->screenPoints[0][0] + item->screenPoints[1][0]) / 2;
        const float y = (item->screenPoints[0][1] + item->screenPoints[1][1]) / 2;
        mouse(InputEventType::MouseMove, x, y, Platform::MouseButton::None);
        mouse(InputEventType::MouseDown, x, y);
        // Moving 20 pixels while the button is down checks that a press on the icon neither starts
        // a drag nor toggles a second time.
        mouse(InputEventType::MouseMove, x + 20, y);
        mouse(InputEventType::MouseUp, x + 20, y);
        pumpAll();
        EXPECT_EQ(services().worker->visibleClippingObject, shown != 0 ? 0 : 1);
        EXPECT_EQ(preview_->video.getDragState(), 0);
        // The overlay is a view setting, so toggling it must leave the undo history as it was.
        EXPECT_EQ(services().stepCount(), steps);
    }
}

} // namespace
