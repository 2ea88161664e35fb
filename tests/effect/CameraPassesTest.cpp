// The camera's frame passes on the software GPU: work buffers and light lists filled region by region,
// the passes run through a test camera that looks at z = 0 from a few pixels in front, and every pixel
// read back compared with the shading, compositing and blur rules computed here.

#include "edit/model/Object.h"
#include "effect/EffectBase.h"
#include "effect/output/ObjectDrawing.h"
#include "effect/output/OutputShaderEffect.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/ShaderSet.h"
#include "tests/core/AllocationCount.h"
#include "tests/effect/TestCamera.h"
#include "tests/media/ServiceStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace CameraPassesTests {

using Pixel = std::array<float, 4>;
using Media::Matrix4;
namespace Draw = Effect::ObjectDrawing;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;
// A wide view, so the view vector turns well across the frame: the eye as far in front of z = 0 as the
// focal length, which puts z = 0 pixel-exact on the frame.
constexpr float kFocal = 48;
constexpr float kEye = kFocal;
// The stored depth of a surface at z = 0: focal / (20 x its distance).
constexpr float kSurfaceDepth = kFocal / (20 * kEye);
// The frame and the transparency layer hold half floats.
constexpr float kTolerance = 1.0f / 256;

class Drawer : public Effect::OutputShaderEffect {};

// The eye at (0, 0, -kEye) looking along +z, y down, the camera's perspective; `flat` drops the depth,
// which leaves the matrix without an inverse.
Matrix4 cameraViewProjection(bool flat) {
    const Matrix4 view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, kEye, 1};
    const Matrix4 projection = {
        2 * kFocal / kWidth, 0, 0, 0, 0, -2 * kFocal / kHeight, 0, 0, 0, 0, 0, 1, 0, 0, kFocal / 20, 0};
    Matrix4 out = Draw::multiply(view, projection);
    if (flat)
        out[2] = out[6] = out[10] = out[14] = 0;
    return out;
}

using Test::TestCamera;

bool near(const Pixel& actual, const Pixel& expected, float tolerance = kTolerance) {
    for (int c = 0; c < 4; ++c)
        if (!(std::abs(actual[c] - expected[c]) <= tolerance * std::max(1.0f, std::abs(expected[c]))))
            return false;
    return true;
}

bool finite(const std::vector<Pixel>& pixels) {
    return std::all_of(pixels.begin(), pixels.end(), [](const Pixel& p) {
        return std::all_of(p.begin(), p.end(), [](float v) { return std::isfinite(v); });
    });
}

std::string text(const Pixel& p) {
    return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " " +
           std::to_string(p[3]);
}

// The world point of pixel (x, y) on the plane z = 0.
std::array<double, 3> worldAt(uint32_t x, uint32_t y) {
    return {x + 0.5 - kWidth / 2.0, y + 0.5 - kHeight / 2.0, 0};
}

std::array<double, 3> normalised(std::array<double, 3> v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double saturate(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// The unit vectors from the view-plane corners to the eye, top-left, top-right, bottom-right,
// bottom-left, as the camera hands them over.
std::array<std::array<float, 3>, 4> cornerVectors() {
    const double w = kWidth / 2.0, h = kHeight / 2.0;
    const double corners[4][2] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
    std::array<std::array<float, 3>, 4> out;
    for (int k = 0; k < 4; ++k) {
        const auto v = normalised({-corners[k][0], -corners[k][1], -kEye});
        out[k] = {float(v[0]), float(v[1]), float(v[2])};
    }
    return out;
}

Media::LightRecord light(int32_t kind, std::array<float, 3> direction, float colour, float complement,
                         float range = 0) {
    return {kind,
            {direction[0], direction[1], direction[2], colour, colour, colour, complement, range, range}};
}

class CameraPassesTest : public Stack::ServiceStack {
protected:
    void SetUp() override {
        frame_.createTexture2D(kWidth, kHeight);
        auto object = std::make_shared<Edit::Object>(nullptr);
        auto camera = std::make_shared<TestCamera>();
        camera->viewProjection = cameraViewProjection(false);
        object->effects.push_back(camera);
        context_.drawParam.cameraControl = object;
        context_.drawParam.frameBuffer = &frame_;
    }

    Shader::ShaderSet& set() { return *resources().shaderSet; }

    // A new frame whose pixels come from `color(x, y)`.
    void fillFrame(const std::function<Pixel(uint32_t, uint32_t)>& color) {
        frame_.beginFrame();
        Media::ResourceBuffer source(kWidth, kHeight);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth;) {
                const Pixel c = color(x, y);
                uint32_t end = x + 1;
                while (end < kWidth && color(end, y) == c)
                    ++end;
                source.clearRect(c.data(), int32_t(x), int32_t(y), int32_t(end), int32_t(y + 1));
                x = end;
            }
        set().copyTexel.renderResource(frame_, source);
    }
    // Columns [left, right) of a work buffer set to `value`.
    static void fillColumns(Media::ResourceBuffer& buffer, uint32_t left, uint32_t right, const Pixel& value,
                            uint32_t top = 0, uint32_t bottom = kHeight) {
        buffer.clearRect(value.data(), int32_t(left), int32_t(top), int32_t(right), int32_t(bottom));
    }

    std::vector<Pixel> read(GLuint texture, uint32_t w = kWidth, uint32_t h = kHeight) {
        return Stack::readTexture(texture, w, h);
    }
    std::vector<Pixel> readFrame() { return read(frame_.texture()); }

    template <class Rule>
    void expectPixels(const std::vector<Pixel>& actual, Rule expected, const std::string& what,
                      float tolerance = kTolerance) {
        int failures = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                std::optional<Pixel> want = expected(x, y);
                const Pixel& got = actual[y * kWidth + x];
                if (want && !near(got, *want, tolerance) && ++failures <= 3)
                    ADD_FAILURE() << what << " at (" << x << ", " << y << "): got " << text(got)
                                  << ", expected " << text(*want);
            }
    }

    Drawer drawer_;
    Media::RenderBuffer frame_{Media::Direct3DService::Get()->pixelFormat(), Media::SampleDesc{}};
    Render::RenderVideoTarget context_;
};

// ---- lighting ----------------------------------------------------------------------------------------

// The regions of the lighting frame, by column quarter: nothing drawn, a surface facing the viewer,
// one turned away, and a facing one with a higher gloss. The upper half also holds a facing
// transparent surface.
struct Surface {
    Pixel normal; // w: the gloss, -1 where nothing was drawn
    float depth;
};

Surface opaqueAt(uint32_t x) {
    switch (x * 4 / kWidth) {
    case 0:
        return {{0, 0, 0, -1}, 0};
    case 1:
        return {{0, 0, -1, 0.5f}, kSurfaceDepth};
    case 2:
        return {{0, 0, 1, 0.5f}, kSurfaceDepth};
    default:
        return {{0.25f, -0.5f, -1, 0.875f}, kSurfaceDepth};
    }
}

Surface transparentAt(uint32_t, uint32_t y) {
    return y < kHeight / 2 ? Surface{{0, 0.5f, -1, 0.25f}, kSurfaceDepth} : Surface{{0, 0, 0, -1}, 0};
}

constexpr Pixel kFrameColor = {0.8f, 0.6f, 0.4f, 1};
constexpr Pixel kTransparentColor = {0.2f, 0.3f, 0.4f, 0.5f};

// The shadow map of the test's shadow light: the top-left quarter holds a caster at depth 0.2.
constexpr Pixel kCaster = {0.2f, 0.04f, 0, 0};

struct LightingCase {
    const char* name;
    std::vector<Media::LightRecord> lights;
    float ambient;      // the level the lights give (each channel)
    bool caster = true; // whether the shadow maps hold the caster
};

class CameraLighting : public CameraPassesTest {
protected:
    // The multiplier the lighting rules give at pixel (x, y) of a layer.
    Pixel shade(const LightingCase& c, uint32_t x, uint32_t y, const Surface& surface) {
        const auto world = worldAt(x, y);
        const auto v = normalised({-world[0], -world[1], -kEye});
        const Pixel& n4 = surface.normal;
        const auto n = normalised({n4[0], n4[1], n4[2]});
        const double r = (1 - n4[3]) * (1 - n4[3]), a = r * r;
        std::array<double, 3> result = {c.ambient, c.ambient, c.ambient};
        const std::size_t count = std::min<std::size_t>(8, c.lights.size());
        for (std::size_t i = 0; i < count; ++i) {
            const Media::LightRecord& record = c.lights[i];
            if (record.kind != 1 && record.kind != 2)
                continue;
            const std::array<double, 3> l = {record.values[0], record.values[1], record.values[2]};
            const auto h = normalised({v[0] + l[0], v[1] + l[1], v[2] + l[2]});
            const double f = 0.04 + 0.96 * std::pow(1 - saturate(dot(h, l)), 5);
            const double nl = saturate(dot(n, l)), nh = saturate(dot(n, h)), nv = saturate(dot(n, v));
            const double q = nh * nh * (a - 1) + 1;
            const double distribution = a / (q * q);
            const double sight = 0.5 / (nl * std::sqrt(nv * nv * (1 - a) + a) +
                                        nv * std::sqrt(nl * nl * (1 - a) + a) + 0.00001);
            double factor = nl * (distribution * sight * f + (1 - f));
            if (record.kind == 2)
                factor *= visibility(record, world, c.caster);
            for (int k = 0; k < 3; ++k)
                result[k] += record.values[3 + k] * factor;
        }
        return {float(result[0]), float(result[1]), float(result[2]), 1};
    }

    // The moments around (u, v): 5 x 5 bilinear reads at whole-texel offsets with the binomial weights
    // (1, 4, 6, 4, 1) on each axis, of a map whose top-left quarter holds the caster (when `caster`)
    // and 1 elsewhere and outside.
    static std::array<double, 2> filteredMoments(double u, double v, bool caster) {
        const int side = Media::Direct3DService::Get()->shadowBufferSize();
        auto texel = [&](int x, int y) {
            const bool casts = caster && x >= 0 && y >= 0 && x < side / 2 && y < side / 2;
            return casts ? std::array<double, 2>{kCaster[0], kCaster[1]} : std::array<double, 2>{1, 1};
        };
        static constexpr double kWeights[5] = {1, 4, 6, 4, 1};
        std::array<double, 2> sum = {0, 0};
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 5; ++i) {
                const double px = u * side - 0.5 + i - 2, py = v * side - 0.5 + j - 2;
                const int x = int(std::floor(px)), y = int(std::floor(py));
                const double fx = px - x, fy = py - y;
                const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
                const std::array<double, 2> t[4] = {texel(x, y), texel(x + 1, y), texel(x, y + 1),
                                                    texel(x + 1, y + 1)};
                for (int k = 0; k < 4; ++k)
                    for (int c = 0; c < 2; ++c)
                        sum[c] += kWeights[i] * kWeights[j] * w[k] * t[k][c] / 256;
            }
        return sum;
    }

    // Seen from the light, through the filtered moments.
    double visibility(const Media::LightRecord& record, const std::array<double, 3>& world, bool caster) {
        const Matrix4 m = context_.drawParam.getShadowMatrix(record);
        double p[4];
        for (int k = 0; k < 4; ++k)
            p[k] = world[0] * m[k] + world[1] * m[4 + k] + world[2] * m[8 + k] + m[12 + k];
        const double u = p[0] / p[3] * 0.5 + 0.5, v = -p[1] / p[3] * 0.5 + 0.5, d = p[2] / p[3];
        const auto [m1, m2] = filteredMoments(u, v, caster);
        if (d < m1)
            return 1;
        const double q = saturate(m2 - m1 * m1 + 0.0001);
        return q / (q + (d - m1) * (d - m1));
    }

    void prepare(const LightingCase& c) {
        fillFrame([](uint32_t x, uint32_t y) {
            return opaqueAt(x).depth > 0 ? kFrameColor
                                         : Pixel{0.1f * (x / 4 % 4), 0.2f, 0.05f * (y / 4 % 4), 0.5f};
        });
        for (const Media::LightRecord& record : c.lights)
            frame_.addLight(record);
        for (uint32_t q = 0; q < 4; ++q) {
            const Surface s = opaqueAt(q * kWidth / 4);
            fillColumns(frame_.getNormalBuffer(), q * kWidth / 4, (q + 1) * kWidth / 4, s.normal);
            fillColumns(frame_.getDepthBuffer(), q * kWidth / 4, (q + 1) * kWidth / 4, {s.depth, 0, 0, 0});
        }
        const Surface t = transparentAt(0, 0);
        fillColumns(frame_.getNormalTransparentBuffer(), 0, kWidth, t.normal, 0, kHeight / 2);
        fillColumns(frame_.getTransparentDepthBuffer(), 0, kWidth, {t.depth, 0, 0, 0}, 0, kHeight / 2);
        fillColumns(frame_.getTransparentBuffer(), 0, kWidth, kTransparentColor, 0, kHeight / 2);
        for (std::size_t i = 0; i < std::min<std::size_t>(8, c.lights.size()); ++i) {
            if (c.lights[i].kind != Media::kShadowLightKind || !c.caster)
                continue;
            Media::ResourceBuffer& map = frame_.getShadowBuffer(i);
            const Pixel open = {1, 1, 0, 0};
            map.clear(open.data());
            const Media::PixelRect caster{0, 0, int32_t(map.getWidth() / 2), int32_t(map.getHeight() / 2)};
            map.clearRect(kCaster.data(), caster.left, caster.top, caster.right, caster.bottom);
            frame_.addShadowArea(i, caster);
        }
    }
};

// One parallel light along the view: at "明るさ" 100 without ambient light the turned-away surface goes
// black; at 50 the ambient level is 0.5; an ambient light sets it exactly to its colour; a ninth light
// is ignored; lights of zero colour leave ambient only; a shadow-casting light darkens what lies
// behind the caster in its map. Where nothing was drawn the frame keeps its colour.
TEST_F(CameraLighting, ShadesBothLayersByTheLightList) {
    const std::array<float, 3> front = {0, 0, -1};
    const std::array<float, 3> slanted = {0.6f, -0.48f, -0.64f};
    std::vector<Media::LightRecord> ninth(8, light(1, front, 0, 1));
    ninth.push_back(light(0, {0, 0, 0}, 0.7f, 0));
    const LightingCase cases[] = {
        {"parallel 100", {light(1, front, 1, 0)}, 0},
        {"parallel 50", {light(1, front, 0.5f, 0.5f)}, 0.5f},
        {"slanted 150 with ambient", {light(1, slanted, 1.5f, 0), light(0, {0, 0, 0}, 0.3f, 0)}, 0.3f},
        {"ninth ignored", ninth, 1},
        {"zero colour", {light(1, front, 0, 0), light(2, slanted, 0, 0, 200)}, 0},
        {"shadow", {light(0, {0, 0, 0}, 0.1f, 0), light(2, front, 0.8f, 0.2f, 200)}, 0.1f},
        // Texels about a pixel wide: the filtered edge spans several pixels.
        {"soft shadow edge", {light(0, {0, 0, 0}, 0.1f, 0), light(2, front, 0.8f, 0.2f, 4000)}, 0.1f},
        // Right after a frame with the caster: nothing of it may stay.
        {"shadow light with nothing drawn",
         {light(0, {0, 0, 0}, 0.1f, 0), light(2, front, 0.8f, 0.2f, 200)},
         0.1f,
         false},
        {"two shadows among others",
         {light(1, slanted, 0.3f, 0.7f), light(2, front, 0.4f, 0.6f, 200), light(0, {0, 0, 0}, 0.05f, 0),
          light(2, slanted, 0.5f, 0.5f, 300)},
         0.05f},
    };
    for (const LightingCase& c : cases) {
        prepare(c);
        const std::vector<Pixel> before = readFrame();
        drawer_.drawLighting(context_, frame_, cornerVectors());
        const std::vector<Pixel> after = readFrame();
        const std::vector<Pixel> transparent = read(frame_.getTransparentBuffer().texture());
        EXPECT_TRUE(finite(after) && finite(transparent)) << c.name;
        expectPixels(
            after,
            [&](uint32_t x, uint32_t y) -> std::optional<Pixel> {
                const Surface s = opaqueAt(x);
                const Pixel& d = before[y * kWidth + x];
                if (s.normal[3] < 0)
                    return d;
                const Pixel m = shade(c, x, y, s);
                return Pixel{d[0] * m[0], d[1] * m[1], d[2] * m[2], d[3]};
            },
            std::string(c.name) + " frame");
        expectPixels(
            transparent,
            [&](uint32_t x, uint32_t y) -> std::optional<Pixel> {
                const Surface s = transparentAt(x, y);
                if (s.normal[3] < 0)
                    return Pixel{0, 0, 0, 0};
                const Pixel m = shade(c, x, y, s);
                const Pixel& d = kTransparentColor;
                return Pixel{d[0] * m[0], d[1] * m[1], d[2] * m[2], d[3]};
            },
            std::string(c.name) + " transparent");
    }
}

// The cases the rules above are built on, at one pixel each: the turned-away surface under a single
// light at 100 is black, the ambient level shows alone where the light does not reach, and the
// shadow light's dark and open sides both occur in the frame.
TEST_F(CameraLighting, KeyLevelsHoldAtSinglePixels) {
    const uint32_t away = kWidth * 5 / 8, row = kHeight * 3 / 4;
    auto run = [&](const LightingCase& c) {
        prepare(c);
        drawer_.drawLighting(context_, frame_, cornerVectors());
        return readFrame();
    };
    std::vector<Pixel> frame = run({"100", {light(1, {0, 0, -1}, 1, 0)}, 0});
    EXPECT_TRUE(near(frame[row * kWidth + away], {0, 0, 0, 1})) << text(frame[row * kWidth + away]);
    frame = run({"50", {light(1, {0, 0, -1}, 0.5f, 0.5f)}, 0.5f});
    EXPECT_TRUE(near(frame[row * kWidth + away], {0.4f, 0.3f, 0.2f, 1})) << text(frame[row * kWidth + away]);
    frame = run({"ambient", {light(1, {0, 0, -1}, 0.5f, 0.5f), light(0, {}, 0.25f, 0)}, 0.25f});
    EXPECT_TRUE(near(frame[row * kWidth + away], {0.2f, 0.15f, 0.1f, 1})) << text(frame[row * kWidth + away]);

    // The map's caster quarter shadows part of the facing surfaces; the rest stays lit.
    frame = run({"shadow", {light(2, {0, 0, -1}, 1, 0, 200)}, 0});
    float darkest = 1, brightest = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            if (opaqueAt(x).normal[2] < 0) {
                darkest = std::min(darkest, frame[y * kWidth + x][0]);
                brightest = std::max(brightest, frame[y * kWidth + x][0]);
            }
    EXPECT_GT(brightest, 0.7f) << "no pixel lit";
    EXPECT_LT(darkest, 0.01f) << "no pixel in shadow";
}

// Where the view, the normal and the light line up exactly (corner vectors of an eye far away), a
// perfectly glossy surface and a light shining straight at the eye still shade to finite colours: the
// highlight of gloss 1 has no width, and a light from behind adds nothing to a surface facing the eye.
TEST_F(CameraLighting, AlignedViewNormalAndLightStayFinite) {
    const std::array<std::array<float, 3>, 4> far = {{{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}}};
    struct Case {
        const char* name;
        std::array<float, 3> direction;
        float level; // the multiplier of the facing surface
    };
    // Head-on: F = 0.04, NL = 1, no specular term at zero width.
    const Case cases[] = {{"head-on", {0, 0, -1}, 0.96f}, {"from behind", {0, 0, 1}, 0}};
    for (const Case& c : cases) {
        prepare({c.name, {light(1, c.direction, 1, 0)}, 0});
        fillColumns(frame_.getNormalBuffer(), kWidth / 4, kWidth / 2, {0, 0, -1, 1});
        drawer_.drawLighting(context_, frame_, far);
        const std::vector<Pixel> frame = readFrame();
        EXPECT_TRUE(finite(frame)) << c.name;
        EXPECT_TRUE(finite(read(frame_.getTransparentBuffer().texture()))) << c.name;
        const Pixel& facing = frame[(kHeight / 2) * kWidth + kWidth * 3 / 8];
        EXPECT_TRUE(
            near(facing, {kFrameColor[0] * c.level, kFrameColor[1] * c.level, kFrameColor[2] * c.level, 1}))
            << c.name << ": " << text(facing);
    }
}

// A camera whose matrix has no inverse cannot place pixels in a shadow map: its shadow lights shade as
// plain parallel lights, with finite pixels.
TEST_F(CameraLighting, CameraWithoutInverseCastsNoShadow) {
    dynamic_cast<TestCamera&>(*context_.drawParam.cameraControl->effects[0]).viewProjection =
        cameraViewProjection(true);
    auto run = [&](int32_t kind) {
        prepare({"flat", {light(kind, {0, 0, -1}, 0.8f, 0.2f, 200)}, 0.2f});
        drawer_.drawLighting(context_, frame_, cornerVectors());
        return readFrame();
    };
    const std::vector<Pixel> plain = run(1);
    const std::vector<Pixel> shadowed = run(2);
    EXPECT_TRUE(finite(shadowed));
    expectPixels(
        shadowed, [&](uint32_t x, uint32_t y) { return std::optional(plain[y * kWidth + x]); }, "flat");
}

// Without lights the pass does nothing: the frame and the transparent layer keep their colours.
TEST_F(CameraLighting, EmptyLightListLeavesTheFrame) {
    prepare({"none", {}, 0});
    const std::vector<Pixel> before = readFrame();
    const std::vector<Pixel> transparentBefore = read(frame_.getTransparentBuffer().texture());
    drawer_.drawLighting(context_, frame_, cornerVectors());
    EXPECT_EQ(readFrame(), before);
    EXPECT_EQ(read(frame_.getTransparentBuffer().texture()), transparentBefore);
}

// ---- the transparent layer ---------------------------------------------------------------------------

// Over the frame where it lies in front of the opaque surface (greater stored depth), nowhere else:
// behind it, at the same depth, and where nothing transparent was drawn.
TEST_F(CameraPassesTest, TransparentLayerGoesOverWhereItIsInFront) {
    const Pixel background = {0.1f, 0.2f, 0.3f, 1};
    fillFrame([&](uint32_t, uint32_t) { return background; });
    // Column quarters: opaque depth 0.05 everywhere; transparent depth 0.1 (in front), 0.02 (behind),
    // 0.05 (equal), 0 (none).
    const float transparentDepths[4] = {0.1f, 0.02f, 0.05f, 0};
    fillColumns(frame_.getDepthBuffer(), 0, kWidth, {0.05f, 0, 0, 0});
    for (uint32_t q = 0; q < 4; ++q) {
        fillColumns(frame_.getTransparentDepthBuffer(), q * kWidth / 4, (q + 1) * kWidth / 4,
                    {transparentDepths[q], 0, 0, 0});
        fillColumns(frame_.getTransparentBuffer(), q * kWidth / 4, (q + 1) * kWidth / 4,
                    transparentDepths[q] > 0 ? kTransparentColor : Pixel{0, 0, 0, 0});
    }
    // Where nothing opaque was drawn, any transparent surface lies in front.
    fillColumns(frame_.getDepthBuffer(), 0, kWidth, {0, 0, 0, 0}, kHeight / 2, kHeight);
    drawer_.composeTransparent(frame_);
    expectPixels(
        readFrame(),
        [&](uint32_t x, uint32_t y) -> std::optional<Pixel> {
            const float t = transparentDepths[x * 4 / kWidth];
            const float z = y < kHeight / 2 ? 0.05f : 0;
            if (!(t > z))
                return background;
            Pixel out;
            for (int c = 0; c < 4; ++c)
                out[c] = kTransparentColor[c] + background[c] * (1 - kTransparentColor[3]);
            return out;
        },
        "composite");
}

// ---- depth blur --------------------------------------------------------------------------------------

class CameraDepthBlur : public CameraPassesTest {
protected:
    static constexpr Pixel kLeft = {0.9f, 0.1f, 0.2f, 1};
    static constexpr Pixel kRight = {0.1f, 0.5f, 0.8f, 1};
    // Nothing is drawn in the last eight columns.
    static constexpr uint32_t kEmpty = kWidth - 8;

    void prepare() {
        fillFrame([](uint32_t x, uint32_t) { return x < kWidth / 2 ? kLeft : kRight; });
        fillColumns(frame_.getDepthBuffer(), 0, kEmpty, {kSurfaceDepth, 0, 0, 0});
        frame_.getTransparentDepthBuffer();
        frame_.getTransparentBuffer();
    }

    // The blur levels by their rule, for the surface (at distance 1024 as the levels measure it) and a
    // focus distance.
    static float levelAt(uint32_t x, float focus, float amount) {
        if (x >= kEmpty)
            return 65;
        const float distance = 51.2f / kSurfaceDepth;
        return std::min(std::abs(distance - focus) / distance * amount * 8, 64.0f);
    }

    // The blur rule over the frame read back before it, bilinear samples clamped at the edges.
    static std::vector<Pixel> blurred(const std::vector<Pixel>& frame, float focus, float amount) {
        std::vector<float> levels(kWidth * kHeight);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                levels[y * kWidth + x] = levelAt(x, focus, amount);
        auto sample = [](const auto& image, double px, double py) {
            const double fx = std::clamp(px - 0.5, 0.0, kWidth - 1.0),
                         fy = std::clamp(py - 0.5, 0.0, kHeight - 1.0);
            const uint32_t x0 = uint32_t(fx), y0 = uint32_t(fy);
            const uint32_t x1 = std::min(x0 + 1, kWidth - 1), y1 = std::min(y0 + 1, kHeight - 1);
            const double ax = fx - x0, ay = fy - y0;
            auto at = [&](uint32_t x, uint32_t y) { return image[y * kWidth + x]; };
            auto mix = [](auto a, auto b, double t) {
                if constexpr (std::is_same_v<decltype(a), float>) {
                    return float(a * (1 - t) + b * t);
                } else {
                    Pixel out;
                    for (int c = 0; c < 4; ++c)
                        out[c] = float(a[c] * (1 - t) + b[c] * t);
                    return out;
                }
            };
            return mix(mix(at(x0, y0), at(x1, y0), ax), mix(at(x0, y1), at(x1, y1), ax), ay);
        };
        std::vector<Pixel> out(frame.size());
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const Pixel own = frame[y * kWidth + x];
                const double r = levels[y * kWidth + x];
                if (r < 1.05) {
                    out[y * kWidth + x] = own;
                    continue;
                }
                const int n = std::clamp(int(r * 0.5 + 1.5), 1, 16);
                const double half = n * 0.5, limit = r <= 64 ? 66 : 64, centre = (n - 1) * 0.5;
                std::array<double, 4> sum;
                for (int c = 0; c < 4; ++c)
                    sum[c] = own[c] * half;
                double total = half;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i) {
                        const double px = x + 0.5 + ((i + 0.5) / n - 0.5) * r;
                        const double py = y + 0.5 + ((j + 0.5) / n - 0.5) * r;
                        const double rs = sample(levels, px, py);
                        const double weight =
                            std::max(half - std::hypot(i - centre, j - centre), 0.0) * std::min(r, rs);
                        const Pixel s = rs > limit ? own : sample(frame, px, py);
                        for (int c = 0; c < 4; ++c)
                            sum[c] += s[c] * weight;
                        total += weight;
                    }
                for (int c = 0; c < 4; ++c)
                    out[y * kWidth + x][c] = float(sum[c] / total);
            }
        return out;
    }
};

// An amount at or below 0 leaves the frame; above 0 each pixel blurs by its distance from the focus:
// uniform areas stay uniform, the edge between them spreads by the level, and the empty columns take
// in what lies near them. "深度ぼけ" 20 saturates the levels and stays finite.
TEST_F(CameraDepthBlur, BlursByDistanceFromTheFocus) {
    struct Case {
        float amount;
        std::array<float, 3> focus; // world
        float focusDistance;        // as the levels measure it: 1024 x (z + eye distance) / focal
    };
    const Case cases[] = {
        {0, {0, 0, kEye}, 2048}, {-3, {0, 0, kEye}, 2048},        {1, {0, 0, kEye}, 2048},
        {0.5f, {0, 0, 0}, 1024}, {2.5f, {7, -3, 3 * kEye}, 4096}, {20, {0, 0, kEye}, 2048},
    };
    for (const Case& c : cases) {
        const std::string what =
            "amount " + std::to_string(c.amount) + ", focus z " + std::to_string(c.focus[2]);
        prepare();
        const std::vector<Pixel> before = readFrame();
        drawer_.drawDepthBlur(context_, c.amount, c.focus);
        const std::vector<Pixel> after = readFrame();
        EXPECT_TRUE(finite(after)) << what;
        if (c.amount <= 0) {
            EXPECT_EQ(after, before) << what;
            continue;
        }
        const std::vector<Pixel> expected = blurred(before, c.focusDistance, c.amount);
        expectPixels(
            after, [&](uint32_t x, uint32_t y) { return std::optional(expected[y * kWidth + x]); }, what,
            2 * kTolerance);
        // Away from the edge and the empty columns a uniform area keeps its colour.
        const float reach = levelAt(0, c.focusDistance, c.amount) / 2 + 1;
        EXPECT_TRUE(near(after[5 * kWidth + uint32_t(std::max(0.0f, kWidth / 2 - reach - 2))], kLeft) ||
                    reach > kWidth / 2 - 2)
            << what;
    }
}

// A focus the camera cannot see (behind the eye, or in its plane) falls back to the camera's target:
// the surface at the target stays sharp, and no level is NaN.
TEST_F(CameraDepthBlur, UnseenFocusFallsBackToTheTarget) {
    for (const std::array<float, 3> focus :
         {std::array<float, 3>{0, 0, -2 * kEye}, {0, 0, -kEye}, {0, 0, NAN}, {INFINITY, 0, 0}}) {
        prepare();
        const std::vector<Pixel> before = readFrame();
        drawer_.drawDepthBlur(context_, 4, focus);
        const std::vector<Pixel> after = readFrame();
        ASSERT_TRUE(finite(after)) << focus[2];
        const std::vector<Pixel> expected = blurred(before, 1024, 4);
        expectPixels(
            after, [&](uint32_t x, uint32_t y) { return std::optional(expected[y * kWidth + x]); },
            "focus z " + std::to_string(focus[2]), 2 * kTolerance);
        EXPECT_TRUE(near(after[3 * kWidth + kWidth / 2 - 1], kLeft)) << focus[2];
    }
}

// An amount past every bound blurs everything off the focus depth as far as the levels go, and keeps
// the focus depth itself sharp instead of multiplying zero by infinity there.
TEST_F(CameraDepthBlur, HugeAmountStaysFinite) {
    prepare();
    const std::vector<Pixel> before = readFrame();
    drawer_.drawDepthBlur(context_, std::numeric_limits<float>::max(), {0, 0, 0});
    const std::vector<Pixel> after = readFrame();
    ASSERT_TRUE(finite(after));
    const std::vector<Pixel> expected = blurred(before, 1024, 1.0e6f);
    expectPixels(
        after, [&](uint32_t x, uint32_t y) { return std::optional(expected[y * kWidth + x]); }, "huge amount",
        2 * kTolerance);
}

// ---- allocations -------------------------------------------------------------------------------------

// After the first frames, the three passes allocate nothing, with lights, shadows and the blur.
TEST_F(CameraPassesTest, PassesAllocateNothingAfterWarmUp) {
    const auto corners = cornerVectors();
    auto round = [&] {
        frame_.beginFrame();
        frame_.addLight(light(0, {}, 0.2f, 0));
        frame_.addLight(light(2, {0, 0, -1}, 0.8f, 0.2f, 400));
        drawer_.drawLighting(context_, frame_, corners);
        drawer_.composeTransparent(frame_);
        drawer_.drawDepthBlur(context_, 2, {0, 0, 512});
    };
    round();
    round();
    const uint64_t before = ::Test::allocationCount();
    round();
    EXPECT_EQ(::Test::allocationCount() - before, 0u);
}

} // namespace CameraPassesTests
