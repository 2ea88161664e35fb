/*
 * Lays out one anchor in preview pixels and answers whether the mouse is on it. updateScreenPoints
 * scales the projected points into screenPoints, then adjusts areas, corners and axes so that they
 * stay large enough to grab. hitTest and hasUsableLayout read only that result, so
 * updateScreenPoints must run first, and again whenever the points or the scale change.
 */
#include "effect/anchor/AnchorList.h"

#include "core/log/Log.h"
#include "media/draw/RenderTargetWindow.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace Anchor {

namespace {

// Screen values past this are no picture anyone sees; Cairo's fixed point would overflow on them.
constexpr float kScreenLimit = 1.0e6f;

float length(float x, float y) {
    return std::sqrt(x * x + y * y);
}

// The fewest screen points of each kind; hitTest indexes them without further checks once this
// many are present.
size_t pointsNeeded(int32_t kind) {
    switch (kind) {
    case AnchorItem::View:
        return 0;
    case AnchorItem::Axis:
    case AnchorItem::Corner:
    case AnchorItem::Area:
        return 3;
    case AnchorItem::Icon:
    case AnchorItem::ColorPath:
    case AnchorItem::Path:
    case AnchorItem::Guide:
        return 2;
    default:
        return 1;
    }
}

bool usable(float value) {
    return std::isfinite(value) && std::fabs(value) <= kScreenLimit;
}

} // namespace

void AnchorItem::updateScreenPoints(const Point2& origin, float scaleX, float scaleY) {
    screenPoints.resize(points.size());
    float sumX = 0, sumY = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        screenPoints[i] = {origin[0] + points[i][0] * scaleX, origin[1] + points[i][1] * scaleY};
        sumX += screenPoints[i][0];
        sumY += screenPoints[i][1];
    }
    // The centre is the mean of the points before any adjustment. It must be set first because
    // widenArea builds on it; radius stays 0 for kinds other than Area.
    radius = 0;
    centre = {};
    if (screenPoints.empty())
        return;
    const float count = static_cast<float>(screenPoints.size());
    centre = {sumX / count, sumY / count};

    if (kind == Area && screenPoints.size() >= 3) {
        Point2 previous = screenPoints.back();
        for (const Point2& corner : screenPoints) {
            const float ex = corner[0] - previous[0], ey = corner[1] - previous[1];
            const float edge = length(ex, ey);
            const float cx = centre[0] - previous[0], cy = centre[1] - previous[1];
            // Distance of the centre from the line through both corners; from the corner when they meet.
            const float lineDistance = edge > 0 ? std::fabs(ex * cy - ey * cx) / edge : length(cx, cy);
            // An area is too thin when its centre lies within 8 pixels of an edge line: 100 by 10
            // has 5 and is widened, 100 by 20 has 10 and stays.
            if (length(corner[0] - centre[0], corner[1] - centre[1]) <= 1 || lineDistance <= 8) {
                widenArea();
                // widenArea replaces the points this loop walks over, so the loop must end here.
                break;
            }
            previous = corner;
        }
        for (const Point2& corner : screenPoints)
            radius = std::max(radius, length(corner[0] - centre[0], corner[1] - centre[1]));
    } else if (kind == Corner && screenPoints.size() >= 3) {
        const Point2 corner = screenPoints[0];
        for (size_t i = 1; i <= 2; ++i) {
            const float dx = corner[0] - screenPoints[i][0], dy = corner[1] - screenPoints[i][1];
            const float distance = length(dx, dy);
            if (distance < 16 && distance > 0) {
                // Half of what is missing to 16: a neighbour 10 pixels away gives 0.3, which moves
                // the handle 3 pixels off and leaves the other 3 to the neighbour's own handle.
                const float push = 0.5f * (16 - distance) / distance;
                screenPoints[0][0] += dx * push;
                screenPoints[0][1] += dy * push;
            }
        }
    } else if (kind == Axis && screenPoints.size() >= 3) {
        const Point2 base = screenPoints[0];
        // The third point lies one clip unit from the base at the base's depth, so step is that
        // unit in pixels, and dividing by it takes zoom and depth out of the handle's length. With
        // a step of 2, a tip 80 pixels away lands at 40 and vectors[2][0] becomes 1; a tip 40 away
        // lands at 20 and gives 2.
        const float step = length(screenPoints[2][0] - base[0], screenPoints[2][1] - base[1]);
        if (step > 0)
            screenPoints[1] = {base[0] + (screenPoints[1][0] - base[0]) / step,
                               base[1] + (screenPoints[1][1] - base[1]) / step};
        else
            screenPoints[1] = base;
        // A tip on its base has no scale: the handle then does not move.
        const float tip = length(screenPoints[1][0] - base[0], screenPoints[1][1] - base[1]);
        vectors[2] = {tip > 0 ? 40 / tip : 0.0f, 0, 0, 0};
    }
}

// Replaces the outline by a bounding rectangle turned along its longest edge, at least 16 pixels
// in both directions. The result has four points however many went in.
void AnchorItem::widenArea() {
    const size_t count = screenPoints.size();
    if (count == 0)
        return;
    float ex = 0, ey = 0, longest = -1;
    for (size_t i = 0; i < count; ++i) {
        const Point2& a = screenPoints[(i + count - 1) % count];
        const Point2& b = screenPoints[i];
        const float dx = b[0] - a[0], dy = b[1] - a[1];
        if (dx * dx + dy * dy > longest) {
            longest = dx * dx + dy * dy;
            ex = dx;
            ey = dy;
        }
    }
    // Without an edge of at least one pixel there is no direction to align to, so a 16 pixel
    // square around the centre is used.
    if (!(longest >= 1)) {
        const float x = centre[0], y = centre[1];
        screenPoints.resize(4);
        screenPoints[0] = {x - 8, y - 8};
        screenPoints[1] = {x + 8, y - 8};
        screenPoints[2] = {x + 8, y + 8};
        screenPoints[3] = {x - 8, y + 8};
        return;
    }
    // Rotating by this angle makes the longest edge vertical.
    const float angle = std::atan2(ex, ey);
    const float c = std::cos(angle), s = std::sin(angle);
    float minX = std::numeric_limits<float>::max(), minY = minX;
    float maxX = std::numeric_limits<float>::lowest(), maxY = maxX;
    for (const Point2& p : screenPoints) {
        const float rx = p[0] * c - p[1] * s, ry = p[0] * s + p[1] * c;
        minX = std::min(minX, rx);
        maxX = std::max(maxX, rx);
        minY = std::min(minY, ry);
        maxY = std::max(maxY, ry);
    }
    if (maxX - minX < 16) {
        // Growing both sides alike keeps the middle in place: a width of 10 gains 3 on each side.
        const float grow = (16 - (maxX - minX)) / 2;
        minX -= grow;
        maxX += grow;
    }
    if (maxY - minY < 16) {
        const float grow = (16 - (maxY - minY)) / 2;
        minY -= grow;
        maxY += grow;
    }
    const Point2 box[4] = {{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}};
    screenPoints.resize(4);
    for (size_t i = 0; i < 4; ++i)
        screenPoints[i] = {box[i][0] * c + box[i][1] * s, -box[i][0] * s + box[i][1] * c};
}

bool AnchorItem::hitTest(float x, float y) const {
    if (screenPoints.size() < pointsNeeded(kind))
        return false;
    // Compares squared distances, so the limits below mean 5 pixels for 25, 10 for 100, 20 for 400
    // and 36 for 1296.
    const auto near = [&](const Point2& p, float squared) {
        return (p[0] - x) * (p[0] - x) + (p[1] - y) * (p[1] - y) <= squared;
    };
    switch (kind) {
    case Icon:
        return screenPoints[0][0] <= x && x <= screenPoints[1][0] && screenPoints[0][1] <= y &&
               y <= screenPoints[1][1];
    case Axis:
        return near(screenPoints[1], 25);
    case Corner:
        return std::fabs(screenPoints[0][0] - x) <= 6 && std::fabs(screenPoints[0][1] - y) <= 6;
    case FilterPoint:
        return near(screenPoints[0], 400);
    case SmallPoint:
        return near(screenPoints[0], 100);
    case Point:
        return near(screenPoints[0], 1296);
    case Area: {
        // Sums the edges to the right of the mouse, plus one for one vertical direction and minus
        // one for the other; any sum but 0 is inside, so the winding of the outline does not
        // matter.
        int32_t crossings = 0;
        Point2 p = screenPoints.back();
        for (const Point2& q : screenPoints) {
            // Evaluated only after the height test, which a horizontal edge cannot pass, so the
            // divisor is not 0. The half-open ranges keep a corner shared by two edges from
            // counting twice.
            const auto left = [&] { return x - p[0] < (y - p[1]) * (q[0] - p[0]) / (q[1] - p[1]); };
            if (p[1] <= y && y < q[1] && left())
                ++crossings;
            else if (q[1] <= y && y < p[1] && left())
                --crossings;
            p = q;
        }
        return crossings != 0;
    }
    default:
        return false;
    }
}

bool AnchorItem::hasUsableLayout() const {
    if (screenPoints.size() < pointsNeeded(kind))
        return false;
    for (const Point2& p : screenPoints)
        if (!usable(p[0]) || !usable(p[1]))
            return false;
    return usable(centre[0]) && usable(centre[1]) && usable(radius);
}

const Media::Bitmap* AnchorItem::getImageBitmap(Resource::BitmapList& images) const {
    static constexpr Resource::BitmapList::Entry kImages[] = {
        Resource::BitmapList::CameraGray, Resource::BitmapList::CameraGreen,
        Resource::BitmapList::CameraWhite, Resource::BitmapList::Scissors,
        Resource::BitmapList::ScissorsGray};
    // Valid indices are 0 to 4, 3 being the scissors; others give null, which the caller must
    // handle.
    if (image < 0 || image >= static_cast<int32_t>(std::size(kImages))) {
        // Scripts choose the index; one bad list per frame must not flood the log.
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            System::Log::error("Anchor::AnchorItem::getImageBitmap", "invalid anchor image");
        return nullptr;
    }
    return &images[kImages[image]];
}

} // namespace Anchor
