/*
 * Runs the invert and rotate effects on a tiny picture and compares the pixels read back with CPU
 * references. Each case pairs a function that creates an effect, sets its controls and replaces
 * the image with its result, with the picture that result must equal. The references are built
 * from three helpers: one moves texels, one changes luminance and hue, one inverts alpha. They
 * start from the picture rounded to 8 bits, so the upload adds no difference of its own.
 */
#include "effect/transform/BasicTransforms.h"

#include "effect/output/RenderTarget.h"
#include "tests/effect/filter/FilterPicture.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace RenderKit;

namespace {

using FilterKit::Picture;

// A 5 x 3 picture in which every texel differs, one of them fully transparent, premultiplied.
Picture source() {
    Picture picture{5, 3, {}};
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            // The left column is half transparent and the bottom right texel fully transparent, so
            // the division by alpha and its exception are both exercised.
            const float a = x == 4 && y == 2 ? 0.0f : (x == 0 ? 0.5f : 1.0f);
            picture.pixels.push_back(
                {(x * 50 % 256) / 255.0f * a, (y * 100) / 255.0f * a, ((x + y) * 30) / 255.0f * a, a});
        }
    return picture;
}

// Splits the straight colour into a luminance and two colour differences, changes those and
// converts back. White has y = 1 and u = v = 0, so inverting luminance turns it black, while
// inverting hue leaves greys alone. Nothing is clamped, and nearly transparent pixels pass
// unchanged.
Picture luminanceHue(const Picture& in, bool luminance, bool hue) {
    Picture out = in;
    for (Pixel& c : out.pixels) {
        if (c[3] < 0.001f)
            continue;
        const float r = c[0] / c[3], g = c[1] / c[3], b = c[2] / c[3];
        float y = 0.299f * r + 0.587f * g + 0.114f * b;
        float u = -0.169f * r - 0.331f * g + 0.5f * b;
        float v = 0.5f * r - 0.419f * g - 0.081f * b;
        if (luminance)
            y = 1 - y;
        if (hue)
            u = -u, v = -v;
        c = {(y + 1.402f * v) * c[3], (y - 0.344f * u - 0.714f * v) * c[3], (y + 1.772f * u) * c[3], c[3]};
    }
    return out;
}

Picture invertAlpha(const Picture& in) {
    Picture out = in;
    for (Pixel& c : out.pixels) {
        // Without alpha there is no straight colour to recover, so such a pixel becomes opaque
        // white. An opaque pixel goes the other way and ends as zero in all channels.
        if (c[3] < 0.001f) {
            c = {1, 1, 1, 1};
            continue;
        }
        const float a = 1 - c[3];
        c = {c[0] / c[3] * a, c[1] / c[3] * a, c[2] / c[3] * a, a};
    }
    return out;
}

// Output (x, y) takes input (ox + sx * p.x, oy + sy * p.y), p = (x, y) or (y, x) when transposed.
Picture remap(const Picture& in, int32_t w, int32_t h, int32_t ox, int32_t oy, int32_t sx, int32_t sy,
              bool transposed) {
    Picture out{w, h, {}};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Rotations by an odd number of quarter turns swap the axes. For "turn 1" on the 5 x 3
            // picture, output (x, y) reads input (y, 2 - x), so the input's top left texel lands
            // at the top right, a clockwise turn.
            const int32_t px = transposed ? y : x, py = transposed ? x : y;
            out.pixels.push_back(in.at(ox + sx * px, oy + sy * py));
        }
    return out;
}

class InvertRotate : public RenderVideoWorkerTest {
public:
    // The cast gives null if the effect registered under T's name is not a T.
    template <class T> std::shared_ptr<T> make() {
        return std::dynamic_pointer_cast<T>(
            Effect::EffectService::Get()->findEffect(T::kName).createEffect());
    }
    static std::shared_ptr<Media::ResourceBuffer> upload(const Picture& picture) {
        return FilterKit::upload(picture);
    }
};

TEST_F(InvertRotate, PixelsMoveAndChangeAsTheReferenceSays) {
    const Picture in = [] {
        // The reference starts from the 8-bit values the GPU holds.
        Picture p = source();
        // Alpha 0.5 is 127.5 steps and becomes 128 / 255; without this the references would begin
        // half a step away.
        for (Pixel& c : p.pixels)
            for (float& v : c)
                v = std::round(v * 255) / 255;
        return p;
    }();
    const int32_t w = in.width, h = in.height;
    struct Case {
        const char* what;
        // Receives the image by reference, moves it into the effect and stores the result in its
        // place.
        std::function<void(InvertRotate&, Render::RenderVideoTarget&,
                           std::shared_ptr<Media::ResourceBuffer>&)>
            apply;
        Picture expected;
    };
    const auto invert = [](bool v, bool hz, bool lum, bool hue, bool alpha) {
        return [=](InvertRotate& t, Render::RenderVideoTarget& target,
                   std::shared_ptr<Media::ResourceBuffer>& image) {
            auto effect = t.make<Effect::BasicInvert>();
            effect->flipVertical.value = v;
            effect->flipHorizontal.value = hz;
            effect->invertLuminance.value = lum;
            effect->invertHue.value = hue;
            effect->invertAlpha.value = alpha;
            image = effect->filterVideo(target, std::move(image));
        };
    };
    const auto rotate = [](double turns) {
        return [=](InvertRotate& t, Render::RenderVideoTarget& target,
                   std::shared_ptr<Media::ResourceBuffer>& image) {
            auto effect = t.make<Effect::BasicRotate>();
            effect->quarterTurns.setValue(turns, 0);
            image = effect->filterVideo(target, std::move(image));
        };
    };
    // Turns repeat every four, so -3 equals 1, and 2.5 rounds to 3, which equals -1. In "all five"
    // alpha must come last: the transparent texel then passes through luminance untouched and ends
    // white, while the other order would turn that white black.
    const Case cases[] = {
        {"nothing", invert(false, false, false, false, false), in},
        {"vertical", invert(true, false, false, false, false), remap(in, w, h, 0, h - 1, 1, -1, false)},
        {"horizontal", invert(false, true, false, false, false), remap(in, w, h, w - 1, 0, -1, 1, false)},
        {"luminance", invert(false, false, true, false, false), luminanceHue(in, true, false)},
        {"hue", invert(false, false, false, true, false), luminanceHue(in, false, true)},
        {"alpha", invert(false, false, false, false, true), invertAlpha(in)},
        {"all five", invert(true, true, true, true, true),
         invertAlpha(luminanceHue(remap(in, w, h, w - 1, h - 1, -1, -1, false), true, true))},
        {"turn 1", rotate(1), remap(in, h, w, 0, h - 1, 1, -1, true)},
        {"turn -3", rotate(-3), remap(in, h, w, 0, h - 1, 1, -1, true)},
        {"turn 2", rotate(2), remap(in, w, h, w - 1, h - 1, -1, -1, false)},
        {"turn -1", rotate(-1), remap(in, h, w, w - 1, 0, -1, 1, true)},
        {"turn 2.5 rounds away", rotate(2.5), remap(in, h, w, w - 1, 0, -1, 1, true)},
        {"turn 4", rotate(4), in},
        {"turn -4", rotate(-4), in},
    };
    for (const Case& c : cases) {
        Render::RenderVideoTarget target;
        std::shared_ptr<Media::ResourceBuffer> image = upload(in);
        c.apply(*this, target, image);
        ASSERT_NE(image, nullptr) << c.what;
        // The size is settled before the pixels, since odd turns make 3 x 5 out of 5 x 3 and the
        // loop indexes the expected picture by the result's count.
        ASSERT_EQ(static_cast<int32_t>(image->getWidth()), c.expected.width) << c.what;
        ASSERT_EQ(static_cast<int32_t>(image->getHeight()), c.expected.height) << c.what;
        const std::vector<Pixel> got =
            Stack::readTexture(image->texture(), image->getWidth(), image->getHeight());
        for (std::size_t i = 0; i < got.size(); ++i)
            for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(got[i][k], c.expected.pixels[i][k], 3 / 512.0f)
                    << c.what << " at " << i % c.expected.width << ", " << i / c.expected.width << " channel "
                    << k;
    }
}

} // namespace
