// The built-in shader set as the resource service builds it: every 2D member drawn on small images
// and compared pixel by pixel with its formula computed here, and layer compositing in every mode.

#include "media/gpu/ShaderSet.h"

#include "media/gpu/GpuBuffer.h"
#include "tests/media/BlendReference.h"
#include "tests/media/GpuTestKit.h"
#include "tests/media/ServiceStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace ShaderSetTests {

using BlendKit::scale;
using GpuKit::Pixel;
using Shader::ShaderSet;

// Width and height differ, so code that swaps x and y reads or writes the wrong pixels and the
// comparison shows it.
constexpr uint32_t kWidth = 5;
constexpr uint32_t kHeight = 4;
constexpr float kSkip = std::numeric_limits<float>::quiet_NaN(); // expected value not checked
// The four channels differ, are nonzero and fit a half float exactly, so a pixel that a draw
// failed to cover still holds these values and stands out. The blend reference also receives this
// colour, as it is what the target holds before the draw.
constexpr Pixel kCleared = {0.125f, 0.25f, 0.375f, 0.5f};
// Targets hold half floats: values within 1/512, relative above 1, of the formula.
constexpr float kTolerance = 1.0f / 512;

// Layer pixels: alphas from transparent through all-but-transparent to above 1, colours below 0,
// within and above alpha.
Pixel sourceAt(uint32_t x, uint32_t y) {
    // The index (x + 2y) % 7 reaches the seven entries within the first two rows: row 0 takes
    // entries 0 to 4 and row 1 takes 2 to 6. The alpha 0.0005 therefore falls on (4, 0) and 1.25
    // on (3, 1).
    static constexpr float kAlpha[] = {0.0f, 0.5f, 1.0f, 0.25f, 0.0005f, 1.25f, 0.75f};
    const float a = kAlpha[(x + 2 * y) % 7];
    // Red runs from -0.2 at x = 0 to 1.0 at x = 4, green from 0 to 0.75 down the rows and blue
    // from 0.9 down to 0.3, so neighbouring texels differ along both axes and an offset of one
    // pixel is noticed.
    return {x * 0.3f - 0.2f, y * 0.25f, 0.9f - x * 0.15f, a};
}
// Frame-buffer pixels: premultiplied, alpha 0 among them.
Pixel destinationAt(uint32_t x, uint32_t y) {
    // Alpha is 0 where (x + y) % 4 is 1, as at (1, 0). Each colour is a factor between 0 and 1
    // times alpha, so it stays between 0 and alpha, and such a pixel is zero in all four channels.
    static constexpr float kAlpha[] = {1.0f, 0.0f, 0.5f, 0.8f};
    const float a = kAlpha[(x + y) % 4];
    return {a * (0.2f + 0.15f * y), a * (0.9f - 0.2f * x), a * 0.6f, a};
}

// Takes signed coordinates because callers step outside the image, and repeats the edge texel
// there: (-2, 3) reads (0, 3). The extents are cast to int so that the clamp is done on signed
// values; a negative coordinate taken as unsigned would land on the far edge.
Pixel sourceClamped(int x, int y) {
    return sourceAt(static_cast<uint32_t>(std::clamp(x, 0, int(kWidth) - 1)),
                    static_cast<uint32_t>(std::clamp(y, 0, int(kHeight) - 1)));
}

// Stores the pixels row by row, so (x, y) sits at index y * kWidth + x. The uploads and
// expectImage rely on this same order.
std::vector<Pixel> image(Pixel (*at)(uint32_t, uint32_t)) {
    std::vector<Pixel> pixels;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            pixels.push_back(at(x, y));
    return pixels;
}

// HLSL-packed constants built field by field at their byte offsets.
class Constants {
public:
    // Returns the object itself, so a whole block can be written as one chained expression inside
    // the case tables. The address of the parameter is enough, because put copies the four bytes
    // before returning.
    Constants& f(uint32_t offset, float value) { return put(offset, &value); }
    // Keeps the integer bit pattern. A shader that declares an int would read a wrong number from
    // the same value stored as a float.
    Constants& i(uint32_t offset, int32_t value) { return put(offset, &value); }
    // The span points into the vector, so it holds only until the next write, which may move the
    // storage, or until the object dies. A temporary lasts to the end of the full expression that
    // passes it on.
    std::span<const std::byte> bytes() const { return bytes_; }
    bool empty() const { return bytes_.empty(); }

private:
    // Fields may come in any order, since the block only ever grows. Bytes skipped on the way are
    // zero: a first write at offset 12 gives 16 bytes with the first 12 zero.
    Constants& put(uint32_t offset, const void* value) {
        if (bytes_.size() < offset + 4)
            bytes_.resize(offset + 4);
        // The copy comes after the resize, as the element at the offset has to exist before its
        // address is taken. Copying bytes serves float and int alike.
        std::memcpy(&bytes_[offset], value, 4);
        return *this;
    }
    std::vector<std::byte> bytes_;
};

// The number of pixels read back drives the loop, and the formula is asked once for each of them.
// Channels are compared separately, so one failure names the exact channel.
void expectImage(const std::vector<Pixel>& actual, const std::function<Pixel(uint32_t, uint32_t)>& expected) {
    for (std::size_t n = 0; n < actual.size(); ++n) {
        // Undoes the row order of image(): index 7 is x = 2, y = 1.
        const uint32_t x = static_cast<uint32_t>(n % kWidth), y = static_cast<uint32_t>(n / kWidth);
        const Pixel e = expected(x, y);
        for (int c = 0; c < 4; ++c) {
            // NaN compares unequal even to itself, so kSkip can only be recognised with isnan. The
            // test is per channel, so a formula may leave out part of a pixel.
            if (std::isnan(e[c]))
                continue;
            // The tolerance is absolute up to magnitude 1 and grows with the value beyond it, as
            // half-float spacing does. An expected 2000 may differ by about 3.9, while an expected
            // 0.5 may differ by about 0.002.
            EXPECT_NEAR(actual[n][c], e[c], kTolerance * std::max(1.0f, std::abs(e[c])))
                << "pixel (" << x << ", " << y << ") channel " << c;
        }
    }
}

class ShaderSetFixture : public Stack::ServiceStack {
protected:
    ShaderSet& set() { return *resources().shaderSet; }

    // Draws `shader` into a cleared target with the layer as t0 (and the frame buffer as t1) and the
    // constants at b0; returns the target's pixels.
    std::vector<Pixel> draw(Media::PixelShader& shader, const Constants& constants, bool withFrameBuffer) {
        // Fresh textures for each call keep one draw from seeing another's pixels. The frame
        // buffer is filled in both modes but handed to the shader only in the two-input one.
        Media::ResourceBuffer input(kWidth, kHeight), frame(kWidth, kHeight), target(kWidth, kHeight);
        GpuKit::uploadFloats(input.texture(), kWidth, kHeight, image(sourceAt));
        GpuKit::uploadFloats(frame.texture(), kWidth, kHeight, image(destinationAt));
        target.clear(kCleared.data());
        Media::Direct3DService& device = *Media::Direct3DService::Get();
        // Slot 0 is emptied first, so a shader drawn without constants does not run with a block
        // left over from an earlier draw.
        device.setConstantBuffer(Media::ShaderStage::Pixel, 0, 0);
        if (!constants.empty()) {
            // The upload has to come before the bind: buffer_ starts empty, and its name is only
            // known once the upload has created it.
            shader.uploadConstants(0, buffer_, constants.bytes());
            device.setConstantBuffer(Media::ShaderStage::Pixel, 0, buffer_.get());
        }
        // The null blend state leaves fixed-function blending off, so the pixels read back are the
        // shader's own output and compositing is tested in the shader alone.
        if (withFrameBuffer)
            shader.drawResource2(target, input, frame, nullptr);
        else
            shader.drawResource(target, input, nullptr);
        return GpuKit::readFloats(target.texture(), kWidth, kHeight);
    }

    // Shared by the uploads of one test. It is a member rather than a local of draw because slot 0
    // may still refer to it after the draw returns.
    Media::GlBuffer buffer_;
};

// ---- single-input members ---------------------------------------------------------------------------

struct PixelCase {
    // Doubles as the suffix of the generated test name, so it must be unique within the table and
    // made of letters, digits or underscores.
    const char* name;
    // A pointer to member, because the table is built before a shader set exists. The test applies
    // it to the live set.
    Media::PixelShader ShaderSet::*member;
    // Left empty for shaders that read no constants; draw then leaves b0 unbound.
    Constants constants;
    // A plain function pointer, so the lambdas cannot capture. The formulas repeat the numbers
    // given to the constants, and the two must be changed together.
    Pixel (*expected)(uint32_t x, uint32_t y);
};
void PrintTo(const PixelCase& c, std::ostream* os) {
    *os << c.name;
}

// The weights add up to 1, so a grey pixel keeps its value.
float luma(const Pixel& p) {
    return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
}
// Averages step texels along one axis, starting at coordinate * step + offset, with each read
// clamped to the image. With step 2 and offset -1, x = 0 reads texels -1 and 0, both of which give
// column 0, and x = 4 reads 7 and 8, both column 4.
template <int Axis> Pixel downscaled(uint32_t x, uint32_t y, int step, int offset) {
    Pixel sum{};
    for (int i = 0; i < step; ++i) {
        const Pixel s = Axis == 0 ? sourceClamped(int(x) * step + offset + i, int(y))
                                  : sourceClamped(int(x), int(y) * step + offset + i);
        for (int c = 0; c < 4; ++c)
            sum[c] += s[c] / step;
    }
    return sum;
}

const PixelCase kPixelCases[] = {
    {"CopyTexel", &ShaderSet::copyTexel, {}, sourceAt},
    {"FillColor", &ShaderSet::fillColor, Constants().f(0, 0.5f).f(4, 0.25f).f(8, 2.0f).f(12, 1.0f),
     [](uint32_t, uint32_t) {
         // The blue of 2 checks that the target does not cut values off at 1.
         return Pixel{0.5f, 0.25f, 2.0f, 1.0f};
     }},
    {"FillWhite",
     &ShaderSet::fillWhite,
     {},
     [](uint32_t, uint32_t) {
         return Pixel{1, 1, 1, 1};
     }},
    // Outside the texture is left to the driver.
    {"CopyOffset", &ShaderSet::copyOffset, Constants().i(0, 1).i(4, -1),
     [](uint32_t x, uint32_t y) {
         // The read at (x + 1, y - 1) stays inside for x up to 3 and y from 1, so 12 of the 20
         // pixels are compared. Testing y first also keeps the unsigned y - 1 from wrapping.
         return x + 1 < kWidth && y >= 1 ? sourceAt(x + 1, y - 1) : Pixel{kSkip, kSkip, kSkip, kSkip};
     }},
    {"CopyOffsetClamp", &ShaderSet::copyOffsetClamp, Constants().i(0, -2).i(4, 3),
     [](uint32_t x, uint32_t y) { return sourceClamped(int(x) - 2, int(y) + 3); }},
    {"MultiplyColor", &ShaderSet::multiplyColor, Constants().f(0, 0.5f).f(4, 1.0f).f(8, 0.25f).f(12, 0.75f),
     [](uint32_t x, uint32_t y) {
         // Only the texel's alpha enters the result; its colours are ignored. An alpha of 1.25
         // raises the green to 1.25, since nothing is clamped.
         return scale(Pixel{0.5f, 1.0f, 0.25f, 0.75f}, sourceAt(x, y)[3]);
     }},
    {"MultiplyAlpha", &ShaderSet::multiplyAlpha, Constants().f(0, 0.375f),
     [](uint32_t x, uint32_t y) { return scale(sourceAt(x, y), 0.375f); }},
    // The offset shares the alpha's 16-byte row, at byte 4.
    {"MultiplyAlphaOffset", &ShaderSet::multiplyAlphaOffset, Constants().f(0, 0.5f).i(4, -1).i(8, 1),
     [](uint32_t x, uint32_t y) {
         return x >= 1 && y + 1 < kHeight ? scale(sourceAt(x - 1, y + 1), 0.5f)
                                          : Pixel{kSkip, kSkip, kSkip, kSkip};
     }},
    {"PremultiplyAlpha",
     &ShaderSet::premultiplyAlpha,
     {},
     [](uint32_t x, uint32_t y) {
         // No clamping takes place: at (3, 1) red 0.7 with alpha 1.25 becomes 0.875, and negative
         // colours stay negative.
         const Pixel s = sourceAt(x, y);
         return Pixel{s[0] * s[3], s[1] * s[3], s[2] * s[3], s[3]};
     }},
    {"UnpremultiplyAlphaTransparentIsZero",
     &ShaderSet::unpremultiplyAlpha,
     {},
     [](uint32_t x, uint32_t y) {
         const Pixel s = sourceAt(x, y);
         // Only an alpha of 0 gives a zero pixel. The tiny alpha at (4, 0) still divides, so red
         // 1.0 / 0.0005 becomes 2000, which a half float can hold.
         return s[3] > 0 ? Pixel{s[0] / s[3], s[1] / s[3], s[2] / s[3], s[3]} : Pixel{0, 0, 0, 0};
     }},
    {"CopyOpaque",
     &ShaderSet::copyOpaque,
     {},
     [](uint32_t x, uint32_t y) {
         Pixel s = sourceAt(x, y);
         s[3] = 1;
         return s;
     }},
    {"ClampPremultiplied",
     &ShaderSet::clampPremultiplied,
     {},
     [](uint32_t x, uint32_t y) {
         const Pixel s = sourceAt(x, y);
         // Alpha is floored at 0 first because it is the upper bound of the clamps that follow,
         // and a clamp with its upper bound below its lower one is undefined. Alpha is not capped,
         // so 1.25 stays.
         const float a = std::max(s[3], 0.0f);
         return Pixel{std::clamp(s[0], 0.0f, a), std::clamp(s[1], 0.0f, a), std::clamp(s[2], 0.0f, a), a};
     }},
    {"CopySaturate",
     &ShaderSet::copySaturate,
     {},
     [](uint32_t x, uint32_t y) {
         Pixel s = sourceAt(x, y);
         // Here alpha is clamped like the colours and on its own, so 1.25 becomes 1 and red -0.2
         // becomes 0.
         for (float& c : s)
             c = std::clamp(c, 0.0f, 1.0f);
         return s;
     }},
    {"DownscaleXClampsToTheRow", &ShaderSet::downscaleX, Constants().i(0, 2).i(4, -1),
     [](uint32_t x, uint32_t y) { return downscaled<0>(x, y, 2, -1); }},
    {"DownscaleYClampsToTheColumn", &ShaderSet::downscaleY, Constants().i(0, 3).i(4, 1),
     [](uint32_t x, uint32_t y) { return downscaled<1>(x, y, 3, 1); }},
    {"BrightPass", &ShaderSet::brightPass, Constants().f(0, 0.2f).f(4, 2.0f).f(8, 0.6f),
     [](uint32_t x, uint32_t y) {
         const Pixel s = sourceAt(x, y);
         // The weight is the luma above the threshold, times the gain. At (4, 3) luma 0.773 gives
         // a weight of 1.147, so red and green are capped at 0.6, blue is 0.344 and alpha is
         // capped at 1. The cap works upwards only, so a negative red stays negative.
         const float w = std::max(luma(s) - 0.2f, 0.0f) * 2.0f;
         return Pixel{std::min(w * s[0], 0.6f), std::min(w * s[1], 0.6f), std::min(w * s[2], 0.6f),
                      std::min(w, 1.0f)};
     }},
    {"ExponentCurve", &ShaderSet::exponentCurve, Constants().f(0, 0.5f),
     [](uint32_t x, uint32_t y) {
         Pixel s = sourceAt(x, y);
         // Alpha passes through unchanged. Colours are limited to 0 to 1 before the exponent, so
         // results lie between e, about 2.72, and e to the power 1.5, about 4.48.
         for (int c = 0; c < 3; ++c)
             s[c] = std::exp(std::clamp(s[c], 0.0f, 1.0f) * 0.5f + 1.0f);
         return s;
     }},
    // Channels at or below 0 give a large finite value, never an infinity.
    {"LogarithmCurve", &ShaderSet::logarithmCurve, Constants().f(0, 2.0f),
     [](uint32_t x, uint32_t y) {
         Pixel s = sourceAt(x, y);
         // The floor turns a colour of 0 or less into about -140.2, while a colour of 1 gives -2.
         // With the factors used here, 0.5 and 2, this formula undoes the one of ExponentCurve for
         // colours from 0 to 1.
         for (int c = 0; c < 3; ++c)
             s[c] = (std::log(std::max(s[c], 1.0e-30f)) - 1.0f) * 2.0f;
         return s;
     }},
};

class ShaderSetPixel : public ShaderSetFixture, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(ShaderSetPixel, MatchesItsFormula) {
    const PixelCase& c = GetParam();
    // One input is enough for these shaders, so t1 is not supplied.
    expectImage(draw(set().*c.member, c.constants, false), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShaderSetPixel, ::testing::ValuesIn(kPixelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- layer compositing ------------------------------------------------------------------------------

struct BlendCase {
    int blend;
    float alpha;
    bool offset; // blendLayerOffset with the layer read one pixel up and to the left
};
void PrintTo(const BlendCase& c, std::ostream* os) {
    *os << "blend " << c.blend << " alpha " << c.alpha << (c.offset ? " offset" : "");
}

// Gives 24 cases: 18 modes at alpha 0.75, four again at alpha 0 and two with an offset at alpha 1.
// The test name is made from mode, alpha and offset, so a repeated combination would clash.
std::vector<BlendCase> blendCases() {
    std::vector<BlendCase> cases;
    for (int blend : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 20, 21, 22, 23})
        cases.push_back({blend, 0.75f, false});
    // Modes that divide by an alpha, with the layer faded out entirely.
    for (int blend : {20, 21, 22, 23})
        cases.push_back({blend, 0.0f, false});
    for (int blend : {5, 21})
        cases.push_back({blend, 1.0f, true});
    return cases;
}

class ShaderSetBlend : public ShaderSetFixture, public ::testing::WithParamInterface<BlendCase> {};

// Every pixel comes out finite: transparent where the divisor alpha is 0, the frame-buffer colour
// untouched where the layer is all but transparent.
TEST_P(ShaderSetBlend, MatchesItsFormula) {
    const BlendCase& c = GetParam();
    Constants constants;
    // Mode and alpha take the first 8 bytes. The offset variant continues with two ints at 8 and
    // 12, filling one 16-byte row.
    constants.i(0, c.blend).f(4, c.alpha);
    if (c.offset)
        constants.i(8, -1).i(12, -1);
    const std::vector<Pixel> actual =
        draw(c.offset ? set().blendLayerOffset : set().blendLayer, constants, true);
    // This check also covers the pixels of the top row and left column that the comparison below
    // skips in the offset cases. It stops the test at the first value that is not finite.
    for (const Pixel& p : actual)
        for (float channel : p)
            ASSERT_TRUE(std::isfinite(channel));
    expectImage(actual, [&](uint32_t x, uint32_t y) {
        if (c.offset && (x == 0 || y == 0))
            return Pixel{kSkip, kSkip, kSkip, kSkip}; // the layer read outside its texture
        // The subtraction cannot wrap, as row 0 and column 0 have already returned. Only the layer
        // is shifted; the frame buffer is read at the pixel itself.
        const Pixel s = c.offset ? sourceAt(x - 1, y - 1) : sourceAt(x, y);
        return BlendKit::blendReference(s, destinationAt(x, y), c.blend, c.alpha, kCleared);
    });
}

INSTANTIATE_TEST_SUITE_P(Modes, ShaderSetBlend, ::testing::ValuesIn(blendCases()), [](const auto& info) {
    const BlendCase& c = info.param;
    return "Blend" + std::to_string(c.blend) + "Alpha" + std::to_string(int(c.alpha * 100)) +
           (c.offset ? "Offset" : "");
});

// ---- two targets and wipe masks ----------------------------------------------------------------------

// copyPair writes t0 to the first target and t1 to the second in one draw (two colour attachments).
TEST_F(ShaderSetFixture, CopyPairFillsBothTargets) {
    Media::ResourceBuffer input0(kWidth, kHeight), input1(kWidth, kHeight), target0(kWidth, kHeight),
        target1(kWidth, kHeight);
    GpuKit::uploadFloats(input0.texture(), kWidth, kHeight, image(sourceAt));
    GpuKit::uploadFloats(input1.texture(), kWidth, kHeight, image(destinationAt));
    Media::Direct3DService& device = *Media::Direct3DService::Get();
    // The device's own target is released before the framebuffer is replaced behind its back with
    // plain GL calls.
    device.unbindRenderTarget();
    device.setShaderResource(Media::ShaderStage::Pixel, 0, input0.shaderResourceView());
    device.setShaderResource(Media::ShaderStage::Pixel, 1, input1.shaderResourceView());
    GLint kept = 0;
    // The current draw framebuffer is remembered, because the one made here is deleted at the end
    // and the earlier binding has to return.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &kept);
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, target0.texture(), 0);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT1, target1.texture(), 0);
    const GLenum buffers[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    // A new framebuffer sends output to its first attachment only. Without this list the shader's
    // second output would be dropped and target1 would not be written.
    glNamedFramebufferDrawBuffers(framebuffer, 2, buffers);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    // The viewport is set by hand, since no device call that takes a target size is made here.
    glViewport(0, 0, kWidth, kHeight);
    set().copyPair.draw();
    // The old framebuffer is bound again before the temporary one is deleted; deleting a bound
    // framebuffer makes GL fall back to framebuffer 0.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(kept));
    glDeleteFramebuffers(1, &framebuffer);
    // The framebuffer and viewport were changed without the device knowing, so its cached state
    // has to be dropped before later calls rely on it.
    device.resetStateCache();
    expectImage(GpuKit::readFloats(target0.texture(), kWidth, kHeight), sourceAt);
    expectImage(GpuKit::readFloats(target1.texture(), kWidth, kHeight), destinationAt);
}

// The wipe mask from a pattern sampled texel for texel (point sampling, scale 1): the smoothed step of
// the pattern's darkness between the limits, a hard edge for an empty range.
TEST_F(ShaderSetFixture, WipeMaskSmoothsThePatternBetweenItsLimits) {
    auto grey = [](uint32_t x, uint32_t y) {
        // The 20 pixels rise in equal steps of 1/19 from 0 at (0, 0) to 1 at (4, 3), so each pixel
        // tests another level of the mask.
        const float v = (x + kWidth * y) / float(kWidth * kHeight - 1);
        return Pixel{v, v, v, 1.0f};
    };
    struct Case {
        float limitMin, limitMax;
    };
    // The last pair is the empty range. No level k/19 equals 0.5, so no pixel sits exactly on its
    // hard edge, where rounding could decide the result.
    for (const Case c : {Case{0.2f, 0.7f}, Case{0.0f, 1.0f}, Case{0.5f, 0.5f}}) {
        Media::ResourceBuffer pattern(kWidth, kHeight), target(kWidth, kHeight);
        std::vector<Pixel> pixels;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                pixels.push_back(grey(x, y));
        GpuKit::uploadFloats(pattern.texture(), kWidth, kHeight, pixels);
        Media::Direct3DService& device = *Media::Direct3DService::Get();
        device.setSampler(Media::ShaderStage::Pixel, 0, (*resources().samplerStates)[6].createResource());
        Constants constants;
        // The two limits come first, followed by a scale of 1 for each axis, which makes pattern
        // and target line up texel for texel.
        constants.f(0, c.limitMin).f(4, c.limitMax).f(8, 1.0f).f(12, 1.0f);
        set().wipeMask.uploadConstants(0, buffer_, constants.bytes());
        set().wipeMask.drawResourceConstant(target, pattern, buffer_.get(), nullptr);
        expectImage(GpuKit::readFloats(target.texture(), kWidth, kHeight), [&](uint32_t x, uint32_t y) {
            const float level = 1.0f - grey(x, y)[0];
            const float range = c.limitMax - c.limitMin;
            // The empty range is handled apart, as it would divide by zero. For limits 0.2 and 0.7
            // a level of 0.325 gives t = 0.25 and an alpha of 0.0625 * 2.5, about 0.156.
            const float t = range > 0 ? std::clamp((level - c.limitMin) / range, 0.0f, 1.0f)
                                      : (level >= c.limitMin ? 1.0f : 0.0f);
            return Pixel{0, 0, 0, t * t * (3 - 2 * t)};
        });
    }
}

// ---- YUV conversions and resampling -----------------------------------------------------------------

// A row-major 4 x 4 transform and an offset at 64: the layout of the colour tables.
constexpr float kTransform[4][4] = {{0.5f, 0.25f, -0.125f, 0.0f},
                                    {1.5f, -0.5f, 0.75f, 0.0f},
                                    {0.0f, 2.0f, 0.25f, 0.0f},
                                    {0.0f, 0.0f, 0.0f, 1.0f}};
constexpr float kOffset[4] = {0.125f, -0.25f, 0.5f, 0.0f};

// Each row takes 16 bytes, so the entry in row 2, column 1 lies at byte 36. The four offsets
// follow the matrix and bring the block to 80 bytes.
Constants transformConstants() {
    Constants constants;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            constants.f(uint32_t(row * 16 + column * 4), kTransform[row][column]);
    for (int c = 0; c < 4; ++c)
        constants.f(uint32_t(64 + c * 4), kOffset[c]);
    return constants;
}

// Multiplies the matrix by v as a column: out[1] is 1.5 * v[0] - 0.5 * v[1] + 0.75 * v[2]. The
// matrix is not symmetric, so a shader that reads it transposed gives other colours.
Pixel transformed(const Pixel& v) {
    Pixel out{};
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
            out[row] += kTransform[row][c] * v[c];
    return out;
}

TEST_F(ShaderSetFixture, YuvToRgbSetsTheFourthChannelAddsTheOffsetThenTransforms) {
    expectImage(draw(set().yuvToRgb, transformConstants(), false), [](uint32_t x, uint32_t y) {
        const Pixel s = sourceAt(x, y);
        // The offset goes in before the matrix, and the texel's own alpha is replaced by 1, so the
        // result's alpha is 1 throughout. Colours are not clamped on the way in.
        return transformed({s[0] + kOffset[0], s[1] + kOffset[1], s[2] + kOffset[2], 1.0f + kOffset[3]});
    });
}

TEST_F(ShaderSetFixture, RgbToYuvTransformsTheClampedTexelThenAddsTheOffset) {
    expectImage(draw(set().rgbToYuv, transformConstants(), false), [](uint32_t x, uint32_t y) {
        Pixel s = sourceAt(x, y);
        // All four channels are limited before the matrix, unlike in the opposite conversion. The
        // sum after it is left unclamped and may leave the range 0 to 1.
        for (float& c : s)
            c = std::clamp(c, 0.0f, 1.0f);
        Pixel out = transformed(s);
        for (int c = 0; c < 4; ++c)
            out[c] += kOffset[c];
        return out;
    });
}

// The resize averages its footprint by the resampling rule: one bilinear sample where neither axis
// reduces by 1.05 or more (ratio 1 copies), else trunc(min(ratio / 2 + 1.5, 16)) samples per axis
// spread over the footprint; the target may be cropped, its pixels keep the ratio's places.
TEST_F(ShaderSetFixture, ResampleAveragesTheFootprintByTheRule) {
    Media::Direct3DService& device = *Media::Direct3DService::Get();
    device.setSampler(Media::ShaderStage::Pixel, 0, (*resources().samplerStates)[1].createResource());
    const uint32_t sourceWidth = kWidth * 4, sourceHeight = kHeight * 8;
    Media::ResourceBuffer input(sourceWidth, sourceHeight);
    std::vector<Pixel> pixels;
    // Red and green are ramps that change evenly, while blue and alpha jump from texel to texel,
    // so a wrong sample count or position shows in the latter two.
    for (uint32_t y = 0; y < sourceHeight; ++y)
        for (uint32_t x = 0; x < sourceWidth; ++x)
            pixels.push_back({x * 0.0625f, y * 0.03125f, (x * y % 5) * 0.25f, (x + y) % 3 * 0.5f});
    GpuKit::uploadFloats(input.texture(), sourceWidth, sourceHeight, pixels);
    // Bilinear with clamped edges, at a position in texels.
    const auto bilinear = [&](float x, float y) {
        // Texel centres lie at half positions, hence the shift by 0.5. Position 1.0 gives fx = 0
        // and ax = 0.5, an even mix of texels 0 and 1.
        const float fx = std::floor(x - 0.5f), fy = std::floor(y - 0.5f);
        const float ax = x - 0.5f - fx, ay = y - 0.5f - fy;
        Pixel sum{};
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
                // Near the edge a neighbour may be missing: position 0.25 gives fx = -1, and the
                // clamp lets texel 0 stand in for it.
                const int tx = std::clamp(static_cast<int>(fx) + dx, 0, int(sourceWidth) - 1);
                const int ty = std::clamp(static_cast<int>(fy) + dy, 0, int(sourceHeight) - 1);
                const float w = (dx ? ax : 1 - ax) * (dy ? ay : 1 - ay);
                for (int k = 0; k < 4; ++k)
                    sum[k] += w * pixels[ty * sourceWidth + tx][k];
            }
        return sum;
    };
    struct Case {
        float ratioX, ratioY;
        uint32_t width, height; // the target, cropped where smaller than the source / ratio
        int samplesX, samplesY;
    };
    // The sample counts follow from the rule: ratio 2 gives trunc(2.5) = 2, ratio 4 gives 3, ratio
    // 10 gives 6 and ratio 40 is capped at 16. An axis at ratio 1 still takes 2 samples when the
    // other axis reduces, but 1 when neither does.
    const Case cases[] = {
        {2, 4, sourceWidth / 2, sourceHeight / 4, 2, 3}, {1, 1, sourceWidth, sourceHeight, 1, 1},
        {2, 1, sourceWidth / 2, sourceHeight, 2, 2},      {10, 10, 2, 3, 6, 6},
        {1.04f, 0.5f, 7, 9, 1, 1},                        {0.25f, 40, 11, 1, 1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ratioX) + " x " + std::to_string(c.ratioY));
        Media::ResourceBuffer target(c.width, c.height);
        set().resample.uploadConstants(0, buffer_, Constants().f(0, c.ratioX).f(4, c.ratioY).bytes());
        // drawResource takes no constants, so the block has to be bound to b0 separately before
        // it.
        device.setConstantBuffer(Media::ShaderStage::Pixel, 0, buffer_.get());
        set().resample.drawResource(target, input, nullptr);
        const std::vector<Pixel> actual = GpuKit::readFloats(target.texture(), c.width, c.height);
        for (uint32_t y = 0; y < c.height; ++y) {
            for (uint32_t x = 0; x < c.width; ++x) {
                Pixel mean{};
                for (int j = 0; j < c.samplesY; ++j)
                    for (int i = 0; i < c.samplesX; ++i) {
                        // The samples are spread evenly around the pixel's centre and then scaled
                        // to source texels. With ratio 2 and 2 samples, pixel 0 reads at 0.5 and
                        // 1.5, the centres of texels 0 and 1.
                        const Pixel p = bilinear((x + 0.5f + ((i + 0.5f) / c.samplesX - 0.5f)) * c.ratioX,
                                                 (y + 0.5f + ((j + 0.5f) / c.samplesY - 0.5f)) * c.ratioY);
                        for (int k = 0; k < 4; ++k)
                            mean[k] += p[k] / float(c.samplesX * c.samplesY);
                    }
                // The tolerance is four times wider, since hardware filter weights and the sum of
                // up to 36 samples add rounding. The assertion ends the test at the first bad
                // pixel instead of reporting hundreds.
                ASSERT_TRUE(GpuKit::near(actual[y * c.width + x], mean, kTolerance * 4)) << x << ", " << y;
            }
        }
    }
}

} // namespace ShaderSetTests
