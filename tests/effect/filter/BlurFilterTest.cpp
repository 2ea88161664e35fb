#include "effect/filter/Canvases.h"
#include "effect/filter/blur/BlurPlan.h"
#include "effect/filter/blur/BokashiFilter.h"

#include "edit/command/EditCommand.h"
#include "effect/output/RenderTarget.h"
#include "tests/effect/filter/FilterPicture.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace RenderKit;

namespace {

using Effect::BlurEngine;
using Effect::BlurMode;

// ---- the pass plan

TEST(BlurPlan, RadiiSplitPerAxisAndSizesGrowOnlyWhenExpanding) {
    struct Case {
        const char* what;
        uint32_t width, height;
        int32_t size;
        float aspect;
        int32_t mode;
        std::vector<std::pair<bool, int32_t>> passes; // (vertical, radius)
        uint32_t resultWidth, resultHeight;
    };
    const Case cases[] = {
        {"size 0", 10, 6, 0, 0, 0, {}, 10, 6},
        {"size 1 grows 2 per axis in one pass each", 10, 6, 1, 0, 0, {{true, 1}, {false, 1}}, 12, 8},
        {"size 5", 10, 6, 5, 0, 0, {{true, 3}, {false, 3}, {true, 2}, {false, 2}}, 20, 16},
        {"aspect 1 blurs only across", 10, 6, 10, 1.0f, 0, {{false, 5}, {false, 5}}, 30, 6},
        {"aspect -1 blurs only down", 10, 6, 10, -1.0f, 2, {{true, 5}, {true, 5}}, 10, 6},
        {"aspect 0.5 halves the vertical",
         10,
         6,
         10,
         0.5f,
         1,
         {{true, 3}, {false, 5}, {true, 2}, {false, 5}},
         10,
         6},
        {"aspect 0.01 takes one off the vertical",
         10,
         6,
         100,
         0.01f,
         2,
         {{true, 50}, {false, 50}, {true, 49}, {false, 50}},
         10,
         6},
        {"size 100 kept", 10, 6, 100, 0, 2, {{true, 50}, {false, 50}, {true, 50}, {false, 50}}, 10, 6},
        {"a wide image is cropped",
         16000,
         4,
         1000,
         0,
         0,
         {{true, 500}, {false, 500}, {true, 500}, {false, 500}},
         16384,
         2004},
        {"aspect past its limit", 4, 4, 4, 7.0f, 0, {{false, 2}, {false, 2}}, 12, 4},
        {"aspect not a number",
         4,
         4,
         2,
         std::nanf(""),
         1,
         {{true, 1}, {false, 1}, {true, 1}, {false, 1}},
         4,
         4},
    };
    for (const Case& c : cases) {
        const Effect::BlurPlan plan = Effect::planBlur(c.width, c.height, c.size, c.aspect, c.mode);
        ASSERT_EQ(plan.count, static_cast<int32_t>(c.passes.size())) << c.what;
        for (int32_t i = 0; i < plan.count; ++i) {
            EXPECT_EQ(plan.passes[i].vertical, c.passes[i].first) << c.what << " pass " << i;
            EXPECT_EQ(plan.passes[i].radius, c.passes[i].second) << c.what << " pass " << i;
        }
        EXPECT_EQ(plan.width, c.resultWidth) << c.what;
        EXPECT_EQ(plan.height, c.resultHeight) << c.what;
    }
    const Effect::BlurPlan once = Effect::planBlurOnce(5, 3, 200, 0);
    ASSERT_EQ(once.count, 2);
    EXPECT_EQ(once.width, 405u);
    EXPECT_EQ(once.height, 403u);
}

// The radius from which the running sum wins, from timings worked by hand: the draw costs 2 at
// radius 1 and 9 at radius 8 (1 more per radius).
TEST(BlurPlan, CrossoverRadiusFromTimings) {
    struct Case {
        const char* what;
        double draw1, drawFar, sum;
        int32_t radius;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"sum 5: the draw reaches 5 at radius 4", 2, 9, 5, 4},
        {"sum 5.5: at radius 5", 2, 9, 5.5, 5},
        {"the sum beats radius 1", 2, 9, 1.5, 1},
        {"the sum ties radius 1", 2, 9, 2, 1},
        {"a draw that does not grow", 2, 2, 5, Effect::kDrawAlways},
        {"a draw that shrinks", 3, 2, 5, Effect::kDrawAlways},
        {"past the largest radius", 0, 7e-6, 1, Effect::kDrawAlways},
        {"not a number", nan, 9, 5, Effect::kDrawAlways},
        {"a negative time", 2, 9, -1, Effect::kDrawAlways},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Effect::crossoverRadius(c.draw1, c.drawFar, 8, c.sum), c.radius) << c.what;
    // A class per binary order of each side, and the axis.
    EXPECT_EQ(Effect::blurSizeClass(1920, 1080, true), (10 * 15 + 10) * 2 + 1u);
    EXPECT_EQ(Effect::blurSizeClass(2047, 1024, false), (10 * 15 + 10) * 2u);
    EXPECT_EQ(Effect::blurSizeClass(0, 1, false), 0u);
    EXPECT_EQ(Effect::blurSizeClass(4000000000u, 16384, true), Effect::kBlurSizeClasses - 1);
}

// ---- the blur on the GPU against a CPU reference

using Image = std::vector<Pixel>;

struct Sized {
    uint32_t width = 0, height = 0;
    Image pixels;
    Pixel at(int32_t x, int32_t y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// One box pass along an axis, as the modes define it.
Sized boxPass(const Sized& in, bool vertical, int32_t r, BlurMode mode) {
    Sized out = in;
    if (mode == BlurMode::Expand)
        (vertical ? out.height : out.width) += 2 * r;
    out.pixels.assign(static_cast<std::size_t>(out.width) * out.height, Pixel{});
    const int32_t length = static_cast<int32_t>(vertical ? in.height : in.width);
    for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t x = 0; x < out.width; ++x) {
            const int32_t c = static_cast<int32_t>(vertical ? y : x);
            const int32_t first = mode == BlurMode::Expand ? c - 2 * r : c - r;
            Pixel sum{};
            for (int32_t i = first; i <= first + 2 * r; ++i) {
                int32_t j = i;
                if (mode == BlurMode::KeepClamp)
                    j = std::clamp(j, 0, length - 1);
                else if (j < 0 || j >= length)
                    continue;
                const Pixel p =
                    vertical ? in.at(static_cast<int32_t>(x), j) : in.at(j, static_cast<int32_t>(y));
                for (int k = 0; k < 4; ++k)
                    sum[k] += p[k];
            }
            for (int k = 0; k < 4; ++k)
                sum[k] /= static_cast<float>(2 * r + 1);
            out.pixels[static_cast<std::size_t>(y) * out.width + x] = sum;
        }
    }
    return out;
}

// The blur as its description gives it: each axis's size split into the larger half, then the smaller.
Sized referenceBlur(Sized image, int32_t size, float aspect, BlurMode mode) {
    int32_t sv = size, sh = size;
    if (aspect > 0)
        sv = std::max(0, static_cast<int32_t>((1 - aspect) * static_cast<float>(size)));
    if (aspect < 0)
        sh = std::max(0, static_cast<int32_t>((1 + aspect) * static_cast<float>(size)));
    const std::pair<bool, int32_t> passes[] = {
        {true, sv - sv / 2}, {false, sh - sh / 2}, {true, sv / 2}, {false, sh / 2}};
    for (auto [vertical, r] : passes)
        if (r > 0)
            image = boxPass(image, vertical, r, mode);
    return image;
}

// One engine for every pass of the blur's shared resource, for a scope.
class ForcedEngine {
public:
    ForcedEngine(Effect::BokashiFilter& blur, BlurEngine engine) : resource_(*blur.resource) {
        resource_.engine = engine;
    }
    ~ForcedEngine() { resource_.engine = BlurEngine::Measured; }
    ForcedEngine(const ForcedEngine&) = delete;
    ForcedEngine& operator=(const ForcedEngine&) = delete;

private:
    Effect::BokashiResource& resource_;
};

class BlurFilter : public RenderVideoWorkerTest {
public:
    std::shared_ptr<Effect::BokashiFilter> filter() {
        return std::dynamic_pointer_cast<Effect::BokashiFilter>(
            Effect::EffectService::Get()->findEffect("ぼかし").createEffect());
    }
    // A 24 x 16 image of stripes and a square, opaque and half-transparent parts, in 8-bit steps.
    static Sized source() {
        Sized image{24, 16, {}};
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                const float a = x < 12 ? 1.0f : 128 / 255.0f;
                const float r = (x / 3) % 2 ? 1.0f : 0.0f,
                            g = y >= 4 && y < 10 && x >= 6 && x < 16 ? 1.0f : 0.0f;
                image.pixels.push_back({r * a, g * a, (x * 10 % 256) / 255.0f * a, a});
            }
        }
        return image;
    }
    static std::shared_ptr<Media::ResourceBuffer> upload(const Sized& image) {
        std::vector<uint8_t> bytes;
        for (const Pixel& p : image.pixels)
            for (int c : {2, 1, 0, 3})
                bytes.push_back(static_cast<uint8_t>(std::lround(p[c] * 255)));
        auto buffer = std::make_shared<Media::ResourceBuffer>(0u, 0u);
        buffer->copyFromRGBA(87, bytes.data(), image.width, image.height);
        return buffer;
    }
    static Sized download(Media::ResourceBuffer& buffer) {
        return {buffer.getWidth(), buffer.getHeight(),
                Stack::readTexture(buffer.texture(), buffer.getWidth(), buffer.getHeight())};
    }
    static void expectNear(const Sized& got, const Sized& expected, float tolerance,
                           const std::string& what) {
        FilterKit::expectNear(got, expected, tolerance, what);
    }
};

TEST_F(BlurFilter, BlurImageMatchesTheReferenceInEveryModeAndEngine) {
    struct Case {
        int32_t size;
        float aspect;
        BlurMode mode;
    };
    const Case cases[] = {
        {0, 0, BlurMode::Expand},
        {1, 0, BlurMode::Expand},
        {10, 0, BlurMode::Expand},
        {10, 0, BlurMode::KeepTransparent},
        {10, 0, BlurMode::KeepClamp},
        {10, 1, BlurMode::KeepClamp},
        {10, -1, BlurMode::Expand},
        {10, 0.5f, BlurMode::KeepTransparent},
        {31, 0, BlurMode::KeepClamp},
        {32, 0, BlurMode::KeepClamp},
        {199, 0, BlurMode::KeepClamp},
        {200, 0, BlurMode::KeepClamp},
        {200, 0, BlurMode::KeepTransparent},
        {120, 0, BlurMode::Expand},
    };
    auto blur = filter();
    const Sized image = source();
    for (BlurEngine engine : {BlurEngine::Draw, BlurEngine::Compute, BlurEngine::Measured}) {
        const ForcedEngine forced(*blur, engine);
        for (const Case& c : cases) {
            const std::string what = "engine " + std::to_string(static_cast<int>(engine)) + " size " +
                                     std::to_string(c.size) + " aspect " + std::to_string(c.aspect) +
                                     " mode " + std::to_string(static_cast<int>(c.mode));
            std::shared_ptr<Media::ResourceBuffer> result =
                blur->blurImage(upload(image), c.size, c.aspect, static_cast<int32_t>(c.mode));
            ASSERT_NE(result, nullptr) << what;
            expectNear(download(*result), referenceBlur(image, c.size, c.aspect, c.mode), 3 / 512.0f, what);
        }
    }
}

// "範囲" 2 on one white pixel, worked by hand: two passes of radius 1 per axis make the kernel
// (1, 2, 3, 2, 1) / 9 on each, so the centre is 9 / 81, its neighbours 6 / 81, and so on; growing,
// the 1 x 1 image becomes 5 x 5 with the kernel centred, kept, the 7 x 7 image holds it round its
// middle. Every engine.
TEST_F(BlurFilter, OneWhitePixelWorkedByHand) {
    const float weight[5] = {1, 2, 3, 2, 1};
    const auto kernel = [&](int32_t side) {
        Sized expected{static_cast<uint32_t>(side), static_cast<uint32_t>(side),
                       Image(static_cast<std::size_t>(side * side), Pixel{})};
        const int32_t first = (side - 5) / 2;
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 5; ++x) {
                const float v = weight[x] * weight[y] / 81;
                expected.pixels[static_cast<std::size_t>((first + y) * side + first + x)] = {v, v, v, v};
            }
        return expected;
    };
    auto blur = filter();
    Sized dot{1, 1, {Pixel{1, 1, 1, 1}}};
    Sized middle{7, 7, Image(49, Pixel{})};
    middle.pixels[24] = {1, 1, 1, 1};
    for (BlurEngine engine : {BlurEngine::Draw, BlurEngine::Compute, BlurEngine::Measured}) {
        const ForcedEngine forced(*blur, engine);
        const std::string what = "engine " + std::to_string(static_cast<int>(engine));
        auto grown = blur->blurImage(upload(dot), 2, 0, static_cast<int32_t>(BlurMode::Expand));
        ASSERT_NE(grown, nullptr);
        expectNear(download(*grown), kernel(5), 1 / 512.0f, what + " growing");
        auto kept = blur->blurImage(upload(middle), 2, 0, static_cast<int32_t>(BlurMode::KeepTransparent));
        ASSERT_NE(kept, nullptr);
        expectNear(download(*kept), kernel(7), 1 / 512.0f, what + " kept");
    }
}

// The two engines give the same box average where the plan switches from one to the other.
TEST_F(BlurFilter, PixelAndComputePassesAgree) {
    auto blur = filter();
    auto input = upload(source());
    for (BlurMode mode : {BlurMode::Expand, BlurMode::KeepTransparent, BlurMode::KeepClamp}) {
        for (int32_t radius : {1, 7, 30}) {
            const int32_t m = static_cast<int32_t>(mode);
            // A target with more lines than the input (37 crosses a group's block of columns) gets
            // transparent lines past it from both engines.
            for (auto [vertical, more] : {std::pair{false, 0u}, {true, 0u}, {false, 37u}, {true, 37u}}) {
                const uint32_t w = input->getWidth() +
                                   (mode == BlurMode::Expand && !vertical ? 2 * radius : 0) +
                                   (vertical ? more : 0);
                const uint32_t h = input->getHeight() +
                                   (mode == BlurMode::Expand && vertical ? 2 * radius : 0) +
                                   (vertical ? 0 : more);
                const std::size_t index = static_cast<std::size_t>(m * 2 + (vertical ? 1 : 0));
                auto drawn = blur->drawBoxPass(*input, blur->resource->pixel[index], w, h, radius);
                auto computed = blur->dispatchBoxPass(*input, blur->resource->compute[index], w, h, radius,
                                                      ((vertical ? w : h) + 63) / 64, 1);
                expectNear(download(*computed), download(*drawn), 1 / 512.0f,
                           "mode " + std::to_string(m) + " radius " + std::to_string(radius) +
                               (vertical ? " down" : " across") + " lines past the input " +
                               std::to_string(more));
            }
        }
    }
}

// Sizes at the limits give finite pixels and sizes cropped to the largest texture.
TEST_F(BlurFilter, ExtremeSizesStayFiniteAndCropped) {
    auto blur = filter();
    struct Case {
        uint32_t width, height;
        int32_t size;
        BlurMode mode;
        uint32_t resultWidth, resultHeight;
    };
    const Case cases[] = {
        {1, 1, 1000, BlurMode::Expand, 2001, 2001},
        {1, 1, 3, BlurMode::KeepClamp, 1, 1},
        {16000, 2, 1000, BlurMode::Expand, 16384, 2002},
        {16384, 1, 300, BlurMode::KeepClamp, 16384, 1},
    };
    for (const Case& c : cases) {
        Sized image{c.width, c.height,
                    Image(static_cast<std::size_t>(c.width) * c.height, Pixel{1, 0.5f, 0, 1})};
        auto result = blur->blurImage(upload(image), c.size, 0, static_cast<int32_t>(c.mode));
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->getWidth(), c.resultWidth);
        EXPECT_EQ(result->getHeight(), c.resultHeight);
        const Sized got = download(*result);
        int bad = 0;
        for (const Pixel& p : got.pixels)
            for (float v : p)
                bad += std::isfinite(v) && v >= -1e-6f && v <= 1.001f ? 0 : 1;
        EXPECT_EQ(bad, 0) << c.width << " x " << c.height << " size " << c.size;
    }
    // An empty image goes through untouched.
    auto empty = std::make_shared<Media::ResourceBuffer>(0u, 0u);
    EXPECT_EQ(blur->blurImage(empty, 10, 0, 0), empty);
}

// A buffer held elsewhere is copied before anyone draws into it; one held alone is itself, unless it
// is an 8-bit upload, which cannot be drawn into.
TEST_F(BlurFilter, WritableImageCopiesOnlyWhatOthersHold) {
    Media::Direct3DService& device = *Media::Direct3DService::Get();
    auto alone = std::make_shared<Media::ResourceBuffer>(5u, 3u);
    Media::ResourceBuffer* raw = alone.get();
    EXPECT_EQ(Effect::writableImage(device, std::move(alone)).get(), raw);
    auto upload8 = upload(source());
    raw = upload8.get();
    auto drawable = Effect::writableImage(device, std::move(upload8));
    ASSERT_NE(drawable, nullptr);
    EXPECT_NE(drawable.get(), raw);
    EXPECT_EQ(drawable->getFormat(), device.pixelFormat());
    expectNear(download(*drawable), source(), 1 / 255.0f, "8-bit upload");
    auto shared = upload(source());
    auto held = shared;
    auto copy = Effect::writableImage(device, shared);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), held.get());
    expectNear(download(*copy), source(), 1 / 255.0f, "copy");
}

// "光の強さ" alone: the colour curved up to e^(s x base + 1) with base = strength x 0.15 + 1, blurred
// there with 0 outside the image, and brought back by (ln - 1) / base, never below 0.
TEST_F(BlurFilter, LightStrengthBlursInTheExponentialDomain) {
    auto blur = filter();
    blur->range.setValue(6, 0);
    const Sized image = source();
    for (bool fixed : {false, true}) {
        for (double light : {20.0, 60.0}) {
            const std::string what = "光の強さ " + std::to_string(light) + (fixed ? " サイズ固定" : "");
            blur->light.setValue(light, 0);
            blur->fixedSize.value = fixed;
            Render::RenderVideoTarget target;
            std::shared_ptr<Media::ResourceBuffer> result = blur->filterVideo(target, upload(image));
            ASSERT_NE(result, nullptr) << what;
            const float base = static_cast<float>(light) * 0.15f + 1;
            Sized expected = image;
            for (Pixel& p : expected.pixels)
                for (int c = 0; c < 3; ++c)
                    p[c] = std::exp(std::clamp(p[c], 0.0f, 1.0f) * base + 1);
            expected = referenceBlur(expected, 6, 0, fixed ? BlurMode::KeepClamp : BlurMode::Expand);
            for (Pixel& p : expected.pixels)
                for (int c = 0; c < 3; ++c)
                    p[c] = std::max((std::log(std::max(p[c], 1.0e-30f)) - 1) / base, 0.0f);
            expectNear(download(*result), expected, 3 / 512.0f, what);
        }
    }
}

// ---- through the render worker

class BlurObjects : public BlurFilter {
public:
    // A 16 x 8 red image with "ぼかし" after its input.
    std::shared_ptr<Effect::BokashiFilter> blurredImage(std::shared_ptr<Edit::Object>* made = nullptr,
                                                        int32_t layer = 0) {
        auto object = scene_->createEmptyObject(layer, 0, 100);
        auto input = std::make_shared<SolidInput>();
        input->keepImage = true;
        object->effects.push_back(input);
        object->effects.push_back(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        // Filters stand after the output in an object's stack.
        auto blur = filter();
        object->effects.push_back(blur);
        scene_->updateLayerObjectList();
        if (made != nullptr)
            *made = object;
        return blur;
    }
};

// The blue frame with `count` copies of the 16 x 8 red image blurred by "範囲" 4 drawn "over" it at
// the centre.
Image blurredRedFrame(int count) {
    const Sized red{16, 8, Image(16 * 8, Pixel{1, 0, 0, 1})};
    const Sized blurred = referenceBlur(red, 4, 0, BlurMode::Expand);
    EXPECT_EQ(blurred.width, 24u);
    EXPECT_EQ(blurred.height, 16u);
    Image expected(kWidth * kHeight, kBlue);
    const int32_t left = (kWidth - 24) / 2, top = (kHeight - 16) / 2;
    for (int i = 0; i < count; ++i)
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 24; ++x) {
                const Pixel p = blurred.at(x, y);
                Pixel& out = expected[static_cast<std::size_t>((top + y) * kWidth + left + x)];
                for (int c = 0; c < 4; ++c)
                    out[c] = p[c] + out[c] * (1 - p[3]);
            }
    return expected;
}

// A 16 x 8 red image blurred by "範囲" 4 grows to 24 x 16 and stays centred in the 64 x 48 blue frame:
// the reference blur drawn "over" the background.
TEST_F(BlurObjects, AnImageObjectGrowsAroundItsCentre) {
    blurredImage()->range.setValue(4, 0);
    expectFrame(render(), blurredRedFrame(1), "blur image object");
}

// Two objects blur with the prototype's shaders; deleting one through the edit command, instance and
// all, leaves the other blurring.
TEST_F(BlurObjects, DeletingOneOfTwoBlurredObjectsKeepsTheOtherBlurring) {
    std::shared_ptr<Edit::Object> first;
    std::weak_ptr<Effect::BokashiFilter> firstBlur = blurredImage(&first, 0);
    firstBlur.lock()->range.setValue(4, 0);
    auto secondBlur = blurredImage(nullptr, 1);
    secondBlur->range.setValue(4, 0);
    ASSERT_EQ(firstBlur.lock()->resource, secondBlur->resource);
    expectFrame(render(), blurredRedFrame(2), "two blurred objects");

    Edit::EditService::Get()->setFocusObject(first);
    first.reset();
    Edit::EditCommand::deleteObject();
    expectFrame(render(), blurredRedFrame(1), "one blurred object left");
    EXPECT_TRUE(firstBlur.expired());
}

// Bright light in the exponential domain: no colour below 0 at the margins, and a fixed size.
TEST_F(BlurObjects, LightStrengthKeepsColoursAtOrAboveZero) {
    auto blur = blurredImage();
    blur->range.setValue(6, 0);
    for (double light : {0.4, 20.0, 60.0}) {
        blur->light.setValue(light, 0);
        const Image frame = render();
        ASSERT_FALSE(frame.empty());
        savePng(frame, "blur light " + std::to_string(light));
        for (const Pixel& p : frame)
            for (int c = 0; c < 3; ++c)
                ASSERT_TRUE(std::isfinite(p[c]) && p[c] >= 0 && p[c] <= 1.001f) << light << ": " << p[c];
        // Blue frame under the margins: nothing darker than the background's blue there.
        EXPECT_NEAR(frame[0][2], 1.0f, 0.02f) << light;
    }
}

// Warm frames draw every pass into kept canvases with constants from the ring: no allocation, on the
// draw engine, the compute engine and with "光の強さ".
TEST_F(BlurObjects, WarmFramesAllocateNothing) {
    auto blur = blurredImage();
    for (auto [range, light] : {std::pair{10.0, 0.0}, std::pair{250.0, 0.0}, std::pair{10.0, 20.0}}) {
        blur->range.setValue(range, 0);
        blur->light.setValue(light, 0);
        EXPECT_EQ(warmFrameAllocations(), 0u) << "範囲 " << range << " 光の強さ " << light;
    }
}

} // namespace
