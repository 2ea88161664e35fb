#pragma once

// A path geometry: figures of lines, Bézier curves and elliptic arcs, built once and then filled or
// outlined by any target (a window or a GPU buffer). It is kept in Cairo's own path form, so drawing
// appends the stored elements to a context without conversion; arcs and quadratic curves become cubic
// Béziers as they are added. Glyph outlines and other Cairo paths can be appended as they are.
//
// Coordinates are floats in the units of whoever draws it; y runs downwards, so a clockwise sweep
// turns clockwise on screen.
//
// Threads: built by one thread, then only read; any thread may draw a finished geometry.
// Ownership: a plain value that owns its elements.

#include "media/draw/Direct2DService.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace Media {

// Which points a fill covers: Alternate an odd number of crossings, Winding a non-zero winding number.
enum class PathFillMode : int32_t { Alternate = 0, Winding = 1 };
enum class SweepDirection : int32_t { CounterClockwise = 0, Clockwise = 1 };
enum class ArcSize : int32_t { Small = 0, Large = 1 };

// An elliptic arc from the current point to `point`, with radii `size` (width x, height y), the
// ellipse rotated by `rotationAngle` degrees. Radii too small to reach the end point are scaled up.
struct ArcSegment {
    Point2F point;
    Point2F size;
    float rotationAngle = 0.0f;
    SweepDirection sweepDirection = SweepDirection::Clockwise;
    ArcSize arcSize = ArcSize::Small;
};

class PathGeometry {
public:
    static constexpr const char* kResourceName = "struct ID2D1PathGeometry";

    PathGeometry() = default;

    void setFillMode(PathFillMode mode) { fillMode_ = mode; }
    PathFillMode getFillMode() const { return fillMode_; }

    // A new figure at `start`; one still open is ended open first.
    void beginFigure(Point2F start);
    // Each continues the open figure; without one they are ignored.
    void addLine(Point2F point);
    void addBezier(Point2F control1, Point2F control2, Point2F end);
    void addQuadraticBezier(Point2F control, Point2F end);
    void addArc(const ArcSegment& arc);
    // A closed figure joins its last point to its start; an open one is only filled as if closed.
    void endFigure(bool closed);
    // Appends the elements of a Cairo path (for example a glyph run's outline) as further figures.
    void appendPath(const cairo_path_t& path);

    // Drops every figure and keeps the memory for the next ones; the fill mode stays.
    void clear() {
        data_.clear();
        figureCount_ = 0;
        open_ = false;
    }

    bool empty() const { return data_.empty(); }
    int32_t getFigureCount() const { return figureCount_; }

    // Adds the figures, moved by (dx, dy), to the context's current path and sets its fill rule.
    void addTo(cairo_t* context, double dx = 0.0, double dy = 0.0) const;

private:
    void push(cairo_path_data_type_t type, std::initializer_list<Point2F> points);

    std::vector<cairo_path_data_t> data_;
    PathFillMode fillMode_ = PathFillMode::Alternate;
    int32_t figureCount_ = 0;
    bool open_ = false;
    Point2F current_;
};

} // namespace Media
