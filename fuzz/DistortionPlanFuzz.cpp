// The CPU side of the outline, shadow, edge, sharpen and distortion filters from any item values,
// times and image sizes: the first byte picks the filter, the rest are its inputs. No side past the
// largest texture, every constant finite, windows within their items' ranges.

#include "effect/filter/distortion/DistortionPlan.h"
#include "fuzz/FuzzRequire.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

using Fuzz::kMaxSide;
using Fuzz::require;
using Fuzz::requireFinite;
using Fuzz::side;

// The sides come from side(), while the two item values are raw doubles, so the planner has to
// bring the size into 1..500 by itself.
void border(Fuzz::Input& in) {
    const auto w = side(in), h = side(in);
    const Effect::OutlinePlan plan = Effect::planOutline(w, h, in.number<double>(), in.number<double>());
    if (!plan.drawn)
        return;
    require(plan.size >= 1 && plan.size <= 500 && plan.width <= kMaxSide && plan.height <= kMaxSide);
    const Effect::OutlineConstants& c = plan.constants;
    requireFinite({c.offset[0], c.offset[1], c.step[0], c.step[1], c.ratio[0], c.ratio[1], c.inverseRange,
                   c.limit});
    require(c.limit >= 1 && c.range >= 1 && c.range <= 81);
    // The reduced path is taken exactly when the size is above kDirectOutline; a size equal to it
    // is still drawn directly. The factor is checked only for reduced plans.
    require(plan.reduced == (plan.size > Effect::kDirectOutline));
    if (plan.reduced)
        require(plan.factor >= 2 && plan.factor <= 13);
}

void shadow(Fuzz::Input& in) {
    const auto sw = side(in), sh = side(in);
    const int32_t x = Effect::shadowShift(in.number<double>()), y = Effect::shadowShift(in.number<double>());
    // The remainder keeps the spread from 0 to kMaxSide. The shifts, in contrast, start as any
    // double and rely on shadowShift for their limits.
    const int32_t spread = static_cast<int32_t>(in.number<uint16_t>() % (kMaxSide + 1));
    require(std::abs(x) <= static_cast<int32_t>(kMaxSide) && std::abs(y) <= static_cast<int32_t>(kMaxSide));
    const Effect::ShadowLayout layout = Effect::layoutShadow(sw, sh, x, y, spread);
    require(layout.width <= kMaxSide && layout.height <= kMaxSide);
    // The shadow's offset may be zero or negative on each axis, never positive, whichever way the
    // shadow is shifted.
    require(layout.shadowOffset[0] <= 0 && layout.shadowOffset[1] <= 0);
}

void edges(Fuzz::Input& in) {
    const Effect::EdgeConstants edge = Effect::planEdge(in.number<double>(), in.number<double>());
    requireFinite({edge.limit, edge.ratio});
    require(edge.ratio >= 0 && edge.ratio <= 10 && edge.limit >= -1 && edge.limit <= 1);
    // Raw sizes again, so sides of 0 and 1 reach planBevel.
    const auto w = in.number<uint32_t>(), h = in.number<uint32_t>();
    const Effect::BevelConstants bevel =
        Effect::planBevel(w, h, in.number<double>(), in.number<double>(), in.number<double>());
    requireFinite({bevel.step[0], bevel.step[1], bevel.depth});
    // The lower bound matters for the next check too, where the count is cast to unsigned and -1
    // would turn into a huge number.
    require(bevel.sampleNum >= 0 && bevel.sampleNum <= 100);
    // Samples may not reach past the middle of the shorter side: an image 7 wide allows at most 3,
    // and a side of 0 or 1 forces 0.
    require(static_cast<uint32_t>(bevel.sampleNum) <= w / 2 && static_cast<uint32_t>(bevel.sampleNum) <= h / 2);
    const Effect::NoiseReductionConstants noise =
        Effect::planNoiseReduction(in.number<double>(), in.number<double>(), in.number<double>());
    requireFinite({noise.level, noise.limit});
    require(noise.range >= 1 && noise.range <= 8 && noise.level >= 0 && noise.limit >= 0);
}

void displacement(Fuzz::Input& in) {
    float len[2] = {0, 0};
    const int32_t method = in.number<int32_t>();
    const bool known = Effect::displacementLength(method, in.number<double>(), in.number<double>(),
                                                  in.number<double>(), in.number<double>(), in.number<double>(),
                                                  len);
    // Methods 0, 1 and 2 must be accepted and all others refused, whatever the item values are.
    // The lengths are examined only after an accepted method.
    require(known == (method >= 0 && method <= 2));
    if (known)
        requireFinite({len[0], len[1]});
}

void raster(Fuzz::Input& in) {
    const auto w = side(in), h = side(in);
    const auto flags = in.number<uint8_t>();
    const Effect::RasterPlan plan =
        Effect::planRaster(w, h, in.number<double>(), in.number<double>(), in.number<double>(), (flags & 1) != 0,
                           (flags & 2) != 0, (flags & 4) != 0, in.number<double>());
    if (!plan.drawn)
        return;
    const Effect::RasterConstants& c = plan.constants;
    require(plan.width <= kMaxSide && plan.height <= kMaxSide && plan.width >= 1 && plan.height >= 1);
    requireFinite({c.length, c.cycle, c.PI2divideRange, c.divideRange});
    require(c.length >= 1 && c.length <= 2000 && c.offset >= 0 && c.offset <= 2000);
    // The limit is 1024 times the longest length, 2,048,000.
    require(c.cycle >= 0 && c.cycle <= 1024.0f * 2000);
    // The shift of any row stays within one.
    const float s = Effect::rasterShift(c, static_cast<float>(in.number<int16_t>()), [](int32_t x, int32_t y) {
        // This callback takes the place of the noise lookup and checks that both coordinates stay
        // inside a 256 by 256 table. The row is a signed 16-bit value, so negative rows have to
        // wrap or be limited before they get here.
        require(x >= 0 && x < 256 && y >= 0 && y < 256);
        // A constant 1 for every lookup lets the bound on the result be checked without a real
        // table.
        return 1.0f;
    });
    // The extra 0.001 leaves room for float rounding.
    require(std::isfinite(s) && std::abs(s) <= 1.001f);
}

void ripplePolar(Fuzz::Input& in) {
    const auto w = side(in), h = side(in);
    // The ripple is planned and checked before the test for an empty image below, so its constants
    // have to be finite for zero sides as well.
    const Effect::RippleConstants r = Effect::planRipple(
        w, h, in.number<double>(), in.number<double>(), in.number<double>(), in.number<double>(),
        in.number<double>(), in.number<int32_t>(), in.number<int32_t>(), in.number<int32_t>(), in.number<double>());
    requireFinite({r.center[0], r.center[1], r.multiply[0], r.multiply[1], r.offset});
    // The amplifier's bound is 100 times the largest interval, 10100 in either direction.
    require(r.interval >= 1 && r.interval <= 101 && r.rippleNum >= 0 && std::abs(r.amplifier) <= 100 * 101);
    const Effect::PolarPlan p = Effect::planPolar(w, h, in.number<double>(), in.number<double>(),
                                                  in.number<double>(), in.number<double>());
    if (w == 0 || h == 0) {
        // An empty image must give a side of 0, and its other constants are not examined.
        require(p.side == 0);
        return;
    }
    const Effect::PolarConstants& c = p.constants;
    require(p.side >= 1 && p.side <= kMaxSide);
    requireFinite({c.rsize, c.offset, c.pix, c.pia, c.pio, c.kx, c.ky, c.centre});
    // The circle's middle stays the square's.
    require(std::abs(c.centre - static_cast<float>(p.side) / 2) <= 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input in(data, size);
    switch (in.number<uint8_t>()) {
    case 0:
        border(in);
        break;
    case 1:
        shadow(in);
        break;
    case 2:
        edges(in);
        break;
    case 3:
        displacement(in);
        break;
    case 4:
        raster(in);
        break;
    case 5:
        ripplePolar(in);
        break;
    // First bytes from 6 up run no filter.
    default:
        break;
    }
    return 0;
}
