#include "effect/output/DrawParam.h"

#include "edit/model/Object.h"
#include "effect/EffectBase.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/LayerMatrix.h"
#include "tests/media/GpuTestKit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

using Media::Matrix4;
using Point = std::array<float, 4>;

constexpr Matrix4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A camera or group control with matrices set by hand.
class ControlEffect : public Effect::EffectBase, public Effect::ControlTransform {
public:
    ControlEffect() : EffectBase("試験制御", kControl, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<ControlEffect>(); }
    Matrix4 getControlWorldMatrix() const override { return world; }
    Matrix4 getControlViewProjectionMatrix() const override { return viewProjection; }
    std::array<float, 3> getControlTarget() const override { return target; }

    Matrix4 world = kIdentity;
    Matrix4 viewProjection = kIdentity;
    std::array<float, 3> target{};
};

std::shared_ptr<Edit::Object> controlObject(std::shared_ptr<ControlEffect> effect) {
    auto object = std::make_shared<Edit::Object>(nullptr);
    object->effects.push_back(std::move(effect));
    return object;
}

Point transform(const Point& p, const Matrix4& m) {
    Point out{};
    for (int c = 0; c < 4; ++c)
        out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + p[3] * m[12 + c];
    return out;
}

// x, y and z after the division by w.
Point project(const Point& p, const Matrix4& m) {
    const Point clip = transform(p, m);
    return {clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3], 1};
}

Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 out{};
    for (int r = 0; r < 4; ++r) {
        const Point row = transform({a[r * 4], a[r * 4 + 1], a[r * 4 + 2], a[r * 4 + 3]}, b);
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = row[c];
    }
    return out;
}

void expectNear(const Point& actual, const Point& expected, float tolerance, const char* what) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " component " << i;
}

void expectFinite(const Matrix4& m, const char* what) {
    for (float v : m)
        EXPECT_TRUE(std::isfinite(v)) << what;
}

// A layer shifted `dx` pixels right on a frame `width` wide: x gains 2 dx / width after the division.
std::shared_ptr<const Media::LayerMatrix> layerShift(float dx, float width) {
    auto layer = std::make_shared<Media::LayerMatrix>();
    layer->matrix = kIdentity;
    layer->matrix[12] = 2 * dx / width;
    layer->offsetX = static_cast<int32_t>(dx);
    return layer;
}

TEST(DrawParam, ObjectAndScreenMatricesPlacePointsWhereExpected) {
    struct Case {
        const char* what;
        Render::DrawParam param;
        bool screen; // through getScreenMatrix(1920, 1080) after the object matrix, divided by w
        Point point, expected;
    };
    Render::DrawParam centred;
    centred.cx = 10;
    centred.rz = 90;
    Render::DrawParam moved;
    moved.ox = 300;
    moved.oy = -200;
    Render::DrawParam scaled;
    scaled.sx = 2;
    scaled.sy = 0.5f;
    scaled.ox = 5;
    Render::DrawParam turned;
    turned.ry = 90;
    const Case cases[] = {
        {"defaults leave a point", {}, false, {3, -4, 5, 1}, {3, -4, 5, 1}},
        {"the centre turns to the origin", centred, false, {10, 0, 0, 1}, {0, 0, 0, 1}},
        {"a point right of the centre turns below it", centred, false, {20, 0, 0, 1}, {0, 10, 0, 1}},
        {"scale then move", scaled, false, {1, 4, 0, 1}, {7, 2, 0, 1}},
        {"y turn takes x into -z", turned, false, {1, 0, 0, 1}, {0, 0, -1, 1}},
        {"right edge of 1920 x 1080", {}, true, {960, 0, 0, 1}, {1, 0, 0.05f, 1}},
        {"top edge of 1920 x 1080", {}, true, {0, -540, 0, 1}, {0, 1, 0.05f, 1}},
        {"the position lands pixel-exact",
         moved,
         true,
         {0, 0, 0, 1},
         {600.0f / 1920, 400.0f / 1080, 0.05f, 1}},
        // Depth: 51.2 / (z + 1024), nearer is larger; the vanishing point is the object's position.
        {"depth in front of the screen", {}, true, {0, 0, -512, 1}, {0, 0, 0.1f, 1}},
        {"depth behind the screen", moved, true, {0, 0, 1024, 1}, {600.0f / 1920, 400.0f / 1080, 0.025f, 1}},
    };
    for (const Case& c : cases) {
        Matrix4 m = c.param.getObjectMatrix();
        if (c.screen)
            m = multiply(m, c.param.getScreenMatrix(1920, 1080));
        expectNear(c.screen ? project(c.point, m) : transform(c.point, m), c.expected, 1e-5f, c.what);
    }
    Render::DrawParam plain;
    EXPECT_EQ(plain.getObjectMatrix(), kIdentity);
    // Scale and rotation only: the position and centre stay out.
    centred.ox = 50;
    const Point turnedAxis = transform({1, 0, 0, 1}, centred.getRotationMatrix());
    expectNear(turnedAxis, {0, 1, 0, 1}, 1e-6f, "rotation matrix");
}

TEST(DrawParam, GroupCameraAndLayerMatrixChooseTheViewProjection) {
    auto group = std::make_shared<ControlEffect>();
    group->world = kIdentity;
    group->world[12] = 40; // the group moves its objects 40 pixels right
    Render::DrawParam screen;
    group->viewProjection = screen.getScreenMatrix(1920, 1080);
    auto camera = std::make_shared<ControlEffect>();
    camera->viewProjection = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0, 1, 0, 0, 0.1f, 1000};

    Render::DrawParam param;
    param.ox = 10;
    param.groupControl = controlObject(group);
    param.layerMatrix = layerShift(100, 1920);
    // Group world after the object matrix; the layer shift after the group's projection, at any depth.
    EXPECT_EQ(param.getWorldMatrix(), multiply(param.getObjectMatrix(), group->world));
    for (float z : {0.0f, 500.0f, -300.0f}) {
        const Point at = project({0, 0, z, 1}, param.getWorldViewProjectionMatrix());
        const Point without = project({50, 0, z, 1}, group->viewProjection);
        EXPECT_NEAR(at[0], without[0] + 200.0f / 1920, 1e-5f) << "depth " << z;
    }
    // The view matrix of anchors: the group's world before the projection.
    EXPECT_EQ(param.getViewMatrix(), multiply(group->world, param.getViewProjectionMatrix()));

    // A camera's view-projection is used as it is: the layer matrix does not apply.
    param.cameraControl = controlObject(camera);
    EXPECT_EQ(param.getViewProjectionMatrix(), camera->viewProjection);
    EXPECT_EQ(param.getViewMatrix(), multiply(group->world, camera->viewProjection));
    param.groupControl.reset();
    EXPECT_EQ(param.getViewMatrix(), camera->viewProjection);
    EXPECT_EQ(param.getWorldMatrix(), param.getObjectMatrix());
}

class DrawParamFrame : public GpuKit::GpuTest {};

TEST_F(DrawParamFrame, WithoutControlsTheFrameBufferSizeSetsTheProjection) {
    Media::RenderBuffer frame(28, {1, 0}); // 8-bit RGBA
    frame.createTexture2D(1920, 1080);
    Render::DrawParam param;
    param.frameBuffer = &frame;
    param.ox = 480;
    param.oy = 270;
    param.oz = 30;
    const Point centre = project({0, 0, 0, 1}, param.getWorldViewProjectionMatrix());
    // The object's centre at (ox, oy) lands on (2 ox / w, -2 oy / h) whatever its depth.
    expectNear(centre, {0.5f, -0.5f, 51.2f / 1054, 1}, 1e-5f, "object centre");
    // Anchors: the depth is taken back out, so the handles sit on the screen plane.
    const Point anchor = project({480, 270, 30, 1}, param.getViewMatrix());
    expectNear(anchor, {0.5f, -0.5f, 0.05f, 1}, 1e-5f, "anchor");

    param.layerMatrix = layerShift(100, 1920);
    const Point shifted = project({0, 0, 0, 1}, param.getWorldViewProjectionMatrix());
    EXPECT_NEAR(shifted[0], 0.5f + 200.0f / 1920, 1e-5f);
    EXPECT_NEAR(shifted[1], -0.5f, 1e-5f);
}

TEST(DrawParam, ShadowMatrixLooksFromTheLightAtTheCameraTarget) {
    auto camera = std::make_shared<ControlEffect>();
    camera->target = {100, 50, -20};
    Render::DrawParam param;
    Media::LightRecord light;
    light.kind = Media::kShadowLightKind;
    light.values[7] = 400;  // size
    light.values[8] = 1000; // depth
    EXPECT_THROW(param.getShadowMatrix(light), std::logic_error);
    param.cameraControl = controlObject(camera);

    struct Case {
        const char* what;
        std::array<float, 3> offset; // eye = target + offset
    };
    const Case cases[] = {
        {"from the front", {0, 0, -1}},
        {"from the side", {1, 0, 0}},
        {"from above: straight down the up axis", {0, -1, 0}},
        {"from below", {0, 1, 0}},
        {"at the target itself", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        light.values[0] = c.offset[0];
        light.values[1] = c.offset[1];
        light.values[2] = c.offset[2];
        const Matrix4 m = param.getShadowMatrix(light);
        expectFinite(m, c.what);
        const Point target = transform({100, 50, -20, 1}, m);
        // The target is at the centre of the map, its depth the eye distance / d + 0.5.
        const float distance =
            std::sqrt(c.offset[0] * c.offset[0] + c.offset[1] * c.offset[1] + c.offset[2] * c.offset[2]);
        expectNear(target, {0, 0, distance / 1000 + 0.5f, 1}, 1e-4f, c.what);
    }
    // From the front, half the size to the right is the map's edge.
    light.values[0] = 0;
    light.values[1] = 0;
    light.values[2] = -1;
    const Point edge = transform({300, 50, -20, 1}, param.getShadowMatrix(light));
    EXPECT_NEAR(edge[0], 1, 1e-5f);
    // A zero range collapses its axis rather than dividing by zero.
    light.values[7] = 0;
    expectFinite(param.getShadowMatrix(light), "zero size");
}

TEST(DrawParam, BlendClampsAndNonFiniteValuesAreFound) {
    Render::DrawParam param;
    const std::pair<int32_t, int32_t> blends[] = {{-5, 0},  {0, 0},   {12, 12}, {21, 21},
                                                  {23, 23}, {24, 23}, {999, 23}};
    for (const auto& [set, stored] : blends) {
        param.setBlend(set);
        EXPECT_EQ(param.blend, stored) << set;
    }
    EXPECT_TRUE(param.isFinite());
    float Render::DrawParam::*fields[] = {&Render::DrawParam::ox, &Render::DrawParam::ry,
                                          &Render::DrawParam::sz, &Render::DrawParam::cx,
                                          &Render::DrawParam::alpha};
    for (auto field : fields) {
        Render::DrawParam broken;
        broken.*field = NAN;
        EXPECT_FALSE(broken.isFinite());
        broken.*field = INFINITY;
        EXPECT_FALSE(broken.isFinite());
    }
}

} // namespace
