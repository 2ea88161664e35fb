// "枠線" and "画像合成" on the real input service, caches and GPU: their frames and composites against
// CPU references of what they compute, pictures read from PNG files written into a temp folder.

#include "effect/filter/FilterGeometry.h"
#include "effect/filter/light/LightFilter.h"
#include "effect/filter/picture/PictureFilters.h"

#include "edit/model/Object.h"
#include "effect/EffectBase.h"
#include "effect/output/RenderTarget.h"
#include "media/image/ImageService.h"
#include "tests/core/TempFolder.h"
#include "tests/effect/filter/FilterPicture.h"
#include "tests/effect/input/InputStackKit.h"
#include "tests/plugin/MediaFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

using FilterKit::Picture;
using Pixel = std::array<float, 4>;
using FilterKit::expectNear;
using Media::TextureAddressMode;

// A picture of w x h in 8-bit steps: colour ramps, and a transparent block at the top-left when
// `holes` is set.
Picture ramp(int32_t w, int32_t h, int seed, bool holes = false) {
    // Red steps by 37 a column, green by 23 a row and blue by 11 along both, each wrapping at 256,
    // so an image that is off by one pixel differs clearly. With seed 0, column 6 has red 222 and
    // column 7 has 259 - 256 = 3.
    Picture p{w, h, {}};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Integer division sizes the hole: 100 x 50 gives 25 x 16 pixels and 24 x 16 gives 6 x
            // 5. A picture narrower than 4 or lower than 3 pixels gets none.
            const bool hole = holes && x < w / 4 && y < h / 3;
            const float a = hole ? 0.0f : 1.0f;
            // Colours are multiplied by alpha, so a hole is zero in all four channels. The
            // references below blend these premultiplied values as they are.
            p.pixels.push_back({static_cast<float>((x * 37 + seed * 50) % 256) / 255 * a,
                                static_cast<float>((y * 23 + 40) % 256) / 255 * a,
                                static_cast<float>(((x + y) * 11 + seed * 90) % 256) / 255 * a, a});
        }
    return p;
}

// The size comes from the returned buffer and not from the input, because a frame can make the
// result larger or smaller than the image.
Picture download(Media::ResourceBuffer& buffer) {
    Picture p{static_cast<int32_t>(buffer.getWidth()), static_cast<int32_t>(buffer.getHeight()), {}};
    p.pixels = Stack::readTexture(buffer.texture(), buffer.getWidth(), buffer.getHeight());
    return p;
}

// ---- the frame line's reference

struct FrameCase {
    const char* what;
    double size, x, y, roundness;
    // Worked out by hand for the size checks. frameReference doesn't read them and derives its own
    // size, so a mistake in its formula can't hide behind them.
    int32_t width, height; // of the result
};

// The frame drawn as its description gives it, around `in` moved to the centre.
Picture frameReference(const Picture& in, const FrameCase& c, const Picture* pattern, Pixel colour) {
    // std::round takes halves away from zero: size 2.5, X -0.5 and Y 1.5 become 3, -1 and 2. The
    // margins are then 2 and 5, and a 100 x 50 image gives 104 x 60. A negative X or Y can cancel
    // the size: 10 and -10 leave no margin.
    const double s = std::round(c.size), mx = s + std::round(c.x), my = s + std::round(c.y);
    const int32_t W = in.width + static_cast<int32_t>(2 * mx), H = in.height + static_cast<int32_t>(2 * my);
    // The radius stops at half the shorter side, in whole pixels. For a 128 x 70 result a
    // roundness of 1000 becomes min(1000, 64, 35) = 35.
    const double radius =
        std::min({std::round(c.roundness), static_cast<double>(W / 2), static_cast<double>(H / 2)});
    Picture out{W, H, {}};
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // dx and dy count pixels inwards from the nearest outer edge, starting at 1: in a
            // result 120 wide, x = 0 gives 50.5 + 10 - 59.5 = 1 and x = 9 gives 10. A size of 10
            // therefore covers columns 0 to 9.
            const double dx = (in.width + 1) * 0.5 + mx - std::abs(px - W * 0.5);
            const double dy = (in.height + 1) * 0.5 + my - std::abs(py - H * 0.5);
            double e = std::min(dx, dy);
            // Inside a corner's square the distance is measured from the arc instead. With radius
            // 12 the corner pixel has dx = dy = 1, so e = 12 - hypot(11, 11), about -3.6, and it
            // lies outside. With radius 0 this branch is not entered, since dx and dy start at 1.
            if (dx - radius < 0 && dy - radius < 0)
                e = std::min(radius - std::hypot(dx - radius, dy - radius), e);
            // Pixels cut off by a rounded corner have e below 0 and keep this transparent value.
            Pixel o{};
            if (e >= 0) {
                // The pattern is tiled from the top-left corner of the result, not of the image,
                // so a change of the margins doesn't shift it.
                const Pixel frame =
                    pattern != nullptr ? pattern->at(x % pattern->width, y % pattern->height) : colour;
                const double t = e - s;
                // t is the depth past the band's inner edge. A negative t is in the band, where
                // min(e, 1) fades only the pixels that the arc cuts; along straight sides e is at
                // least 1 and the band is at full strength.
                if (t < 0) {
                    for (int k = 0; k < 4; ++k)
                        o[k] = frame[k] * static_cast<float>(std::min(e, 1.0));
                } else {
                    // The image takes over within one pixel: at t = 0 the weight k is 0 and the
                    // pixel is pure band, at t = 1 it is pure image. Transparent image pixels
                    // deeper in stay transparent, as no frame colour is laid under them.
                    const float k = static_cast<float>(std::min(t, 1.0));
                    // With a margin but no band the lookup leaves the image: in the "thin and
                    // wide" case size 0.4 rounds to 0 and x = 0 reads column -30. The reference
                    // depends there on what Picture::at returns outside the picture.
                    const Pixel src = in.at(static_cast<int32_t>(std::floor(px - mx)),
                                            static_cast<int32_t>(std::floor(py - my)));
                    // min(s, 1) removes the frame's share when the rounded size is 0, so a frame
                    // without thickness adds no colour at the inner edge.
                    for (int ch = 0; ch < 4; ++ch)
                        o[ch] = src[ch] * k + frame[ch] * static_cast<float>(std::min(s, 1.0)) * (1 - k);
                }
            }
            out.pixels.push_back(o);
        }
    return out;
}

// gtest builds a new fixture for each test, so every test starts with its own temp folder and file
// names such as "broken.png" can't clash between tests.
class PictureFilters : public InputKit::InputStackTest {
public:
    // Filters are created through the registry by their kName, as the program's own lookup would
    // do it, so the tests also depend on the registration. The cast gives null if the entry
    // creates another class.
    template <class T> static std::shared_ptr<T> make() {
        return std::dynamic_pointer_cast<T>(
            Effect::EffectService::Get()->findEffect(T::kName).createEffect());
    }
    // The picture as a PNG in the temp folder; its path.
    std::string file(const Picture& picture, const std::string& name) {
        // Pbgra32 stores blue, green, red, alpha, hence the channel order 2, 1, 0, 3. lround
        // brings back the whole 8-bit step that ramp divided by 255; truncating could lose one.
        std::vector<uint8_t> bytes;
        for (const Pixel& p : picture.pixels)
            for (int c : {2, 1, 0, 3})
                bytes.push_back(static_cast<uint8_t>(std::lround(p[c] * 255)));
        const std::string path = folder_.path() + "/" + name + ".png";
        // The rows are packed without padding, so the stride is width * 4 bytes.
        Media::ImageService::saveToFile(path, bytes.data(), static_cast<uint32_t>(picture.width),
                                        static_cast<uint32_t>(picture.height),
                                        static_cast<uint32_t>(picture.width) * 4,
                                        Media::ImageSourceFormat::Pbgra32, Media::ImageContainer::Png);
        return path;
    }
    // A ".png" that holds no picture.
    std::string brokenFile() {
        const std::string path = folder_.path() + "/broken.png";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned.
        std::ofstream(path) << "not a picture";
        return path;
    }
    ::Test::TempFolder folder_;
};

// The band, the centred image, the sizes and the rounded corners, in colour and from a tiled pattern.
TEST_F(PictureFilters, FrameLinesMatchTheReference) {
    // Each expected side is the image's side plus twice the rounded size and offset. "thin and
    // wide" has size 0, X 30 and Y -5: 100 + 60 = 160 and 50 - 10 = 40.
    const FrameCase cases[] = {
        {"defaults", 10, 0, 0, 0, 120, 70},
        {"X -10 keeps the width", 10, -10, 0, 0, 100, 70},
        {"thin and wide", 0.4, 30, -5, 0, 160, 40},
        {"rounded", 10, 0, 0, 12, 120, 70},
        {"rounded past half the side", 10, 4, 0, 1000, 128, 70},
        {"half-pixel values round away from zero", 2.5, -0.5, 1.5, 0, 104, 60},
    };
    // The transparent block shows that the frame doesn't shine through holes in the image.
    const Picture image = ramp(100, 50, 1, true);
    const Picture tile = ramp(7, 5, 2);
    const std::string tilePath = file(tile, "tile");
    auto frame = make<Effect::FrameLineFilter>();
    // 255, 204 and 51 are the 1, 0.8 and 0.2 passed to frameReference below; the two must be
    // changed together.
    frame->color.red = 255;
    frame->color.green = 204;
    frame->color.blue = 51;
    for (bool patterned : {false, true}) {
        frame->pattern.setFilePath(patterned ? tilePath : "");
        for (const FrameCase& c : cases) {
            const std::string what = std::string(c.what) + (patterned ? " pattern" : "");
            // One filter runs through all cases, so each case has to set all four values or it
            // would inherit those of the case before.
            frame->size.setValue(c.size, 0);
            frame->x.setValue(c.x, 0);
            frame->y.setValue(c.y, 0);
            frame->roundness.setValue(c.roundness, 0);
            Render::RenderVideoTarget target;
            auto result = frame->filterVideo(target, FilterKit::upload(image));
            // The result is dereferenced next, so a missing one must end the test here instead of
            // only being recorded.
            ASSERT_NE(result, nullptr) << what;
            EXPECT_EQ(result->getWidth(), static_cast<uint32_t>(c.width)) << what;
            EXPECT_EQ(result->getHeight(), static_cast<uint32_t>(c.height)) << what;
            const Picture got = download(*result);
            FilterKit::savePng(got, "frame " + what);
            expectNear(got, frameReference(image, c, patterned ? &tile : nullptr, {1, 0.8f, 0.2f, 1}),
                       2 / 255.0f, what);
        }
    }
    // The defaults' band is the frame's colour, the image inside unchanged.
    frame->pattern.setFilePath("");
    // The last case left size 2.5, X -0.5 and Y 1.5 behind. These lines return to a plain band of
    // 10, which the fixed coordinates below assume.
    frame->x.setValue(0, 0);
    frame->y.setValue(0, 0);
    frame->size.setValue(10, 0);
    frame->roundness.setValue(0, 0);
    Render::RenderVideoTarget target;
    const Picture got = download(*frame->filterVideo(target, FilterKit::upload(image)));
    // The first corner, the band's last column and the opposite corner of the 120 x 70 result;
    // green 204 reads back as 0.8.
    for (Pixel at : {got.at(0, 0), got.at(9, 35), got.at(119, 69)})
        EXPECT_NEAR(at[1], 0.8f, 1 / 255.0f);
    // The image starts at (10, 10) in the result. Its first and last rows and columns are
    // included, where a blend with the band would show.
    for (int32_t y : {0, 20, 49})
        for (int32_t x : {0, 50, 99})
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_NEAR(got.at(x + 10, y + 10)[ch], image.at(x, y)[ch], 1 / 255.0f) << x << ", " << y;
}

// A side below 1 leaves no image; a size past the largest texture is cropped; an unreadable pattern
// leaves the band transparent.
TEST_F(PictureFilters, FrameLineEdges) {
    auto frame = make<Effect::FrameLineFilter>();
    Render::RenderVideoTarget target;
    // With the default size of 10 the width is 100 + 2 * (10 - 60) = 0, so there is nothing to
    // return.
    frame->x.setValue(-60, 0);
    EXPECT_EQ(frame->filterVideo(target, FilterKit::upload(ramp(100, 4, 0))), nullptr);
    // Five pixels less of a shift leaves 100 + 2 * (10 - 55) = 10 columns.
    frame->x.setValue(-55, 0);
    auto one = frame->filterVideo(target, FilterKit::upload(ramp(100, 4, 0)));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->getWidth(), 10u);

    // The width asked for is 16000 + 2 * 2000 = 20000 and is cropped to the limit, while the
    // height, 1 + 2 * 1000 = 2001, fits and must stay exact.
    frame->x.setValue(1000, 0);
    frame->size.setValue(1000, 0);
    auto wide = frame->filterVideo(target, FilterKit::upload(ramp(16000, 1, 0)));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->getWidth(), Media::kMaxTextureSide);
    EXPECT_EQ(wide->getHeight(), 2001u);

    // Two ways to fail: a file that exists but can't be decoded, and a file that doesn't exist.
    const std::string broken = brokenFile();
    for (const std::string& path : {broken, folder_.path() + "/missing.png"}) {
        frame->pattern.setFilePath(path);
        frame->x.setValue(0, 0);
        frame->size.setValue(3, 0);
        const Picture image = ramp(6, 4, 3);
        const Picture got = download(*frame->filterVideo(target, FilterKit::upload(image)));
        // A transparent colour stands for the missing pattern. The result still grows to 12 x 10,
        // so a failed read must neither drop the band's space nor fall back to the filter's
        // colour.
        const Picture expected = frameReference(image, {"", 3, 0, 0, 0, 12, 10}, nullptr, {0, 0, 0, 0});
        expectNear(got, expected, 2 / 255.0f, "unreadable pattern " + path);
    }
}

// ---- the image composite's reference

// The picture laid as the composite shader and the mode's blend state compute it.
Picture compositeReference(const Picture& object, const Picture& picture, double zoom, double px, double py,
                           int32_t mode, bool loop) {
    const double k = zoom * 0.01;
    // scale is the number of picture pixels under one object pixel: 2 at 50 %, 100 at 1 %. The
    // zoom must not be 0 here because of the division.
    const float scale = static_cast<float>(1 / k);
    // The offsets put the picture's centre at the object's centre moved by (px, py). At object
    // position width / 2 + px the term in scale cancels and picture.width / 2 remains.
    const float ox = static_cast<float>(picture.width * 0.5 - (object.width * 0.5 + px) / k);
    const float oy = static_cast<float>(picture.height * 0.5 - (object.height * 0.5 + py) / k);
    // Samples a side: one up to almost full size, then 2 * 0.5 + 1.5 = 2.5, cut to 2, at 50 %, 3
    // at 30 % and 6 at 10 %. At 1 % the sum is 51.5 and the cap of 16 applies.
    const int32_t n = scale < 1.05f ? 1 : static_cast<int32_t>(std::min(scale * 0.5f + 1.5f, 16.0f));
    const TextureAddressMode address = loop ? TextureAddressMode::Wrap : TextureAddressMode::Border;
    const float pw = static_cast<float>(picture.width), ph = static_cast<float>(picture.height);
    Picture out = object;
    for (int32_t y = 0; y < object.height; ++y)
        for (int32_t x = 0; x < object.width; ++x) {
            const float u = ((x + 0.5f) * scale + ox) / pw, v = ((y + 0.5f) * scale + oy) / ph;
            Pixel s{};
            for (int32_t j = 0; j < n; ++j)
                for (int32_t i = 0; i < n; ++i) {
                    // The samples are spread evenly about the mapped point over one object pixel's
                    // footprint. For n = 2 and scale 2 they lie half a picture pixel to either
                    // side, which meets pixel centres when the picture isn't shifted by a
                    // fraction.
                    const float fu = n == 1 ? 0 : ((i + 0.5f) / n - 0.5f) * scale / pw;
                    const float fv = n == 1 ? 0 : ((j + 0.5f) / n - 0.5f) * scale / ph;
                    const Pixel t = FilterKit::sample(picture, u + fu, v + fv, address, address);
                    for (int c = 0; c < 4; ++c)
                        s[c] += t[c] / static_cast<float>(n * n);
                }
            // Modes 3 and 4 use the picture as a brightness mask. Because the colours are
            // premultiplied, a transparent picture pixel counts as black. The value goes into all
            // four channels, so s[3] below is the brightness and no longer the picture's alpha.
            if (mode >= 3) {
                const float l = 0.299f * s[0] + 0.587f * s[1] + 0.114f * s[2];
                s = {l, l, l, l};
            }
            Pixel& d = out.pixels[static_cast<std::size_t>(y * object.width + x)];
            // The blend formulas need the object's pixel as it was, while d is overwritten channel
            // by channel.
            const Pixel o = d;
            for (int c = 0; c < 4; ++c) {
                // Mode 0 lays the picture over the object, 1 lays it under, and 2 keeps it only
                // within the object's shape. 3 and 4 both darken the object by the mask, but 3
                // replaces the alpha with the mask while 4 multiplies it. Any other mode leaves
                // the object as it is.
                switch (mode) {
                case 0:
                    d[c] = s[c] + o[c] * (1 - s[3]);
                    break;
                case 1:
                    d[c] = s[c] * (1 - o[3]) + o[c];
                    break;
                case 2:
                    d[c] = s[c] * o[3];
                    break;
                case 3:
                    d[c] = c == 3 ? s[3] : o[c] * s[3];
                    break;
                case 4:
                    d[c] = o[c] * s[3];
                    break;
                }
            }
        }
    return out;
}

// Every mode at full size and reduced (a 2 x 2 average at 50 %, 6 x 6 at 10 %, the 16 x 16 limit at
// 1 %), moved, with and without the picture repeating.
TEST_F(PictureFilters, CompositesMatchTheReference) {
    struct Case {
        double zoom, x, y;
        int32_t mode;
        bool loop;
    };
    const Case cases[] = {
        {100, 0, 0, 0, false}, {100, 3, -2, 1, false}, {100, 0, 0, 2, false},     {100, 5, 4, 2, true},
        {100, 0, 0, 3, false}, {100, -4, 1, 4, true},  {50, 0, 0, 2, false},      {50, 2, 0, 0, true},
        {200, 1, 1, 2, true},  {1, 0, 0, 2, true},     {100, 0.5, -1.5, 0, true}, {50, 0.3, 0, 2, true},
        {30, 1, 2, 4, false},  {10, 0, 0, 2, true},
    };
    // With the hole and the halved rows the object has alpha 0, 1 and 0.5, so modes that differ
    // only in how they use the object's alpha give different results.
    Picture object = ramp(24, 16, 4, true);
    // Half-transparent rows at the bottom.
    for (int32_t y = 12; y < 16; ++y)
        for (int32_t x = 0; x < 24; ++x)
            for (float& c : object.pixels[static_cast<std::size_t>(y * 24 + x)])
                c *= 0.5f;
    // The picture is smaller than the object, so at 100 % the area around it shows whether it
    // repeats.
    const Picture picture = ramp(20, 10, 5, true);
    auto composite = make<Effect::ImageComposite>();
    composite->image.setFilePath(file(picture, "picture"));
    for (const Case& c : cases) {
        const std::string what = "拡大率 " + std::to_string(c.zoom) + " at " + std::to_string(c.x) + ", " +
                                 std::to_string(c.y) + " mode " + std::to_string(c.mode) +
                                 (c.loop ? " looped" : "");
        // All five settings are written for each case because the filter is shared.
        composite->zoom.setValue(c.zoom, 0);
        composite->x.setValue(c.x, 0);
        composite->y.setValue(c.y, 0);
        composite->composition.value = c.mode;
        composite->loopImage.value = c.loop;
        Render::RenderVideoTarget target;
        auto result = composite->filterVideo(target, FilterKit::upload(object));
        ASSERT_NE(result, nullptr) << what;
        const Picture got = download(*result);
        FilterKit::savePng(got, "composite " + what);
        expectNear(got, compositeReference(object, picture, c.zoom, c.x, c.y, c.mode, c.loop), 3 / 255.0f,
                   what);
    }
}

// "拡大率" 0, a mode past the list, no picture and an unreadable one hand the image on untouched.
TEST_F(PictureFilters, CompositesThatDrawNothingPassTheImage) {
    auto composite = make<Effect::ImageComposite>();
    const std::string picture = file(ramp(4, 4, 1), "small");
    const std::string broken = brokenFile();
    struct Case {
        const char* what;
        std::string path;
        double zoom;
        int32_t mode;
    };
    // Each case breaks one condition and keeps the others valid, so every reason for not drawing
    // is tested by itself.
    const Case cases[] = {
        {"拡大率 0", picture, 0, 2}, {"mode 7", picture, 100, 7},    {"mode -1", picture, 100, -1},
        {"no picture", "", 100, 2},  {"unreadable", broken, 100, 2},
    };
    for (const Case& c : cases) {
        composite->image.setFilePath(c.path);
        // The key value is written directly, in whole hundredths: 100 becomes 10000 and 0 stays 0.
        composite->zoom.keyValues = {static_cast<int32_t>(c.zoom * 100)};
        composite->composition.value = c.mode;
        Render::RenderVideoTarget target;
        auto image = FilterKit::upload(ramp(8, 8, 2));
        // The address is noted before the move. Comparing it proves that the same buffer comes
        // back and not an equal copy.
        Media::ResourceBuffer* raw = image.get();
        EXPECT_EQ(composite->filterVideo(target, std::move(image)).get(), raw) << c.what;
    }
}

// A movie of 10 frames at 25 fps laid over an object in mode 2 shows, at the object's frame 12, its
// frame 2 when "ループ再生" is on and its last frame when it is off.
TEST_F(PictureFilters, LoopedPlaybackWrapsAMovie) {
    // The scene runs at the movie's 25 frames a second, so one scene frame is one movie frame.
    // Frame 12 wraps to 12 - 10 = 2, and without the loop it stops at 9, the last of the ten.
    scene_->videoRate = 25;
    scene_->videoScale = 1;
    const std::string movie = folder_.path() + "/clip.avi";
    ::Test::writeMuxed(movie, "avi", {::Test::rawVideo(8, 4, 10)});
    auto composite = make<Effect::ImageComposite>();
    composite->image.setFilePath(movie);
    auto object = std::make_shared<Edit::Object>(Effect::EffectService::Get());
    object->end = 99;
    auto file = Plugin::InputService::Get()->getFile(movie, 1);
    ASSERT_TRUE(file);
    for (auto [loop, shown] : {std::pair{true, 2}, std::pair{false, 9}}) {
        composite->loopPlay.value = loop;
        Render::RenderVideoTarget target;
        // No render worker is involved here, so the scene, the object and the position that the
        // movie frame is chosen from are filled in by hand.
        target.scene = scene_.get();
        target.object = object;
        target.frame = 12;
        target.time = 12;
        // Mode 2 multiplies by the object's alpha, so an opaque object of the movie's size lets
        // its colours through unchanged. The mode isn't set because 2 is the default.
        const Picture opaque{8, 4, std::vector<Pixel>(32, Pixel{0, 0, 0, 1})};
        const Picture got = download(*composite->filterVideo(target, FilterKit::upload(opaque)));
        auto image = file->readVideo(shown);
        for (int32_t y = 0; y < 4; ++y) {
            // p is the first pixel of the row in blue, green, red order, so p[2] is red. It is
            // compared with column 3 of the result, which needs rows of a single colour. Rows are
            // found through pitch, not width.
            const uint8_t* p = image->pixels.data() + static_cast<std::size_t>(y) * image->pitch;
            EXPECT_NEAR(got.at(3, y)[0], p[2] / 255.0f, 1 / 255.0f)
                << (loop ? "looped" : "not looped") << " row " << y;
        }
    }
}

// Through the worker, an object framed from a pattern, composited with a picture and lit draws its
// warm frames with the kept canvases and the cached pictures: no allocation.
TEST_F(PictureFilters, WarmFramesAllocateNothing) {
    const std::string picture = file(ramp(12, 6, 3), "warm");
    auto input = std::make_shared<RenderKit::SolidInput>();
    input->keepImage = true;
    auto frame = make<Effect::FrameLineFilter>();
    frame->pattern.setFilePath(picture);
    auto composite = make<Effect::ImageComposite>();
    composite->image.setFilePath(picture);
    // At 50 % the composite averages several samples, so the reduced path is measured too.
    composite->zoom.setValue(50, 0);
    auto light = make<Effect::LightFilter>();
    light->spread.setValue(4, 0);
    auto object = scene_->createEmptyObject(0, 0, 100);
    object->effects = {input,
                       Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect(),
                       frame, composite, light};
    scene_->updateLayerObjectList();
    EXPECT_EQ(warmFrameAllocations(), 0u);
    savePng(render(), "picture filters warm");
}

// "ループ再生" is enabled for movies and scenes only; drops take the picture item's file types; a
// scene shown is a reference, a file never.
TEST_F(PictureFilters, CompositeItemStateDropsAndSceneReferences) {
    auto composite = make<Effect::ImageComposite>();
    // LoopedPlaybackWrapsAMovie relies on this default.
    EXPECT_EQ(composite->composition.value, 2);
    EXPECT_TRUE(composite->loopImage.value);
    EXPECT_TRUE(composite->loopPlay.value);
    struct Case {
        const char* what;
        std::string path;
        int32_t scene;
        uint8_t enabled;
    };
    // Neither file is created, so the item's state has to follow from the path alone, without
    // opening anything.
    const Case cases[] = {
        {"nothing", "", -1, 0},
        {"still image", folder_.path() + "/a.png", -1, 0},
        {"movie", folder_.path() + "/a.mp4", -1, 1},
        {"scene", "", 0, 1},
    };
    for (const Case& c : cases) {
        composite->image.setFilePath(c.path);
        if (c.path.empty()) {
            composite->image.path.clear();
            // The scene is set after setFilePath, because choosing a file drops a scene reference,
            // as the end of this test shows.
            composite->image.scene = c.scene;
        }
        const Effect::EffectEvent changed{Effect::EffectEvent::ItemChanged};
        EXPECT_TRUE(composite->itemEvent(changed)) << c.what;
        EXPECT_EQ(composite->loopPlay.hasControl, c.enabled) << c.what;
        EXPECT_EQ(composite->isReferenceScene(0), c.scene == 0) << c.what;
    }
    auto frame = make<Effect::FrameLineFilter>();
    for (Effect::EffectBase* effect :
         {static_cast<Effect::EffectBase*>(composite.get()), static_cast<Effect::EffectBase*>(frame.get())}) {
        // The capital extension checks that the file type is matched without regard to case.
        EXPECT_TRUE(effect->canDropFile(nullptr, "/x/picture.PNG")) << effect->name;
        EXPECT_TRUE(effect->canDropFile(nullptr, "/x/clip.avi")) << effect->name;
        EXPECT_FALSE(effect->canDropFile(nullptr, "/x/notes.txt")) << effect->name;
    }
    frame->pattern.scene = 3;
    EXPECT_TRUE(frame->isReferenceScene(3));
    EXPECT_FALSE(frame->isReferenceScene(2));
    // Choosing a file must end the reference to scene 3.
    frame->pattern.setFilePath("a.png");
    EXPECT_FALSE(frame->isReferenceScene(3));
}

} // namespace
