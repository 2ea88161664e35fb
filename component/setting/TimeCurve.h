#pragma once

// The time-control curve of a number item as points in the unit square: x the object's time (0 at its
// start, 1 at its end), y the movement's progress. Each point carries one handle vector (tx, ty): its
// right handle ends at (x + tx, y + ty), its left one at (x - tx, y - ty). Between two points the curve
// is the cubic Bezier through the point, its right handle, the next point's left handle and the next
// point. The curve's list form is the item's time curve: empty (the straight line), four handle values
// of the two end points, or x, y, tx, ty per point.
//
// Plain data and functions: the curve editor and its fuzz target use them alike.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Component::TimeCurve {

struct ControlAnchor {
    double x = 0.0;
    double y = 0.0;
    double tx = 0.0;
    double ty = 0.0;
};
using Points = std::vector<ControlAnchor>;

// Closest a middle point may come to its neighbour, and the step of a new point off a taken x.
inline constexpr double kGap = 1e-7;

// The points of a list; a count below 4 or not a multiple of 4, or a value that is not finite, gives
// the two default points. Reuses `points`' memory.
void loadPoints(std::span<const double> list, Points& points);
// The list form: empty for the straight line, four values for two end points, else four per point.
void getParams(const Points& points, std::vector<double>& list);
// The progress at time x (clamped to the points' range); finite for any finite points.
double progressAt(const Points& points, double x);

// What a drag moves: the point of a first or last point (1), a middle point (2), a left (3) or right
// (4) handle.
enum Part : int32_t { kNone = 0, kEndPoint = 1, kMiddlePoint = 2, kLeftHandle = 3, kRightHandle = 4 };

// The limits every dragged point keeps: end points at x 0 and 1, middle points 1e-7 inside their
// neighbours, y in 0..1, handles pointing forward and ending inside the unit square.
void constrain(Points& points, std::size_t index);

// Point `index` dragged by (a, b) screen pixels from its press values on a curve area of w x h pixels;
// Shift keeps one axis. The caller snaps (`snap` when not null: x and y in, x and y out) between the
// move and the limits.
struct Snap {
    virtual ~Snap() = default;
    virtual void apply(double& x, double& y) = 0;
};
void drag(Points& points, std::size_t index, Part part, const ControlAnchor& pressed, double a, double b,
          double w, double h, bool shift, Snap* snap);

// Adds a point at (x, y) unless x is taken (then 1e-7 further, either way); its handle is 1 / (n + 3)
// horizontal. Returns the new point's index.
std::size_t addPoint(Points& points, double x, double y);
// Removes a middle point; false for an end point or an index off the list.
bool deletePoint(Points& points, std::size_t index);

} // namespace Component::TimeCurve
