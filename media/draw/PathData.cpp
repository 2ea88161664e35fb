/*
 * Stores vector shapes as lists of steps and replays them into a geometry at a requested place and
 * size. The builder methods append one step object each and return the path, so calls can be
 * chained. createPathGeometry derives a scale and an offset from the path's own box and passes
 * them to the emit method of each step, in the order of appending. createFigureShapes uses the
 * builders to make the built-in shapes, whose coordinates lie either in a unit box or on a unit
 * circle.
 */
#include "media/draw/PathData.h"

#include <cmath>
#include <numbers>

namespace Resource {

void PathCommandMoveTo::emit(Media::PathGeometry& sink, const PathTransform& transform) const {
    sink.beginFigure(transform.apply(x, y));
}

void PathCommandLineTo::emit(Media::PathGeometry& sink, const PathTransform& transform) const {
    sink.addLine(transform.apply(x, y));
}

void PathCommandArcTo::emit(Media::PathGeometry& sink, const PathTransform& transform) const {
    Media::ArcSegment arc;
    arc.point = transform.apply(x, y);
    // Each radius takes the scale of its own axis while the rotation passes through unchanged.
    // That is exact for the rotation of 0 that arcTo stores, where the ellipse's axes lie along x
    // and y.
    arc.size = {static_cast<float>(rx * transform.sx), static_cast<float>(ry * transform.sy)};
    arc.rotationAngle = rotation;
    arc.sweepDirection =
        clockwise ? Media::SweepDirection::Clockwise : Media::SweepDirection::CounterClockwise;
    arc.arcSize = largeArc ? Media::ArcSize::Large : Media::ArcSize::Small;
    sink.addArc(arc);
}

void PathCommandBezier2To::emit(Media::PathGeometry& sink, const PathTransform& transform) const {
    sink.addQuadraticBezier(transform.apply(cx, cy), transform.apply(x, y));
}

void PathCommandClosePath::emit(Media::PathGeometry& sink, const PathTransform&) const {
    sink.endFigure(true);
}

PathData& PathData::moveTo(float x, float y) {
    commands.push_back(std::make_unique<PathCommandMoveTo>(x, y));
    return *this;
}

PathData& PathData::lineTo(float x, float y) {
    commands.push_back(std::make_unique<PathCommandLineTo>(x, y));
    return *this;
}

PathData& PathData::arcTo(float x, float y, float rx, float ry, bool largeArc) {
    commands.push_back(std::make_unique<PathCommandArcTo>(x, y, rx, ry, 0.0f, largeArc, true));
    return *this;
}

// The end point comes first here and the control point second; addQuadraticBezier takes them the
// other way round, and emit reorders them.
PathData& PathData::bezier2To(float x, float y, float cx, float cy) {
    commands.push_back(std::make_unique<PathCommandBezier2To>(x, y, cx, cy));
    return *this;
}

PathData& PathData::closePath() {
    commands.push_back(std::make_unique<PathCommandClosePath>());
    return *this;
}

Media::PathGeometry PathData::createPathGeometry(float x, float y, float w, float h) const {
    Media::PathGeometry geometry;
    createPathGeometry(geometry, x, y, w, h);
    return geometry;
}

// The path's width and height must not be zero, as they are divisors.
void PathData::createPathGeometry(Media::PathGeometry& geometry, float x, float y, float w, float h) const {
    PathTransform transform;
    transform.sx = static_cast<double>(w) / width;
    transform.sy = static_cast<double>(h) / height;
    // The offset makes the box's left edge land on x. For left 0.09, width 0.82 and a target from
    // 0 to 82, sx is 100 and ox is -9, so 0.5 maps to 41, the middle.
    transform.ox = x - static_cast<double>(left) * transform.sx;
    transform.oy = y - static_cast<double>(top) * transform.sy;
    geometry.clear();
    for (const auto& command : commands)
        command->emit(geometry, transform);
}

namespace {

double sinDegrees(double degrees) {
    return std::sin(degrees * std::numbers::pi / 180.0);
}

double cosDegrees(double degrees) {
    return std::cos(degrees * std::numbers::pi / 180.0);
}

// Corners on the unit circle at the angles (degrees, clockwise from the top), in the box (-1, -1, 2, 2).
std::shared_ptr<PathData> polygon(std::initializer_list<double> angles, double lineScale) {
    auto path = std::make_shared<PathData>();
    path->left = -1.0f;
    path->top = -1.0f;
    path->width = 2.0f;
    path->height = 2.0f;
    path->lineScale = static_cast<float>(lineScale);
    // The corner at angle 0 is placed here, so the list of angles names only the others. An angle
    // of 120 gives about (0.866, 0.5), right of and below the centre.
    path->moveTo(0.0f, -1.0f);
    for (double a : angles)
        path->lineTo(static_cast<float>(sinDegrees(a)), static_cast<float>(-cosDegrees(a)));
    path->closePath();
    return path;
}

std::shared_ptr<PathData> unitPath(float lineScale) {
    auto path = std::make_shared<PathData>();
    path->lineScale = lineScale;
    return path;
}

} // namespace

// The order of the push_back calls must match FigureShape, because the result is indexed by it.
std::vector<std::shared_ptr<PathData>> createFigureShapes() {
    std::vector<std::shared_ptr<PathData>> shapes;
    shapes.reserve(static_cast<std::size_t>(FigureShape::Count));

    auto circle = unitPath(1.0f);
    // Two half turns are needed: addArc drops an arc that ends where it starts, so one arc cannot
    // make a full circle.
    circle->moveTo(1.0f, 0.5f)
        .arcTo(0.0f, 0.5f, 0.5f, 0.5f, true)
        .arcTo(1.0f, 0.5f, 0.5f, 0.5f, true)
        .closePath();
    shapes.push_back(circle);

    auto square = unitPath(1.0f);
    square->moveTo(0, 0).lineTo(1, 0).lineTo(1, 1).lineTo(0, 1).closePath();
    shapes.push_back(square);

    // The line scale is the distance from the centre to a side, which for n corners is the cosine
    // of 180 / n degrees: 0.5 for three, about 0.809 for five and 0.866 for six.
    shapes.push_back(polygon({120, 240}, sinDegrees(30)));
    shapes.push_back(polygon({72, 144, 216, 288}, sinDegrees(54)));
    shapes.push_back(polygon({60, 120, 180, 240, 300}, sinDegrees(60)));

    auto star = std::make_shared<PathData>();
    star->left = -1.0f;
    star->top = -1.0f;
    star->width = 2.0f;
    star->height = 2.0f;
    // This is about 0.309, the distance from the centre to the straight lines along which the
    // star's edges run.
    star->lineScale = static_cast<float>(sinDegrees(18));
    // Radius of the inner corners, about 0.382, which puts each edge in line with another edge of
    // the star. The loop adds an outer corner at a and an inner one at a + 36, ten in all.
    const double k = cosDegrees(72) / cosDegrees(36);
    for (double a = 0; a < 360; a += 72) {
        const auto x = static_cast<float>(sinDegrees(a));
        const auto y = static_cast<float>(-cosDegrees(a));
        if (a == 0)
            star->moveTo(x, y);
        else
            star->lineTo(x, y);
        star->lineTo(static_cast<float>(k * sinDegrees(a + 36)), static_cast<float>(-k * cosDegrees(a + 36)));
    }
    star->closePath();
    shapes.push_back(star);

    auto heart = unitPath(0.6666f);
    heart->left = 0.09f;
    heart->top = 0.09f;
    heart->width = 0.82f;
    heart->height = 0.82f;
    // The ends of each arc lie about 0.403 apart, slightly more than the diameter of 0.4, so
    // addArc enlarges the radius to about 0.2016 and each arc becomes a half turn. The two curves
    // meet in the tip at (0.5, 0.9).
    heart->moveTo(0.1f, 0.35f)
        .arcTo(0.5f, 0.3f, 0.2f, 0.2f, false)
        .arcTo(0.9f, 0.35f, 0.2f, 0.2f, false)
        .bezier2To(0.5f, 0.9f, 0.9f, 0.5f)
        .bezier2To(0.1f, 0.35f, 0.1f, 0.5f)
        .closePath();
    shapes.push_back(heart);

    auto diamond = unitPath(1.0f);
    diamond->moveTo(0.5f, 0).lineTo(1, 0.5f).lineTo(0.5f, 1).lineTo(0, 0.5f).closePath();
    shapes.push_back(diamond);
    return shapes;
}

} // namespace Resource
