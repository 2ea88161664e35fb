/*
 * Checks the movements that turn an item's keys into a value at a given time. The free functions
 * recompute each curve for a single coordinate, and the fixture compares their results with what
 * the item returns. A test places the object, sets movement, flags and keys, moves context.time
 * and then reads the value. Times in the context are absolute frames, while mid-points count from
 * the object's start. The last test shares the movements and one object between threads and
 * expects the values of a single-threaded run.
 */
#include "effect/movement/MovementBase.h"

#include "core/Bezier.h"
#include "edit/model/Object.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "render/SectionTime.h"
#include "tests/effect/ObjectContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Effect::EffectItemNumber;
using Test::ObjectContext;

// ---- the movements' formulas, written out for one coordinate ----

struct Keys {
    std::vector<double> v;
    // Indices outside the list read the nearest end key, which the splines rely on for missing
    // neighbours. An empty list reads as 0.
    double at(int j) const { return v.empty() ? 0 : v[std::clamp(j, 0, static_cast<int>(v.size()) - 1)]; }
};

double bezier(double p, double a, double c1, double c2, double b) {
    return std::pow(1 - p, 3) * a + 3 * p * std::pow(1 - p, 2) * c1 + 3 * p * p * (1 - p) * c2 +
           p * p * p * b;
}

// Flag 1 eases the first section and flag 2 the last. An eased end puts its control point on the
// key itself, so the curve starts or stops at rest; the other end uses the midpoint. From 0 to 100
// with flag 1 alone, p = 0.5 gives 37.5 * 0.5 + 12.5 = 31.25.
double linear(const Keys& keys, uint32_t flags, int k, int count, double p) {
    const double a = keys.at(k), b = keys.at(k + 1), m = (a + b) / 2;
    const bool accel = (flags & 1) && k == 0;
    const bool decel = (flags & 2) && count == k + 1;
    if (!accel && !decel)
        return a + (b - a) * p;
    return bezier(p, a, accel ? a : m, decel ? b : m, b);
}

// Finds the section and the progress in it after the share r of the total distance. For distances
// 10 and 20 and r = 0.5, 15 units leave 5 in the second section, giving {1, 0.25}. An exact
// boundary stays in the earlier section with progress 1. Beyond the end the last section is kept
// with progress above 1: r = 1.1 gives {1, 1.15}.
std::pair<int, double> walk(const std::vector<double>& d, double r) {
    if (d.size() < 2)
        return {0, r};
    double total = 0;
    for (double x : d)
        total += x;
    double rest = r * total;
    for (std::size_t j = 0; j < d.size(); ++j) {
        if (rest <= d[j])
            return {static_cast<int>(j), d[j] == 0 ? 0 : rest / d[j]};
        rest -= d[j];
    }
    return {static_cast<int>(d.size()) - 1, (d.back() == 0 ? 0 : rest / d.back()) + 1};
}

double linearSpeed(const Keys& keys, uint32_t flags, const Render::SectionTime& st) {
    std::vector<double> d;
    for (std::size_t j = 0; j + 1 < keys.v.size(); ++j)
        d.push_back(std::abs(keys.v[j + 1] - keys.v[j]));
    // An eased section counts double, so it gets twice the share of time. Keys 0, 10, 40, 25 have
    // distances 10, 30, 15, and flag 1 makes them 20, 30, 15. Setting a flag needs at least two
    // keys, or there is no distance to double.
    if (flags & 1)
        d.front() *= 2;
    if (flags & 2)
        d.back() *= 2;
    const auto [j, q] = walk(d, st.objectRatio);
    return linear(keys, flags, j, st.sectionCount, q);
}

double interpolation(const Keys& keys, uint32_t flags, const Render::SectionTime& st, double before,
                     double after) {
    const int k = st.sectionIndex;
    double p0 = keys.at(k - 1), p1 = keys.at(k), p2 = keys.at(k + 1), p3 = keys.at(k + 2);
    // Without the flag, the missing neighbour is extrapolated so that the curve is already moving
    // at its end. For keys 0 and 50 the points become -33.3 and 83.3. With the flag, p0 stays
    // equal to p1, which makes u and then t1 zero, so the curve starts at rest. The far end
    // mirrors this.
    if (k <= 0 && !(flags & 1))
        p0 = 5.0 / 3 * p1 - p2 + p3 / 3;
    if (k == st.sectionCount - 1 && !(flags & 2))
        p3 = 5.0 / 3 * p2 - p1 + keys.at(k - 1) / 3;
    const double u = std::abs(p1 - p0), v = std::abs(p2 - p1), w = std::abs(p3 - p2);
    // Each slope weights a key difference by the length of the other chord, so the shorter chord
    // counts more. The floor of 1e-4 prevents a division by zero when neighbouring keys are equal.
    const double t1 = (u * (p2 - p1) + v * (p1 - p0)) / std::max(u + v, 1e-4);
    const double t2 = (v * (p3 - p2) + w * (p2 - p1)) / std::max(v + w, 1e-4);
    const double h = st.sectionLength, p = st.sectionTime / h;
    // Time is eased before it enters the spline, with handles that depend on the neighbouring
    // section lengths. Equal lengths give handles 0.375 and 0.625; a section of 30 frames after
    // one of 20 gets 0.75 * 30 / 50 = 0.45 at its start.
    const double s =
        bezier(p, 0, 0.75 * h / std::max(1.0, h + before), 1 - 0.75 * h / std::max(1.0, h + after), 1);
    return bezier(s, p1, p1 + t1 / 3, p2 - t2 / 3, p2);
}

double interpolationSpeed(const Keys& keys, const Render::SectionTime& st) {
    const int n = static_cast<int>(keys.v.size());
    // One extrapolated point goes before the keys and one after, so key j sits at x[j + 1] and
    // both L(-1) and L(n - 1) exist. With the two keys 2 and -6 the added points are 7.33 and
    // -11.33.
    std::vector<double> x{5.0 / 3 * keys.at(0) - keys.at(1) + keys.at(2) / 3};
    x.insert(x.end(), keys.v.begin(), keys.v.end());
    x.push_back(5.0 / 3 * keys.at(n - 1) - keys.at(n - 2) + keys.at(n - 3) / 3);
    auto L = [&](int j) { return std::abs(x[j + 2] - x[j + 1]); }; // L_j for j = -1 .. n-1
    std::vector<double> d;
    for (int j = 0; j <= n - 2; ++j)
        d.push_back(L(j));
    const auto [j, q] = walk(d, st.objectRatio);
    auto X = [&](int i) { return x[i + 1]; };
    // With equal neighbouring distances f1 is 1/3 and f2 is 2/3, which makes s equal to q. Unequal
    // distances bend the progress instead.
    const double f1 = 2.0 / 3 * L(j) / std::max(1e-4, L(j - 1) + L(j));
    const double f2 = 1 - 2.0 / 3 * L(j) / std::max(1e-4, L(j) + L(j + 1));
    const double s = bezier(q, 0, f1, f2, 1);
    const double c1 = X(j) + ((X(j + 1) - X(j)) * L(j - 1) + (X(j) - X(j - 1)) * L(j)) /
                                 std::max(1e-4, L(j - 1) + L(j)) / 3;
    const double c2 = X(j + 1) - ((X(j + 1) - X(j)) * L(j + 1) + (X(j + 2) - X(j + 1)) * L(j)) /
                                     std::max(1e-4, L(j) + L(j + 1)) / 3;
    return bezier(s, X(j), c1, c2, X(j + 1));
}

// Hashes the name as UTF-16 units, low byte first on any host, then folds both halves of the hash
// with the scale and range. The unsigned casts make negative limits and overflowing shifts wrap
// predictably.
uint32_t itemSeed(const std::u16string& name, int32_t scale, int32_t minimum, int32_t maximum) {
    uint64_t h = 14695981039346656037ull;
    for (char16_t unit : name)
        for (uint8_t byte : {uint8_t(unit & 0xff), uint8_t(unit >> 8)})
            h = (h ^ byte) * 1099511628211ull;
    return ((((uint32_t)scale << 8) ^ (uint32_t)maximum) << 8) ^ (uint32_t)(h >> 32) ^ (uint32_t)minimum ^
           (uint32_t)h;
}

double randomStep(int64_t k, uint32_t seed32, double lo, double w) {
    // The seed is sign-extended, so a set top bit also fills the upper 32 bits. A negative step,
    // which the curve asks for in its first interval, wraps modulo 2^64.
    const uint64_t S = (uint64_t)(int64_t)(int32_t)seed32, K = (uint64_t)k;
    uint64_t a = K * 97553 + S * 135829;
    a = ((a << 17) ^ a ^ 0x137bd137bd137bd1ull) + S;
    a = ((a >> 19) ^ a ^ 0x37bd137bd137bd13ull) + K;
    a = ((a << 41) ^ a ^ 0x7bd137bd137bd137ull) + S;
    a = ((a >> 47) ^ a ^ 0xbd137bd137bd137bull) + K;
    uint64_t b = a * 97554 + a % 135829;
    b = (b << 17) ^ b ^ 0x137bd137bd137bd1ull;
    b = (b >> 19) ^ b ^ 0x37bd137bd137bd13ull;
    b = (b << 41) ^ b ^ 0x7bd137bd137bd137ull;
    b = (b >> 47) ^ b ^ 0xbd137bd137bd137bull;
    // The remainder runs from 0 to 2^32 inclusive, so u can reach both 0 and 1. The rounding to
    // float is part of the expected value: computing in double would differ by more than the 1e-9
    // the tests allow.
    const float u = (float)(b % 4294967297ull) * (float)std::ldexp(1.0, -32);
    return lo + (double)u * w;
}

// Moves b along the direction from a to c to get a curve handle. For 0, 10, 20 the squared
// differences sum to 600, giving 10 + 0.5 * 20 * 200 / 600 = 13.33. Nearly equal values return b,
// which also avoids dividing by zero.
double smooth(double a, double b, double c) {
    const double e = (a - b) * (a - b) + (b - c) * (b - c) + (c - a) * (c - a);
    return e < 1.0 ? b : b + 0.5 * (c - a) * ((a - b) * (a - b) + (b - c) * (b - c)) / e;
}

double randomMove(const Keys& keys, double interval, uint32_t seed, double sectionTime) {
    const double x = sectionTime / std::max(1.0, std::trunc(interval));
    const auto e = (int64_t)std::trunc(x);
    const double c = x - std::trunc(x);
    auto V = [&](int64_t k) { return randomStep(k, seed, keys.at(0), keys.at(1) - keys.at(0)); };
    return bezier(c, V(e), smooth(V(e - 1), V(e), V(e + 1)), smooth(V(e + 2), V(e + 1), V(e)), V(e + 1));
}

// ---- fixture ----

struct Case {
    Effect::MovementBase* movement;
    std::vector<double> keys;
    // Bits 1 and 2 ease the start and end; bit 4 measures time over the whole object, ignoring
    // mid-points.
    uint32_t flags;
    std::vector<int32_t> mids; // object from frame 100 to 100 + length
    int32_t length;
    double time; // frames since the object's start
};

class MovementTest : public testing::Test {
protected:
    ::Test::Movements m;
    // Members are built in declaration order, so owner and object exist before the item and
    // context that take them.
    EffectItemNumber::OwnerList owner;
    EffectItemNumber item{owner, "X", 0, -100000, 100000, 0.001};
    Edit::Object object{nullptr};
    ObjectContext context{object};

    void place(const std::vector<int32_t>& mids, int32_t length, int32_t layer = 3) {
        object.start = 100;
        object.end = 100 + length;
        object.boundaries = mids;
        object.layerIndex = layer;
    }
    // Takes plain values and lets setValue scale them. Writing keyValues directly needs the stored
    // integers, 1000 per unit here.
    void setKeys(const std::vector<double>& keys) {
        item.keyValues.assign(keys.size(), 0);
        for (std::size_t i = 0; i < keys.size(); ++i)
            item.setValue(keys[i], static_cast<int>(i));
    }

    // The value the formulas give for the case, with the section time the item must see.
    double expected(const Case& c) const {
        Keys keys{c.keys};
        const bool twoPoint = (c.flags & 4) != 0;
        Render::SectionTime st;
        if (twoPoint)
            st = EffectItemNumber::getWholeObjectTime(context, context.time);
        else
            Render::getSectionTime(st, object, static_cast<int32_t>(context.time), context.time);
        const auto* movement = c.movement;
        if (movement == &m.noMove || movement == &m.movieRange)
            return keys.at(0);
        if (movement == &m.linearMove)
            return linear(keys, c.flags, st.sectionIndex, st.sectionCount, st.sectionTime / st.sectionLength);
        if (movement == &m.teleportationMove)
            return keys.at(st.sectionIndex);
        if (movement == &m.speedMove)
            return keys.at(0) + keys.at(1) * st.sectionTime;
        if (movement == &m.linearSpeed)
            return linearSpeed(keys, c.flags, st);
        if (movement == &m.interpolationSpeed)
            return interpolationSpeed(keys, st);
        if (movement == &m.randomMove) {
            // The item's step of 0.001 gives scale 1000 and stored limits of 100000000 either way.
            // The object part mixes in individual index 0, start frame 100 and the layer.
            const uint32_t seed = itemSeed(u"X", 1000, -100000000, 100000000) ^
                                  ((((0u << 8) ^ 100u) << 8) ^ static_cast<uint32_t>(object.layerIndex));
            return randomMove(keys, 15, seed, st.sectionTime);
        }
        // Interpolation: neighbouring section lengths from the mid-points.
        std::vector<double> lengths;
        std::vector<int32_t> points{0};
        points.insert(points.end(), c.mids.begin(), c.mids.end());
        points.push_back(c.length);
        for (std::size_t i = 0; i + 1 < points.size(); ++i)
            lengths.push_back(points[i + 1] - points[i]);
        const int k = st.sectionIndex;
        const double h = st.sectionLength;
        // An end section has no neighbour and uses its own length instead, as does two-point
        // movement, where mid-points do not split the time.
        const double before = k > 0 && !twoPoint ? lengths[k - 1] : h;
        const double after = k + 1 < (int)lengths.size() && !twoPoint ? lengths[k + 1] : h;
        return interpolation(keys, c.flags, st, before, after);
    }
};

TEST_F(MovementTest, BuiltinsFollowTheirFormulas) {
    const std::vector<int32_t> three{20, 50}; // sections of 20, 30 and 40 frames
    const std::vector<double> four{0, 10, 40, 25};
    std::vector<Case> cases;
    for (uint32_t flags : {0u, 1u, 2u, 3u})
        for (double t : {0.0, 7.5, 19.0, 20.0, 35.0, 60.0, 89.0, 90.0}) {
            cases.push_back({&m.linearMove, four, flags, three, 90, t});
            cases.push_back({&m.linearSpeed, four, flags, three, 90, t});
            cases.push_back({&m.interpolationMove, four, flags, three, 90, t});
            cases.push_back({&m.linearMove, {-5, 12}, flags, {}, 90, t});
        }
    for (double t : {0.0, 3.0, 20.0, 33.3, 50.0, 71.0, 90.0}) {
        cases.push_back({&m.noMove, {12.5}, 0, three, 90, t});
        cases.push_back({&m.movieRange, {3, 9}, 0, three, 90, t});
        cases.push_back({&m.teleportationMove, four, 0, three, 90, t});
        cases.push_back({&m.interpolationSpeed, four, 0, three, 90, t});
        cases.push_back({&m.interpolationSpeed, {2, -6}, 0, {}, 90, t});
        // The equal keys 10 and 10 give a section of zero length, which the distance walk and the
        // slope floors must survive.
        cases.push_back({&m.interpolationSpeed, {0, 10, 10, 30, 31}, 0, {10, 20, 70}, 90, t});
        cases.push_back({&m.speedMove, {10, 2}, 4, three, 90, t});
        cases.push_back({&m.randomMove, {-20, 20}, 4, three, 90, t});
        cases.push_back({&m.interpolationMove, {0, 50}, 4, three, 90, t}); // two-point: one section
    }
    for (const Case& c : cases) {
        place(c.mids, c.length);
        item.movement = c.movement;
        item.flags = c.flags;
        item.movementParams = c.movement->defaultParams;
        setKeys(c.keys);
        context.time = 100 + c.time;
        SCOPED_TRACE(testing::Message() << c.movement->name << " flags " << c.flags << " t " << c.time);
        EXPECT_NEAR(item.getValue(context), expected(c), 1e-9);
        EXPECT_NEAR(item.getValueAtTime(context, context.time), expected(c), 1e-9);
    }
}

TEST_F(MovementTest, EdgeCasesOfTheCurves) {
    place({30}, 60);
    item.movement = &m.linearMove;
    setKeys({0, 100});
    place({}, 60);
    item.flags = 3;
    for (double p : {0.0, 0.25, 0.5, 0.9}) {
        context.time = 100 + 60 * p;
        EXPECT_NEAR(item.getValue(context), 100 * (3 * p * p - 2 * p * p * p), 1e-9);
    }
    // Time control: keys 0, 10, 30 reach 10 at a third of the time wherever the mid-point lies.
    item.movement = &m.linearSpeed;
    item.flags = 0;
    setKeys({0, 10, 30});
    place({50}, 60);
    context.time = 120;
    EXPECT_NEAR(item.getValue(context), 10, 1e-9);
    EXPECT_EQ(m.linearSpeed.getCurveSection(item, context.getSectionTime()), 0);
    ASSERT_EQ(m.linearSpeed.getKeyPositions(object, item).size(), 1u);
    EXPECT_NEAR(m.linearSpeed.getKeyPositions(object, item)[0], 1.0 / 3, 1e-12);
    // A middle section of the spline between equal sections keeps s(0.5) = 0.5: the chord midpoint of
    // a straight run.
    item.movement = &m.interpolationMove;
    setKeys({0, 10, 20, 30});
    place({20, 40}, 60);
    context.time = 130;
    EXPECT_NEAR(item.getValue(context), 15, 1e-9);
    // Fewer than two keys: the time-controlled spline answers key 0.
    item.movement = &m.interpolationSpeed;
    setKeys({7});
    EXPECT_EQ(item.getValue(context), 7);
    EXPECT_EQ(m.interpolationSpeed.getCurveSection(item, context.getSectionTime()), 0);
    EXPECT_TRUE(m.interpolationSpeed.getKeyPositions(object, item).empty());
    // Speed: 10 at the start, 30 ten frames later.
    item.movement = &m.speedMove;
    item.flags = 4;
    setKeys({10, 2});
    context.time = 110;
    EXPECT_NEAR(item.getValue(context), 30, 1e-9);
    // The base has no value; key editing and path drawing follow each movement.
    Effect::MovementBase base("base");
    EXPECT_THROW(base.getValue(item, {}, context), std::runtime_error);
    // The object still has the mid-points 20 and 40 of its 60 frames from the spline check.
    EXPECT_EQ(base.getKeyPositions(object, item), (std::vector<double>{20.0 / 60, 40.0 / 60}));
    setKeys({1, 2, 3});
    EXPECT_TRUE(m.teleportationMove.isKeyEditable(item, 1));
    // Three keys make two sections, and teleportation shows the key that begins a section, so the
    // last key is not editable.
    EXPECT_FALSE(m.teleportationMove.isKeyEditable(item, 2));
    EXPECT_TRUE(m.speedMove.isKeyEditable(item, 0));
    EXPECT_FALSE(m.speedMove.isKeyEditable(item, 1));
    EXPECT_FALSE(m.randomMove.canDrawPath(item));
    EXPECT_TRUE(m.linearMove.canDrawPath(item));
}

TEST_F(MovementTest, LinkedItemsMeasureDistanceOverTheGroup) {
    EffectItemNumber y{owner, "Y", 0, -100000, 100000, 0.001};
    EffectItemNumber z{owner, "Z", 0, -100000, 100000, 0.001};
    Effect::EffectItemNumberGroup group{owner, "G", {&item, &y, &z}, true};
    item.group = y.group = z.group = &group;
    for (EffectItemNumber* member : {&item, &y, &z}) {
        member->movement = &m.linearSpeed;
        member->keyValues = {0, 0, 0};
    }
    item.keyValues = {0, 30000, 30000};
    y.keyValues = {0, 0, 40000};
    // With 70 frames and a total distance of 70, one frame is one unit of travel. At frame 50, x
    // has used 30 and y has moved the other 20.
    place({}, 70);
    EXPECT_EQ(&item.getLinkedItem(1), &y);
    EXPECT_EQ(&item.getLinkedItem(2), &z);
    // The offset wraps around the group, so the member after z is the first one.
    EXPECT_EQ(&z.getLinkedItem(1), &item);
    // Chords of 30 then 40: x reaches 30 at 3/7 of the time and y starts moving only then.
    context.time = 130;
    EXPECT_NEAR(item.getValue(context), 30, 1e-9);
    EXPECT_NEAR(y.getValue(context), 0, 1e-9);
    context.time = 150;
    EXPECT_NEAR(y.getValue(context), 20, 1e-9);
    // A member with other flags is not linked.
    y.flags = 1;
    EXPECT_EQ(&item.getLinkedItem(1), &item);
    group.linked = false;
    EXPECT_EQ(&z.getLinkedItem(1), &z);
}

TEST_F(MovementTest, RandomValuesDependOnlyOnTheFrameAndTheObject) {
    item.movement = &m.randomMove;
    item.flags = 4;
    item.movementParams = {15};
    setKeys({0, 100});
    place({}, 300, 2);
    std::vector<double> forward, backward(301);
    for (int f = 0; f <= 300; ++f) {
        context.time = 100 + f;
        forward.push_back(item.getValue(context));
    }
    // Reading the frames in reverse would expose a value that depends on the one evaluated before
    // it.
    for (int f = 300; f >= 0; --f) {
        context.time = 100 + f;
        backward[f] = item.getValue(context);
    }
    EXPECT_EQ(forward, backward);
    const uint32_t seed = itemSeed(u"X", 1000, -100000000, 100000000) ^ ((((0u << 8) ^ 100u) << 8) ^ 2u);
    // On multiples of the 15-frame interval the curve passes exactly through the random values, so
    // no smoothing enters the comparison.
    for (int e = 0; e <= 20; ++e)
        EXPECT_NEAR(forward[15 * e], randomStep(e, seed, 0, 100), 1e-9);
    // Another layer, start or individual part draws another sequence.
    const double first = forward[7];
    context.time = 107;
    object.layerIndex = 3;
    EXPECT_NE(item.getValue(context), first);
    object.layerIndex = 2;
    context.objectIndex = 1;
    EXPECT_NE(item.getValue(context), first);
    context.objectIndex = 0;
    EXPECT_EQ(item.getValue(context), first);
    // A parameter list of another length reads as the defaults and stays as it was.
    item.movementParams = {15, 3};
    EXPECT_EQ(item.getValue(context), first);
    EXPECT_EQ(item.movementParams.size(), 2u);
}

TEST_F(MovementTest, TimeCurveMapsTheObjectRatio) {
    item.movement = &m.linearSpeed;
    const double x = 0.3;
    item.timeCurve = {};
    EXPECT_EQ(item.applyTimeCurve(x), x);
    // Four values are two handle offsets, from the start corner and back from the end corner. Zero
    // offsets give a straight line, within the solver's tolerance. Five values fit no layout and
    // leave the ratio unchanged.
    item.timeCurve = {0, 0, 0, 0};
    EXPECT_NEAR(item.applyTimeCurve(x), x, 1e-6);
    item.timeCurve = {0, 0, 0, 0, 0};
    EXPECT_EQ(item.applyTimeCurve(x), x);
    // One ease curve: the y of the parameter whose x is 0.3.
    item.timeCurve = {0.4, 0, 0.2, 0};
    // The end handle is subtracted from 1, so 0.2 becomes the x control point 0.8. The solver
    // finds the parameter for x, and the same parameter then gives y.
    const double t = System::Bezier::findParameter(0, 0.4, 0.8, 1, x, 1e-6);
    EXPECT_NEAR(item.applyTimeCurve(x), bezier(t, 0, 0, 1, 1), 1e-12);
    // Points with handles: the segment whose end lies at or past x; past the last point its y.
    item.timeCurve = {0, 0, 0.1, 0.2, 0.5, 0.8, 0.1, 0.1, 1, 1, 0.1, 0};
    // Each point holds x, y and one handle offset, added when leaving the point and subtracted
    // when arriving. The segment to (0.5, 0.8) therefore has inner x values 0.1 and 0.4 and inner
    // y values 0.2 and 0.7.
    const double t2 = System::Bezier::findParameter(0, 0.1, 0.4, 0.5, x, 1e-6);
    EXPECT_NEAR(item.applyTimeCurve(x), bezier(t2, 0, 0.2, 0.7, 0.8), 1e-12);
    EXPECT_EQ(item.applyTimeCurve(1.5), 1);
    // Not a time-control movement: unchanged.
    item.movement = &m.linearMove;
    EXPECT_EQ(item.applyTimeCurve(x), x);
}

// Render threads share the movement instances and one object; each reads its own items.
TEST(MovementThreads, SharedMovementsEvaluateEachItemAsAlone) {
    ::Test::Movements m;
    Effect::MovementBase* movements[] = {&m.linearMove,         &m.linearSpeed, &m.interpolationMove,
                                         &m.interpolationSpeed, &m.randomMove,  &m.teleportationMove,
                                         &m.speedMove};
    Edit::Object object(nullptr);
    object.start = 10;
    object.end = 250;
    object.boundaries = {40, 90, 170};
    constexpr int kThreads = 4;
    auto evaluate = [&](int t, std::vector<double>& out) {
        EffectItemNumber::OwnerList owner;
        // The thread number in the name changes the random seed, so each thread expects its own
        // sequence.
        EffectItemNumber item(owner, "X" + std::to_string(t), 0, -1000, 1000, 0.01);
        ObjectContext context(object);
        for (Effect::MovementBase* movement : movements) {
            item.changeMovement(movement, object);
            for (int i = 0; i < static_cast<int>(item.keyValues.size()); ++i)
                item.setValue((i * 37 + t * 11) % 90 - 45, i);
            for (int frame = 10; frame <= 250; frame += 3) {
                context.time = frame;
                out.push_back(item.getValue(context));
            }
        }
    };
    std::vector<std::vector<double>> alone(kThreads), together(kThreads);
    // The single-threaded run comes first and supplies the reference values.
    for (int t = 0; t < kThreads; ++t)
        evaluate(t, alone[t]);
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while threads run. Each thread writes to
    // its own vector in a list that is already full size.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Repeated rounds make the threads overlap; clearing leaves just the last round
                // for the exact comparison.
                together[t].clear();
                evaluate(t, together[t]);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(alone, together);
}

} // namespace
