#include "core/Bezier.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using System::Bezier::Point;
namespace Bezier = System::Bezier;

// The normalised one-dimensional curve that findParameter inverts.
double curve(double t, double c1, double c2) {
    double u = 1.0 - t;
    return 3.0 * u * u * t * c1 + 3.0 * u * t * t * c2 + t * t * t;
}

void expectPoint(const Point& actual, const Point& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
    EXPECT_NEAR(actual.z, expected.z, 1e-12);
}

struct ParameterCase {
    const char* name;
    double x0, x1, x2, x3, x;
    double expected;
};

TEST(Bezier, FindParameterExactAnswers) {
    const ParameterCase cases[] = {
        {"span of zero width", 5, 1, 9, 5, 7, 0.5},
        {"backwards span", 10, 8, 6, 4, 7, 0.5},
        // Controls on the diagonal make the curve the identity.
        {"diagonal controls", 10, 20, 30, 40, 17.5, 0.25},
        {"diagonal controls, far end", 0, 1.0 / 3, 2.0 / 3, 1, 0.875, 0.875},
        {"x before the span", 0, 0.8, 0.9, 1, -3, 0},
        {"x after the span", 0, 0.8, 0.9, 1, 4, 1},
        // Controls outside the span are clamped to its ends: (1, 0) is symmetric around the middle.
        {"controls clamped", 0, 7, -7, 1, 0.5, 0.5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Bezier::findParameter(c.x0, c.x1, c.x2, c.x3, c.x, 1e-9), c.expected) << c.name;
}

TEST(Bezier, FindParameterLandsOnTheCurve) {
    struct Controls {
        double c1, c2;
    };
    // Ease-in-out shapes, a curve with a flat middle (zero slope at t = 0.5) and flat ends.
    const Controls shapes[] = {{0.42, 1.0}, {0.9, 0.1}, {1.0, 0.0}, {0.0, 1.0}, {0.25, 0.1}, {0.0, 0.0}};
    const double tolerance = 1e-9;
    for (const auto& shape : shapes) {
        for (double target : {0.01, 0.2, 0.49, 0.5, 0.51, 0.8, 0.99}) {
            // The same curve stretched over [2, 6].
            double t =
                Bezier::findParameter(2, 2 + 4 * shape.c1, 2 + 4 * shape.c2, 6, 2 + 4 * target, tolerance);
            SCOPED_TRACE(testing::Message()
                         << "c1 " << shape.c1 << " c2 " << shape.c2 << " target " << target);
            EXPECT_GE(t, 0.0);
            EXPECT_LE(t, 1.0);
            EXPECT_NEAR(curve(t, shape.c1, shape.c2), target, tolerance);
        }
    }
}

TEST(Bezier, InterpolatePointEnds) {
    const Point p0{-1, 2, 0.5}, p1{0, 0, 1}, p2{3, 1, -2}, p3{5, 5, 5};
    EXPECT_EQ(Bezier::interpolatePoint(0.0, p0, p1, p2, p3), p1);
    EXPECT_EQ(Bezier::interpolatePoint(1.0, p0, p1, p2, p3), p2);
    // A curve of no length stays at its start whatever the neighbours.
    for (double t : {0.0, 0.25, 0.5, 1.0})
        EXPECT_EQ(Bezier::interpolatePoint(t, p0, p1, p1, p3), p1) << t;
}

TEST(Bezier, InterpolatePointBetweenTheEnds) {
    struct Case {
        const char* name;
        Point p0, p1, p2, p3;
        double t;
        Point expected;
    };
    // Unit steps: B1 = p1 + ((p2 - p1) + (p1 - p0)) / 4, B2 = p2 - ((p3 - p2) + (p2 - p1)) / 4.
    const Case cases[] = {
        {"corner in x-y", {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 2, 0}, 0.5, {1.09375, 0.40625, 0}},
        {"corner in x-z", {0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 2}, 0.5, {1.09375, 0, 0.40625}},
        // Neighbours on the ends themselves: the controls sit on the ends, the middle is the midpoint.
        {"neighbours on the ends", {0, 0, 0}, {0, 0, 0}, {2, 4, 6}, {2, 4, 6}, 0.5, {1, 2, 3}},
        {"one coordinate", {0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {6, 0, 0}, 0.25, {2.59375, 0, 0}},
        // d0 = 4, d1 = 1, d2 = 3: B1 = 1 + (4 + 4) / 10 = 1.8, B2 = 2 - (3 + 3) / 8 = 1.25.
        {"uneven neighbours", {-3, 0, 0}, {1, 0, 0}, {2, 0, 0}, {5, 0, 0}, 0.5, {1.51875, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectPoint(Bezier::interpolatePoint(c.t, c.p0, c.p1, c.p2, c.p3), c.expected);
    }
}

TEST(Bezier, SmoothControl) {
    struct Case {
        double a, b, c;
        double expected;
    };
    const Case cases[] = {
        {0, 0.3, 0.5, 0.3}, // spread 0.38: b unchanged
        {5, 5, 5, 5},
        {0, 0.5, 0.5, 0.5},             // spread 0.5
        {0, 2, 4, 2 + 2.0 / 3},         // d = 8, e = 24
        {4, 2, 0, 2 - 2.0 / 3},         // falling the same way
        {4, 0, 1, -51.0 / 52},          // d = 17, e = 26
        {0, 0.5, 1, 0.5 + 1.0 / 3 / 2}, // d = 0.5, e = 1.5
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Bezier::smoothControl(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
}

} // namespace
