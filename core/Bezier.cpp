/*
 * Solves and evaluates cubic curves: one function finds the parameter for a given abscissa, one
 * blends points along a path, and one adjusts a single control value. They share no state and do
 * not call each other.
 */
#include "core/Bezier.h"

#include <algorithm>
#include <cmath>

namespace System::Bezier {
namespace {

constexpr int kMaxSteps = 64;

Point operator+(const Point& a, const Point& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Point operator-(const Point& a, const Point& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Point operator*(double s, const Point& p) {
    return {s * p.x, s * p.y, s * p.z};
}

Point operator/(const Point& p, double s) {
    return {p.x / s, p.y / s, p.z / s};
}

double distance(const Point& a, const Point& b) {
    Point d = b - a;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

} // namespace

double findParameter(double x0, double x1, double x2, double x3, double x, double tolerance) {
    double d = x3 - x0;
    if (d <= 0.0)
        return 0.5;
    // Everything is scaled to a span of 0 to 1, so `tolerance` is a fraction of the span: 0.01
    // over a span of 30 allows 0.3 in x.
    double target = std::clamp((x - x0) / d, 0.0, 1.0);
    double c1 = std::clamp((x1 - x0) / d, 0.0, 1.0);
    double c2 = std::clamp((x2 - x0) / d, 0.0, 1.0);

    double t = target;
    for (int step = 0; step < kMaxSteps; ++step) {
        double u = 1.0 - t;
        double error = 3.0 * u * u * t * c1 + 3.0 * u * t * t * c2 + t * t * t - target;
        if (std::abs(error) < tolerance)
            break;
        double slope = (9.0 * t * t - 12.0 * t + 3.0) * c1 + (6.0 * t - 9.0 * t * t) * c2 + 3.0 * t * t;
        // A flat spot gives Newton no direction, so the current t is the answer; dividing would
        // make it infinite.
        if (slope == 0.0)
            break;
        t -= error / slope;
    }
    // With the controls inside the span the curve never falls, but a step taken where it is nearly
    // flat can still overshoot an end.
    return std::clamp(t, 0.0, 1.0);
}

Point interpolatePoint(double t, const Point& p0, const Point& p1, const Point& p2, const Point& p3) {
    double d0 = distance(p0, p1);
    double d1 = distance(p1, p2);
    double d2 = distance(p2, p3);
    // Equal ends need no curve, and past this check both divisors below are above zero.
    if (d1 == 0.0)
        return p1;
    // Both products have length d0 * d1, so the two directions count equally however long the
    // segments are. If p0 equals p1, b1 falls on p1.
    Point b1 = p1 + (d0 * (p2 - p1) + d1 * (p1 - p0)) / (2.0 * (d0 + d1));
    Point b2 = p2 - (d1 * (p3 - p2) + d2 * (p2 - p1)) / (2.0 * (d1 + d2));
    double u = 1.0 - t;
    return (u * u * u) * p1 + (3.0 * u * u * t) * b1 + (3.0 * u * t * t) * b2 + (t * t * t) * p2;
}

double smoothControl(double a, double b, double c) {
    double d = (b - c) * (b - c) + (a - b) * (a - b);
    double e = (c - a) * (c - a) + d;
    // Also keeps the division away from e = 0. For 0, 10, 20: d is 200, e is 600, and the result
    // is 10 + 20 * 200 / 600 / 2, about 13.33.
    if (e < 1.0)
        return b;
    return b + (c - a) * d / e / 2.0;
}

} // namespace System::Bezier
