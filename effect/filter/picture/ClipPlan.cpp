/*
 * Turns raw item values into plans that settle what a draw has to do: an action or shader choice,
 * whole pixel rectangles and shader constants. It keeps no state, so a plan depends on its
 * arguments alone. Item values are first made finite and bounded by roundedCount or bounded, which
 * the integer and angle steps after them rely on. The two mask plans share centreOffset, and
 * clipAnchorPoints reads back the margins that planClip stored.
 */
#include "effect/filter/picture/ClipPlan.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Effect {

namespace {

// Rounded halves away from zero and held to lo .. hi; not a number counts as 0.
int32_t roundedCount(double value, int32_t lo, int32_t hi) {
    if (!std::isfinite(value))
        return std::clamp(0, lo, hi);
    // The clamp comes before the cast because converting an out-of-range double to int32_t is
    // undefined.
    return static_cast<int32_t>(std::clamp(std::round(value), static_cast<double>(lo), static_cast<double>(hi)));
}

// A finite value held to +-limit, 0 for not a number.
double bounded(double value, double limit) {
    return std::isfinite(value) ? std::clamp(value, -limit, limit) : (std::isnan(value) ? 0.0 : std::copysign(limit, value));
}

// Centres further out than this put the whole image on one side anyway.
constexpr double kLargestCentre = 1e6;

float radians(float degrees) {
    return degrees * (std::numbers::pi_v<float> / 180.0f);
}

// Gives the negated mask centre measured from the image's top left corner: a 200 x 100 image with
// the centre at (10, -20) gives (-110, -30).
std::array<float, 2> centreOffset(uint32_t width, uint32_t height, double centreX, double centreY) {
    const uint32_t w = std::min<uint32_t>(width, kLargestClipSide), h = std::min<uint32_t>(height, kLargestClipSide);
    return {-(static_cast<float>(w) / 2 + static_cast<float>(bounded(centreX, kLargestCentre))),
            -(static_cast<float>(h) / 2 + static_cast<float>(bounded(centreY, kLargestCentre)))};
}

} // namespace

ClipPlan planClip(uint32_t width, uint32_t height, double top, double bottom, double left, double right,
                  bool filterObject) {
    ClipPlan plan;
    plan.top = roundedCount(top, 0, kLargestClipSide);
    plan.bottom = roundedCount(bottom, 0, kLargestClipSide);
    plan.left = roundedCount(left, 0, kLargestClipSide);
    plan.right = roundedCount(right, 0, kLargestClipSide);
    if (plan.top == 0 && plan.bottom == 0 && plan.left == 0 && plan.right == 0)
        return plan;
    const int32_t W = static_cast<int32_t>(std::min<uint32_t>(width, kLargestClipSide));
    const int32_t H = static_cast<int32_t>(std::min<uint32_t>(height, kLargestClipSide));
    const int32_t keptW = W - plan.left - plan.right, keptH = H - plan.top - plan.bottom;
    if (filterObject) {
        if (keptW < 1 || keptH < 1) {
            plan.action = ClipPlan::FillAll;
            return plan;
        }
        plan.action = ClipPlan::Fill;
        const auto rect = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
            return std::array<int32_t, 4>{std::clamp(l, 0, W), std::clamp(t, 0, H), std::clamp(r, 0, W),
                                          std::clamp(b, 0, H)};
        };
        // Side strips take the full height and the other two the full width, so corners may be
        // covered twice. A 100 x 80 image with left 10 gives {0, 0, 10, 80}; a zero margin leaves
        // its entry all zero, which is empty.
        if (plan.left > 0)
            plan.fills[0] = rect(0, 0, plan.left, H);
        if (plan.top > 0)
            plan.fills[1] = rect(0, 0, W, plan.top);
        if (plan.right > 0)
            plan.fills[2] = rect(W - plan.right, 0, W, H);
        if (plan.bottom > 0)
            plan.fills[3] = rect(0, H - plan.bottom, W, H);
        return plan;
    }
    if (keptW < 1 || keptH < 1) {
        plan.action = ClipPlan::Nothing;
        return plan;
    }
    plan.action = ClipPlan::Cut;
    plan.width = static_cast<uint32_t>(keptW);
    plan.height = static_cast<uint32_t>(keptH);
    // Half the margin difference: left 30 and right 10 put the kept part's centre 10 to the right
    // of the old one, so the shift is -10.
    plan.shiftX = -static_cast<float>(plan.left - plan.right) / 2;
    plan.shiftY = -static_cast<float>(plan.top - plan.bottom) / 2;
    return plan;
}

std::array<std::array<float, 2>, 4> clipAnchorPoints(int32_t width, int32_t height, const ClipPlan& plan,
                                                     bool filterObject) {
    const float w = static_cast<float>(std::clamp(width, 0, kLargestClipSide)) / 2;
    const float h = static_cast<float>(std::clamp(height, 0, kLargestClipSide)) / 2;
    // The size is already that of the cut image here, so taking the margins off again would put
    // the anchors inside its edges.
    if (!filterObject)
        return {{{-w, 0}, {0, -h}, {w, 0}, {0, h}}};
    return {{{static_cast<float>(plan.left) - w, 0},
             {0, static_cast<float>(plan.top) - h},
             {w - static_cast<float>(plan.right), 0},
             {0, h - static_cast<float>(plan.bottom)}}};
}

LineClipPlan planLineClip(uint32_t width, uint32_t height, double centreX, double centreY, double angle,
                          double blur, double bandWidth) {
    LineClipPlan plan;
    LineClipConstants& k = plan.constants;
    const std::array<float, 2> offset = centreOffset(width, height, centreX, centreY);
    k.offset[0] = offset[0];
    k.offset[1] = offset[1];
    // Whole turns taken off in double precision keep the single-precision angle exact enough.
    const float theta = radians(static_cast<float>(std::fmod(bounded(angle, 1e9), 360.0)));
    // A unit vector: 0 degrees gives (0, -1) and 90 degrees gives (1, 0).
    k.direction[0] = std::sin(theta);
    k.direction[1] = -std::cos(theta);
    // The added 1 keeps the length at 1 or more when the blur is 0.
    k.length = static_cast<float>(roundedCount(blur, 0, 2000) + 1);
    const int32_t band = roundedCount(bandWidth, -2 * kLargestClipSide, 2 * kLargestClipSide);
    // The sign survives, so -50 gives -25. The shader choice below uses the rounded width, so 0.4
    // counts as no band.
    k.range = static_cast<float>(band) * 0.5f;
    plan.band = band != 0;
    return plan;
}

AngleClipPlan planAngleClip(uint32_t width, uint32_t height, double centreX, double centreY, double baseAngle,
                            double sweepAngle, double blur, bool centred) {
    AngleClipPlan plan;
    float a = static_cast<float>(std::fmod(bounded(baseAngle, 1e9), 360.0));
    float b = static_cast<float>(bounded(sweepAngle, 360));
    // With base 0, a sweep of 90 covers -45 to 45. A sweep of -90 gives 180 + 45 = 225 here and
    // 135 to 225 after the next step, which is centred opposite the base.
    if (centred) {
        if (b < 0)
            a += 180;
        a -= b / 2;
    }
    // Describes the same sector with a positive sweep, which the tests below need: 30 with -90
    // becomes -60 with 90.
    if (b < 0) {
        a += b;
        b = -b;
    }
    if (!(b > 0))
        return plan;
    if (b >= 360) {
        plan.action = AngleClipPlan::Clear;
        return plan;
    }
    plan.action = AngleClipPlan::Draw;
    plan.shader = b < 180 ? 0 : 1;
    AngleClipConstants& k = plan.constants;
    const std::array<float, 2> offset = centreOffset(width, height, centreX, centreY);
    k.offset[0] = offset[0];
    k.offset[1] = offset[1];
    const float A = radians(a), E = radians(a + b + 180), L = radians(a + b / 2 - 90);
    k.directionS[0] = -std::sin(A);
    k.directionS[1] = std::cos(A);
    k.directionE[0] = -std::sin(E);
    k.directionE[1] = std::cos(E);
    k.directionL[0] = -std::sin(L);
    k.directionL[1] = std::cos(L);
    k.range = static_cast<float>(roundedCount(blur, 0, 2000) + 1) / 2;
    // The first term counts only for sweeps between 90 and 270 degrees: the limit is about 1.35
    // ranges at 90 and 2 + 0.5 + 1 = 3.5 ranges at 180.
    k.limit = (std::max(0.0f, 90 - std::abs(b - 180)) / 45 + std::sin(radians(b / 2)) / 2 + 1) * k.range;
    return plan;
}

} // namespace Effect
