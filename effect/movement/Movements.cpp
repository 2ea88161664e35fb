/*
 * Turns an item's keys into its value at a given moment, with one path rule per movement class.
 * Some movements take the section and the time in it from SectionTime, while the two speed
 * movements find their own section from the distances between keys. Those distances span the item
 * and its two linked siblings, so siblings with equal flags and time curves stay on one common
 * path. In each speed movement getValue and getCurveSection use the same lookup, which keeps value
 * and section in agreement. Helper lists are thread_local and hold only until the next call on
 * that thread.
 */
#include "core/Bezier.h"
#include "core/HashSequence.h"
#include "core/log/Exception.h"
#include "edit/model/Object.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/MovementBase.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace Effect {
namespace {

using Triple = std::array<double, 3>;

// Cubic Bezier curve: p = 0 gives a, p = 1 gives b, and the end slopes are 3(c1 - a) and 3(b -
// c2). p is not clamped, so a position outside 0 to 1 continues the curve past its ends.
double cubic(double p, double a, double c1, double c2, double b) {
    const double u = 1 - p;
    return u * u * u * a + 3 * p * u * u * c1 + 3 * p * p * u * c2 + p * p * p * b;
}

// Key j of the item and of its two linked siblings, each in its own units.
Triple pointAt(const EffectItemNumber& item, const EffectItemNumber& g1, const EffectItemNumber& g2, int j) {
    // Callers also ask for key -1 and for keys past the last one, so valueAt has to accept such
    // indexes.
    return {item.valueAt(j), g1.valueAt(j), g2.valueAt(j)};
}

double distance(const Triple& a, const Triple& b) {
    return std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                     (b[2] - a[2]) * (b[2] - a[2]));
}

// 5/3 a - b + 1/3 c: the point that continues a, b, c past a.
Triple extrapolate(const Triple& a, const Triple& b, const Triple& c) {
    // The weights sum to 1, so shifting all three points shifts the result equally. 10, 20, 30
    // gives 16.67 - 20 + 10 = 6.67, a third of a step before a.
    Triple out;
    for (int i = 0; i < 3; ++i)
        out[i] = 5.0 / 3.0 * a[i] - b[i] + 1.0 / 3.0 * c[i];
    return out;
}

// "直線移動" between keys k and k + 1; acceleration shapes only the first section, deceleration the last.
double linearSection(const EffectItemNumber& item, int k, int sectionCount, double p) {
    const double a = item.valueAt(k);
    const double b = item.valueAt(k + 1);
    const bool accel = (item.flags & EffectItemNumber::kAccelerate) != 0 && k == 0;
    const bool decel = (item.flags & EffectItemNumber::kDecelerate) != 0 && sectionCount == k + 1;
    if (!accel && !decel)
        return a + (b - a) * p;
    // The eased side repeats its end value as control point, which makes the slope there zero; the
    // other side uses the midpoint. From 0 to 100 with acceleration only, the controls are 0 and
    // 50, so p = 0.5 gives 18.75 + 12.5 = 31.25 instead of 50.
    const double m = (a + b) / 2;
    return cubic(p, a, accel ? a : m, decel ? b : m, b);
}

// The position runs from 0 to 1 within the segment, but leaves that range when the requested share
// lies outside 0 to 1.
struct Segment {
    int index = 0;
    double position = 0;
};

// The segment that the share r of the summed lengths falls in, and the position inside it.
Segment findSegment(const std::vector<double>& lengths, double r) {
    // With a single segment the share already is the position, so its length does not matter, even
    // when it is zero.
    if (lengths.size() < 2)
        return {0, r};
    double total = 0;
    for (const double length : lengths)
        total += length;
    // Lengths 100 and 300 with r = 0.5: rest starts at 200, loses 100 to the first segment and
    // ends in segment 1 at 100 / 300 = 0.33.
    double rest = r * total;
    for (std::size_t j = 0; j < lengths.size(); ++j) {
        // A share that lands exactly on a key belongs to the segment ending there, at position 1.
        // A zero-length segment yields position 0 instead of dividing 0 by 0.
        if (rest <= lengths[j])
            return {static_cast<int>(j), lengths[j] != 0 ? rest / lengths[j] : 0};
        rest -= lengths[j];
    }
    // Reached when the share exceeds the total. The last length is already subtracted, hence the +
    // 1: r = 1.25 over 100 and 300 leaves 100, so the position is 100 / 300 + 1 = 1.33.
    const double last = lengths.back();
    return {static_cast<int>(lengths.size()) - 1, (last != 0 ? rest / last : 0) + 1};
}

// Cumulative lengths up to each inner key over the total; empty without inner keys or length.
std::vector<double> keyPositionsOf(const std::vector<double>& lengths) {
    std::vector<double> positions;
    double total = 0;
    for (const double length : lengths)
        total += length;
    // Written as a negation so that a NaN total is turned away along with zero.
    if (lengths.size() < 2 || !(total > 0))
        return positions;
    double sum = 0;
    // The last length is left out of the sums because it ends at the final key, not an inner one.
    // Lengths 100 and 300 give the single position 0.25.
    for (std::size_t j = 0; j + 1 < lengths.size(); ++j) {
        sum += lengths[j];
        positions.push_back(sum / total);
    }
    return positions;
}

// Distances between successive keys over the linked triples, the first doubled with acceleration and
// the last with deceleration. Reuses the calling thread's list.
const std::vector<double>& linearSpeedLengths(const EffectItemNumber& item) {
    // The returned reference shows this item's lengths only until the next call on the same
    // thread, so a caller must finish with it first.
    thread_local std::vector<double> lengths;
    lengths.clear();
    const EffectItemNumber& g1 = item.getLinkedItem(1);
    const EffectItemNumber& g2 = item.getLinkedItem(2);
    const int n = static_cast<int>(item.keyValues.size());
    for (int j = 0; j + 1 < n; ++j)
        lengths.push_back(distance(pointAt(item, g1, g2, j), pointAt(item, g1, g2, j + 1)));
    if (!lengths.empty()) {
        // Doubling gives the eased section twice its share of the time. Lengths 100 and 100 with
        // acceleration become 200 and 100, which moves the inner key from 1/2 to 2/3. A lone
        // section may be doubled twice, without effect, since findSegment ignores a single length.
        if ((item.flags & EffectItemNumber::kAccelerate) != 0)
            lengths.front() *= 2;
        if ((item.flags & EffectItemNumber::kDecelerate) != 0)
            lengths.back() *= 2;
    }
    return lengths;
}

// The keys extended by one phantom point at each end, and the chord lengths L_-1 .. L_n-1, stored from
// index 0. Needs at least two keys.
struct SplinePath {
    // n keys give n + 2 points and n + 1 chords. P_k is stored at index k + 1, and so is L_k, the
    // chord from P_k to P_k+1.
    std::vector<Triple> points; // P_-1 .. P_n
    std::vector<double> chords; // L_-1 .. L_n-1
};

const SplinePath& interpolationSpeedPath(const EffectItemNumber& item) {
    thread_local SplinePath path;
    path.points.clear();
    path.chords.clear();
    const EffectItemNumber& g1 = item.getLinkedItem(1);
    const EffectItemNumber& g2 = item.getLinkedItem(2);
    const int n = static_cast<int>(item.keyValues.size());
    auto key = [&](int j) { return pointAt(item, g1, g2, j); };
    // With exactly two keys this reads key 2, and the closing point below reads key -1.
    path.points.push_back(extrapolate(key(0), key(1), key(2)));
    for (int j = 0; j < n; ++j)
        path.points.push_back(key(j));
    path.points.push_back(extrapolate(key(n - 1), key(n - 2), key(n - 3)));
    for (std::size_t j = 0; j + 1 < path.points.size(); ++j)
        path.chords.push_back(distance(path.points[j], path.points[j + 1]));
    return path;
}

// The segment of the time-controlled spline: chord lengths L_0 .. L_n-2.
Segment interpolationSpeedSegment(const EffectItemNumber& item, const SplinePath& path, double ratio) {
    thread_local std::vector<double> lengths;
    // The outer chords lead to the phantom points and must take no time. Dropping them also makes
    // index 0 the section that starts at key 0. The copy leaves the path's own chords whole for
    // the caller.
    lengths.assign(path.chords.begin() + 1, path.chords.end() - 1);
    return findSegment(lengths, item.applyTimeCurve(ratio));
}

int64_t sectionLengthOf(const Edit::Object& object, int section) {
    const auto& mids = object.boundaries;
    const int count = static_cast<int>(mids.size());
    // Boundaries count from the object's start. With boundaries 30 and 90 and a span of 120,
    // sections 0, 1 and 2 are 30, 60 and 30 long.
    const int64_t from = section <= 0 ? 0 : mids[std::min(section, count) - 1];
    const int64_t to = section >= count ? static_cast<int64_t>(object.end) - object.start : mids[section];
    return to - from;
}

// One random draw in [0, 1] for step `k` of the sequence `seed`.
float randomUnit(int64_t k, uint32_t seed) {
    namespace Hash = System::HashSequence;
    // The state comes from the arguments alone, so neighbouring steps can be recomputed in any
    // order without keeping a generator.
    const uint64_t state = Hash::start(static_cast<uint64_t>(k), Hash::widen(static_cast<int32_t>(seed)));
    return Hash::uniform(Hash::next(state));
}

} // namespace

// ---- base ----

double MovementBase::getValue(const EffectItemNumber&, const Render::SectionTime&,
                              const VideoContext&) const {
    throw System::Exception::fromMessage("Effect::MovementBase::getValue", "not implement.");
}

// -1 cannot be mistaken for a section index, which starts at 0 in the movements that override
// this.
int MovementBase::getCurveSection(const EffectItemNumber&, const Render::SectionTime&) const {
    return -1;
}

std::vector<double> MovementBase::getKeyPositions(const Edit::Object& object, const EffectItemNumber&) const {
    std::vector<double> positions;
    // The lower limit of 1 keeps the division defined for an object without length. Boundaries 30
    // and 90 over a span of 120 give 0.25 and 0.75.
    const double span = std::max<double>(1, static_cast<double>(object.end) - object.start);
    for (const int32_t mid : object.boundaries)
        positions.push_back(mid / span);
    return positions;
}

bool MovementBase::isKeyEditable(const EffectItemNumber&, int) const {
    return true;
}

bool MovementBase::canDrawPath(const EffectItemNumber&) const {
    return true;
}

// ---- built-ins ----

double NoMove::getValue(const EffectItemNumber& item, const Render::SectionTime&, const VideoContext&) const {
    return item.valueAt(0);
}

double MovieRange::getValue(const EffectItemNumber& item, const Render::SectionTime&,
                            const VideoContext&) const {
    return item.valueAt(0);
}

double LinearMove::getValue(const EffectItemNumber& item, const Render::SectionTime& time,
                            const VideoContext&) const {
    return linearSection(item, time.sectionIndex, time.sectionCount, time.sectionTime / time.sectionLength);
}

double LinearSpeed::getValue(const EffectItemNumber& item, const Render::SectionTime& time,
                             const VideoContext&) const {
    // The distances replace time.sectionIndex here; sectionCount is still needed so that
    // linearSection can recognise the last section.
    const Segment segment = findSegment(linearSpeedLengths(item), item.applyTimeCurve(time.objectRatio));
    return linearSection(item, segment.index, time.sectionCount, segment.position);
}

int LinearSpeed::getCurveSection(const EffectItemNumber& item, const Render::SectionTime& time) const {
    return findSegment(linearSpeedLengths(item), item.applyTimeCurve(time.objectRatio)).index;
}

std::vector<double> LinearSpeed::getKeyPositions(const Edit::Object&, const EffectItemNumber& item) const {
    // These are shares of the path before the time curve, which getValue applies to the ratio and
    // this does not.
    return keyPositionsOf(linearSpeedLengths(item));
}

double InterpolationMove::getValue(const EffectItemNumber& item, const Render::SectionTime& time,
                                   const VideoContext& context) const {
    const int k = time.sectionIndex;
    const EffectItemNumber& g1 = item.getLinkedItem(1);
    const EffectItemNumber& g2 = item.getLinkedItem(2);
    auto key = [&](int j) { return pointAt(item, g1, g2, j); };
    Triple p0 = key(k - 1);
    const Triple p1 = key(k);
    const Triple p2 = key(k + 1);
    Triple p3 = key(k + 2);
    // Without acceleration the first section has no real predecessor to bend towards, so one is
    // extrapolated from the keys ahead. With the flag set, p0 stays what key -1 gave.
    if (k <= 0 && (item.flags & EffectItemNumber::kAccelerate) == 0)
        p0 = extrapolate(p1, p2, p3);
    // key(k - 1) is read again because p0 may already hold the extrapolated point.
    if (k == time.sectionCount - 1 && (item.flags & EffectItemNumber::kDecelerate) == 0)
        p3 = extrapolate(p2, p1, key(k - 1));
    const double u = distance(p0, p1);
    const double v = distance(p1, p2);
    const double w = distance(p2, p3);
    // The tangent at p1 weights each step by the length of the opposite chord, so a long chord
    // does not dominate. Own values 0, 10, 40 with equal siblings give u = 10, v = 30 and (10 * 30
    // + 30 * 10) / 40 = 15. The next section computes the same tangent at the shared key. The
    // floor 1e-4 covers coinciding points.
    const double t1 = (u * (p2[0] - p1[0]) + v * (p1[0] - p0[0])) / std::max(u + v, 1e-4);
    const double t2 = (v * (p3[0] - p2[0]) + w * (p2[0] - p1[0])) / std::max(v + w, 1e-4);

    const double h = time.sectionLength;
    double before = h;
    double after = h;
    // A two-point item sees the whole object as its one section: no neighbours.
    const Edit::Object* object = context.getObject();
    const int sections = time.sectionCount;
    if (object != nullptr && static_cast<int>(object->boundaries.size()) + 1 == sections) {
        if (k > 0 && k < sections)
            before = static_cast<double>(sectionLengthOf(*object, k - 1));
        if (k >= 0 && k < sections - 1)
            after = static_cast<double>(sectionLengthOf(*object, k + 1));
    }
    // These controls match the pace across a key: the curve starts at 3 * e1 / h = 2.25 / (h +
    // before) per unit of time, and the previous section ends at the same rate because its sum of
    // lengths is the same. With h = 30 and before = 90, e1 is 22.5 / 120 = 0.1875. The floor of 1
    // prevents a division by zero.
    const double e1 = 0.75 * h / std::max(1.0, h + before);
    const double e2 = 1 - 0.75 * h / std::max(1.0, h + after);
    const double p = time.sectionTime / time.sectionLength;
    const double s = cubic(p, 0, e1, e2, 1);
    // s is the eased progress along the curve, no longer the share of time.
    return cubic(s, p1[0], p1[0] + t1 / 3, p2[0] - t2 / 3, p2[0]);
}

double InterpolationSpeed::getValue(const EffectItemNumber& item, const Render::SectionTime& time,
                                    const VideoContext&) const {
    // Without two keys there is no path to follow; the phantom points would need keys that do not exist.
    if (item.keyValues.size() < 2)
        return item.valueAt(0);
    const SplinePath& path = interpolationSpeedPath(item);
    const Segment segment = interpolationSpeedSegment(item, path, time.objectRatio);
    const int j = segment.index + 1; // index of P_j in the extended list
    const double* l = path.chords.data();
    // The index is at most n - 2, so j + 1 stays inside the n + 1 chords and j + 2 inside the n +
    // 2 points.
    const double lBefore = l[j - 1], lHere = l[j], lAfter = l[j + 1];
    const double x0 = path.points[j - 1][0], x1 = path.points[j][0], x2 = path.points[j + 1][0],
                 x3 = path.points[j + 2][0];
    // Equal chords give 1/3 and 2/3, which makes s equal to the position. Otherwise the section's
    // ends are paced by the neighbouring lengths: 100 before and 50 here give f1 = 33.3 / 150 =
    // 0.22.
    const double f1 = (2.0 / 3.0) * lHere / std::max(1e-4, lBefore + lHere);
    const double f2 = 1 - (2.0 / 3.0) * lHere / std::max(1e-4, lHere + lAfter);
    const double s = cubic(segment.position, 0, f1, f2, 1);
    const double c1 = x1 + ((x2 - x1) * lBefore + (x1 - x0) * lHere) / std::max(1e-4, lBefore + lHere) / 3;
    const double c2 = x2 - ((x2 - x1) * lAfter + (x3 - x2) * lHere) / std::max(1e-4, lHere + lAfter) / 3;
    return cubic(s, x1, c1, c2, x2);
}

int InterpolationSpeed::getCurveSection(const EffectItemNumber& item, const Render::SectionTime& time) const {
    if (item.keyValues.size() < 2)
        return 0;
    return interpolationSpeedSegment(item, interpolationSpeedPath(item), time.objectRatio).index;
}

std::vector<double> InterpolationSpeed::getKeyPositions(const Edit::Object&,
                                                        const EffectItemNumber& item) const {
    if (item.keyValues.size() < 2)
        return {};
    const SplinePath& path = interpolationSpeedPath(item);
    return keyPositionsOf(std::vector<double>(path.chords.begin() + 1, path.chords.end() - 1));
}

double RandomMove::getValue(const EffectItemNumber& item, const Render::SectionTime& time,
                            const VideoContext& context) const {
    const std::span<const double> params = item.getMovementParams();
    const double interval = params.empty() ? 0 : std::trunc(params[0]);
    const double lo = item.valueAt(0);
    const double width = item.valueAt(1) - lo;
    const Edit::Object* object = context.getObject();
    const uint32_t index = static_cast<uint32_t>(context.getObjectIndex());
    const uint32_t start = object != nullptr ? static_cast<uint32_t>(object->start) : 0;
    const uint32_t layer = object != nullptr ? static_cast<uint32_t>(object->layerIndex) : 0;
    // Mixing in the index, start and layer gives objects that share an item seed different
    // sequences. The shifts are done on unsigned values, so large or negative inputs wrap.
    const uint32_t seed = item.getRandomSeed() ^ ((((index << 8) ^ start) << 8) ^ layer);

    // An interval below 1, or a missing parameter, counts as 1. With interval 15, time 40 gives x
    // = 2.67: step 2, two thirds of the way to draw 3.
    const double x = time.sectionTime / std::max(1.0, interval);
    const double whole = std::isfinite(x) ? std::trunc(x) : 0;
    // Far beyond any frame count; keeps the conversion defined for absurd times.
    const auto e = static_cast<int64_t>(std::clamp(whole, -9.0e15, 9.0e15));
    const double c = x - whole;
    auto value = [&](int64_t k) { return lo + static_cast<double>(randomUnit(k, seed)) * width; };
    // The curve runs from v1 to v2; v0 and v3 only shape its ends. The next step uses the same
    // draws shifted by one, so it starts where this one stops.
    const double v0 = value(e - 1), v1 = value(e), v2 = value(e + 1), v3 = value(e + 2);
    const double b1 = System::Bezier::smoothControlPoint(v0, v1, v2);
    const double b2 = System::Bezier::smoothControlPoint(v3, v2, v1);
    return cubic(c, v1, b1, b2, v2);
}

double TeleportationMove::getValue(const EffectItemNumber& item, const Render::SectionTime& time,
                                   const VideoContext&) const {
    return item.valueAt(time.sectionIndex);
}

bool TeleportationMove::isKeyEditable(const EffectItemNumber& item, int index) const {
    // A value is held from the key that opens its section, and the last key opens none.
    return index < static_cast<int>(item.keyValues.size()) - 1;
}

double SpeedMove::getValue(const EffectItemNumber& item, const Render::SectionTime& time,
                           const VideoContext&) const {
    // The second value is a rate, not a target: 10 with rate 2 reaches 70 at section time 30.
    return item.valueAt(0) + item.valueAt(1) * time.sectionTime;
}

bool SpeedMove::isKeyEditable(const EffectItemNumber&, int index) const {
    return index == 0;
}

} // namespace Effect
