// "パーティクル出力": which emission slots a frame draws (a table of cases), particle corners against a
// reference worked here step by step from the items and the hash sequence, extreme item values, the
// items and the output view; then through the video render worker on the software GPU: particles in
// their places, a frame drawn twice alike, and no allocation once warm. The worker's frames are left as
// PNGs in the test's temporary folder (render-video/).

#include "effect/output/ParticleOutput.h"

#include "core/HashSequence.h"
#include "effect/EffectDefine.h"
#include "tests/effect/NumberItemRows.h"
#include "tests/effect/ObjectContext.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Effect::ParticleOutput;
using Media::XYZ_UV;

constexpr int32_t kStart = 100;
constexpr int32_t kRate = 30;
constexpr double kSide = 32;

struct Point {
    double x = 0, y = 0, z = 0;
};

Point add(Point a, Point b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Point scaled(Point a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}

// About the unit axis n by `degrees`: p cos + (n x p) sin + n (n . p)(1 - cos).
Point turn(Point p, Point n, double degrees) {
    // The formula holds for a unit axis. With a zero n the cross and dot terms vanish and p merely
    // shrinks by the cosine, which is why referenceCorners tests hasN before it turns about the
    // motion's axis.
    const double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
    const Point cross{n.y * p.z - n.z * p.y, n.z * p.x - n.x * p.z, n.x * p.y - n.y * p.x};
    const double dot = n.x * p.x + n.y * p.y + n.z * p.z;
    return add(add(scaled(p, c), scaled(cross, s)), scaled(n, dot * (1 - c)));
}

Point unit(Point p) {
    // A zero vector comes back as zero instead of being divided by its length. For an emitter at
    // rest this makes the direction zero, so travel along it adds nothing.
    const double l = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    return l > 0 ? scaled(p, 1 / l) : Point{};
}

// Builds particle lists without a renderer: place() sets the object's layer and frames, build()
// sets the time and fills `out` from `source`, and corner() reads the result, four vertices a
// particle with the newest particle first. Tests with several cases make their own ParticleOutput
// and take the object, context and lists from here.
class ParticleBuild : public testing::Test {
protected:
    void SetUp() override {
        place(0, 30);
        // Corners run (-16, -16), (16, -16), (16, 16), (-16, 16), so 0 to 1 is an edge along X and
        // 0 to 3 an edge along Y. The size checks depend on this order.
        const float h = static_cast<float>(kSide / 2);
        source.vertices = {
            {-h, -h, 0, 0, 0, 1, 0}, {h, -h, 0, 1, 0, 1, 0}, {h, h, 0, 1, 1, 1, 0}, {-h, h, 0, 0, 1, 1, 0}};
    }
    // An object on `layer` from kStart lasting `seconds`.
    void place(int32_t layer, double seconds, int32_t start = kStart) {
        object.layerIndex = layer;
        object.start = start;
        // The end frame is inclusive, hence the minus one: 30 s from frame 100 gives 900 frames,
        // 100 to 999.
        object.end = start + static_cast<int32_t>(seconds * kRate) - 1;
    }
    // The particles `seconds` after the object's start.
    int32_t build(double seconds) {
        out.clear();
        context.time = object.start + seconds * kRate;
        return output.buildParticles(context, source, out);
    }
    // Corner c of the particle at `index` in the list.
    const XYZ_UV& corner(int32_t index, int c) const { return out.vertices.at(index * 4 + c); }

    // Declared ahead of the context, which is built from it. Members are constructed in this
    // order, so the object has to come first.
    Edit::Object object{nullptr};
    ::Test::ObjectContext context{object};
    ::Test::Movements movements;
    ParticleOutput output;
    Media::VertexListQuadPosUv source, out;
};

// Slot k is emitted k / frequency seconds after the start, and a frame draws the slots already
// emitted that are still alive and visible. The cases change at most one item against the defaults
// (20 a second, no lifetime limit) and compare the returned count with the vertices written.
TEST_F(ParticleBuild, FramesDrawTheSlotsTheirItemsAllow) {
    struct Case {
        const char* what;
        std::function<void(ParticleOutput&)> set;
        double seconds;
        int32_t expected;
    };
    // Both ends of the slot range count: at 2.5 s and 20 a second k runs from 0 to 50, so 51. With
    // lifetime 1 the ages 0 to 1.00 s in steps of 0.05 remain, so 21. A particle whose alpha or
    // size has just reached 0 is left out: at fade speed 50 that is age 2 s, which leaves the ages
    // 0 to 1.95 s, so 40.
    const Case cases[] = {
        {"the first frame: one particle", {}, 0, 1},
        {"2.5 s at 20 a second: 51 slots", {}, 2.5, 51},
        {"lifetime 1: those of age 1 s at most", [](ParticleOutput& o) { o.lifetime.setValue(1, 0); }, 2.5,
         21},
        {"frequency 0 draws nothing", [](ParticleOutput& o) { o.frequency.setValue(0, 0); }, 2.5, 0},
        {"frequency 500 near the end: the newest slots only",
         [](ParticleOutput& o) { o.frequency.setValue(500, 0); }, 29.9, ParticleOutput::kMaxSlots},
        // 30 s object: emission up to 29 s, slots k = 0 .. 580.
        {"end adjust 1: nothing emitted in the last second",
         [](ParticleOutput& o) { o.endAdjust.setValue(1, 0); }, 29.5, 581},
        {"no end adjust", {}, 29.5, 591},
        {"fade speed 50: gone at 2 s", [](ParticleOutput& o) { o.fadeSpeed.setValue(50, 0); }, 2.5, 40},
        {"zoom speed -50: gone at 2 s", [](ParticleOutput& o) { o.zoomSpeed.setValue(-50, 0); }, 2.5, 40},
        {"transparency 100 draws nothing", [](ParticleOutput& o) { o.transparency.setValue(100, 0); }, 2.5,
         0},
        {"zoom 0 draws nothing", [](ParticleOutput& o) { o.zoom.setValue(0, 0); }, 2.5, 0},
        {"before the start nothing", {}, -1, 0},
    };
    for (const Case& c : cases) {
        ParticleOutput fresh;
        if (c.set)
            c.set(fresh);
        out.clear();
        context.time = object.start + c.seconds * kRate;
        EXPECT_EQ(fresh.buildParticles(context, source, out), c.expected) << c.what;
        EXPECT_EQ(out.vertices.size(), static_cast<std::size_t>(c.expected) * 4) << c.what;
    }
    // Without a rate frames cannot be turned into seconds, and the build has to return 0. The
    // change ends with this test, since each test gets a new fixture.
    context.sceneRate = 0;
    EXPECT_EQ(build(2.5), 0) << "a scene without a rate";
}

TEST_F(ParticleBuild, TheNewestParticleStartsAtTheEmitterAndAgesFadeAndShrink) {
    output.x.setValue(10, 0);
    output.y.setValue(20, 0);
    output.z.setValue(30, 0);
    ASSERT_EQ(build(0), 1);
    for (int c = 0; c < 4; ++c) {
        EXPECT_FLOAT_EQ(corner(0, c).x, source.vertices[c].x + 10);
        EXPECT_FLOAT_EQ(corner(0, c).y, source.vertices[c].y + 20);
        EXPECT_FLOAT_EQ(corner(0, c).z, 30);
        EXPECT_FLOAT_EQ(corner(0, c).alpha, 1);
        EXPECT_EQ(corner(0, c).u, source.vertices[c].u);
    }

    // List index i holds the particle of age i / 20 s.
    output.fadeSpeed.setValue(50, 0);
    output.zoomSpeed.setValue(-50, 0);
    ASSERT_EQ(build(2.5), 40);
    // width and height each give one component of an edge. The hypot below adds the other one, so
    // a turn of the quad about Z would not change the measured length.
    const auto width = [&](int32_t i) { return corner(i, 1).x - corner(i, 0).x; };
    const auto height = [&](int32_t i) { return corner(i, 3).y - corner(i, 0).y; };
    for (int32_t i : {0, 10, 20, 30}) {
        // For i = 20 the age is 1 s, so alpha is 0.5 and an edge 16 long. For i = 30 it is 1.5 s,
        // with alpha 0.25 and an edge of 8.
        const double age = i / 20.0;
        EXPECT_NEAR(corner(i, 2).alpha, 1 - 0.5 * age, 1e-6) << i;
        // Turned by the spread only: the size is the length of an edge.
        EXPECT_NEAR(std::hypot(width(i), corner(i, 1).y - corner(i, 0).y), kSide * (1 - 0.5 * age), 1e-3)
            << i;
        EXPECT_NEAR(std::hypot(height(i), corner(i, 3).x - corner(i, 0).x), kSide * (1 - 0.5 * age), 1e-3)
            << i;
    }
}

TEST_F(ParticleBuild, EmittedParticlesKeepFlyingAfterTheEndAdjustment) {
    ASSERT_EQ(build(29.5), 591);
    // The list runs from newest to oldest, so the last 581 particles are slots 580 down to 0. The
    // ten in front of them, slots 590 to 581, were emitted after 29 s and are the ones the end
    // adjustment takes away.
    const std::vector<XYZ_UV> free(out.vertices.end() - 581 * 4, out.vertices.end());
    output.endAdjust.setValue(1, 0);
    ASSERT_EQ(build(29.5), 581);
    ASSERT_EQ(out.vertices.size(), free.size());
    for (std::size_t i = 0; i < free.size(); ++i) {
        // Compared for exact equality: the adjustment may remove slots but must not shift the
        // emission times or random draws of those that stay. The assert stops at the first
        // difference instead of reporting thousands.
        ASSERT_EQ(out.vertices[i].x, free[i].x) << i;
        ASSERT_EQ(out.vertices[i].y, free[i].y) << i;
    }
}

// A direction taken from the motion does not exist while the emitter stands still, so speed and
// acceleration must have no effect, however large. What remains is the fall, 0.5 * 100 * age *
// age: 12.5 at 0.5 s and 50 at 1 s.
TEST_F(ParticleBuild, AStillEmitterAlongItsMotionOnlyFalls) {
    output.directionFromMotion.value = true;
    output.speed.setValue(1000, 0);
    output.acceleration.setValue(500, 0);
    output.x.setValue(-40, 0);
    output.gravity.setValue(100, 0);
    ASSERT_EQ(build(1), 21);
    for (int32_t i = 0; i < 21; ++i) {
        const double age = i / 20.0;
        for (int c = 0; c < 4; ++c) {
            ASSERT_NEAR(corner(i, c).x, source.vertices[c].x - 40, 1e-3) << i;
            ASSERT_NEAR(corner(i, c).y, source.vertices[c].y + 50 * age * age, 1e-3) << i;
        }
    }
}

// The pattern depends on the object's layer, its start frame and the slot number, and nothing may
// carry over from one build to the next. A repeated build must therefore give the very same
// floats.
TEST_F(ParticleBuild, EachObjectHasItsOwnPatternAndFramesRepeat) {
    output.spread.setValue(360, 0);
    output.rotationSpeed.setValue(1, 0);
    output.randomRotation3D.value = true;
    const auto pattern = [&](int32_t layer, int32_t start) {
        place(layer, 30, start);
        build(3);
        std::vector<float> values;
        for (const XYZ_UV& v : out.vertices)
            values.insert(values.end(), {v.x, v.y, v.z});
        return values;
    };
    const std::vector<float> first = pattern(0, kStart);
    EXPECT_EQ(first.size(), 61u * 12);
    EXPECT_EQ(pattern(0, kStart), first);
    EXPECT_NE(pattern(1, kStart), first);
    // A later start moves the emission times along with it, so the ages match those of the first
    // pattern and the difference comes from the seed.
    EXPECT_NE(pattern(0, kStart + 1), first);
}

// The particle of slot k at `age`, worked point by point from the items at their constant values, the
// emitter `at` a frame, and the hash sequence of the object.
std::array<Point, 4> referenceCorners(const ParticleOutput& o, const Edit::Object& object,
                                      const std::function<Point(double)>& at,
                                      const std::array<Point, 4>& shape, int64_t k, double e, double age) {
    namespace Hash = System::HashSequence;
    // The layer goes into the upper half and the start frame is xor-ed in: layer 3 and start 250
    // give 196608 + 250 = 196858.
    const int32_t seed = (object.layerIndex << 16) ^ object.start;
    // Each slot starts a sequence of its own, so its values do not depend on how many slots are
    // drawn. The seed is sign-extended to 64 bits.
    uint64_t h = Hash::start(static_cast<uint64_t>(k), static_cast<uint64_t>(static_cast<int64_t>(seed)));
    // The draws share h, so their order is part of the expected result: the spread first, then the
    // random position, then four values for the 3D rotation. An option that is off draws nothing,
    // and the later draws move up.
    const auto draw = [&h] {
        h = Hash::next(h);
        return static_cast<double>(Hash::uniform(h));
    };
    const auto v0 = [](const Effect::EffectItemNumber& item) { return item.valueAt(0); };
    const double size = (v0(o.zoom) + v0(o.zoomSpeed) * age) * 0.01;
    const double travel = v0(o.speed) * age + 0.5 * v0(o.acceleration) * age * age;
    const double fall = 0.5 * v0(o.gravity) * age * age;
    // The spread is centred on the direction: with direction 45 and spread 120 a draw of 0 gives
    // -15, 0.5 gives 45 and values near 1 approach 105.
    const double theta = v0(o.direction) + v0(o.spread) * (draw() - 0.5);
    // The place is read at the emission frame, or with randomPosition at a drawn frame between the
    // object's start and end. The age is not affected by that choice.
    double p = e;
    if (o.randomPosition.value)
        p = static_cast<float>(object.start) +
            static_cast<float>(object.end - object.start) * static_cast<float>(draw());
    // v points from the emitter's place one frame later back to its present one, so it runs
    // against the motion and the particles trail behind the emitter.
    const Point emitter = at(p), later = at(p + 1);
    const Point v = unit({emitter.x - later.x, emitter.y - later.y, emitter.z - later.z});
    // n is horizontal and at right angles to v, since -v.z * v.x + v.x * v.z = 0. For a motion
    // straight along Y, or none at all, it is zero and there is no axis to turn about.
    const Point n = unit({-v.z, 0, v.x});
    const bool hasN = n.x != 0 || n.y != 0 || n.z != 0;
    Point axis{0, 0, 1};
    double angle = v0(o.rotation) + v0(o.rotationSpeed) * 360 * age;
    if (o.randomRotation3D.value) {
        const double a = draw(), b = draw(), c = draw(), d = draw();
        // A uniform height zz and a uniform angle phi spread the axes evenly over the sphere. Two
        // uniform angles would crowd them at the poles.
        const double zz = 2 * c - 1, phi = (2 * d - 1) * std::numbers::pi, r = std::sqrt(1 - zz * zz);
        axis = unit({r * std::cos(phi), r * std::sin(phi), zz});
        // The rotation item is left out in 3D: one draw gives the start angle and a second takes a
        // share of the rotation speed.
        angle = a * 360 + b * v0(o.rotationSpeed) * 360 * age;
    }
    std::array<Point, 4> corners;
    for (int i = 0; i < 4; ++i) {
        // The order matters. The corner is scaled and turned about the quad's own centre first,
        // then tilted to the motion, and the emitter position is added last. A turn after that
        // would swing the particle around the origin.
        Point q = turn(scaled(shape[i], size), axis, angle);
        // acos(v.y) is the angle between v and the Y axis, which this turn about n takes up. The
        // clamp keeps a component rounded to just above 1 from making acos return NaN.
        if (o.rotationFromMotion.value && hasN)
            q = turn(q, n, -std::acos(std::clamp(v.y, -1.0, 1.0)) * 180 / std::numbers::pi);
        // The travel is laid along v first, so the turn by theta takes the travelled offset and
        // the quad round together.
        if (o.directionFromMotion.value) {
            q = add(q, scaled(v, travel));
            // n.z has the sign of v.x, so theta changes its sense of turning with the side the
            // emitter moves to.
            if (hasN)
                q = turn(q, n, n.z < 0 ? -theta : theta);
            // Added after the turn, so that neither the emitter position nor the fall is rotated.
            q = add(q, {emitter.x, emitter.y + fall, emitter.z});
        } else {
            // Angle 0 moves towards +Y and 90 towards -X. Here the direction shifts the quad
            // without turning it.
            const double t = theta * std::numbers::pi / 180;
            q = add(q,
                    {emitter.x - travel * std::sin(t), emitter.y + travel * std::cos(t) + fall, emitter.z});
        }
        corners[i] = q;
    }
    return corners;
}

TEST_F(ParticleBuild, CornersFollowTheMatrixAndTheHash) {
    struct Case {
        const char* what;
        std::function<void(ParticleOutput&, ::Test::Movements&)> set;
    };
    // Each scalar term of referenceCorners gets a nonzero value here, so a term dropped from the
    // build would show in the corners.
    const auto common = [](ParticleOutput& o) {
        o.spread.setValue(120, 0);
        o.direction.setValue(45, 0);
        o.speed.setValue(300, 0);
        o.acceleration.setValue(-100, 0);
        o.gravity.setValue(200, 0);
        o.rotation.setValue(30, 0);
        o.rotationSpeed.setValue(0.5, 0);
        o.zoom.setValue(150, 0);
        o.zoomSpeed.setValue(20, 0);
        o.x.setValue(12, 0);
        o.y.setValue(-7, 0);
        o.z.setValue(5, 0);
    };
    // X from 0 to 300 and Z from 0 to -400 over the object.
    const auto moving = [](ParticleOutput& o, ::Test::Movements& m) {
        for (auto [item, to] : {std::pair{&o.x, 300.0}, std::pair{&o.z, -400.0}}) {
            item->movement = &m.linearMove;
            item->keyValues.assign(2, 0);
            item->setValue(0, 0);
            item->setValue(to, 1);
        }
    };
    const Case cases[] = {
        {"flat", [&](ParticleOutput& o, auto&) { common(o); }},
        {"3D random rotation",
         [&](ParticleOutput& o, auto&) {
             common(o);
             o.randomRotation3D.value = true;
         }},
        {"random position on a moving emitter",
         [&](ParticleOutput& o, ::Test::Movements& m) {
             common(o);
             moving(o, m);
             o.randomPosition.value = true;
         }},
        {"direction and rotation along the motion",
         [&](ParticleOutput& o, ::Test::Movements& m) {
             common(o);
             moving(o, m);
             o.directionFromMotion.value = true;
             o.rotationFromMotion.value = true;
         }},
        {"along the motion with a 3D rotation",
         [&](ParticleOutput& o, ::Test::Movements& m) {
             common(o);
             moving(o, m);
             o.directionFromMotion.value = true;
             o.randomRotation3D.value = true;
         }},
    };
    place(3, 10, 250);
    std::array<Point, 4> shape;
    for (int c = 0; c < 4; ++c)
        shape[c] = {source.vertices[c].x, source.vertices[c].y, 0};
    for (const Case& c : cases) {
        ParticleOutput o;
        c.set(o, movements);
        const auto at = [&](double frame) {
            const auto value = [&](const Effect::EffectItemNumber& item) {
                if (item.movement == nullptr)
                    return item.valueAt(0);
                // At frame 310 the ratio is 60 / 299, which puts X at about 60.2 and Z at about
                // -80.3.
                const double ratio = (frame - object.start) / (object.end - object.start);
                // The clamp matters for at(p + 1), which can lie past the last frame when p is
                // drawn close to it.
                return item.valueAt(0) + (item.valueAt(1) - item.valueAt(0)) * std::clamp(ratio, 0.0, 1.0);
            };
            return Point{value(o.x), value(o.y), value(o.z)};
        };
        out.clear();
        context.time = object.start + 2.0 * kRate; // 41 slots, list index i is k = 40 - i
        ASSERT_EQ(o.buildParticles(context, source, out), 41) << c.what;
        for (int32_t i : {0, 1, 17, 40}) {
            const int64_t k = 40 - i;
            // At 30 frames and 20 particles a second the slots are 1.5 frames apart, and one step
            // in the list is 1 / 20 s of age.
            const double e = object.start + k * 1.5, age = i / 20.0;
            const std::array<Point, 4> expected = referenceCorners(o, object, at, shape, k, e, age);
            for (int v = 0; v < 4; ++v) {
                const XYZ_UV& got = corner(i, v);
                // The allowance grows with the coordinates, as float rounding does: 0.0001 at the
                // origin and about 0.07 at (300, 400).
                const double tolerance = 1e-4 * (1 + std::abs(expected[v].x) + std::abs(expected[v].y));
                EXPECT_NEAR(got.x, expected[v].x, tolerance)
                    << c.what << " particle " << k << " corner " << v;
                EXPECT_NEAR(got.y, expected[v].y, tolerance)
                    << c.what << " particle " << k << " corner " << v;
                EXPECT_NEAR(got.z, expected[v].z, tolerance)
                    << c.what << " particle " << k << " corner " << v;
            }
        }
    }
}

TEST_F(ParticleBuild, ExtremeItemsGiveFiniteVerticesAndAtMostTheSlotLimit) {
    struct Case {
        const char* what;
        std::function<void(ParticleOutput&)> set;
    };
    // The sign reaches rotation speed, gravity, acceleration, direction and X. The other items get
    // the same value for both signs.
    const auto all = [](ParticleOutput& o, double sign) {
        o.frequency.setValue(500, 0);
        o.lifetime.setValue(600, 0);
        o.zoom.setValue(10000, 0);
        o.zoomSpeed.setValue(1000, 0);
        o.rotationSpeed.setValue(10 * sign, 0);
        o.gravity.setValue(2000 * sign, 0);
        o.speed.setValue(20000, 0);
        o.acceleration.setValue(20000 * sign, 0);
        o.direction.setValue(3600 * sign, 0);
        o.spread.setValue(360, 0);
        o.x.setValue(100000 * sign, 0);
        o.endAdjust.setValue(600, 0);
    };
    const Case cases[] = {
        {"all at their maxima", [&](ParticleOutput& o) { all(o, 1); }},
        {"all at their minima", [&](ParticleOutput& o) { all(o, -1); }},
        {"with every check",
         [&](ParticleOutput& o) {
             all(o, 1);
             o.endAdjust.setValue(0, 0);
             o.randomPosition.value = o.directionFromMotion.value = true;
             o.rotationFromMotion.value = o.randomRotation3D.value = true;
         }},
        {"frequency 0.1", [&](ParticleOutput& o) { all(o, 1), o.frequency.setValue(0.1, 0); }},
    };
    place(1, 600);
    for (const Case& c : cases) {
        ParticleOutput o;
        c.set(o);
        for (double seconds : {0.0, 599.0, 599.99, 2000.0}) {
            out.clear();
            context.time = object.start + seconds * kRate;
            const int32_t count = o.buildParticles(context, source, out);
            EXPECT_LE(count, ParticleOutput::kMaxSlots) << c.what;
            EXPECT_EQ(out.vertices.size(), static_cast<std::size_t>(count) * 4) << c.what;
            for (const XYZ_UV& v : out.vertices)
                ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) &&
                            std::isfinite(v.alpha))
                    << c.what << " at " << seconds;
        }
    }
    ParticleOutput o;
    o.frequency.setValue(500, 0);
    out.clear();
    // By 599.9 s nearly 300000 slots have been emitted at 500 a second, and with no lifetime set
    // the count must stop exactly at the limit.
    context.time = object.start + 599.9 * kRate;
    EXPECT_EQ(o.buildParticles(context, source, out), ParticleOutput::kMaxSlots);
}

TEST(ParticleOutputItems, ItemsInOrderWithTheirRanges) {
    ParticleOutput o;
    std::vector<std::string> names;
    for (const Effect::EffectItem* item : o.itemList)
        names.push_back(item->name);
    const std::vector<std::string> expected = {"パーティクル",
                                               "X",
                                               "Y",
                                               "Z",
                                               "Group",
                                               "出力頻度",
                                               "出力速度",
                                               "加速度",
                                               "出力方向",
                                               "拡散角度",
                                               "透過率",
                                               "透過速度",
                                               "拡大率",
                                               "拡大速度",
                                               "回転角",
                                               "回転速度",
                                               "重力",
                                               "生存時間",
                                               "出力終了調整",
                                               "合成モード",
                                               "移動範囲の座標からランダムに出力",
                                               "出力方向の基準を移動方向にする",
                                               "回転角の基準を移動方向にする",
                                               "3Dランダム回転"};
    EXPECT_EQ(names, expected);
    ::Test::expectNumbers(o, {{"X", 0, -100000, 100000, 0.01},
                              {"出力頻度", 20, 0, 500, 0.1},
                              {"出力速度", 400, 0, 20000, 0.1},
                              {"加速度", 0, -20000, 20000, 0.1},
                              {"出力方向", 0, -3600, 3600, 0.01},
                              {"拡散角度", 30, 0, 360, 0.01},
                              {"透過率", 0, 0, 100, 0.01},
                              {"透過速度", 0, -200, 200, 0.01},
                              {"拡大率", 100, 0, 10000, 0.001},
                              {"拡大速度", 0, -1000, 1000, 0.001},
                              {"回転角", 0, -3600, 3600, 0.01},
                              {"回転速度", 0, -10, 10, 0.01},
                              {"重力", 0, -2000, 2000, 0.01},
                              {"生存時間", 0, 0, 600, 0.1},
                              {"出力終了調整", 0, 0, 600, 0.1}});
    EXPECT_EQ(o.blend.toString(), "通常");
    EXPECT_EQ(o.effectType, Effect::EffectBase::kOutput);
    EXPECT_EQ(o.mediaType, Effect::EffectBase::kVideo);
    EXPECT_FALSE(o.filterObject);
    EXPECT_EQ(o.positionGroup, &o.group);
    EXPECT_EQ(o.zoomItem, &o.zoom);
    EXPECT_EQ(o.rotationItem, &o.rotation);
}

// Each case changes the output or the target and then applies, to a copy of the starting
// parameters, the difference it expects. Compared fields that `expect` does not touch must come
// through as they were.
TEST(ParticleOutputItems, TheOutputViewAddsTheEmitterAndTheBlend) {
    struct Case {
        const char* what;
        std::function<void(ParticleOutput&, Render::RenderVideoTarget&)> set;
        std::function<void(Render::DrawParam&)> expect;
    };
    // Blend 0 keeps the inherited 3, while other values replace it and 40 is cut to 23. A
    // transparency of 0.01 does not scale alpha to 0.9999: the factor is 0.999999f, just enough to
    // bring it below 1.
    const Case cases[] = {
        {"defaults", [](auto&, auto&) {}, [](auto&) {}},
        {"the emitter position adds",
         [](ParticleOutput& o, auto&) {
             o.x.setValue(5, 0);
             o.y.setValue(-6, 0);
             o.z.setValue(7, 0);
         },
         [](Render::DrawParam& p) { p.ox += 5, p.oy -= 6, p.oz += 7; }},
        {"an image in frame space takes none",
         [](ParticleOutput& o, Render::RenderVideoTarget& t) {
             o.x.setValue(5, 0);
             t.frameSpaceMark = 1;
         },
         [](auto&) {}},
        {"a final position still takes it",
         [](ParticleOutput& o, Render::RenderVideoTarget& t) {
             o.x.setValue(5, 0);
             t.absolutePositionMark = 1;
         },
         [](Render::DrawParam& p) { p.ox += 5; }},
        {"a blend mode replaces the inherited one", [](ParticleOutput& o, auto&) { o.blend.value = 1; },
         [](Render::DrawParam& p) { p.blend = 1; }},
        {"an out-of-range blend is clamped", [](ParticleOutput& o, auto&) { o.blend.value = 40; },
         [](Render::DrawParam& p) { p.blend = 23; }},
        {"transparency marks the object translucent",
         [](ParticleOutput& o, auto&) { o.transparency.setValue(0.01, 0); },
         [](Render::DrawParam& p) { p.alpha *= 0.999999f; }},
    };
    for (const Case& c : cases) {
        ParticleOutput o;
        Render::RenderVideoTarget target;
        // Starting values other than 0 tell adding from overwriting: an emitter X of 5 must give
        // 105, not 5.
        target.drawParam.ox = 100, target.drawParam.oy = 50, target.drawParam.oz = -5;
        target.drawParam.alpha = 1;
        target.drawParam.blend = 3;
        c.set(o, target);
        Render::DrawParam expected = target.drawParam;
        c.expect(expected);
        const Render::DrawParam view = o.getOutputView(target);
        EXPECT_FLOAT_EQ(view.ox, expected.ox) << c.what;
        EXPECT_FLOAT_EQ(view.oy, expected.oy) << c.what;
        EXPECT_FLOAT_EQ(view.oz, expected.oz) << c.what;
        EXPECT_EQ(view.alpha, expected.alpha) << c.what;
        EXPECT_EQ(view.blend, expected.blend) << c.what;
    }
}

// ---- through the video render worker ----

using namespace RenderKit;

// Draws whole frames through the worker. particleObject() puts an image and a particle output into
// the scene, the test sets the items, and render() returns the pixels. The object shares the
// returned output, so items changed between two renders act on the next frame.
class ParticleFrames : public RenderModelTest {
public:
    // An 8 x 8 red image on layer 0 drawn as particles, from frame 0.
    std::shared_ptr<ParticleOutput> particleObject() {
        auto object = scene_->createEmptyObject(0, 0, 299);
        input_ = std::make_shared<SolidInput>();
        input_->width = input_->height = 8;
        input_->keepImage = true;
        object->effects.push_back(input_);
        // Made through the registered name, so the registration is exercised as well. The cast
        // gives null for an effect of another type, which the tests check before using the
        // pointer.
        auto output = std::dynamic_pointer_cast<ParticleOutput>(
            Effect::EffectService::Get()->findEffect(ParticleOutput::kName).createEffect());
        object->effects.push_back(output);
        scene_->updateLayerObjectList();
        return output;
    }
    std::shared_ptr<SolidInput> input_;
};

TEST_F(ParticleFrames, ParticlesFlyToTheirPlacesInOneFrame) {
    std::shared_ptr<ParticleOutput> output = particleObject();
    ASSERT_NE(output, nullptr);
    // One a frame, 20 pixels a frame towards -X, from 24 pixels right of the centre.
    output->frequency.setValue(30, 0);
    output->speed.setValue(600, 0);
    output->direction.setValue(90, 0);
    output->spread.setValue(0, 0);
    output->x.setValue(24, 0);
    expectFrame(render(0), reference(kBlue, {centred(8, 8, kRed, 24)}), "particles-first-frame");
    expectFrame(render(2),
                reference(kBlue, {centred(8, 8, kRed, 24), centred(8, 8, kRed, 4), centred(8, 8, kRed, -16)}),
                "particles-three");
    // Three a second, 20 pixels apart, fading by half each third of a second: the oldest is gone.
    output->frequency.setValue(3, 0);
    // Frame 20 is 2/3 s. Alpha falls by 1.5 a second, so the particle of age 1/3 s has 0.5 left
    // and the one of age 2/3 s has none.
    output->speed.setValue(60, 0);
    output->fadeSpeed.setValue(150, 0);
    const Pixel half{0.5f, 0, 0.5f, 1};
    expectFrame(render(20), reference(kBlue, {centred(8, 8, kRed, 24), centred(8, 8, half, 4)}),
                "particles-fading");
}

TEST_F(ParticleFrames, AFrameDrawnTwiceIsTheSameAndAllocatesNothingOnceWarm) {
    std::shared_ptr<ParticleOutput> output = particleObject();
    ASSERT_NE(output, nullptr);
    output->frequency.setValue(200, 0);
    output->speed.setValue(60, 0);
    output->spread.setValue(360, 0);
    output->rotationSpeed.setValue(1, 0);
    output->fadeSpeed.setValue(30, 0);
    output->zoomSpeed.setValue(-20, 0);
    const std::vector<Pixel> first = render(45);
    EXPECT_EQ(render(45), first);
    savePng(first, "particles-spread");
    // Counts pixels with red in them, which the blue ground lacks. Two empty frames would also be
    // equal, so the count proves that particles were drawn.
    int32_t drawn = 0;
    for (const Pixel& p : first)
        drawn += p[0] > 0.1f;
    EXPECT_GT(drawn, 200);
    EXPECT_EQ(warmFrameAllocations(45), 0u);
}

TEST_F(ParticleFrames, TheDefaultInputIsTheFigure) {
    Effect::EffectDefine& define = Effect::EffectService::Get()->findEffect(ParticleOutput::kName);
    Effect::EffectDefine* input = define.prototype->getDefaultInputEffect();
    ASSERT_NE(input, nullptr);
    EXPECT_STREQ(input->prototype->name, "図形");
}

} // namespace
