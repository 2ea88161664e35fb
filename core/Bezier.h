#pragma once

// Cubic curve maths behind easing, smooth random movements and the script interpolation function.
// Pure functions in double precision; any thread.

namespace System::Bezier {

struct Point {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    bool operator==(const Point&) const = default;
};

// The parameter t in [0, 1] at which the one-dimensional cubic with control abscissas x0..x3 reaches
// x, found by Newton steps to within `tolerance` (at most 64 steps). A curve that does not advance
// (x3 <= x0) answers 0.5. x and the inner controls are clamped to the span first.
double findParameter(double x0, double x1, double x2, double x3, double x, double tolerance);

// The point at t on the curve from p1 (t = 0) to p2 (t = 1) whose tangents follow the neighbours p0
// and p3. Coordinates a caller does not use stay 0.
Point interpolatePoint(double t, const Point& p0, const Point& p1, const Point& p2, const Point& p3);

// The inner control value for b between successive values a and c: b itself when the three are close
// (squared spread below 1), else b moved towards the trend from a to c.
double smoothControl(double a, double b, double c);
inline double smoothControlPoint(double a, double b, double c) {
    return smoothControl(a, b, c);
}

} // namespace System::Bezier
