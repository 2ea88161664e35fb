// Object drawing on the software GPU, driven the way the video worker will drive it: a 512 x 512 image
// with a soft alpha edge drawn into a 1920 x 1080 frame over a patterned background, in every blend
// mode into the frame and the alpha modes into a buffer, flat, under a test camera (depth order, the
// soft edge, the transparency layer and its resolve), lit with shadow-casting lights, as a
// screen-space image. Every pixel read back is compared with the drawing rules computed here on the
// CPU from the read-back source and destination. Each path also leaves a PNG in the test's temporary
// folder (object-drawing/) for a person to look at.

#include "effect/output/OutputShaderEffect.h"
#include "edit/model/Object.h"
#include "effect/EffectBase.h"
#include "effect/output/ObjectDrawing.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/ShaderSet.h"
#include "media/image/ImageService.h"
#include "tests/core/AllocationCount.h"
#include "tests/core/LogCapture.h"
#include "tests/media/BlendReference.h"
#include "tests/media/ServiceStack.h"

#include "tests/effect/TestCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Pixel = std::array<float, 4>;
using Media::Matrix4;
namespace Draw = Effect::ObjectDrawing;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kSide = 512;
// The frame holds half floats; sources are 8-bit and sampled at texel centres.
constexpr float kTolerance = 1.0f / 256;

class Drawer : public Effect::OutputShaderEffect {};

using Test::TestCamera;

using BlendKit::over;

bool near(const Pixel& actual, const Pixel& expected) {
    for (int c = 0; c < 4; ++c)
        if (!(std::abs(actual[c] - expected[c]) <= kTolerance * std::max(1.0f, std::abs(expected[c]))))
            return false;
    return true;
}

// Premultiplied RGBA8 pixels of the soft image: colour ramps, alpha falling to 0 towards the edges.
std::vector<uint8_t> softImage() {
    std::vector<uint8_t> pixels(kSide * kSide * 4);
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            const float dx = (x + 0.5f) / kSide - 0.5f, dy = (y + 0.5f) / kSide - 0.5f;
            const float a = std::clamp(1.6f - 3.2f * std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            const float straight[3] = {x / 511.0f, y / 511.0f, 0.5f};
            uint8_t* p = &pixels[(y * kSide + x) * 4];
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>(std::lround(straight[c] * a * 255));
            p[3] = static_cast<uint8_t>(std::lround(a * 255));
        }
    }
    return pixels;
}

// Premultiplied background: stripes of colour, alpha between 0.5 and 1.
std::vector<uint8_t> background() {
    std::vector<uint8_t> pixels(kWidth * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint8_t a = static_cast<uint8_t>(128 + (x / 16 + y / 16) % 2 * 127);
            uint8_t* p = &pixels[(y * kWidth + x) * 4];
            p[0] = static_cast<uint8_t>((x * 255 / kWidth) * a / 255);
            p[1] = static_cast<uint8_t>(((y * 7) % 256) * a / 255);
            p[2] = static_cast<uint8_t>(((x + y) % 256) * a / 255);
            p[3] = a;
        }
    }
    return pixels;
}

class OutputShaderEffectTest : public Stack::ServiceStack {
protected:
    void SetUp() override {
        image_.copyFromRGBA(28, softImage().data(), kSide, kSide);
        background_.copyFromRGBA(28, background().data(), kWidth, kHeight);
        imagePixels_ = Stack::readTexture(image_.texture(), kSide, kSide);
        frame_.createTexture2D(kWidth, kHeight);
        context_.drawParam.frameBuffer = &frame_;
    }

    Shader::ShaderSet& set() { return *resources().shaderSet; }
    Media::Direct3DService& device() { return *Media::Direct3DService::Get(); }

    // A new frame: the background copied in, work buffers and lights emptied.
    void resetFrame() {
        frame_.beginFrame();
        set().copyTexel.renderResource(frame_, background_);
    }

    std::vector<Pixel> readFrame() { return Stack::readTexture(frame_.texture(), kWidth, kHeight); }

    // An opaque image of ramps and a blue channel that changes fast from texel to texel.
    static std::unique_ptr<Media::ResourceBuffer> opaqueImage(uint32_t w, uint32_t h) {
        std::vector<uint8_t> opaque(w * h * 4);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t rgba[4] = {uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)),
                                         uint8_t((x * 7 + y * 13) % 256), 255};
                std::copy(rgba, rgba + 4, &opaque[(y * w + x) * 4]);
            }
        auto image = std::make_unique<Media::ResourceBuffer>(0, 0);
        image->copyFromRGBA(28, opaque.data(), w, h);
        return image;
    }

    // The image drawn with the context's parameters through the general shader (a vertex list of the
    // caller's, the border sampler); the parameters are reset afterwards.
    std::vector<Pixel> drawGeneral(Media::ResourceBuffer& image) {
        context_.drawParam.sampler = (*resources().samplerStates)[0].createResource();
        context_.vertexList = Media::VertexListQuadPosUvCommon::getSharedQuad(float(image.getWidth()),
                                                                              float(image.getHeight()));
        resetFrame();
        drawer_.drawObject(context_, frame_, &image);
        context_.vertexList = nullptr;
        context_.drawParam = Render::DrawParam{};
        context_.drawParam.frameBuffer = &frame_;
        return readFrame();
    }

    // The image texel that lands on frame pixel (x, y) when it is drawn 1:1 at the frame centre.
    const Pixel* texelAt(uint32_t x, uint32_t y) const {
        const int32_t u = static_cast<int32_t>(x) - static_cast<int32_t>(kWidth - kSide) / 2;
        const int32_t v = static_cast<int32_t>(y) - static_cast<int32_t>(kHeight - kSide) / 2;
        if (u < 0 || v < 0 || u >= int32_t(kSide) || v >= int32_t(kSide))
            return nullptr;
        return &imagePixels_[v * kSide + u];
    }

    // Compares the whole frame with `expected(x, y, before)`; reports the first mismatches.
    template <class Rule>
    void expectFrame(const std::vector<Pixel>& before, const std::vector<Pixel>& after, Rule rule,
                     const std::string& what) {
        int failures = 0;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const std::size_t i = y * kWidth + x;
                const Pixel expected = rule(x, y, before[i]);
                if (!near(after[i], expected) && ++failures <= 3)
                    ADD_FAILURE() << what << " at (" << x << ", " << y << "): got " << after[i][0] << " "
                                  << after[i][1] << " " << after[i][2] << " " << after[i][3] << ", expected "
                                  << expected[0] << " " << expected[1] << " " << expected[2] << " "
                                  << expected[3];
            }
        }
        EXPECT_EQ(failures, 0) << what;
    }

    // For a person to look at: the picture straight-alpha on black.
    void savePng(const std::vector<Pixel>& pixels, uint32_t width, uint32_t height, const std::string& name) {
        const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "object-drawing";
        std::filesystem::create_directories(folder);
        std::vector<uint8_t> bytes(pixels.size() * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const Pixel& p = pixels[i];
            const uint8_t rgba[4] = {to8(p[2]), to8(p[1]), to8(p[0]), to8(p[3])};
            std::copy(rgba, rgba + 4, &bytes[i * 4]);
        }
        Media::ImageService::saveToFile((folder / (name + ".png")).string(), bytes.data(), width, height,
                                        width * 4, Media::ImageSourceFormat::Pbgra32,
                                        Media::ImageContainer::Png);
    }
    static uint8_t to8(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

    std::shared_ptr<Edit::Object> camera(const Matrix4& viewProjection) {
        auto object = std::make_shared<Edit::Object>(nullptr);
        auto control = std::make_shared<TestCamera>();
        control->viewProjection = viewProjection;
        object->effects.push_back(control);
        return object;
    }

    // The camera the tests look through: the eye 1024 pixels in front of the frame centre, so that
    // z = 0 lands pixel-exact.
    static Matrix4 frontCamera() { return Render::DrawParam{}.getScreenMatrix(kWidth, kHeight); }

    Drawer drawer_;
    Media::ResourceBuffer image_{0, 0};
    Media::ResourceBuffer background_{0, 0};
    std::vector<Pixel> imagePixels_;
    Media::RenderBuffer frame_{Media::Direct3DService::Get()->pixelFormat(), Media::SampleDesc{}};
    Render::RenderVideoTarget context_;
};

// Flat drawing in every blend mode into the frame: modes 1 to 12 composite their formula over the
// destination, 0 and the alpha modes (drawn as normal into a frame) the image times alpha.
TEST_F(OutputShaderEffectTest, BlendModesIntoTheFrame) {
    const int modes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 21};
    for (int mode : modes) {
        resetFrame();
        const std::vector<Pixel> before = readFrame();
        context_.drawParam.setBlend(mode);
        context_.drawParam.alpha = 0.8f;
        drawer_.drawObject(context_, frame_, &image_);
        const std::vector<Pixel> after = readFrame();
        const int blend = mode >= 20 ? 0 : mode;
        expectFrame(
            before, after,
            [&](uint32_t x, uint32_t y, const Pixel& d) {
                const Pixel* s = texelAt(x, y);
                if (s == nullptr)
                    return d;
                if (blend == 0)
                    return over(BlendKit::scale(*s, 0.8f), d);
                const Pixel shaded = BlendKit::blendReference(*s, d, blend, 0.8f, Pixel{0, 0, 0, 0});
                return over(shaded, d);
            },
            "blend " + std::to_string(mode));
        savePng(after, kWidth, kHeight, "flat-blend-" + std::to_string(mode));
    }
}

// The alpha modes into a buffer replace the destination with their result; 0 composites over it.
TEST_F(OutputShaderEffectTest, AlphaModesIntoABuffer) {
    Media::ResourceBuffer target(kWidth, kHeight);
    for (int mode : {0, 20, 21, 22, 23}) {
        set().copyTexel.drawResource(target, background_, nullptr);
        const std::vector<Pixel> before = Stack::readTexture(target.texture(), kWidth, kHeight);
        Render::DrawParam param;
        param.setBlend(mode);
        param.alpha = 0.6f;
        drawer_.drawObjectToBuffer(param, target, &image_, nullptr);
        const std::vector<Pixel> after = Stack::readTexture(target.texture(), kWidth, kHeight);
        expectFrame(
            before, after,
            [&](uint32_t x, uint32_t y, const Pixel& d) {
                const Pixel* s = texelAt(x, y);
                if (s == nullptr)
                    return d;
                if (mode == 0)
                    return over(BlendKit::scale(*s, 0.6f), d);
                return BlendKit::blendReference(*s, d, mode, 0.6f, d);
            },
            "buffer blend " + std::to_string(mode));
        savePng(after, kWidth, kHeight, "buffer-blend-" + std::to_string(mode));
    }
}

// A missing image samples as transparent black: the frame keeps its pixels in every path.
TEST_F(OutputShaderEffectTest, NoImageDrawsTransparent) {
    auto quad = std::make_shared<Media::VertexListQuadPosUv>();
    const float h = 200;
    quad->vertices = {
        {-h, -h, 0, 0, 0, 1, 0}, {h, -h, 0, 1, 0, 1, 0}, {h, h, 0, 1, 1, 1, 0}, {-h, h, 0, 0, 1, 1, 0}};
    context_.vertexList = quad;
    for (bool withCamera : {false, true}) {
        resetFrame();
        context_.drawParam.cameraControl = withCamera ? camera(frontCamera()) : nullptr;
        const std::vector<Pixel> before = readFrame();
        drawer_.drawObject(context_, frame_, nullptr);
        expectFrame(
            before, readFrame(), [](uint32_t, uint32_t, const Pixel& d) { return d; },
            withCamera ? "camera, no image" : "flat, no image");
    }
}

// Placement from the draw parameters: alpha 0 draws nothing, a parameter that is not finite skips the
// object with one warning for the effect however often it comes, a screen-space image lands at its
// offset.
TEST_F(OutputShaderEffectTest, SkippedAndScreenSpaceDraws) {
    resetFrame();
    const std::vector<Pixel> before = readFrame();
    context_.drawParam.alpha = 0;
    drawer_.drawObject(context_, frame_, &image_);
    context_.drawParam.alpha = 1;
    {
        ::Test::LogCapture log;
        context_.drawParam.ox = NAN;
        drawer_.drawObject(context_, frame_, &image_);
        context_.drawParam.ox = 0;
        context_.drawParam.rz = INFINITY;
        context_.drawParam.cameraControl = camera(frontCamera());
        frame_.addLight({Media::kShadowLightKind, {0, 0, -1000, 0, 0, 0, 0, 2000, 4000}});
        drawer_.drawObject(context_, frame_, &image_);
        int warnings = 0;
        for (const ::Test::LogEntry& entry : log.entries)
            warnings += entry.place == "Effect::OutputShaderEffect::drawObject";
        EXPECT_EQ(warnings, 1);
    }
    expectFrame(
        before, readFrame(), [](uint32_t, uint32_t, const Pixel& d) { return d; }, "skipped draws");

    // The image's pixel (i, j) lands on frame pixel (i, j) minus the offset.
    resetFrame();
    Render::RenderVideoTarget screen;
    screen.drawParam.ox = 100;
    screen.drawParam.oy = -40;
    screen.drawParam.alpha = 0.5f;
    drawer_.drawScreenSpaceImage(screen, frame_, &image_);
    const std::vector<Pixel> after = readFrame();
    const int32_t offsetX = (int32_t(kSide) - int32_t(kWidth)) / 2 - 100;
    const int32_t offsetY = (int32_t(kSide) - int32_t(kHeight)) / 2 + 40;
    expectFrame(
        before, after,
        [&](uint32_t x, uint32_t y, const Pixel& d) {
            const int32_t u = int32_t(x) + offsetX, v = int32_t(y) + offsetY;
            if (u < 0 || v < 0 || u >= int32_t(kSide) || v >= int32_t(kSide))
                return d;
            return over(BlendKit::scale(imagePixels_[v * kSide + u], 0.5f), d);
        },
        "screen-space image");
    savePng(after, kWidth, kHeight, "screen-space");
}

// Under a camera: objects of one colour at several depths, in drawing order; the frame centre after
// the transparency layer is resolved follows the depth rules.
TEST_F(OutputShaderEffectTest, CameraDepthOrderAndTransparency) {
    struct Layer {
        Pixel color; // premultiplied
        float z;
    };
    struct Case {
        const char* name;
        std::vector<Layer> layers;
    };
    const Pixel red{1, 0, 0, 1}, green{0, 1, 0, 1}, halfBlue{0, 0, 0.5f, 0.5f},
        quarterWhite{0.25f, 0.25f, 0.25f, 0.25f};
    const Case cases[] = {
        {"near then far", {{red, -100}, {green, 100}}},
        {"far then near", {{green, 100}, {red, -100}}},
        {"soft edge a quarter pixel in front", {{green, 0}, {red, -0.25f}}},
        {"translucent in front of opaque", {{green, 50}, {halfBlue, -50}}},
        {"translucent behind opaque", {{halfBlue, 50}, {green, -50}}},
        {"two translucent out of order", {{halfBlue, -50}, {quarterWhite, 50}, {red, 200}}},
    };
    const Matrix4 view = frontCamera();
    for (const Case& c : cases) {
        resetFrame();
        context_.drawParam.cameraControl = camera(view);
        const std::vector<Pixel> before = readFrame();
        const std::size_t centre = (kHeight / 2) * kWidth + kWidth / 2;
        BlendKit::DepthReference reference{before[centre], true};
        Media::ResourceBuffer solid(64, 64);
        for (const Layer& layer : c.layers) {
            solid.clear(layer.color.data());
            context_.drawParam.oz = layer.z;
            drawer_.drawObject(context_, frame_, &solid);
            reference.draw(layer.color, 51.2f / (layer.z + 1024));
        }
        const Media::UnorderedAccessView views[3] = {
            frame_.getDepthBuffer().unorderedAccessView(),
            frame_.getTransparentBuffer().unorderedAccessView(),
            frame_.getTransparentDepthBuffer().unorderedAccessView()};
        device().setRenderTargetWithUnorderedAccessViews(frame_.renderTargetView(), 3, views);
        set().resolveTransparent.draw((*resources().blendStates)[0].createResource());
        const std::vector<Pixel> after = readFrame();
        const Pixel expected = reference.resolved();
        EXPECT_TRUE(near(after[centre], expected))
            << c.name << ": got " << after[centre][0] << " " << after[centre][1] << " " << after[centre][2]
            << " " << after[centre][3] << ", expected " << expected[0] << " " << expected[1] << " "
            << expected[2] << " " << expected[3];
        std::string file = std::string("camera-") + c.name;
        std::replace(file.begin(), file.end(), ' ', '-');
        savePng(after, kWidth, kHeight, file);
    }
}

// Under a camera the soft image at z = 0 lands pixel-exact; a blend mode composites with the frame.
TEST_F(OutputShaderEffectTest, CameraBlendMatchesFlat) {
    for (int mode : {0, 3}) {
        resetFrame();
        context_.drawParam.cameraControl = camera(frontCamera());
        context_.drawParam.setBlend(mode);
        const std::vector<Pixel> before = readFrame();
        drawer_.drawObject(context_, frame_, &image_);
        const Media::UnorderedAccessView views[3] = {
            frame_.getDepthBuffer().unorderedAccessView(),
            frame_.getTransparentBuffer().unorderedAccessView(),
            frame_.getTransparentDepthBuffer().unorderedAccessView()};
        device().setRenderTargetWithUnorderedAccessViews(frame_.renderTargetView(), 3, views);
        set().resolveTransparent.draw((*resources().blendStates)[0].createResource());
        const std::vector<Pixel> after = readFrame();
        expectFrame(
            before, after,
            [&](uint32_t x, uint32_t y, const Pixel& d) {
                const Pixel* s = texelAt(x, y);
                if (s == nullptr || (*s)[3] < 0.001f)
                    return d;
                const Pixel shaded = mode == 0 ? *s : BlendKit::blendReference(*s, d, mode, 1.0f, d);
                // Translucent pixels go to the transparency layer, resolved over the frame.
                return over(shaded, d);
            },
            "camera blend " + std::to_string(mode));
        savePng(after, kWidth, kHeight, "camera-blend-" + std::to_string(mode));
    }
}

// Lit drawing: the colour and the normal with the gloss land in the frame and the normal buffer; blend
// 0 casts shadows into the maps of the first 8 shadow lights only; other blends cast none. A flat
// object (zero depth scale) still gets a finite normal.
TEST_F(OutputShaderEffectTest, LitDrawingAndShadows) {
    Media::ResourceBuffer solid(256, 256);
    const Pixel color{0.2f, 0.4f, 0.6f, 1};
    solid.clear(color.data());
    struct Case {
        int blend;
        float sz;
    };
    for (const Case c : {Case{0, 1}, Case{0, 0}, Case{3, 1}}) {
        resetFrame();
        for (int i = 0; i < 10; ++i) {
            // Light 2 gives no shadow; the others look along +z from 1000 pixels before the target.
            Media::LightRecord light{i == 2 ? 1 : Media::kShadowLightKind,
                                     {0, 0, -1000, 0, 0, 0, 0, 2000, 4000}};
            frame_.addLight(light);
        }
        context_.drawParam.cameraControl = camera(frontCamera());
        context_.drawParam.setBlend(c.blend);
        context_.drawParam.sz = c.sz;
        context_.drawParam.shine = 0.3f;
        drawer_.drawObject(context_, frame_, &solid);
        const std::size_t centre = (kHeight / 2) * kWidth + kWidth / 2;
        const std::string what = "blend " + std::to_string(c.blend) + ", sz " + std::to_string(c.sz);

        const std::vector<Pixel> frame = readFrame();
        if (c.blend == 0) {
            EXPECT_TRUE(near(frame[centre], color)) << what;
            const Media::ResourceBuffer& normals = frame_.getNormalBuffer();
            const Pixel n = Stack::readTexture(normals.texture(), kWidth, kHeight)[centre];
            EXPECT_NEAR(std::abs(n[2]), 1.0f, 1e-3f) << what;
            EXPECT_NEAR(n[0], 0.0f, 1e-3f) << what;
            EXPECT_NEAR(n[1], 0.0f, 1e-3f) << what;
            EXPECT_NEAR(n[3], 0.3f, 1e-3f) << what;
        }
        // Seen from the light the object lies 1000 pixels away: depth 1000 / 4000 + 0.5.
        for (std::size_t i = 0; i < 10; ++i) {
            Media::ResourceBuffer& map = frame_.getShadowBuffer(i);
            const uint32_t side = map.getWidth();
            const std::vector<Pixel> texels = Stack::readTexture(map.texture(), side, side);
            const Pixel stored = texels[(side / 2) * side + side / 2];
            const bool casts = c.blend == 0 && i < 8 && i != 2;
            // The area the draw noted holds every texel it wrote, and far less than the whole map.
            const Media::PixelRect area = frame_.shadowArea(i);
            EXPECT_EQ(area.empty(), !casts) << what << ", light " << i;
            EXPECT_LT(int64_t(area.right - area.left) * (area.bottom - area.top), int64_t(side) * side / 4)
                << what << ", light " << i;
            for (uint32_t t = 0; t < side * side; ++t) {
                const int32_t x = int32_t(t % side), y = int32_t(t / side);
                if (texels[t][0] < 1 &&
                    !(x >= area.left && x < area.right && y >= area.top && y < area.bottom)) {
                    ADD_FAILURE() << what << ", light " << i << ": texel (" << x << ", " << y
                                  << ") written outside the noted area";
                    break;
                }
            }
            EXPECT_NEAR(stored[0], casts ? 0.75f : 1.0f, 1e-3f) << what << ", light " << i;
            if (casts) {
                EXPECT_NEAR(stored[1], 0.5625f, 1e-3f) << what << ", light " << i;
            }
        }
        savePng(frame, kWidth, kHeight, "lit-" + std::to_string(c.blend) + "-sz" + std::to_string(int(c.sz)));
    }
}

// Billboards: 3 turns the object to face the camera, so a camera turned about y draws it as a camera
// looking straight on would; a camera looking straight up or down leaves it unturned; 1 and 2 draw
// as 0. Every non-zero billboard marks the context as fixed size.
TEST_F(OutputShaderEffectTest, Billboards) {
    auto cameraView = [](float degreesX, float degreesY) {
        Render::DrawParam turn;
        turn.rx = degreesX;
        turn.ry = degreesY;
        return Draw::multiply(turn.getRotationMatrix(), frontCamera());
    };
    auto drawWith = [&](const Matrix4& view, int billboard) {
        resetFrame();
        context_.drawParam.cameraControl = camera(view);
        context_.drawParam.billboard = billboard;
        context_.fixedSizeMark = 0;
        drawer_.drawObject(context_, frame_, &image_);
        EXPECT_EQ(context_.fixedSizeMark, billboard != 0 ? 1 : 0);
        return readFrame();
    };
    struct Case {
        const char* name;
        Matrix4 view;
        int billboard;
        Matrix4 sameAsView;
        int sameAsBillboard;
    };
    const Case cases[] = {
        {"turned camera faces", cameraView(0, 30), 3, frontCamera(), 0},
        {"billboard 1 draws as 0", cameraView(0, 30), 1, cameraView(0, 30), 0},
        {"billboard 2 draws as 0", cameraView(20, 0), 2, cameraView(20, 0), 0},
        {"looking straight down", cameraView(90, 0), 3, cameraView(90, 0), 0},
        {"looking straight up", cameraView(-90, 0), 3, cameraView(-90, 0), 0},
    };
    ::Test::LogCapture log;
    for (const Case& c : cases) {
        const std::vector<Pixel> drawn = drawWith(c.view, c.billboard);
        const std::vector<Pixel> reference = drawWith(c.sameAsView, c.sameAsBillboard);
        expectFrame(
            reference, drawn, [](uint32_t, uint32_t, const Pixel& d) { return d; }, c.name);
    }
    for (const ::Test::LogEntry& entry : log.entries)
        EXPECT_NE(entry.place, "Effect::OutputShaderEffect::drawObject") << entry.text;
}

// The matrix helpers at their edges: flattened objects keep finite normals pointing where the limit
// points; billboards of degenerate directions are the identity; the destination rectangle covers the
// object, or the whole frame when a vertex lies behind the eye.
TEST(ObjectDrawingMath, Edges) {
    struct NormalCase {
        const char* name;
        Render::DrawParam param;
        std::array<float, 3> normal, expected;
    };
    Render::DrawParam flatX, flatZ, flatXY, turnedFlat, none;
    flatX.sx = 0;
    flatZ.sz = 0;
    flatXY.sx = flatXY.sy = 0;
    turnedFlat.sz = 0;
    turnedFlat.ry = 90;
    none.sx = none.sy = none.sz = 0;
    const NormalCase normals[] = {
        {"x flattened, normal along z", flatX, {0, 0, -1}, {0, 0, -1}},
        {"x flattened, normal along x", flatX, {1, 0, 0}, {1, 0, 0}},
        {"z flattened quad", flatZ, {0, 0, -1}, {0, 0, -1}},
        {"x and y flattened", flatXY, {0, 0, 1}, {0, 0, 1}},
        {"z flattened, turned about y", turnedFlat, {0, 0, -1}, {-1, 0, 0}},
        {"all flattened", none, {0, 1, 0}, {0, 1, 0}},
    };
    for (const NormalCase& c : normals) {
        const Matrix4 inverse = Draw::normalInverse(c.param.getObjectMatrix());
        ASSERT_TRUE(Draw::allFinite(inverse)) << c.name;
        // Normals go through the transpose of the inverse.
        std::array<float, 3> n{};
        for (int j = 0; j < 3; ++j)
            n[j] = c.normal[0] * inverse[j * 4] + c.normal[1] * inverse[j * 4 + 1] +
                   c.normal[2] * inverse[j * 4 + 2];
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        ASSERT_GT(length, 0) << c.name;
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(n[j] / length, c.expected[j], 1e-4f) << c.name << " component " << j;
    }

    const float nan = NAN;
    const std::array<float, 3> degenerate[] = {
        {0, 0, 0}, {0, 1, 0}, {0, -3, 0}, {nan, 0, 1}, {INFINITY, 0, 0}};
    for (const auto& d : degenerate)
        EXPECT_EQ(Draw::billboardRotation(d[0], d[1], d[2]), Draw::identity());

    Render::DrawParam param;
    auto quad = Media::VertexListQuadPosUvCommon::getSharedQuad(512, 512);
    const Draw::PixelRect centred = Draw::screenBounds(
        *quad, Draw::multiply(param.getObjectMatrix(), param.getScreenMatrix(kWidth, kHeight)), kWidth,
        kHeight);
    // The image covers [704, 1216) x [284, 796); the rectangle adds a pixel or two for filtering.
    EXPECT_TRUE(centred.left <= 704 && centred.left >= 702) << centred.left;
    EXPECT_TRUE(centred.right >= 1216 && centred.right <= 1218) << centred.right;
    EXPECT_TRUE(centred.top <= 284 && centred.top >= 282) << centred.top;
    EXPECT_TRUE(centred.bottom >= 796 && centred.bottom <= 798) << centred.bottom;
    param.oz = -2000; // behind the eye 1024 pixels in front of the frame
    const Matrix4 behind = Draw::multiply(param.getObjectMatrix(), param.getScreenMatrix(kWidth, kHeight));
    const Draw::PixelRect whole = Draw::screenBounds(*quad, behind, kWidth, kHeight);
    EXPECT_EQ(whole.left, 0);
    EXPECT_EQ(whole.top, 0);
    EXPECT_EQ(whole.right, int32_t(kWidth));
    EXPECT_EQ(whole.bottom, int32_t(kHeight));
}

// A textured list takes the single-sample shader only where every triangle covering pixels has a
// footprint under 1.04 texels and one depth under the screen's perspective.
TEST(ObjectDrawingTest, ListTakesSingleSampleTriangleByTriangle) {
    // A 64 x 64 texture over a 200 x 100 rectangle of two triangles: 0.32 and 0.64 texels a pixel.
    auto list = std::make_shared<Media::VertexListTrianglePosUvNorm>();
    const Media::XYZ_UV_NORM c[4] = {{-100, -50, 0, 0, 0, -1, 0, 0, 1, 0},
                                     {100, -50, 0, 0, 0, -1, 1, 0, 1, 0},
                                     {100, 50, 0, 0, 0, -1, 1, 1, 1, 0},
                                     {-100, 50, 0, 0, 0, -1, 0, 1, 1, 0}};
    list->vertices = {c[0], c[1], c[2], c[0], c[2], c[3]};
    Media::VertexListQuadPosColor colored;
    colored.vertices = {
        {-1, -1, 0, 1, 1, 1, 1}, {1, -1, 0, 1, 1, 1, 1}, {1, 1, 0, 1, 1, 1, 1}, {-1, 1, 0, 1, 1, 1, 1}};
    struct Case {
        const char* name;
        float scale, rotationY, texture;
        bool expected;
    } cases[] = {
        {"magnified", 1, 0, 64, true},
        {"two texels a pixel down", 1, 0, 200, false},
        {"minified", 0.4f, 0, 64, false},
        {"turned about y: depth varies across each triangle", 1, 30, 64, false},
    };
    for (const Case& k : cases) {
        Render::DrawParam param;
        param.sx = param.sy = k.scale;
        param.ry = k.rotationY;
        const Matrix4 wvp = Draw::multiply(param.getObjectMatrix(), param.getScreenMatrix(kWidth, kHeight));
        EXPECT_EQ(Draw::listTakesSingleSample(*list, wvp, k.texture, k.texture, kWidth, kHeight), k.expected)
            << k.name;
    }
    Render::DrawParam param;
    const Matrix4 wvp = Draw::multiply(param.getObjectMatrix(), param.getScreenMatrix(kWidth, kHeight));
    EXPECT_FALSE(Draw::listTakesSingleSample(colored, wvp, 64, 64, kWidth, kHeight));
    // A triangle without area covers nothing and does not count.
    list->vertices.push_back(c[0]);
    list->vertices.push_back(c[0]);
    list->vertices.push_back({-100, -50, 0, 0, 0, -1, 1, 1, 1, 0});
    EXPECT_TRUE(Draw::listTakesSingleSample(*list, wvp, 64, 64, kWidth, kHeight));
}

// A long list's bounds and sampling are remembered between draws; a change in place (marked or not),
// another matrix or another texture size asks again.
TEST(ObjectDrawingTest, LongListsAnswerAgainWhenTheyOrTheDrawChange) {
    auto list = std::make_shared<Media::VertexListTrianglePosUvNorm>();
    for (int i = 0; i < 2000; ++i) { // small triangles along a line 200 pixels long
        const float x = -100 + 0.1f * float(i);
        list->vertices.push_back({x, -1, 0, 0, 0, -1, 0, 0, 1, 0});
        list->vertices.push_back({x + 0.1f, -1, 0, 0, 0, -1, 0.001f, 0, 1, 0});
        list->vertices.push_back({x, 1, 0, 0, 0, -1, 0, 0.01f, 1, 0});
    }
    Render::DrawParam param;
    const Matrix4 wvp = Draw::multiply(param.getObjectMatrix(), param.getScreenMatrix(kWidth, kHeight));
    const auto bounds = [&](const Matrix4& m) {
        const Draw::PixelRect r = Draw::screenBounds(*list, m, kWidth, kHeight);
        return std::array<int32_t, 4>{r.left, r.top, r.right, r.bottom};
    };
    const std::array<int32_t, 4> first = bounds(wvp);
    EXPECT_EQ(bounds(wvp), first);
    EXPECT_EQ(first[2] - first[0], 202); // 200 pixels and a pixel of margin each side
    EXPECT_TRUE(Draw::listTakesSingleSample(*list, wvp, 64, 64, kWidth, kHeight));

    list->vertices.back().x += 50; // written in place without a mark: the last vertex differs
    EXPECT_EQ(bounds(wvp)[2], first[2] + 50);
    list->vertices.back().x -= 50;
    list->vertices[3000].x += 300; // in the middle: marked
    list->markChanged();
    EXPECT_EQ(bounds(wvp)[2], first[2] + 200);
    list->vertices[3000].x -= 300;
    list->markChanged();

    param.ox = 10;
    const Matrix4 moved = Draw::multiply(param.getObjectMatrix(), param.getScreenMatrix(kWidth, kHeight));
    EXPECT_EQ(bounds(moved)[0], first[0] + 10);
    EXPECT_EQ(bounds(wvp), first);
    // 2000 texels over 0.1 pixels: far above one texel a pixel.
    EXPECT_FALSE(Draw::listTakesSingleSample(*list, wvp, 2000, 2000, kWidth, kHeight));
    EXPECT_TRUE(Draw::listTakesSingleSample(*list, wvp, 64, 64, kWidth, kHeight));
}

// Blend modes read their destination in place where the driver can (by framebuffer fetch in the
// single-sample shaders, after a texture barrier for minified quads and screen-space images) and from
// a copy otherwise. Overlapping draws, each reading what the one before wrote, into the frame and into
// a buffer come out the same to the bit both ways.
TEST_F(OutputShaderEffectTest, DestinationReadInPlaceMatchesTheCopy) {
    EXPECT_TRUE(device().capabilities().textureBarrier);
    Media::ResourceBuffer target(kWidth, kHeight);
    auto run = [&] {
        resetFrame();
        set().copyTexel.drawResource(target, background_, nullptr);
        Render::DrawParam& param = context_.drawParam;
        param.alpha = 0.7f;
        for (int mode = 1; mode <= 12; ++mode) {
            param.setBlend(mode);
            param.ox = mode * 23.0f - 150;
            param.oy = mode * 11.0f - 70;
            // Every third one minified, which takes the general shader.
            param.sx = param.sy = mode % 3 == 0 ? 0.6f : 1.0f;
            drawer_.drawObject(context_, frame_, &image_);
        }
        Render::RenderVideoTarget screen;
        screen.drawParam.setBlend(3);
        for (float offset : {60.0f, -20.0f}) {
            screen.drawParam.ox = screen.drawParam.oy = offset;
            drawer_.drawScreenSpaceImage(screen, frame_, &image_);
        }
        for (int mode : {5, 20, 21, 22, 23, 9}) {
            param.setBlend(mode);
            param.ox = mode * 7.0f - 80;
            param.sx = param.sy = mode == 21 ? 0.6f : 1.0f;
            drawer_.drawObjectToBuffer(param, target, &image_, nullptr);
        }
        param = Render::DrawParam{};
        param.frameBuffer = &frame_;
        return std::pair(readFrame(), Stack::readTexture(target.texture(), kWidth, kHeight));
    };
    const auto inPlace = run();
    device().setRenderTargetReads(false);
    const auto copied = run();
    device().setRenderTargetReads(true);
    EXPECT_TRUE(inPlace.first == copied.first);
    EXPECT_TRUE(inPlace.second == copied.second);
    resetFrame();
    EXPECT_FALSE(inPlace.first == readFrame());
    savePng(inPlace.first, kWidth, kHeight, "blend-in-place");
}

// A minified image quad takes a shader whose samples per axis are fixed for the draw (its transparent
// border made by the shader when the caller gives no sampler; along the image's axes within 3 x 3
// texels, from texels it loads and weighs itself): its pixels match the general shader's, which finds
// the count at each pixel, to a step of the 8-bit source. Opaque images show the border's share along
// their edges; odd sizes and offsets put the pixel centres at uneven texel phases.
TEST_F(OutputShaderEffectTest, UniformMinifiedMatchesPerPixel) {
    const auto edged = opaqueImage(200, 120);
    const auto odd = opaqueImage(201, 77);
    Media::SamplerState* border = (*resources().samplerStates)[0].createResource();
    struct Case {
        Media::ResourceBuffer* image;
        float sx, sy, rz, ox, oy;
        int32_t blend;
        bool threeTexels; // without a sampler of the caller's, the texel-loading shader
    };
    const Case cases[] = {
        // 2 x 2 samples, three texels apart, on both axes; the odd image at uneven offsets.
        {edged.get(), 0.7f, 0.7f, 0, 37.5f, 0, 0, true},
        {odd.get(), 0.55f, 0.9f, 0, 13.3f, -7.7f, 0, true},
        {&image_, 0.8f, 0.6f, 0, -101.25f, 3.5f, 0, true},
        // Two texels a pixel (samples a texel apart), one sample down; turned half round.
        {odd.get(), 0.5f, 1.3f, 0, 0.5f, 0.25f, 0, true},
        {odd.get(), 0.75f, 0.6f, 180, -21.1f, 9.9f, 0, true},
        // Fallbacks: samples further apart, more samples, turned, a quarter turn, a blend mode.
        {edged.get(), 0.45f, 0.45f, 0, 37.5f, 0, 0, false},
        {edged.get(), 0.3f, 0.7f, 25, 37.5f, 0, 0, false},
        {&image_, 0.2f, 0.22f, 40, 37.5f, 0, 0, false},
        {&image_, 0.7f, 0.7f, -10, 37.5f, 0, 0, false},
        {odd.get(), 0.7f, 0.6f, 90, 5.5f, 0, 0, false},
        {odd.get(), 0.7f, 0.6f, 0, 5.5f, 0, 3, true},
    };
    constexpr float kStep = 1.0f / 255;
    for (const Case& c : cases) {
        for (Media::SamplerState* sampler : {static_cast<Media::SamplerState*>(nullptr), border}) {
            Render::DrawParam& param = context_.drawParam;
            param.sx = c.sx, param.sy = c.sy, param.rz = c.rz;
            param.ox = c.ox, param.oy = c.oy, param.alpha = 0.8f;
            param.setBlend(c.blend);
            param.sampler = sampler;
            const Matrix4 wvp = Draw::multiply(param.getWorldMatrix(), param.getViewProjectionMatrix());
            Draw::UniformSamples samples;
            EXPECT_TRUE(Draw::uniformSamples(wvp, float(c.image->getWidth()), float(c.image->getHeight()),
                                             kWidth, kHeight, samples));
            EXPECT_EQ(samples.threeTexels, c.threeTexels)
                << "scale " << c.sx << " x " << c.sy << ", turn " << c.rz;
            const int32_t* counts = samples.counts;
            resetFrame();
            drawer_.drawObject(context_, frame_, c.image);
            const std::vector<Pixel> uniform = readFrame();
            // A list of the caller's takes the general shader.
            const std::vector<Pixel> perPixel = drawGeneral(*c.image);
            int failures = 0;
            for (std::size_t i = 0; i < uniform.size(); ++i)
                for (int k = 0; k < 4; ++k)
                    if (!(std::abs(uniform[i][k] - perPixel[i][k]) <= kStep) && ++failures <= 3)
                        ADD_FAILURE() << "scale " << c.sx << " x " << c.sy << ", turn " << c.rz
                                      << ", samples " << counts[0] << " x " << counts[1] << ", blend "
                                      << c.blend << (sampler ? ", border sampler" : "") << ": pixel ("
                                      << i % kWidth << ", " << i / kWidth << ") " << k << " got "
                                      << uniform[i][k] << ", general " << perPixel[i][k];
            EXPECT_EQ(failures, 0);
        }
    }
    // Under perspective, or with the footprint on a step of the count, the pixels find it themselves.
    Draw::UniformSamples samples;
    const int32_t* counts = samples.counts;
    Matrix4 perspective = Draw::identity();
    perspective[3] = 0.001f;
    EXPECT_FALSE(Draw::uniformSamples(perspective, 512, 512, kWidth, kHeight, samples));
    Matrix4 half = Render::DrawParam{}.getScreenMatrix(kWidth, kHeight);
    for (int i : {0, 1, 4, 5})
        half[i] *= 0.5f; // 2 texels a pixel: 2.5 samples
    EXPECT_TRUE(Draw::uniformSamples(half, 512, 512, kWidth, kHeight, samples));
    for (int i : {0, 1, 4, 5})
        half[i] *= 1.25f; // 1.6 texels a pixel: 2.3 samples
    EXPECT_TRUE(Draw::uniformSamples(half, 512, 512, kWidth, kHeight, samples));
    EXPECT_EQ(counts[0], 2);
    for (int i : {0, 1, 4, 5})
        half[i] *= 0.5f; // 3.2 texels a pixel
    EXPECT_TRUE(Draw::uniformSamples(half, 512, 512, kWidth, kHeight, samples));
    EXPECT_EQ(counts[1], 3);
    Matrix4 unit = Render::DrawParam{}.getScreenMatrix(kWidth, kHeight);
    EXPECT_FALSE(Draw::uniformSamples(unit, 512, 512, kWidth, kHeight, samples));
    for (int i : {0, 1})
        unit[i] *= 0.25f; // 4 texels a pixel across, 1 down: 3.5 and 2.0 samples, the latter on a step
    EXPECT_FALSE(Draw::uniformSamples(unit, 512, 512, kWidth, kHeight, samples));
}

// After the first draws of a kind, drawing allocates nothing in any path.
// A draw texel for pixel with texel centres on pixel centres samples by points: the same picture as
// the general shader's filtering. Half a pixel off, a shade larger or turned a little, it filters.
TEST_F(OutputShaderEffectTest, TexelAlignedDrawsMatchFilteredOnes) {
    const auto even = opaqueImage(200, 120);
    const auto odd = opaqueImage(201, 77);
    struct Case {
        Media::ResourceBuffer* image;
        float sx, sy, rz, ox, oy;
        int32_t blend;
        bool aligned;
    };
    const Case cases[] = {
        {even.get(), 1, 1, 0, 0, 0, 0, true},      {even.get(), 1, 1, 0, 37, -12, 0, true},
        {odd.get(), 1, 1, 0, 0.5f, 0.5f, 0, true}, {even.get(), 1, 1, 180, 3, 4, 0, true},
        {even.get(), 1, 1, 0, 5, 0, 3, true},      {odd.get(), 1, 1, 0, 0, 0, 0, false},
        {even.get(), 1, 1, 0, 0.3f, 0, 0, false},  {even.get(), 1.01f, 1, 0, 0, 0, 0, false},
        {even.get(), 1, 1, 0.02f, 0, 0, 0, false},
    };
    constexpr float kStep = 1.0f / 255;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.sx << ", turn " << c.rz << ", offset " << c.ox
                                        << ", " << c.oy << ", blend " << c.blend);
        Render::DrawParam& param = context_.drawParam;
        param.sx = c.sx, param.sy = c.sy, param.rz = c.rz;
        param.ox = c.ox, param.oy = c.oy, param.alpha = 0.8f;
        param.setBlend(c.blend);
        const Matrix4 wvp = Draw::multiply(param.getWorldMatrix(), param.getViewProjectionMatrix());
        EXPECT_EQ(
            Draw::texelAligned(wvp, float(c.image->getWidth()), float(c.image->getHeight()), kWidth, kHeight),
            c.aligned);
        resetFrame();
        drawer_.drawObject(context_, frame_, c.image);
        const std::vector<Pixel> fast = readFrame();
        const std::vector<Pixel> general = drawGeneral(*c.image);
        int failures = 0;
        for (std::size_t i = 0; i < fast.size(); ++i)
            for (int k = 0; k < 4; ++k)
                if (!(std::abs(fast[i][k] - general[i][k]) <= kStep) && ++failures <= 3)
                    ADD_FAILURE() << "pixel (" << i % kWidth << ", " << i / kWidth << ") " << k << " got "
                                  << fast[i][k] << ", general " << general[i][k];
        EXPECT_EQ(failures, 0);
    }
}

TEST_F(OutputShaderEffectTest, NoAllocationAfterWarmUp) {
    Media::ResourceBuffer target(kWidth, kHeight);
    auto lightCamera = camera(frontCamera());
    auto round = [&] {
        frame_.beginFrame();
        frame_.addLight({Media::kShadowLightKind, {0, 0, -1000, 0, 0, 0, 0, 2000, 4000}});
        for (int blend : {0, 5}) {
            context_.drawParam.setBlend(blend);
            context_.drawParam.cameraControl = nullptr;
            drawer_.drawObject(context_, frame_, &image_);
            context_.drawParam.cameraControl = lightCamera;
            drawer_.drawObject(context_, frame_, &image_);
            drawer_.drawObjectToBuffer(context_.drawParam, target, &image_, nullptr);
        }
        context_.drawParam.setBlend(22);
        drawer_.drawObjectToBuffer(context_.drawParam, target, &image_, nullptr);
        drawer_.drawScreenSpaceImage(context_, frame_, &image_);
        drawer_.drawImageWithParam(context_.drawParam, frame_, &image_, false);
        drawer_.drawObjectToScreenImage(context_, target, &image_);
    };
    round();
    round();
    const uint64_t before = ::Test::allocationCount();
    round();
    EXPECT_EQ(::Test::allocationCount() - before, 0u);
}

// Two render threads draw at once with state lists that nothing has used yet, so both ask for the
// same first sampler, blend and rasterizer states together; each gets the drawing it would get alone.
TEST_F(OutputShaderEffectTest, TwoThreadsDrawOnFreshStateLists) {
    Shader::SamplerStateList samplers;
    Shader::BlendStateList blends;
    Shader::RasterizerStateList rasterizers;
    Resource::publishShaderStateLists(&samplers, &blends, &rasterizers);
    Drawer drawers[2];
    Resource::publishShaderStateLists(resources().samplerStates.get(), resources().blendStates.get(),
                                      resources().rasterizerStates.get());

    const std::vector<uint8_t> pixels = softImage();
    std::vector<Pixel> results[2];
    std::barrier start(2);
    auto draw = [&](int index) {
        device().makeCurrent();
        Media::ResourceBuffer image(0, 0);
        image.copyFromRGBA(28, pixels.data(), kSide, kSide);
        Media::RenderBuffer frame(device().pixelFormat(), Media::SampleDesc{});
        frame.createTexture2D(kWidth, kHeight);
        frame.beginFrame();
        const float clear[4] = {0.2f, 0.3f, 0.4f, 1.0f};
        device().clearRenderTarget(frame.renderTargetView(), clear);
        Render::RenderVideoTarget context;
        context.drawParam.frameBuffer = &frame;
        context.drawParam.alpha = 0.8f;
        context.drawParam.setBlend(3);
        start.arrive_and_wait();
        drawers[index].drawObject(context, frame, &image);
        results[index] = Stack::readTexture(frame.texture(), kWidth, kHeight);
    };
    std::thread first(draw, 0), second(draw, 1);
    first.join();
    second.join();

    ASSERT_EQ(results[0].size(), std::size_t(kWidth) * kHeight);
    EXPECT_TRUE(results[0] == results[1]);
    const Pixel& centre = results[0][(kHeight / 2) * kWidth + kWidth / 2];
    EXPECT_FALSE(near(centre, Pixel{0.2f, 0.3f, 0.4f, 1.0f}));
    // 5, point sampling, for the texel-aligned draw.
    for (std::size_t i = 0; i < Shader::SamplerStateList::size(); ++i)
        EXPECT_EQ(samplers[i].get() != nullptr, i == 0 || i == 5) << "sampler " << i;
    EXPECT_NE(blends[0].get(), nullptr);
    EXPECT_NE(rasterizers[0].get(), nullptr);
}

} // namespace
