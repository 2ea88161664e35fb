// The real "カメラ制御" through the video render worker: where objects land under it against a CPU
// projection, depth order, views that must stay finite, and its preview guides.

#include "tests/render/RenderWorkerKit.h"

#include "effect/control/CameraControl.h"

namespace RenderKit {
namespace CameraControlTests {

void setNumber(Effect::EffectBase& effect, const char* item, double value) {
    dynamic_cast<Effect::EffectItemNumber&>(*effect.findItem(item)).setValue(value, 0);
}

bool allFinite(const std::vector<Pixel>& pixels) {
    for (const Pixel& p : pixels)
        for (float c : p)
            if (!std::isfinite(c))
                return false;
    return true;
}

bool allFinite(const Media::Matrix4& m) {
    for (float v : m)
        if (!std::isfinite(v))
            return false;
    return true;
}

struct Placed {
    double x, y, z;
    uint32_t w, h;
    Pixel colour;
    double transparency = 0;
};

// What the frame thread's walk and the object thread read back of one frame.
struct Frame {
    std::vector<Pixel> pixels;
    std::vector<Pixel> transparent; // the transparency layer of the 3D work buffers
};

class CameraControlTest : public RenderModelTest {
public:
    void SetUp() override {
        RenderModelTest::SetUp();
        scene_->expandLayer(8);
    }

    std::shared_ptr<Effect::CameraControl>
    addCamera(int32_t layer, std::vector<std::pair<const char*, double>> values, int32_t range = 0) {
        auto camera = std::dynamic_pointer_cast<Effect::CameraControl>(
            Effect::EffectService::Get()->findEffect(Effect::CameraControl::kName).createEffect());
        for (auto& [item, value] : values)
            setNumber(*camera, item, value);
        addControl(layer, camera, range);
        return camera;
    }
    std::shared_ptr<Edit::Object> addPlaced(int32_t layer, const Placed& p) {
        auto input = addImage(layer);
        input->color = {p.colour[0], p.colour[1], p.colour[2]};
        input->width = p.w;
        input->height = p.h;
        input->keepImage = true;
        auto object = scene_->getLayerObjectAt(layer, 0, Effect::EffectBase::kVideo);
        setNumber(*object->effects[1], "X", p.x);
        setNumber(*object->effects[1], "Y", p.y);
        setNumber(*object->effects[1], "Z", p.z);
        setNumber(*object->effects[1], "透明度", p.transparency);
        return object;
    }

    Frame renderFrame(Render::RenderTaskType type = Render::OneShot) {
        std::promise<Frame> done;
        worker_->requestRenderingFrame(
            type, 0, 0, [&](int32_t, Media::RenderBuffer& buffer, Anchor::AnchorList*) {
                Frame frame;
                frame.pixels = Stack::readTexture(buffer.texture(), buffer.getWidth(), buffer.getHeight());
                Media::ResourceBuffer& layer = buffer.getTransparentBuffer();
                frame.transparent = Stack::readTexture(layer.texture(), layer.getWidth(), layer.getHeight());
                done.set_value(std::move(frame));
            });
        worker_->frameThread().flush();
        std::future<Frame> result = done.get_future();
        if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ADD_FAILURE() << "no frame reached the callback";
            return {};
        }
        return result.get();
    }

    // The pixel rectangle of an upright w x h image at p seen by a camera at `eye` looking along +z with
    // focal length f: pixel = centre + f (p - eye) / depth.
    static Rect projected(const Placed& p, std::array<double, 3> eye, double f) {
        const double depth = p.z - eye[2];
        const double scale = f / depth;
        const double cx = kWidth / 2.0 + (p.x - eye[0]) * scale, cy = kHeight / 2.0 + (p.y - eye[1]) * scale;
        const double w = p.w * scale, h = p.h * scale;
        return {static_cast<int32_t>(std::lround(cx - w / 2)), static_cast<int32_t>(std::lround(cy - h / 2)),
                static_cast<int32_t>(std::lround(w)), static_cast<int32_t>(std::lround(h)), p.colour};
    }

    // expectFrame two pixels away from the rectangles' edges: a magnified image's outer pixels mix
    // with the transparent border, and camera drawing sends such pixels to the transparency layer.
    static void expectAwayFromEdges(std::vector<Pixel> got, const std::vector<Pixel>& expected,
                                    const std::vector<Rect>& rects, const std::string& what) {
        for (const Rect& r : rects)
            for (int32_t y = r.y - 2; y < r.y + r.h + 2; ++y)
                for (int32_t x = r.x - 2; x < r.x + r.w + 2; ++x) {
                    const bool edge = x < r.x + 2 || x >= r.x + r.w - 2 || y < r.y + 2 || y >= r.y + r.h - 2;
                    if (edge && x >= 0 && y >= 0 && x < kWidth && y < kHeight)
                        got[static_cast<std::size_t>(y) * kWidth + x] =
                            expected[static_cast<std::size_t>(y) * kWidth + x];
                }
        expectFrame(got, expected, what);
    }

};

// Cameras looking straight along +z, so a CPU projection of the formulas places each object.
TEST_F(CameraControlTest, ObjectsLandWhereTheCameraProjectsThem) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, double>> camera;
        std::array<double, 3> eye;
        double focal;
        std::vector<Placed> objects;
    };
    // "視野角" 90 on a 48-high frame: f = 24 / tan(45°) = 24.
    const std::vector<Case> cases = {
        {"default-camera", {}, {0, 0, -1024}, 1024, {{5, -3, 0, 16, 8, kRed}, {-20, 12, 0, 6, 4, kGreen}}},
        {"field-of-view-90",
         {{"Z", -24}, {"視野角", 90}},
         {0, 0, -24},
         24,
         {{0, 0, 0, 16, 8, kRed}, {16, 12, 0, 8, 8, kGreen}}},
        {"eye-moved-target-ahead",
         {{"X", 20}, {"Y", 10}, {"目標X", 20}, {"目標Y", 10}},
         {20, 10, -1024},
         1024,
         {{20, 10, 0, 16, 8, kRed}, {10, 8, 0, 4, 4, kGreen}}},
        // The target is the object on layer 2 (index 1), here right ahead of the eye.
        {"target-layer",
         {{"X", 20}, {"Y", 10}, {"目標レイヤー", 2}},
         {20, 10, -1024},
         1024,
         {{20, 10, 0, 16, 8, kRed}, {0, 0, 0, 4, 4, kGreen}}},
        // "目標レイヤー" names the camera's own layer: the target is eye + offset, wherever the eye is.
        {"relative-target-follows-the-eye",
         {{"X", -14}, {"Y", 7}, {"Z", -1024}, {"目標レイヤー", 1}, {"目標Z", 1}},
         {-14, 7, -1024},
         1024,
         {{-14, 7, 0, 16, 8, kRed}, {0, 0, 0, 4, 4, kGreen}}},
        {"relative-target-moved-eye",
         {{"X", 9}, {"Y", -11}, {"目標レイヤー", 1}, {"目標Z", 300}},
         {9, -11, -1024},
         1024,
         {{9, -11, 0, 8, 4, kRed}, {0, 0, 0, 4, 4, kGreen}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto camera = addCamera(0, c.camera);
        std::vector<Rect> expected;
        for (std::size_t i = 0; i < c.objects.size(); ++i) {
            addPlaced(static_cast<int32_t>(i) + 1, c.objects[i]);
            expected.push_back(projected(c.objects[i], c.eye, c.focal));
        }
        expectFrame(renderFrame().pixels, reference(kBlue, expected), std::string("camera-") + c.name);
        EXPECT_NEAR(camera->record.focalLength, c.focal, 1e-3);
    }
}

// The default camera draws what lies at z = 0 exactly as the frame without a camera does.
TEST_F(CameraControlTest, TheDefaultCameraKeepsTheFlatPicture) {
    addPlaced(1, {7, -5, 0, 16, 8, kRed});
    addPlaced(2, {-12, 9, 0, 10, 6, kGreen});
    const std::vector<Pixel> flat = renderFrame().pixels;
    addCamera(0, {});
    expectFrame(renderFrame().pixels, flat, "camera-default-as-flat");
}

// On a 1080-high frame "視野角" 90 gives f = 540: from 1080 in front an object shows at half its size.
TEST_F(CameraControlTest, FieldOfView90OnA1080HighFrameHasFocalLength540) {
    scene_->videoWidth = 1920;
    scene_->videoHeight = 1080;
    auto camera = addCamera(0, {{"Z", -1080}, {"視野角", 90}});
    addPlaced(1, {0, 0, 0, 64, 32, kRed});
    const std::vector<Pixel> pixels = renderFrame().pixels;
    ASSERT_EQ(pixels.size(), 1920u * 1080u);
    EXPECT_NEAR(camera->record.focalLength, 540, 1e-2);
    auto red = [&](int32_t x, int32_t y) { return pixels[static_cast<std::size_t>(y) * 1920 + x][0] > 0.5f; };
    int32_t across = 0, down = 0;
    for (int32_t x = 0; x < 1920; ++x)
        across += red(x, 540) ? 1 : 0;
    for (int32_t y = 0; y < 1080; ++y)
        down += red(960, y) ? 1 : 0;
    EXPECT_EQ(across, 32);
    EXPECT_EQ(down, 16);
}

// Opaque objects hide what lies behind them whatever their layer order; a translucent one goes to the
// transparency layer, only where no opaque surface lies in front of it.
TEST_F(CameraControlTest, DepthDecidesWhatShowsUnderTheCamera) {
    addCamera(0, {});
    const Placed far{0, 0, 0, 32, 16, kRed};
    const Placed near{0, 0, -512, 8, 4, kGreen};             // drawn 16 x 8
    const Placed glass{-3, -1.5, -768, 4, 2, kBlue, 50};     // drawn 16 x 8 at the top left, nearest
    const Placed hidden{16, 8, 300, 8, 4, {1, 1, 0, 1}, 50}; // behind the red one
    addPlaced(1, far);
    addPlaced(2, near);
    addPlaced(3, glass);
    addPlaced(4, hidden);
    const Frame frame = renderFrame();
    const std::array<double, 3> eye{0, 0, -1024};
    const Rect farRect = projected(far, eye, 1024), nearRect = projected(near, eye, 1024);
    const Rect glassRect = projected(glass, eye, 1024);
    const std::vector<Pixel> expected = reference(kBlue, {farRect, nearRect});
    // The frame outside the translucent one; inside it the composite decides.
    std::vector<Pixel> outside = frame.pixels;
    for (int32_t y = glassRect.y; y < glassRect.y + glassRect.h; ++y)
        for (int32_t x = glassRect.x; x < glassRect.x + glassRect.w; ++x)
            outside[static_cast<std::size_t>(y) * kWidth + x] =
                expected[static_cast<std::size_t>(y) * kWidth + x];
    expectAwayFromEdges(outside, expected, {farRect, nearRect, glassRect}, "camera-depth-opaque");
    Rect layer = glassRect;
    layer.color = {0, 0, 0.5f, 0.5f};
    expectAwayFromEdges(frame.transparent, reference({0, 0, 0, 0}, {layer}), {farRect, nearRect, glassRect},
                        "camera-depth-transparent-layer");
}

// Views along the up vector, and focal lengths at the ends of "視野角", give finite matrices and pixels.
TEST_F(CameraControlTest, ExtremeViewsStayFinite) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, double>> camera;
    };
    const std::vector<Case> cases = {
        {"straight-down", {{"Y", -1024}, {"Z", 0}}},
        {"straight-up", {{"Y", 1024}, {"Z", 0}}},
        {"target-on-eye", {{"Z", 0}}},
        {"field-of-view-0.01", {{"視野角", 0.01}}},
        {"field-of-view-120", {{"視野角", 120}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto camera = addCamera(0, c.camera);
        auto object = addPlaced(1, {0, 0, 0, 16, 8, kRed});
        setNumber(*object->effects[1], "X軸回転", 90); // lies in the ground plane: seen from above or below
        addPlaced(2, {0, 0, 0, 16, 8, kGreen});
        const Frame frame = renderFrame();
        EXPECT_TRUE(allFinite(camera->viewProjection));
        EXPECT_TRUE(allFinite(frame.pixels));
        EXPECT_TRUE(allFinite(frame.transparent));
        savePng(frame.pixels, std::string("camera-finite-") + c.name);
    }
    // Seen from straight above, the ground-plane object shows whole: 16 x 8 pixels, turned or not.
    TearDown();
    SetUp();
    addCamera(0, {{"Y", -1024}, {"Z", 0}});
    auto object = addPlaced(1, {0, 0, 0, 16, 8, kRed});
    setNumber(*object->effects[1], "X軸回転", 90);
    const std::vector<Pixel> pixels = renderFrame().pixels;
    int32_t red = 0;
    for (const Pixel& p : pixels)
        red += p[0] > 0.5f && p[2] < 0.5f ? 1 : 0;
    EXPECT_EQ(red, 16 * 8);
}

// The grid goes into the transparency layer only in an edit preview with "CameraGrid" on, and an
// opaque object in front of it hides it.
TEST_F(CameraControlTest, GuidesDrawOnlyInThePreviewAndBehindNearerSurfaces) {
    const std::vector<std::pair<const char*, double>> raised = {{"Y", -500}};
    auto guidePixels = [](const Frame& frame) {
        int32_t count = 0;
        for (const Pixel& p : frame.transparent)
            count += p[3] > 0.01f ? 1 : 0;
        return count;
    };
    struct Case {
        const char* name;
        int32_t grid;
        Render::RenderTaskType type;
        bool drawn;
    };
    const Case cases[] = {
        {"preview-grid-on", 1, Render::EditPreview, true},
        {"preview-grid-off", 0, Render::EditPreview, false},
        {"export-grid-on", 1, Render::OneShot, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        scene_->gridStep = 10;
        scene_->gridRange = 200;
        worker_->cameraGrid = c.grid;
        addCamera(0, raised);
        const Frame frame = renderFrame(c.type);
        EXPECT_EQ(guidePixels(frame) > 200, c.drawn) << guidePixels(frame);
        EXPECT_TRUE(allFinite(frame.transparent));
        savePng(frame.transparent, std::string("camera-guides-") + c.name);
    }

    // Half-way between the eye and the grid's centre, facing the camera's side: nearer than the grid.
    TearDown();
    SetUp();
    scene_->gridStep = 10;
    scene_->gridRange = 200;
    worker_->cameraGrid = 1;
    addCamera(0, raised);
    const Frame gridOnly = renderFrame(Render::EditPreview);
    addPlaced(1, {0, -250, -512, 24, 24, kRed});
    const Frame covered = renderFrame(Render::EditPreview);
    int32_t under = 0, shown = 0;
    for (std::size_t i = 0; i < covered.pixels.size(); ++i) {
        const Pixel& p = covered.pixels[i];
        if (!(p[0] > 0.99f && p[2] < 0.01f))
            continue;
        under += gridOnly.transparent[i][3] > 0.01f ? 1 : 0;
        shown += covered.transparent[i][3] > 0.01f ? 1 : 0;
    }
    EXPECT_GT(under, 0) << "the object covers part of the grid";
    EXPECT_EQ(shown, 0) << "grid lines behind the object are hidden";
    savePng(covered.transparent, "camera-guides-behind-object");
}

// A camera effect behind the camera: its pre-input step may rewrite the record before the view is
// made, and its control step runs once at the end of the frame.
class RecordEffect : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験カメラ効果";
    RecordEffect() : EffectBase(kName, kFilter, kCamera) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<RecordEffect>(); }
    void preInputVideo(Render::RenderVideoTarget& target) override {
        ++preInputs;
        if (auto* camera = dynamic_cast<Effect::CameraControl*>(target.object->effects.front().get()))
            camera->record.eye = eye;
    }
    void controlVideo(Render::RenderVideoTarget&) override { ++controls; }
    std::array<float, 4> eye{0, 0, -1024, 1};
    std::atomic<int> preInputs{0};
    std::atomic<int> controls{0};
};

TEST_F(CameraControlTest, CameraEffectsRewriteTheRecordAndRunAtTheEnd) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::array<float, 4> eye;
        std::array<double, 3> seenFrom; // where the picture is filmed from
    };
    const Case cases[] = {
        {"eye-nearer", {0, 0, -512, 1}, {0, 0, -512}},
        // A record with no numbers in it: the default camera films instead of a view of NaN.
        {"no-numbers", {nan, 0, nan, 1}, {0, 0, -1024}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto effect = std::make_shared<RecordEffect>();
        effect->eye = c.eye;
        auto camera = addCamera(0, {});
        scene_->getLayerObjectAt(0, 0, Effect::EffectBase::kVideo)->effects.push_back(effect);
        const Placed object{0, 0, 0, 8, 4, kRed};
        addPlaced(1, object);
        const Frame frame = renderFrame();
        const Rect rect = projected(object, c.seenFrom, 1024);
        expectAwayFromEdges(frame.pixels, reference(kBlue, {rect}), {rect},
                            std::string("camera-effect-") + c.name);
        EXPECT_TRUE(allFinite(camera->viewProjection));
        EXPECT_EQ(effect->preInputs.load(), 1);
        EXPECT_EQ(effect->controls.load(), 1);
    }
}

// The axis lines follow the focus object; in an edit preview with "CameraFreeView" on the scene's free
// view camera films the frame and the real camera shows as a model, never in a render for export.
TEST_F(CameraControlTest, AxisLinesAndFreeViewBelongToThePreview) {
    struct Case {
        const char* name;
        bool focus;
        int32_t freeView;
        Render::RenderTaskType type;
        bool guides;
        int32_t shift; // where the object at (30, 0, 0) lands relative to the centre
    };
    const Case cases[] = {
        {"focus-axis-lines", true, 0, Render::EditPreview, true, 30},
        {"not-focused", false, 0, Render::EditPreview, false, 30},
        {"free-view-model", false, 1, Render::EditPreview, true, 0},
        {"free-view-not-in-export", true, 1, Render::OneShot, false, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        worker_->cameraGrid = 0;
        worker_->cameraFreeView = c.freeView;
        scene_->displayCamera.position = {30, 0, -1024, 1};
        scene_->displayCamera.target = {30, 0, 0, 1};
        auto camera = addCamera(0, {});
        if (c.focus)
            scene_->focusObject = scene_->getLayerObjectAt(0, 0, Effect::EffectBase::kVideo);
        const Placed object{30, 0, 0, 8, 8, kRed};
        addPlaced(1, object);
        const Frame frame = renderFrame(c.type);
        int32_t guides = 0;
        for (const Pixel& p : frame.transparent)
            guides += p[3] > 0.01f ? 1 : 0;
        EXPECT_EQ(guides > 0, c.guides) << guides;
        EXPECT_EQ(camera->axisTarget[3], c.focus && c.type == Render::EditPreview ? 1.0f : 0.0f);
        EXPECT_EQ(camera->freeView, c.freeView != 0 && c.type == Render::EditPreview);
        EXPECT_TRUE(allFinite(frame.transparent));
        // The frame away from the guides: the object where the camera in use puts it.
        std::vector<Pixel> pixels = frame.pixels;
        const std::vector<Pixel> expected = reference(kBlue, {centred(8, 8, kRed, c.shift, 0)});
        for (std::size_t i = 0; i < pixels.size(); ++i)
            if (frame.transparent[i][3] > 0)
                pixels[i] = expected[i];
        expectFrame(pixels, expected, std::string("camera-preview-") + c.name);
        savePng(frame.transparent, std::string("camera-preview-guides-") + c.name);
    }
}

// The lighting pass's corner vectors: from each view-plane corner at the focal distance to the eye, in
// the order top-left, top-right, bottom-right, bottom-left of the picture.
TEST(CameraControlMath, CornerVectorsPointFromTheViewPlaneCornersToTheEye) {
    Effect::CameraControl::CameraRecord record;
    const float w = 64, h = 48;
    struct Case {
        const char* name;
        float tilt;
        std::array<std::array<float, 3>, 4> corners; // world points, before normalising eye - corner
    };
    // The default camera's view plane is z = 0; with a tilt of 90 (View x RotZ) the picture's top-left
    // corner shows the world's (-24, 32).
    const Case cases[] = {
        {"upright", 0, {{{-32, -24, 0}, {32, -24, 0}, {32, 24, 0}, {-32, 24, 0}}}},
        {"tilt-90", 90, {{{-24, 32, 0}, {-24, -32, 0}, {24, -32, 0}, {24, 32, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record.tilt = c.tilt;
        const auto vectors =
            Effect::CameraControl::cornerVectors(record, Effect::CameraControl::viewOf(record), w, h);
        for (int i = 0; i < 4; ++i) {
            std::array<float, 3> d{0 - c.corners[i][0], 0 - c.corners[i][1], -1024 - c.corners[i][2]};
            const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(vectors[i][k], d[k] / n, 1e-5f) << "corner " << i << " axis " << k;
        }
    }
}

// After warm-up a camera frame allocates nothing, with and without the preview guides (grid, axis
// lines and the free view's camera model).
TEST_F(CameraControlTest, CameraFramesAllocateNothingOnceWarm) {
    scene_->gridStep = 10;
    scene_->gridRange = 200;
    worker_->cameraFreeView = 1;
    scene_->displayCamera.position = {200, -300, -900, 1};
    addCamera(0, {{"Y", -300}, {"目標レイヤー", 2}});
    scene_->focusObject = scene_->getLayerObjectAt(0, 0, Effect::EffectBase::kVideo);
    addPlaced(1, {0, 0, 0, 16, 8, kRed});
    addPlaced(2, {10, 0, -200, 8, 8, kGreen, 40});
    for (const Render::RenderTaskType type : {Render::OneShot, Render::EditPreview}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(warmFrameAllocations(0, type), 0u);
    }
}

} // namespace CameraControlTests
} // namespace RenderKit
