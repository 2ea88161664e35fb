// "マスク", "ワイプ" and "フェード" on the GPU against CPU references: the mask's brightness as the
// share of the image that stays, the wipe pattern's mask over the image, and the in/out timing.

#include "effect/filter/picture/InOutFilters.h"
#include "effect/filter/picture/MaskFilter.h"
#include "effect/filter/picture/MaskShape.h"

#include "effect/output/RenderTarget.h"
#include "media/draw/TransitionList.h"
#include "tests/core/LogCapture.h"
#include "tests/effect/filter/FilterPicture.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

using namespace RenderKit;

namespace {

using FilterKit::Picture;

constexpr int32_t kCircle = 1;
constexpr int32_t kSquare = 2; // drawn as a buffer filled white

// A w x h premultiplied picture in 8-bit steps with a half-transparent lower band.
Picture source(int32_t w, int32_t h) {
    Picture p{w, h, {}};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int a = y >= h * 3 / 4 ? 128 : 255;
            // The product is cut to a whole step before the division, so each premultiplied value
            // is exactly n / 255: 90 at alpha 128 gives 90 * 128 / 255 = 45.
            const auto channel = [a](int v) { return static_cast<float>(v * a / 255) / 255.0f; };
            p.pixels.push_back({channel(x * 6 % 256), channel(y * 8 % 256), channel(90), a / 255.0f});
        }
    return p;
}

class MaskWipeFade : public RenderVideoWorkerTest {
public:
    template <class T> std::shared_ptr<T> make() {
        return std::dynamic_pointer_cast<T>(
            Effect::EffectService::Get()->findEffect(T::kName).createEffect());
    }
    static Picture download(Media::ResourceBuffer& image) {
        Picture p{static_cast<int32_t>(image.getWidth()), static_cast<int32_t>(image.getHeight()), {}};
        p.pixels = Stack::readTexture(image.texture(), image.getWidth(), image.getHeight());
        return p;
    }
    static void expectNear(const Picture& got, const Picture& expected, float tolerance,
                           const std::string& what) {
        // The sizes are checked first because the loop indexes both pictures with one i. A failed
        // ASSERT leaves just this helper: the calling test goes on, and the picture isn't saved.
        ASSERT_EQ(got.width, expected.width) << what;
        ASSERT_EQ(got.height, expected.height) << what;
        int failures = 0;
        // i runs row by row, so index 130 in a 64 wide picture is (2, 2). The && counts a failure
        // only past the tolerance; the first three are printed in full and the rest just add to
        // the total checked below.
        for (std::size_t i = 0; i < got.pixels.size(); ++i)
            for (int c = 0; c < 4; ++c)
                if (std::abs(got.pixels[i][c] - expected.pixels[i][c]) > tolerance && ++failures <= 3)
                    ADD_FAILURE() << what << " at (" << i % got.width << ", " << i / got.width << ") channel "
                                  << c << ": got " << got.pixels[i][c] << ", expected "
                                  << expected.pixels[i][c];
        EXPECT_EQ(failures, 0) << what;
        save(got, what);
    }
    static void save(const Picture& picture, const std::string& name) {
        const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "mask-wipe-fade";
        std::filesystem::create_directories(folder);
        std::vector<uint8_t> bytes;
        // Pbgra32 wants blue first, hence 2, 1, 0, 3. Values are clamped before rounding because
        // the cast to uint8_t would wrap 256 to 0.
        for (const Pixel& p : picture.pixels)
            for (int c : {2, 1, 0, 3})
                bytes.push_back(static_cast<uint8_t>(std::lround(std::clamp(p[c], 0.0f, 1.0f) * 255)));
        Media::ImageService::saveToFile((folder / (name + ".png")).string(), bytes.data(), picture.width,
                                        picture.height, picture.width * 4, Media::ImageSourceFormat::Pbgra32,
                                        Media::ImageContainer::Png);
    }
    // Each pixel of `in` times its weight.
    template <class Weight> static Picture weighted(const Picture& in, Weight weight) {
        Picture out = in;
        for (int32_t y = 0; y < in.height; ++y)
            for (int32_t x = 0; x < in.width; ++x) {
                const float m = weight(x, y);
                for (float& c : out.pixels[static_cast<std::size_t>(y * in.width + x)])
                    c *= m;
            }
        return out;
    }
};

// ---- "マスク"

struct MaskCase {
    const char* what;
    // turn is in degrees and aspect in percent. The cases name just what differs from this plain
    // 20 x 20 square at the centre, in declaration order, as designated initialisers require.
    double size = 20, x = 0, y = 0, turn = 0, aspect = 0, blur = 0;
    bool inverted = false, fit = false;
};

// A side of n texels of a square blurred by `blur` (two boxes per axis, growing the side by 2 x blur):
// the mask's profile along one axis.
std::vector<double> squareProfile(int32_t side, int32_t blur) {
    // The square and the box blur are both separable, so one profile serves for x and y. Zeros pad
    // either end by blur: side 24 with blur 6 gives 36 entries, with ones from 6 to 29.
    std::vector<double> p(static_cast<std::size_t>(side + 2 * blur), 0.0);
    for (int32_t i = 0; i < side; ++i)
        p[static_cast<std::size_t>(i + blur)] = 1;
    // The two radii add up to blur, so the spread reaches exactly the ends of the padding: 6 gives
    // 3 and 3, 5 gives 3 and 2, 1 gives 1 and 0, the last being skipped.
    for (int32_t radius : {(blur + 1) / 2, blur / 2}) {
        if (radius == 0)
            continue;
        std::vector<double> q(p.size(), 0.0);
        for (std::size_t i = 0; i < p.size(); ++i) {
            for (int32_t d = -radius; d <= radius; ++d) {
                // Signed, so that i + d below zero is caught by the test instead of wrapping round
                // to a huge index.
                const int64_t j = static_cast<int64_t>(i) + d;
                if (j >= 0 && j < static_cast<int64_t>(p.size()))
                    q[i] += p[static_cast<std::size_t>(j)];
            }
            q[i] /= 2 * radius + 1;
        }
        p = q;
    }
    return p;
}

// The linear sampler with a transparent border at texture coordinate u (0 to 1) along the profile.
double sampleProfile(const std::vector<double>& p, double u) {
    // Texel centres lie at half steps. With 20 entries, u = 0.5 gives t = 9.5, the mean of entries
    // 9 and 10; u = 0 gives t = -0.5, half border and half entry 0.
    const double t = u * static_cast<double>(p.size()) - 0.5;
    const double i = std::floor(t), a = t - i;
    const auto at = [&p](double k) {
        return k < 0 || k >= static_cast<double>(p.size()) ? 0.0 : p[static_cast<std::size_t>(k)];
    };
    return at(i) * (1 - a) + at(i + 1) * a;
}

// The share of the image a square mask keeps at each pixel, as the shader and the blend compose it.
Picture maskReference(const Picture& in, const MaskCase& c) {
    const int32_t side = static_cast<int32_t>(std::lround(c.size));
    const double a = c.aspect / 100;
    // At 100 % either way, unless fitted, one side would shrink to nothing. That and a side below
    // 1 are settled here, before the divisions by mw and mh: the weight is 0 throughout, or 1 when
    // inverted.
    if (side < 1 || (!c.fit && (a <= -1 || a >= 1)))
        return MaskWipeFade::weighted(in, [&](int32_t, int32_t) { return c.inverted ? 1.0f : 0.0f; });
    const int32_t blur = static_cast<int32_t>(std::lround(c.blur));
    const std::vector<double> profile = squareProfile(side, blur);
    // The blur's padding is part of the mask's size. Fitting replaces the size by the image's and
    // ignores aspect; otherwise a positive aspect narrows the width (24 at 40 % becomes 14.4) and
    // a negative one lowers the height (30 at -50 % becomes 15).
    double mw = static_cast<double>(profile.size()), mh = mw;
    if (c.fit) {
        mw = in.width;
        mh = in.height;
    } else if (a > 0) {
        mw *= 1 - a;
    } else if (a < 0) {
        mh *= 1 + a;
    }
    const double angle = c.turn * std::numbers::pi / 180;
    return MaskWipeFade::weighted(in, [&](int32_t px, int32_t py) {
        // The pixel is taken relative to the mask's centre and turned back by the angle, which
        // puts it on the mask's own axes. For a 20 wide unturned mask at the centre of a 64 wide
        // image, pixel 32 gives u = 0.5, and pixels 22 and 42 give 0 and 1, each with half weight
        // along x.
        const double qx = px - in.width / 2.0 - c.x, qy = py - in.height / 2.0 - c.y;
        const double u = (qx * std::cos(angle) + qy * std::sin(angle)) / mw + 0.5;
        const double v = (-qx * std::sin(angle) + qy * std::cos(angle)) / mh + 0.5;
        const double m = sampleProfile(profile, u) * sampleProfile(profile, v);
        return static_cast<float>(c.inverted ? 1 - m : m);
    });
}

TEST_F(MaskWipeFade, MaskKeepsTheImageByTheMasksBrightness) {
    const MaskCase cases[] = {
        {.what = "square"},
        {.what = "square inverted", .inverted = true},
        {.what = "moved turned narrowed", .size = 24, .x = 7, .y = -4, .turn = 30, .aspect = 40},
        {.what = "flattened inverted", .size = 30, .y = 5, .aspect = -50, .inverted = true},
        {.what = "size 0 clears", .size = 0},
        {.what = "size 0 inverted keeps all", .size = 0, .inverted = true},
        {.what = "aspect 100 clears", .aspect = 100},
        {.what = "aspect 100 fitted fills the image", .aspect = 100, .fit = true},
        {.what = "far off clears", .x = 5000},
        {.what = "far off inverted keeps all", .x = 5000, .inverted = true},
        {.what = "blur 6 grows soft", .size = 24, .blur = 6},
    };
    const Picture in = source(64, 48);
    for (const MaskCase& c : cases) {
        auto mask = make<Effect::MaskFilter>();
        ASSERT_NE(mask, nullptr);
        mask->mask.figure = kSquare;
        mask->size.setValue(c.size, 0);
        mask->x.setValue(c.x, 0);
        mask->y.setValue(c.y, 0);
        mask->rotation.setValue(c.turn, 0);
        mask->aspect.setValue(c.aspect, 0);
        mask->blur.setValue(c.blur, 0);
        mask->invert.value = c.inverted;
        mask->fitImage.value = c.fit;
        Render::RenderVideoTarget target;
        std::shared_ptr<Media::ResourceBuffer> result = mask->filterVideo(target, FilterKit::upload(in));
        ASSERT_NE(result, nullptr) << c.what;
        expectNear(download(*result), maskReference(in, c), 4 / 255.0f, std::string("mask ") + c.what);
    }
}

// A white circle keeps the circle and clears the rest; inverted it punches the hole. The image held
// elsewhere (the image cache's) is not drawn into.
TEST_F(MaskWipeFade, CircleMaskKeepsTheCircleAndLeavesSharedImagesAlone) {
    const Picture in = source(64, 48);
    for (bool inverted : {false, true}) {
        auto mask = make<Effect::MaskFilter>();
        mask->mask.figure = kCircle;
        mask->size.setValue(40, 0);
        mask->invert.value = inverted;
        // held stays referenced through the call, which makes the image a shared one; the test
        // above passes its upload straight in.
        std::shared_ptr<Media::ResourceBuffer> held = FilterKit::upload(in);
        Render::RenderVideoTarget target;
        std::shared_ptr<Media::ResourceBuffer> result = mask->filterVideo(target, held);
        ASSERT_NE(result, nullptr);
        EXPECT_NE(result, held);
        const Picture got = download(*result);
        save(got, inverted ? "mask circle inverted" : "mask circle");
        const auto alpha = [&](int32_t x, int32_t y) {
            return got.pixels[static_cast<std::size_t>(y * 64 + x)][3];
        };
        const float inside = inverted ? 0.0f : 1.0f;
        // The radius is 20. The offset (12, -12) lies about 17.0 from the centre, inside; (17,
        // -17) lies about 24.0 away, outside the circle yet within the square's half side of 20.
        // That second point tells a circle from a square.
        EXPECT_NEAR(alpha(32, 24), inside, 0.02f);
        EXPECT_NEAR(alpha(32 + 12, 24 - 12), inside, 0.02f) << "inside the circle";
        EXPECT_NEAR(alpha(32 + 17, 24 - 17), 1 - inside, 0.02f)
            << "in the square's corner, outside the circle";
        EXPECT_NEAR(alpha(2, 2), 1 - inside, 0.02f);
        expectNear(download(*held), in, 1 / 255.0f, "mask circle source untouched");
    }
}

// The constants of the shaders: an empty mask is no mask (no division by zero), sizes are cropped and
// every constant of a finite placement is finite.
TEST_F(MaskWipeFade, MaskPlacementRefusesEmptyMasksAndStaysFinite) {
    // The mask's sizes are not filled in before the first call, and placeMask returns nothing
    // rather than divide by them.
    Effect::MaskGeometry g;
    g.width = 200;
    g.height = 100;
    g.side = 100;
    EXPECT_FALSE(Effect::placeMask(g)) << "0 x 0 mask";
    g.maskWidth = g.maskHeight = g.shownWidth = g.shownHeight = 50;
    g.aspect = 0.5;
    g.degrees = 90;
    g.x = 10;
    const auto placed = Effect::placeMask(g);
    ASSERT_TRUE(placed);
    // The offset moves the mask's centre to the origin: -(200 / 2 + 10) = -110 and -(100 / 2 + 0)
    // = -50.
    EXPECT_FLOAT_EQ(placed->offset[0], -110);
    EXPECT_FLOAT_EQ(placed->offset[1], -50);
    // Aspect is a fraction here, not a percentage: 0.5 halves the width of the side of 100 to 50
    // and leaves the height at 100.
    EXPECT_FLOAT_EQ(placed->inverseSize[0], 1 / 50.0f);
    EXPECT_FLOAT_EQ(placed->inverseSize[1], 1 / 100.0f);
    EXPECT_NEAR(placed->angleS, 1, 1e-6);
    EXPECT_NEAR(placed->angleC, 0, 1e-6);
    // Turned a quarter, the 50 x 100 mask at x 10 stands 100 wide and 50 high around (110, 50).
    const Media::PixelRect reach = Effect::maskBounds(*placed, 50, 50, 200, 100);
    // The exact edges are 110 - 50 = 60 and 110 + 50 = 160. The bounds may lie up to 5 pixels
    // further out but not inside them, since a smaller rectangle would cut off part of the mask.
    EXPECT_TRUE(reach.left <= 60 && reach.left >= 55 && reach.right >= 160 && reach.right <= 165)
        << reach.left;
    EXPECT_TRUE(reach.top <= 25 && reach.top >= 20 && reach.bottom >= 75 && reach.bottom <= 80) << reach.top;
    g.x = 5000;
    EXPECT_TRUE(Effect::maskBounds(*Effect::placeMask(g), 50, 50, 200, 100).empty()) << "far off";
    // Sizes round to the nearest whole, halves upwards, and are cropped at 16384. NaN ends at 0,
    // which counts as no mask.
    EXPECT_EQ(Effect::maskSide(0.49), 0);
    EXPECT_EQ(Effect::maskSide(2.5), 3);
    EXPECT_EQ(Effect::maskSide(1e30), 16384);
    EXPECT_EQ(Effect::maskSide(std::nan("")), 0);
    EXPECT_TRUE(Effect::maskCoversNothing(50, -1, false));
    EXPECT_FALSE(Effect::maskCoversNothing(50, -1, true));
}

// ---- the in/out timing

TEST(InOutFactor, FollowsTheSecondsInAndOut) {
    struct Case {
        const char* what;
        // in and out are seconds, while time, end and delay are frames. end is the last frame,
        // inclusive, so 89 means 90 frames and 17 means 18, or 0.6 s.
        float in, out;
        double time;
        int32_t end, delay, rate;
        float factor;
        bool fadingIn, fadingOut;
    };
    // 30 fps objects starting at frame 0.
    const Case cases[] = {
        {"first frame invisible", 0.5f, 0.5f, 0, 89, 0, 30, 0, true, false},
        {"frame 15 whole", 0.5f, 0.5f, 15, 89, 0, 30, 1, false, false},
        {"halfway in", 0.5f, 0.5f, 7.5, 89, 0, 30, 0.5f, true, false},
        {"last frame invisible", 0.5f, 0.5f, 89, 89, 0, 30, 0, false, true},
        {"nothing asked", 0, 0, 0, 89, 0, 30, 1, false, false},
        {"0.6 s: the middle takes the smaller", 0.5f, 0.5f, 9, 17, 0, 30, 8 / 15.0f, true, true},
        {"a late sub-object comes in late", 0.5f, 0.5f, 15, 89, 6, 30, 0.6f, true, false},
        {"and goes out with the others", 0.5f, 0.5f, 86, 89, 6, 30, 0.2f, false, true},
        {"10 s on one frame", 10, 10, 0, 0, 0, 30, 0, true, true},
        {"rate 0 fades nothing", 0.5f, 0.5f, 0, 89, 0, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        // At 30 fps 0.5 s is 15 frames. The way in counts (time - delay) / 15 and the way out (end
        // - time) / 15, and the smaller wins, limited to 1: frame 9 with end 17 gives 9 / 15
        // against 8 / 15. Delay 6 turns frame 15 into 9 / 15 = 0.6 but leaves the way out alone, 3
        // / 15 = 0.2 at frame 86. With rate 0 there is no frame count to divide by, and the factor
        // is 1.
        const Effect::InOutFactor f = Effect::inOutFactor(c.in, c.out, c.time, 0, c.end, c.delay, c.rate, 1);
        EXPECT_NEAR(f.factor, c.factor, 1e-5) << c.what;
        EXPECT_EQ(f.fadingIn, c.fadingIn) << c.what;
        EXPECT_EQ(f.fadingOut, c.fadingOut) << c.what;
    }
}

// "フェード" through the worker: the object's alpha at frames 0, 15 and the last of a 30 fps object,
// and of a 0.6 s object's middle frame.
TEST_F(MaskWipeFade, FadeMakesTheObjectTransparentInAndOut) {
    scene_->videoRate = 30;
    scene_->videoScale = 1;
    struct Case {
        int32_t end, frame;
        float factor;
    };
    for (const Case& c :
         {Case{89, 0, 0}, Case{89, 15, 1}, Case{89, 89, 0}, Case{89, 80, 0.6f}, Case{17, 9, 8 / 15.0f}}) {
        // The fixture is restarted so that each case renders a scene without the previous case's
        // object; the rate and scale then have to be set again.
        TearDown();
        SetUp();
        scene_->videoRate = 30;
        scene_->videoScale = 1;
        auto object = scene_->createEmptyObject(0, 0, c.end);
        object->effects.push_back(std::make_shared<SolidInput>());
        object->effects.push_back(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        object->effects.push_back(make<Effect::FadeFilter>());
        scene_->updateLayerObjectList();
        const std::string what = "fade end " + std::to_string(c.end) + " frame " + std::to_string(c.frame);
        const float f = c.factor;
        // Red at opacity f over the blue ground: 0.6 gives (0.6, 0, 0.4, 1). Alpha stays 1 because
        // the ground is opaque.
        const Pixel mixed{f, 0, 1 - f, 1};
        expectFrame(render(c.frame), reference(kBlue, {centred(16, 8, mixed)}), what);
    }
}

// A sub-object's context carries its appear delay: it comes in late and goes out with the others.
TEST_F(MaskWipeFade, FadeFollowsTheSubObjectsDelay) {
    scene_->videoRate = 30;
    scene_->videoScale = 1;
    auto fade = make<Effect::FadeFilter>();
    auto object = scene_->createEmptyObject(0, 0, 89);
    for (const auto& [frame, delay, alpha] : {std::tuple{15, 6, 0.6f}, std::tuple{86, 6, 0.2f},
                                              std::tuple{86, 0, 0.2f}, std::tuple{20, 0, 1.0f}}) {
        Render::RenderVideoTarget target;
        target.scene = scene_.get();
        target.object = object;
        target.frame = frame;
        target.time = frame;
        target.delay = delay;
        // The fade puts its factor into the target's draw parameters and needs no image for it, so
        // null is enough here. The target is new for each row, so no alpha carries over.
        fade->filterVideo(target, nullptr);
        EXPECT_NEAR(target.drawParam.alpha, alpha, 1e-5) << "frame " << frame << " delay " << delay;
    }
}

// ---- "ワイプ"

class Wipes : public MaskWipeFade {
public:
    // A target at `frame` of a 30 fps object of frames 0 .. end.
    Render::RenderVideoTarget at(int32_t frame, int32_t end) {
        scene_->videoRate = 30;
        scene_->videoScale = 1;
        // object_ keeps the object beyond this call, until the next one replaces it.
        object_ = scene_->createEmptyObject(0, 0, end);
        Render::RenderVideoTarget target;
        target.scene = scene_.get();
        target.object = object_;
        target.frame = frame;
        target.time = frame;
        return target;
    }
    // The pattern's own mask at the progress, as the list draws it.
    static Picture patternMask(int32_t pattern, int32_t w, int32_t h, float progress, int32_t blur) {
        const auto& wipes = *Resource::ResourceService::Get()->transitionList;
        // The mask comes from the list that the filter's pattern number indexes, so the test
        // checks how the wipe applies a mask, not how the pattern itself is drawn.
        std::unique_ptr<Media::ResourceBuffer> mask =
            wipes.at(static_cast<std::size_t>(pattern)).createWipeImage(w, h, progress, blur, true);
        return download(*mask);
    }
    std::shared_ptr<Edit::Object> object_;
};

// The image times the pattern's mask at progress f (1 - f inverted), through both phases:
// "反転(アウト)" alone inverts only the going out.
TEST_F(Wipes, WipeMultipliesByThePatternsMask) {
    const Picture in = source(48, 32);
    struct Case {
        const char* what;
        int32_t frame;
        // Both phases last 15 frames: 6 / 15 = 0.4 on the way in and (89 - 86) / 15 = 0.2 on the
        // way out. Inverted, the mask is drawn at 1 - 0.2 = 0.8 and its alpha then taken from 1.
        float progress;
        bool inverted;
    };
    const Case cases[] = {
        {"coming in", 6, 0.4f, false},
        {"going out inverted", 86, 1 - 0.2f, true},
        {"first frame", 0, 0, false},
    };
    for (const Case& c : cases) {
        auto wipe = make<Effect::WipeFilter>();
        ASSERT_NE(wipe, nullptr);
        // Set for all cases, so the two on the way in also show that it has no effect there.
        wipe->invertOut.value = true;
        Render::RenderVideoTarget target = at(c.frame, 89);
        std::shared_ptr<Media::ResourceBuffer> result = wipe->filterVideo(target, FilterKit::upload(in));
        ASSERT_NE(result, nullptr) << c.what;
        // Pattern 0 and blur 2 stand for the settings the filter is left with, as the test sets
        // only invertOut.
        const Picture mask = patternMask(0, in.width, in.height, c.progress, 2);
        const Picture expected = weighted(in, [&](int32_t x, int32_t y) {
            const float m = mask.pixels[static_cast<std::size_t>(y * in.width + x)][3];
            return c.inverted ? 1 - m : m;
        });
        expectNear(download(*result), expected, 3 / 255.0f, std::string("wipe ") + c.what);
    }
}

// Outside both phases, or with a pattern past the list, the image goes on as it came; the clock wipe
// draws through the registered clip filter, without a warning.
TEST_F(Wipes, UndrawableWipesLeaveTheImage) {
    const Picture in = source(24, 16);
    auto wipe = make<Effect::WipeFilter>();
    Render::RenderVideoTarget whole = at(40, 89);
    auto image = FilterKit::upload(in);
    // Comparing pointers demands the very same buffer back, not an equal copy.
    EXPECT_EQ(wipe->filterVideo(whole, image), image) << "frame 40 is past the in and before the out";

    const auto& wipes = *Resource::ResourceService::Get()->transitionList;
    wipe->pattern.value = static_cast<int32_t>(wipes.size());
    Render::RenderVideoTarget early = at(3, 89);
    EXPECT_EQ(wipe->filterVideo(early, image), image) << "pattern past the list";

    ::Test::LogCapture log;
    // The capture starts after the call with the pattern past the list, so whatever that call logs
    // stays out of the count.
    wipe->pattern.value = 2; // "ワイプ(時計)"
    for (int i = 0; i < 3; ++i) {
        auto result = wipe->filterVideo(early, FilterKit::upload(in));
        ASSERT_NE(result, nullptr);
        // This shows only that the wipe changed some pixel; its shape is not compared with a
        // reference.
        EXPECT_NE(download(*result).pixels, in.pixels) << "clock wipe through its filter";
    }
    int warnings = 0;
    for (const auto& entry : log.entries)
        warnings += entry.place == std::string("Effect::WipeFilter::filterVideo");
    EXPECT_EQ(warnings, 0);
}

} // namespace
