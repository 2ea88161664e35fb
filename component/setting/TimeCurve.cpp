/*
 * Converts a curve between its list and point forms, evaluates it, and edits its points.
 * loadPoints cuts and sorts what it reads, because progressAt picks a segment by walking the
 * points in x order and constrain measures a middle point against its neighbours. drag computes a
 * new point from the values at the press and then passes it through constrain; addPoint and
 * deletePoint keep the order by inserting in place and by refusing to remove an end. getParams
 * writes the shortest list form that describes the same curve.
 */
#include "component/setting/TimeCurve.h"

#include "core/Bezier.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Component::TimeCurve {

namespace {

// Values a crafted project may hold are cut to this, so that the Bezier sums stay finite.
constexpr double kMaxValue = 1e6;

double bezier(double t, double p0, double p1, double p2, double p3) {
    const double u = 1.0 - t;
    return u * u * u * p0 + 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t * p3;
}

} // namespace

void loadPoints(std::span<const double> list, Points& points) {
    points.clear();
    const std::size_t m = list.size();
    const bool finite = std::all_of(list.begin(), list.end(), [](double v) { return std::isfinite(v); });
    // An empty list lands here too. The default handles lie on the diagonal, so the two points
    // draw the straight line.
    if (m < 4 || m % 4 != 0 || !finite) {
        points.push_back({0.0, 0.0, 0.25, 0.25});
        points.push_back({1.0, 1.0, 0.25, 0.25});
        return;
    }
    const auto cut = [](double v) { return std::clamp(v, -kMaxValue, kMaxValue); };
    // Four values are only handles: the first pair belongs to the point at (0, 0), the second to
    // the one at (1, 1).
    if (m == 4) {
        points.push_back({0.0, 0.0, cut(list[0]), cut(list[1])});
        points.push_back({1.0, 1.0, cut(list[2]), cut(list[3])});
        return;
    }
    for (std::size_t i = 0; i < m; i += 4)
        points.push_back({std::clamp(list[i], 0.0, 1.0), cut(list[i + 1]), cut(list[i + 2]), cut(list[i + 3])});
    // A crafted list may come unordered: the curve and its drags need its points by time.
    std::stable_sort(points.begin(), points.end(),
                     [](const ControlAnchor& a, const ControlAnchor& b) { return a.x < b.x; });
}

void getParams(const Points& points, std::vector<double>& list) {
    list.clear();
    const std::size_t n = points.size();
    if (n <= 1)
        return;
    const ControlAnchor& first = points.front();
    const ControlAnchor& last = points.back();
    // The short forms store no positions, so they fit only ends exactly at the corners. An end
    // moved to (1, 0.8) makes the list eight values long.
    if (n == 2 && first.x == 0.0 && first.y == 0.0 && last.x == 1.0 && last.y == 1.0) {
        // With tx equal to ty at both ends all four Bezier points lie on the diagonal, whatever
        // the handle lengths. Their lengths are not kept: handles of 0.4 come back from loadPoints
        // as 0.25.
        if (first.tx == first.ty && last.tx == last.ty)
            return;
        list.assign({first.tx, first.ty, last.tx, last.ty});
        return;
    }
    for (const ControlAnchor& p : points)
        list.insert(list.end(), {p.x, p.y, p.tx, p.ty});
}

double progressAt(const Points& points, double x) {
    const std::size_t n = points.size();
    if (n < 2 || !std::isfinite(x))
        return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0;
    std::size_t i = 0;
    // Stops at the first segment whose right end reaches x, or at the last segment when x lies
    // beyond. An x exactly on a middle point uses the segment that ends there.
    while (i < n - 2 && !(x <= points[i + 1].x))
        ++i;
    const ControlAnchor& p = points[i];
    const ControlAnchor& q = points[i + 1];
    // The curve gives x and y by a parameter, not y by x, so the parameter for x is solved first
    // and y is taken at it. With the default points x 0.5 gives t 0.5 and y 0.5.
    const double t = System::Bezier::findParameter(p.x, p.x + p.tx, q.x - q.tx, q.x, x, 1e-6);
    const double y = bezier(t, p.y, p.y + p.ty, q.y - q.ty, q.y);
    return std::isfinite(y) ? y : 0.0;
}

void constrain(Points& points, std::size_t index) {
    const std::size_t n = points.size();
    if (index >= n)
        return;
    ControlAnchor& p = points[index];
    if (index == 0) {
        p.x = 0.0;
    } else if (index == n - 1) {
        p.x = 1.0;
    } else {
        const double before = points[index - 1].x, after = points[index + 1].x;
        double lo = before + kGap;
        double hi = after - kGap;
        // Neighbours closer than two gaps (a crafted list): the point sits between them, never past one.
        if (hi < lo)
            lo = hi = std::midpoint(before, after);
        p.x = p.x > hi ? hi : std::max(lo, p.x);
    }
    // y is fixed before the handles, since their limits are measured from the point's final place.
    p.y = std::clamp(p.y, 0.0, 1.0);
    // A negative tx would turn the handles round and let the curve run back in time.
    if (p.tx < 0.0)
        p.tx = 0.0;
    // An end point has one handle in use: the right one of the first point, the left one of the
    // last. Only that side limits ty.
    if (index == 0) {
        p.tx = std::min(p.tx, 1.0);
        p.ty = std::clamp(p.y + p.ty, 0.0, 1.0) - p.y;
    } else if (index == n - 1) {
        p.tx = std::min(p.tx, 1.0);
        p.ty = p.y - std::clamp(p.y - p.ty, 0.0, 1.0);
    } else {
        // Both handle ends inside the unit square: the shorter of the two reaches.
        for (auto [v, d] : {std::pair<double, double*>{p.x, &p.tx}, std::pair<double, double*>{p.y, &p.ty}}) {
            // The same vector serves both sides, so it must fit in both directions. With y 0.8 and
            // ty 0.5 the right end may rise 0.2 and the left may fall 0.5, so ty becomes 0.2; a
            // negative ty keeps its sign.
            const double up = std::clamp(v + *d, 0.0, 1.0) - v;
            const double down = v - std::clamp(v - *d, 0.0, 1.0);
            *d = std::abs(up) < std::abs(down) ? up : down;
        }
    }
}

void drag(Points& points, std::size_t index, Part part, const ControlAnchor& pressed, double a, double b,
          double w, double h, bool shift, Snap* snap) {
    if (index >= points.size() || points.size() < 2 || part == kNone)
        return;
    // Keeps the divisions below defined for a curve area without size.
    w = std::max(w, 1.0);
    h = std::max(h, 1.0);
    // Starting from the press values keeps moves from piling up, and a handle that constrain
    // shortened on the way regains its length when the pointer returns.
    ControlAnchor p = pressed;
    if (part == kEndPoint || part == kMiddlePoint) {
        if (part == kEndPoint) {
            // Screen y grows downwards, so b is subtracted: 50 pixels up on a height of 200 raises
            // y by 0.25. An end point ignores a.
            p.y = pressed.y - b / h;
        } else {
            if (shift) {
                if (std::abs(a) < std::abs(b))
                    a = 0.0;
                else
                    b = 0.0;
            }
            p.x = pressed.x + a / w;
            p.y = pressed.y - b / h;
        }
        if (snap != nullptr)
            snap->apply(p.x, p.y);
    } else {
        // The left handle ends at minus the vector, so its movement counts reversed: pulling it 20
        // pixels left on a width of 200 adds 0.1 to tx.
        const double sign = part == kRightHandle ? 1.0 : -1.0;
        p.tx = pressed.tx + sign * a / w;
        p.ty = pressed.ty - sign * b / h;
        if (shift) {
            // Compares the whole handle in pixels, not the distance dragged, so the axis kept is
            // the one that looks longer on screen; a tie keeps the horizontal one.
            if (std::abs(static_cast<float>(h * p.ty)) <= std::abs(static_cast<float>(w * p.tx)))
                p.ty = 0.0;
            else
                p.tx = 0.0;
        }
    }
    points[index] = p;
    constrain(points, index);
}

std::size_t addPoint(Points& points, double x, double y) {
    const double clamped = std::clamp(std::isfinite(x) ? x : 0.5, kGap, 1.0 - kGap);
    y = std::clamp(std::isfinite(y) ? y : 0.0, 0.0, 1.0);
    const auto taken = [&points](double at) {
        return std::any_of(points.begin(), points.end(), [at](const ControlAnchor& p) { return p.x == at; });
    };
    x = clamped;
    // Every step leaves the free x or the unit interval: at most one pass over the points' count each way.
    for (double step : {kGap, -kGap}) {
        x = clamped;
        while (taken(x) && x > 0.0 && x < 1.0)
            x += step;
        if (x > 0.0 && x < 1.0 && !taken(x))
            break;
        x = clamped;
    }
    // The size is read before the insert: a third point gets a handle of 1 / 5 = 0.2.
    const ControlAnchor added{x, y, 1.0 / static_cast<double>(points.size() + 3), 0.0};
    const auto at = std::upper_bound(points.begin(), points.end(), x,
                                     [](double value, const ControlAnchor& p) { return value < p.x; });
    // Worked out before the insert, which invalidates `at`. An equal x places the new point after
    // the existing one.
    const auto index = at - points.begin();
    points.insert(at, added);
    return static_cast<std::size_t>(index);
}

bool deletePoint(Points& points, std::size_t index) {
    // Both ends are refused, so a curve of two points never shrinks further.
    if (index == 0 || index + 1 >= points.size())
        return false;
    points.erase(points.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

} // namespace Component::TimeCurve
