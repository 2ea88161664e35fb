#pragma once

// Vector paths defined in a box of their own coordinates, mapped onto any rectangle when drawn: the
// shapes of the built-in figures and of the shape wipes.
//
// A path is a list of steps (move, line, arc, quadratic curve, close). createPathGeometry maps the
// path's box onto the target rectangle and emits every step into a new geometry. The line scale is the
// diameter of the shape's inscribed circle as a fraction of the box: an outline wider than half of
// line scale x the smaller side fills the shape completely.
//
// Threads: paths are built once at start-up and then only read; any thread may make geometries.
// Ownership: a path owns its steps; createPathGeometry returns a geometry the caller owns.

#include "media/draw/PathGeometry.h"

#include <memory>
#include <vector>

namespace Resource {

// Maps a path's point (x, y) to (x sx + ox, y sy + oy), in double precision.
struct PathTransform {
    double sx = 1.0;
    double sy = 1.0;
    double ox = 0.0;
    double oy = 0.0;

    Media::Point2F apply(float x, float y) const {
        return {static_cast<float>(x * sx + ox), static_cast<float>(y * sy + oy)};
    }
};

class PathCommand {
public:
    virtual ~PathCommand() = default;
    // Adds this step to the geometry being built.
    virtual void emit(Media::PathGeometry& sink, const PathTransform& transform) const = 0;
};

// Starts a new filled figure.
class PathCommandMoveTo : public PathCommand {
public:
    PathCommandMoveTo(float x, float y) : x(x), y(y) {}
    void emit(Media::PathGeometry& sink, const PathTransform& transform) const override;

    float x;
    float y;
};

class PathCommandLineTo : public PathCommand {
public:
    PathCommandLineTo(float x, float y) : x(x), y(y) {}
    void emit(Media::PathGeometry& sink, const PathTransform& transform) const override;

    float x;
    float y;
};

// An elliptic arc to (x, y) with radii (rx, ry), the ellipse rotated by `rotation` degrees.
class PathCommandArcTo : public PathCommand {
public:
    PathCommandArcTo(float x, float y, float rx, float ry, float rotation, bool largeArc, bool clockwise)
        : x(x), y(y), rx(rx), ry(ry), rotation(rotation), largeArc(largeArc), clockwise(clockwise) {}
    void emit(Media::PathGeometry& sink, const PathTransform& transform) const override;

    float x;
    float y;
    float rx;
    float ry;
    float rotation;
    bool largeArc;
    bool clockwise;
};

// A quadratic Bézier curve to (x, y) with the control point (cx, cy).
class PathCommandBezier2To : public PathCommand {
public:
    PathCommandBezier2To(float x, float y, float cx, float cy) : x(x), y(y), cx(cx), cy(cy) {}
    void emit(Media::PathGeometry& sink, const PathTransform& transform) const override;

    float x;
    float y;
    float cx;
    float cy;
};

// Ends the figure, closed.
class PathCommandClosePath : public PathCommand {
public:
    void emit(Media::PathGeometry& sink, const PathTransform& transform) const override;
};

class PathData {
public:
    PathData() = default;
    PathData(const PathData&) = delete;
    PathData& operator=(const PathData&) = delete;

    // Builders: each appends one step. Arcs are always clockwise, with rotation 0.
    PathData& moveTo(float x, float y);
    PathData& lineTo(float x, float y);
    PathData& arcTo(float x, float y, float rx, float ry, bool largeArc);
    PathData& bezier2To(float x, float y, float cx, float cy);
    PathData& closePath();

    // The path with its box mapped onto the rectangle (x, y, width, height).
    Media::PathGeometry createPathGeometry(float x, float y, float width, float height) const;
    // The same into a kept geometry, emptied first: no new memory once it has held a path this long.
    void createPathGeometry(Media::PathGeometry& into, float x, float y, float width, float height) const;

    // The part of the path's coordinates mapped onto the target rectangle.
    float left = 0.0f;
    float top = 0.0f;
    float width = 1.0f;
    float height = 1.0f;
    float lineScale = 0.0f;
    std::vector<std::unique_ptr<PathCommand>> commands;
};

// The eight built-in paths in their fixed order.
enum class FigureShape { Circle, Square, Triangle, Pentagon, Hexagon, Star, Heart, Diamond, Count };

// Builds the eight paths, indexed by FigureShape.
std::vector<std::shared_ptr<PathData>> createFigureShapes();

} // namespace Resource
