/*
 * Builds paths as a flat array of Cairo path elements and replays them into a Cairo context.
 * beginFigure opens a figure, the add methods extend it from the current point, and endFigure
 * closes it or leaves it open. Quadratic curves and arcs are rewritten as cubic curves, so the
 * array holds just moves, lines, cubics and closes. addTo walks the array by the length in each
 * header, which makes correct lengths the rule that keeps the walk in step.
 */
#include "media/draw/PathGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace Media {

void PathGeometry::push(cairo_path_data_type_t type, std::initializer_list<Point2F> points) {
    cairo_path_data_t header;
    header.header.type = type;
    // The length counts the header itself: 2 for a move or a line, 4 for a cubic curve.
    header.header.length = static_cast<int>(points.size()) + 1;
    data_.push_back(header);
    for (const Point2F& point : points) {
        cairo_path_data_t element;
        element.point.x = point.x;
        element.point.y = point.y;
        data_.push_back(element);
    }
}

void PathGeometry::beginFigure(Point2F start) {
    // The flag is cleared and set again without storing an element; the next move alone separates
    // the two figures.
    if (open_)
        endFigure(false);
    push(CAIRO_PATH_MOVE_TO, {start});
    current_ = start;
    open_ = true;
    ++figureCount_;
}

void PathGeometry::addLine(Point2F point) {
    if (!open_)
        return;
    push(CAIRO_PATH_LINE_TO, {point});
    current_ = point;
}

void PathGeometry::addBezier(Point2F control1, Point2F control2, Point2F end) {
    if (!open_)
        return;
    push(CAIRO_PATH_CURVE_TO, {control1, control2, end});
    current_ = end;
}

// From (0, 0) with control (3, 3) and end (6, 0), the cubic's controls are (2, 2) and (4, 2).
void PathGeometry::addQuadraticBezier(Point2F control, Point2F end) {
    if (!open_)
        return;
    // The cubic through the same points: controls two thirds of the way towards the quadratic's one.
    Point2F c1{current_.x + 2.0f / 3.0f * (control.x - current_.x),
               current_.y + 2.0f / 3.0f * (control.y - current_.y)};
    Point2F c2{end.x + 2.0f / 3.0f * (control.x - end.x), end.y + 2.0f / 3.0f * (control.y - end.y)};
    addBezier(c1, c2, end);
}

// The endpoint form of the arc is turned into centre, radii and angles, then into cubic segments of at
// most a quarter turn each.
void PathGeometry::addArc(const ArcSegment& arc) {
    if (!open_)
        return;
    const double x0 = current_.x, y0 = current_.y;
    const double x1 = arc.point.x, y1 = arc.point.y;
    // With equal end points the centre is undetermined and the denominator below would be zero.
    if (x0 == x1 && y0 == y1)
        return;
    double rx = std::abs(static_cast<double>(arc.size.x));
    double ry = std::abs(static_cast<double>(arc.size.y));
    // A flat ellipse has no curve to follow, and the radii are divisors below.
    if (rx == 0.0 || ry == 0.0) {
        addLine(arc.point);
        return;
    }
    const double phi = static_cast<double>(arc.rotationAngle) * std::numbers::pi / 180.0;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes. The chord's midpoint is the origin
    // there, so the start is (px, py) and the end (-px, -py).
    const double hx = (x0 - x1) / 2.0, hy = (y0 - y1) / 2.0;
    const double px = cosPhi * hx + sinPhi * hy;
    const double py = -sinPhi * hx + cosPhi * hy;
    const double lambda = px * px / (rx * rx) + py * py / (ry * ry);
    // Above 1 the ellipse cannot reach both ends. Scaling by the root of lambda makes it just fit,
    // with its centre on the chord's midpoint.
    if (lambda > 1.0) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const bool large = arc.arcSize == ArcSize::Large;
    const bool clockwise = arc.sweepDirection == SweepDirection::Clockwise;
    const double numerator = rx * rx * ry * ry - rx * rx * py * py - ry * ry * px * px;
    const double denominator = rx * rx * py * py + ry * ry * px * px;
    // Rounding can push the numerator slightly below zero when the ellipse just fits, and the root
    // needs a value of at least zero.
    double factor = std::sqrt(std::max(0.0, numerator / denominator));
    // Two centres fit, one on each side of the chord; the two flags together select one.
    if (large == clockwise)
        factor = -factor;
    const double cxp = factor * rx * py / ry;
    const double cyp = -factor * ry * px / rx;
    const double cx = cosPhi * cxp - sinPhi * cyp + (x0 + x1) / 2.0;
    const double cy = sinPhi * cxp + cosPhi * cyp + (y0 + y1) / 2.0;
    const double start = std::atan2((py - cyp) / ry, (px - cxp) / rx);
    double sweep = std::atan2((-py - cyp) / ry, (-px - cxp) / rx) - start;
    // The difference of two atan2 results may run the wrong way round. From angle 0 to -pi
    // clockwise, the sweep of -pi becomes pi.
    if (clockwise && sweep < 0.0)
        sweep += 2.0 * std::numbers::pi;
    else if (!clockwise && sweep > 0.0)
        sweep -= 2.0 * std::numbers::pi;

    // The small subtraction keeps rounding from adding a segment: a half turn gives 2, not 3. The
    // minimum of 1 keeps the step's division valid.
    const int segments =
        std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    const double step = sweep / segments;
    // The handle length, as a share of the tangent, that makes a cubic follow the arc closely:
    // about 0.5523 for a quarter turn.
    const double k = 4.0 / 3.0 * std::tan(step / 4.0);
    auto pointAt = [&](double angle) {
        const double ex = rx * std::cos(angle), ey = ry * std::sin(angle);
        return std::pair{cx + cosPhi * ex - sinPhi * ey, cy + sinPhi * ex + cosPhi * ey};
    };
    auto tangentAt = [&](double angle) {
        const double ex = -rx * std::sin(angle), ey = ry * std::cos(angle);
        return std::pair{cosPhi * ex - sinPhi * ey, sinPhi * ex + cosPhi * ey};
    };
    for (int i = 0; i < segments; ++i) {
        const double a0 = start + step * i;
        const double a1 = i + 1 == segments ? start + sweep : a0 + step;
        auto [sx, sy] = pointAt(a0);
        auto [tx0, ty0] = tangentAt(a0);
        auto [ex, ey] = pointAt(a1);
        auto [tx1, ty1] = tangentAt(a1);
        // The last segment ends exactly on the given end point.
        if (i + 1 == segments) {
            ex = x1;
            ey = y1;
        }
        addBezier({static_cast<float>(sx + k * tx0), static_cast<float>(sy + k * ty0)},
                  {static_cast<float>(ex - k * tx1), static_cast<float>(ey - k * ty1)},
                  {static_cast<float>(ex), static_cast<float>(ey)});
    }
}

void PathGeometry::endFigure(bool closed) {
    if (!open_)
        return;
    if (closed) {
        cairo_path_data_t header;
        header.header.type = CAIRO_PATH_CLOSE_PATH;
        header.header.length = 1;
        data_.push_back(header);
    }
    open_ = false;
}

// A figure begun earlier cannot be continued after this: the add methods are ignored until the
// next beginFigure. Each move element counts as one figure.
void PathGeometry::appendPath(const cairo_path_t& path) {
    if (open_)
        endFigure(false);
    for (int i = 0; i < path.num_data; i += path.data[i].header.length) {
        const cairo_path_data_t* element = &path.data[i];
        if (element->header.type == CAIRO_PATH_MOVE_TO)
            ++figureCount_;
        data_.insert(data_.end(), element, element + element->header.length);
    }
}

// The context's existing path is kept and extended, so callers that want only this geometry start
// a new path first. The offset is applied during the replay and leaves the stored points
// unchanged.
void PathGeometry::addTo(cairo_t* context, double dx, double dy) const {
    cairo_set_fill_rule(context, fillMode_ == PathFillMode::Winding ? CAIRO_FILL_RULE_WINDING
                                                                    : CAIRO_FILL_RULE_EVEN_ODD);
    for (std::size_t i = 0; i < data_.size(); i += static_cast<std::size_t>(data_[i].header.length)) {
        const cairo_path_data_t* point = data_.data() + i + 1;
        switch (data_[i].header.type) {
        case CAIRO_PATH_MOVE_TO:
            cairo_move_to(context, point[0].point.x + dx, point[0].point.y + dy);
            break;
        case CAIRO_PATH_LINE_TO:
            cairo_line_to(context, point[0].point.x + dx, point[0].point.y + dy);
            break;
        case CAIRO_PATH_CURVE_TO:
            cairo_curve_to(context, point[0].point.x + dx, point[0].point.y + dy, point[1].point.x + dx,
                           point[1].point.y + dy, point[2].point.x + dx, point[2].point.y + dy);
            break;
        case CAIRO_PATH_CLOSE_PATH:
            cairo_close_path(context);
            break;
        }
    }
}

} // namespace Media
