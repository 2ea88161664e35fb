// The CPU side of the piece and clip filters from any item values and image sizes: the first byte picks
// the plan, the rest are its inputs. No side past the largest texture, rectangles inside the image,
// every constant finite. A new plan is one more case in the switch.

#include "effect/filter/picture/ClipPlan.h"
#include "effect/placement/PiecePlan.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzRequire.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

using Fuzz::kMaxSide;
using Fuzz::require;
using Fuzz::requireFinite;

// Any size, most of them past the largest texture.
uint32_t anySide(Fuzz::Input& in) {
    // The remainder includes both 0 and 4 * kMaxSide, so empty images are tried too.
    return in.number<uint32_t>() % (4 * kMaxSide + 1);
}

// The declarators are evaluated from left to right, so each input byte always reaches the same
// value.
void clip(Fuzz::Input& in) {
    const uint32_t w = anySide(in), h = anySide(in);
    const bool filterObject = (in.number<uint8_t>() & 1) != 0;
    const double top = in.number<double>(), bottom = in.number<double>(), left = in.number<double>(),
                 right = in.number<double>();
    const Effect::ClipPlan plan = Effect::planClip(w, h, top, bottom, left, right, filterObject);
    for (int32_t margin : {plan.top, plan.bottom, plan.left, plan.right})
        require(margin >= 0 && margin <= static_cast<int32_t>(kMaxSide));
    // Rectangles are measured against the size held at kMaxSide, not the size passed in.
    const int32_t W = static_cast<int32_t>(w < kMaxSide ? w : kMaxSide);
    const int32_t H = static_cast<int32_t>(h < kMaxSide ? h : kMaxSide);
    switch (plan.action) {
    case Effect::ClipPlan::Cut:
        // filterObject splits the actions: Cut and Nothing belong to false, Fill and FillAll to
        // true, and Pass may occur with either.
        require(!filterObject && plan.width >= 1 && plan.height >= 1);
        // The kept part starts after the margin, so with W 100 and left 30 the plan may keep at
        // most 70 columns.
        require(plan.left + static_cast<int32_t>(plan.width) <= W && plan.top + static_cast<int32_t>(plan.height) <= H);
        requireFinite({plan.shiftX, plan.shiftY});
        break;
    case Effect::ClipPlan::Fill:
        require(filterObject);
        for (const auto& r : plan.fills)
            require(r[0] >= 0 && r[1] >= 0 && r[2] <= W && r[3] <= H);
        break;
    case Effect::ClipPlan::Nothing:
        require(!filterObject);
        break;
    case Effect::ClipPlan::FillAll:
        require(filterObject);
        break;
    case Effect::ClipPlan::Pass:
        // Pass is allowed only when no side is clipped at all.
        require(plan.top == 0 && plan.bottom == 0 && plan.left == 0 && plan.right == 0);
        break;
    default:
        // An action added to ClipPlan without a case here stops the fuzzer instead of going
        // unchecked.
        require(false);
    }
    // The anchor points are checked after every action, with coordinates anywhere in the int32_t
    // range.
    const auto points = Effect::clipAnchorPoints(in.number<int32_t>(), in.number<int32_t>(), plan, filterObject);
    for (const auto& p : points)
        requireFinite({p[0], p[1]});
}

// Both line() and wipes() come through here. The band flag has to agree with the range: set
// exactly when the range is not zero.
void requireLine(const Effect::LineClipPlan& plan) {
    const Effect::LineClipConstants& k = plan.constants;
    requireFinite({k.offset[0], k.offset[1], k.direction[0], k.direction[1], k.length, k.range});
    require(k.length >= 1 && k.length <= 2001);
    require(plan.band == (k.range != 0));
}

// Constants are checked only for Draw; a plan with another action returns before they are read.
void requireAngle(const Effect::AngleClipPlan& plan) {
    if (plan.action != Effect::AngleClipPlan::Draw)
        return;
    const Effect::AngleClipConstants& k = plan.constants;
    requireFinite({k.offset[0], k.offset[1], k.directionS[0], k.directionS[1], k.directionE[0], k.directionE[1],
                   k.directionL[0], k.directionL[1], k.range, k.limit});
    // The limit must be strictly positive, while the range may be exactly 0.5.
    require(k.range >= 0.5f && k.limit > 0 && (plan.shader == 0 || plan.shader == 1));
}

void line(Fuzz::Input& in) {
    const uint32_t w = anySide(in), h = anySide(in);
    requireLine(Effect::planLineClip(w, h, in.number<double>(), in.number<double>(), in.number<double>(),
                                     in.number<double>(), in.number<double>()));
}

void fan(Fuzz::Input& in) {
    const uint32_t w = anySide(in), h = anySide(in);
    requireAngle(Effect::planAngleClip(w, h, in.number<double>(), in.number<double>(), in.number<double>(),
                                       in.number<double>(), in.number<double>(), (in.number<uint8_t>() & 1) != 0));
}

// The clock and edge wipes' arguments at any progress and edge width.
void wipes(Fuzz::Input& in) {
    const uint32_t w = anySide(in), h = anySide(in);
    // The progress is a raw float and may lie far outside 0 to 1 or be NaN, and the plans must
    // still come out finite.
    const float p = in.number<float>();
    const int32_t b = in.number<int32_t>();
    // The sweep shrinks as progress grows: p = 0 gives -360 degrees, p = 0.25 gives -270 and p = 1
    // gives 0.
    requireAngle(Effect::planAngleClip(w, h, 0, 0, 90, (1.0f - p) * -360.0f, b, false));
    // The line's offset is measured from the centre: for w = 200, p = 0.25 gives -50 and p = 0.5
    // gives 0. The next call does the same along the height, with angle 0 in place of -90.
    requireLine(Effect::planLineClip(w, h, (p - 0.5f) * static_cast<float>(w), 0, -90, b, 0));
    requireLine(Effect::planLineClip(w, h, 0, (p - 0.5f) * static_cast<float>(h), 0, b, 0));
}

// "画像ループ": counts, canvas and coordinates, the tiles' places and the index products of nested grids.
void loop(Fuzz::Input& in) {
    const uint32_t w = Fuzz::side(in), h = Fuzz::side(in);
    const double across = in.number<double>(), down = in.number<double>();
    const double offsetX = in.number<double>(), offsetY = in.number<double>();
    const bool individual = (in.number<uint8_t>() & 1) != 0;
    const Effect::LoopPlan plan = Effect::planImageLoop(across, down, offsetX, offsetY, w, h, individual);
    // These limits keep the cell count at 10000 or less, so the int32_t product below cannot
    // overflow.
    require(plan.across >= 1 && plan.across <= 100 && plan.down >= 1 && plan.down <= 100);
    require(plan.width <= kMaxSide && plan.height <= kMaxSide);
    requireFinite({plan.shiftU, plan.shiftV, plan.spanU, plan.spanV});
    // The range is half open, so a shift of exactly 1 is refused.
    require(plan.shiftU >= 0 && plan.shiftU < 1 && plan.shiftV >= 0 && plan.shiftV < 1);
    // Only the first and last tile are tried; with a single tile both are position 0.
    for (const int32_t position : {0, plan.across - 1})
        requireFinite({Effect::tileOffset(position, plan.across, w)});
    const int32_t index = in.number<int32_t>(), count = in.number<int32_t>();
    const int32_t cells = plan.across * plan.down;
    const int64_t product = static_cast<int64_t>(count) * cells;
    // The expected value is worked out in 64 bits and held at both ends. 300000 times 10000 must
    // give 2147483647, and -300000 times 10000 must give -2147483647, not INT32_MIN.
    require(Effect::heldProduct(count, cells) == (product > INT32_MAX   ? INT32_MAX
                                                  : product < -INT32_MAX ? -INT32_MAX
                                                                         : product));
    // This is the last index inside a nested grid: index 2 with 6 cells gives 12 + 5 = 17. The
    // product may already sit at INT32_MAX, so the sum is also made in 64 bits.
    const int64_t sum = static_cast<int64_t>(Effect::heldProduct(index, cells)) + (cells - 1);
    require(Effect::heldSum(Effect::heldProduct(index, cells), cells - 1) ==
            (sum > INT32_MAX ? INT32_MAX : sum < -INT32_MAX ? -INT32_MAX : sum));
}

// "オブジェクト分割": every piece inside the image, the pieces of a row meeting edge to edge.
void pieces(Fuzz::Input& in) {
    const uint32_t w = Fuzz::side(in), h = Fuzz::side(in);
    const int32_t across = Effect::gridCount(in.number<double>()), down = Effect::gridCount(in.number<double>());
    // The row lies from 0 to down - 1. gridCount has to return at least 1, since down is the
    // divisor.
    const int32_t row = static_cast<int32_t>(in.number<uint8_t>() % static_cast<uint32_t>(down));
    // This carries the right end of the last piece into the next step, and starting at 0 makes the
    // first piece begin at the image's left side.
    uint32_t edge = 0;
    for (int32_t column = 0; column < across; ++column) {
        const Effect::PieceRect piece = Effect::pieceRect(column, row, across, down, w, h);
        // Equal edges rule out gaps and overlaps. A piece may be empty, which has to happen with
        // more columns than pixels: 4 columns over 2 pixels leave at least two without width.
        require(piece.x0 == edge && piece.x1 >= piece.x0 && piece.x1 <= w && piece.y1 <= h);
        requireFinite({piece.centreX, piece.centreY});
        edge = piece.x1;
    }
    // Ending at w means the widths of the row add up to the whole image.
    require(edge == w);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input in(data, size);
    // The case numbers are part of the input format, so renumbering them would send saved inputs
    // to other plans. Bytes from 6 up do nothing.
    switch (in.number<uint8_t>()) {
    case 0:
        clip(in);
        break;
    case 1:
        line(in);
        break;
    case 2:
        fan(in);
        break;
    case 3:
        wipes(in);
        break;
    case 4:
        loop(in);
        break;
    case 5:
        pieces(in);
        break;
    default:
        break;
    }
    return 0;
}
