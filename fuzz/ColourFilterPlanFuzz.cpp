// The CPU side of the keys, the colour filters, the overlays, the shake and the resampling filters from
// any item values, times, rates and image sizes: the first byte picks the filter, the rest are its
// inputs. No side past the largest texture, every constant finite, window radii within their items'
// ranges, offsets within the strengths' reach.

#include "effect/filter/color/ColorPlan.h"
#include "effect/filter/distortion/QuakeFilter.h"
#include "effect/filter/distortion/ResamplePlan.h"
#include "fuzz/FuzzRequire.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

using Fuzz::kMaxSide;
using Fuzz::require;
using Fuzz::requireFinite;
using Fuzz::side;

// Uses three bytes, taken in order because a braced list is evaluated left to right. Each maps
// 0..255 to 0..1, so 51 becomes 0.2.
std::array<float, 3> color(Fuzz::Input& in) {
    return {in.number<uint8_t>() / 255.0f, in.number<uint8_t>() / 255.0f, in.number<uint8_t>() / 255.0f};
}

void keys(Fuzz::Input& in) {
    const std::array<float, 3> key = color(in);
    const auto a = in.number<double>(), b = in.number<double>(), border = in.number<double>();
    const auto flags = in.number<uint8_t>();
    // Any double has to come out as a whole number from 0 to 8. The result feeds both the chroma
    // key and the colour change below.
    const int32_t chroma = Effect::chromaBoundary(border);
    require(chroma >= 0 && chroma <= 8);
    const Effect::ChromaKeyConstants c =
        Effect::planChromaKey(key, a, b, chroma, (flags & 1) != 0, (flags & 2) != 0);
    requireFinite({c.keyH, c.keyS, c.lenH, c.lenS, c.keyU, c.keyV, c.divie, c.correct, c.transparent});
    // The floor of 0.001 on keyS applies to grey and black keys too, so a key of 0, 0, 0 must
    // still give 0.001 or more. The boundary has to come back unchanged as the range.
    require(c.keyS >= 0.001f && c.lenH >= 0 && c.lenS >= 0 && c.range == chroma);
    const int32_t range = Effect::colorKeyBoundary(border);
    require(range >= 0 && range <= 80);
    const Effect::ColorKeyConstants k = Effect::planColorKey(key, a, b, range);
    requireFinite({k.key[0], k.key[1], k.key[2], k.len[0], k.len[1], k.len[2], k.divie});
    // Only the first two lengths are held to 0..1; the third just has to be finite.
    require(k.len[0] >= 0 && k.len[0] <= 1 && k.len[1] >= 0 && k.len[1] <= 1);
    // Takes a raw 32-bit value rather than the result of colorKeyBoundary, so planKeyRows itself
    // must bring it into 0..80. As 0 is an allowed range, the inverse has to be finite there as
    // well.
    const Effect::KeyRowConstants rows = Effect::planKeyRows(in.number<int32_t>());
    require(rows.range >= 0 && rows.range <= 80 && std::isfinite(rows.inverse));
    const Effect::LuminanceKeyConstants l = Effect::planLuminanceKey(in.number<int32_t>(), a, b);
    requireFinite({l.offset, l.range});
    require(l.range >= 0);
    const Effect::ColorChangeConstants change =
        Effect::planColorChange(key, color(in), chroma, (flags & 4) != 0);
    requireFinite({change.afterY, change.afterU, change.afterV, change.beforeY, change.beforeU,
                   change.beforeV, change.divie, change.correct});
    // The colour being replaced has the same 0.001 floor as keyS; the new colour has no such
    // limit.
    require(change.beforeY >= 0.001f);
}

// Settings are read as raw doubles, so NaN and infinities reach the planners, which must still
// return finite constants. The value b serves twice, for the adjustment and for the monochrome
// level.
void colours(Fuzz::Input& in) {
    const auto b = in.number<double>(), c = in.number<double>(), h = in.number<double>(),
               l = in.number<double>(), s = in.number<double>();
    const Effect::ColorAdjustConstants adjust =
        Effect::planColorAdjust(b, c, h, l, s, (in.number<uint8_t>() & 1) != 0);
    requireFinite({adjust.brightness, adjust.contrast, adjust.hue, adjust.luminance, adjust.chroma});
    for (const auto& row : adjust.matrix)
        requireFinite({row[0], row[1], row[2]});
    const Effect::MonochromeConstants mono =
        Effect::planMonochrome(b, color(in), (in.number<uint8_t>() & 1) != 0);
    requireFinite({mono.level[0], mono.level[1], mono.level[2], mono.yuv[0], mono.yuv[1], mono.yuv[2]});
    require(mono.level[1] >= 0 && mono.level[1] <= 1);
}

void shift(Fuzz::Input& in) {
    // Reads raw 32-bit sizes instead of going through side(), so that empty images and sides far
    // past the limit reach the planner.
    const auto w = in.number<uint32_t>(), h = in.number<uint32_t>();
    const auto width = in.number<double>(), angle = in.number<double>(), strength = in.number<double>();
    const auto kind = in.number<int32_t>();
    const bool keep = (in.number<uint8_t>() & 1) != 0;
    const Effect::ColorShiftPlan plan = Effect::planColorShift(w, h, width, angle, strength, kind, keep);
    if (!plan.drawn) {
        // Refusing to draw is accepted only for an empty side or a kind outside 0..5. Odd widths,
        // angles or strengths are no excuse for an undrawn plan.
        require(w == 0 || h == 0 || kind < 0 || kind > 5);
        return;
    }
    require(plan.width >= 1 && plan.width <= kMaxSide && plan.height >= 1 && plan.height <= kMaxSide);
    // With keep set, the output is exactly the image size cut to kMaxSide. Without it the size may
    // differ, but only within the limits just checked.
    if (keep)
        require(plan.width == std::min(w, kMaxSide) && plan.height == std::min(h, kMaxSide));
    const Effect::ColorShiftConstants& k = plan.constants;
    requireFinite({k.inverseSize[0], k.inverseSize[1], k.offset[0], k.offset[1], k.offsetR[0], k.offsetR[1],
                   k.offsetG[0], k.offsetG[1], k.offsetB[0], k.offsetB[1], k.alpha});
    // Integer division groups the kinds in threes: 0 to 2 give mode 0, 3 to 5 give mode 1.
    require(k.mode == kind / 3 && k.alpha >= 0 && k.alpha <= 1);
}

void mosaic(Fuzz::Input& in) {
    const auto w = side(in), h = side(in);
    const Effect::MosaicPlan plan = Effect::planMosaic(w, h, in.number<double>());
    if (!plan.drawn)
        return;
    require(plan.size >= 2 && plan.size <= 2000);
    // A margin below the block size means that size - margin, subtracted in the coverage checks
    // below, is at least 1 and at most one block.
    require(plan.marginX >= 0 && plan.marginX < plan.size && plan.marginY >= 0 && plan.marginY < plan.size);
    require(plan.rows >= 2 && plan.rows <= kMaxSide && plan.columns >= 2 && plan.columns <= kMaxSide);
    // The grid with its extra block on each side covers the image.
    require(static_cast<int64_t>(plan.columns) * plan.size - (plan.size - plan.marginX) >= w);
    // With size 30, marginY 5 and a height of 100, four rows reach 120 - 25 = 95 and fail, while
    // five reach 150 - 25 = 125 and pass.
    require(static_cast<int64_t>(plan.rows) * plan.size - (plan.size - plan.marginY) >= h);
}

void resize(Fuzz::Input& in) {
    const auto w = side(in), h = side(in);
    const auto zoom = in.number<double>(), x = in.number<double>(), y = in.number<double>();
    const Effect::ResizePlan plan = Effect::planResize(w, h, zoom, x, y, (in.number<uint8_t>() & 1) != 0);
    // Tested before the empty case, so an unchanged plan has to report the input size even when a
    // side is 0.
    if (plan.unchanged) {
        require(plan.width == w && plan.height == h);
        return;
    }
    // A width of 0 marks an empty result, and then the height must be 0 too. A plan with just one
    // zero side fails here or at the height check below.
    if (plan.width == 0) {
        require(plan.height == 0);
        return;
    }
    require(plan.width <= kMaxSide && plan.height >= 1 && plan.height <= kMaxSide);
    requireFinite({plan.inverseRatio[0], plan.inverseRatio[1]});
    require(plan.inverseRatio[0] > 0 && plan.inverseRatio[1] > 0);
    // Independent of the size plan: any 32-bit item value has to map to a type that is not
    // negative. It is reached only when the image is really resized.
    require(Effect::deinterlaceType(in.number<int32_t>()) >= 0);
}

// The gradient and the noise: finite constants; the noise's offsets come from the seed's sequence.
void overlays(Fuzz::Input& in) {
    const auto w = side(in), h = side(in);
    const auto x = in.number<double>(), y = in.number<double>(), angle = in.number<double>(),
               width = in.number<double>();
    const auto shape = in.number<int32_t>();
    // The two colours are fixed because none of the constants checked below is a colour. Shape is
    // any 32-bit value, including unknown ones.
    const Effect::GradationConstants g =
        Effect::planGradation(w, h, x, y, angle, width, shape, {1, 1, 1, 1}, {0, 0, 0, 0});
    requireFinite({g.offset[0], g.offset[1], g.direction[0], g.direction[1], g.range});
    // Shape 0 needs a range of at least 1; for other shapes 0 is allowed.
    require(g.range >= 0 && (shape != 0 || g.range >= 1));
    Effect::NoiseSettings s;
    s.strength = in.number<double>();
    s.speedX = in.number<double>();
    s.speedY = in.number<double>();
    s.change = in.number<double>();
    s.cycleX = in.number<double>();
    s.cycleY = in.number<double>();
    s.threshold = in.number<double>();
    s.seed = in.number<int32_t>();
    s.type = in.number<int32_t>();
    // The time has to be finite for any pair of integers, zero and negative ones included, because
    // planNoise takes it as it is.
    const double seconds =
        Effect::objectSeconds(in.number<double>(), in.number<int32_t>(), in.number<int32_t>());
    require(std::isfinite(seconds));
    const Effect::NoisePlan plan = Effect::planNoise(w, h, s, seconds);
    // Constants are checked for the Draw action alone; with any other action they are not looked
    // at.
    if (plan.action != Effect::NoisePlan::Draw)
        return;
    const Effect::NoiseConstants& c = plan.constants;
    requireFinite(
        {c.offset[0], c.offset[1], c.cycle[0], c.cycle[1], c.accelerate, c.level, c.limit, c.limitRatio});
    // The strict upper bound on limit matters: it keeps 1 - limit above zero.
    require(c.level > 0 && c.level < 2 && c.limit >= 0 && c.limit < 1);
}

// "振動": finite offsets within the strengths' reach (the octaves' weights sum below 2).
void quake(Fuzz::Input& in) {
    Effect::QuakeSettings s;
    s.x = in.number<double>();
    s.y = in.number<double>();
    s.z = in.number<double>();
    s.period = in.number<double>();
    const auto flags = in.number<uint8_t>();
    s.random = (flags & 1) != 0;
    s.complex = (flags & 2) != 0;
    const auto elapsed = in.number<double>(), frameSeconds = in.number<double>();
    // The seed word mixes four unrestricted integers, so any of them may be negative.
    const uint32_t word = Effect::quakeSeedWord(in.number<int32_t>(), in.number<int32_t>(),
                                                in.number<int32_t>(), in.number<int32_t>());
    // The bound of 1000 is fixed and does not depend on the strengths read above, so quakeOffset
    // has to limit huge or NaN strengths itself.
    for (float v : Effect::quakeOffset(s, elapsed, frameSeconds, word))
        require(std::isfinite(v) && std::abs(v) <= 1000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input in(data, size);
    switch (in.number<uint8_t>()) {
    case 0:
        keys(in);
        break;
    case 1:
        colours(in);
        break;
    case 2:
        shift(in);
        break;
    case 3:
        mosaic(in);
        break;
    case 4:
        resize(in);
        break;
    case 5:
        overlays(in);
        break;
    case 6:
        quake(in);
        break;
    // Values from 7 up do no work. A new check needs its own case here, and renumbering the old
    // ones changes what saved inputs exercise.
    default:
        break;
    }
    return 0;
}
