/*
 * Lays out a hue ring around a saturation-value square, paints both into one pixel buffer and maps
 * points back to colour. The fills and the point functions take the result of circleGeometry, and
 * a c of 0 makes the fills and the hit test do nothing. fillHueRing writes the whole box, so it
 * has to run before fillValueSquare. Painting and ringHueAt share one convention: hue grows
 * clockwise, with the base angle at the top.
 */
#include "component/setting/ColorCircle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Component {

namespace {

constexpr double kPi = std::numbers::pi;

// Nothing is masked, so a channel above 255 would spill into the next one.
uint32_t pixel(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    return (alpha << 24) | (red << 16) | (green << 8) | blue;
}

// The square's span: a one-pixel square has none to divide by, so it counts as one.
int32_t squareSpan(const CircleGeometry& g) {
    return std::max(g.q - 1, 1);
}

} // namespace

// The shorter side less two pixels gives c, an eighth of that the ring, and the square fitted into
// the inner circle, less 4, gives q. For 200 x 100: c = 98, r = 12, q = 52 - 4 = 48, o = 25, x0 =
// 51, y0 = 1.
CircleGeometry circleGeometry(int32_t w, int32_t h) {
    CircleGeometry g;
    const int32_t m = std::min(w, h);
    int32_t c = m >= 3 ? m - 2 : 0;
    const int32_t r = c / 8;
    const int32_t d = static_cast<int32_t>(static_cast<float>(c - 2 * r) * 0.70710677f) - 4;
    // Without room for a square there is no circle at all; c = 10 is the smallest that leaves one,
    // with q = 1.
    if (d <= 0)
        c = 0;
    g.c = c;
    g.r = c > 0 ? r : 0;
    g.q = c > 0 ? d : 0;
    g.o = (g.c - g.q) / 2;
    g.x0 = (w - g.c) / 2;
    g.y0 = (h - g.c) / 2;
    return g;
}

int32_t normalizeCircleAngle(int64_t angle) {
    if (angle >= 0 && angle <= 360)
        return static_cast<int32_t>(angle);
    // The remainder of a negative angle is negative, hence the second step: -30 gives 330.
    return static_cast<int32_t>(((angle % 360) + 360) % 360);
}

void fillHueRing(std::span<uint32_t> pixels, const CircleGeometry& g, int32_t baseAngle) {
    const int32_t c = g.c;
    if (c <= 0 || pixels.size() < static_cast<std::size_t>(c) * static_cast<std::size_t>(c))
        return;
    const double outer = c / 2.0;
    const double inner = outer - g.r;
    const double shift = 6.0 - baseAngle / 60.0;
    for (int32_t j = 0; j < c; ++j) {
        uint32_t* row = pixels.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(c);
        const double dy = j - outer;
        for (int32_t i = 0; i < c; ++i) {
            const double dx = i - outer;
            const double l = std::hypot(dx, dy);
            if (l < inner || l > outer || (dx == 0.0 && dy == 0.0)) {
                row[i] = 0;
                continue;
            }
            // p counts sixths of a turn: the whole part picks the colour pair, the fraction blends
            // it. At base angle 0 the top gives 12, red; the right gives 10.5, sixth 4 with a =
            // 128, a yellow green.
            const double p = (std::atan2(dx, dy) + kPi) * 3.0 / kPi + shift;
            const double whole = std::floor(p);
            const auto a = static_cast<uint32_t>(std::lround((p - whole) * 255.0));
            const uint32_t b = 255 - a;
            uint32_t red = 0, green = 0, blue = 0;
            // Any p (a state file's angle) lands in one of the six sixths.
            switch (((static_cast<int64_t>(whole) % 6) + 6) % 6) {
            case 0: red = 255, green = 0, blue = a; break;
            case 1: red = b, green = 0, blue = 255; break;
            case 2: red = 0, green = a, blue = 255; break;
            case 3: red = 0, green = 255, blue = b; break;
            case 4: red = a, green = 255, blue = 0; break;
            default: red = 255, green = b, blue = 0; break;
            }
            // Coverage falls to 0 over the last pixel at both edges of the ring, which smooths
            // them.
            const auto e = static_cast<uint32_t>(std::lround(std::min(l - inner, outer - l) * 255.0));
            if (e < 255)
                row[i] = pixel(red * e / 255, green * e / 255, blue * e / 255, e);
            else
                row[i] = pixel(red, green, blue, 255);
        }
    }
}

void fillValueSquare(std::span<uint32_t> pixels, const CircleGeometry& g, float hue) {
    const int32_t c = g.c, q = g.q;
    if (c <= 0 || q <= 0 || pixels.size() < static_cast<std::size_t>(c) * static_cast<std::size_t>(c))
        return;
    const Media::Color::RGBA full = Media::Color::hsvToRgb(hue, 1.0f, 1.0f);
    const double span = squareSpan(g);
    for (int32_t j = 0; j < q; ++j) {
        uint32_t* row = pixels.data() + static_cast<std::size_t>(g.o + j) * static_cast<std::size_t>(c) + g.o;
        // Value falls from 1 in the top row to 0 in the bottom one; along a row the colour goes
        // from white to the full hue, scaled by t.
        const double t = 255.0 * (q - 1 - j) / span;
        for (int32_t i = 0; i < q; ++i) {
            const double s = i / span;
            const auto red = static_cast<uint32_t>(std::lround(t * (1.0 + (full.r - 1.0) * s)));
            const auto green = static_cast<uint32_t>(std::lround(t * (1.0 + (full.g - 1.0) * s)));
            const auto blue = static_cast<uint32_t>(std::lround(t * (1.0 + (full.b - 1.0) * s)));
            row[i] = pixel(red, green, blue, 255);
        }
    }
}

int32_t circleHitPart(const CircleGeometry& g, int32_t x, int32_t y) {
    if (g.c <= 0)
        return 0;
    const int32_t X = x - g.x0, Y = y - g.y0;
    const double half = g.c / 2.0;
    const auto distance = static_cast<int32_t>(std::hypot(X - half, Y - half));
    // dr and ds are negative inside their part and positive outside, so the smaller one names the
    // nearer part; a point up to 8 pixels outside still hits.
    const int32_t dr = std::abs(distance - (g.c - g.r) / 2) - g.r / 2;
    const int32_t ds = std::max({g.o - X, X - g.q - g.o, g.o - Y, Y - g.q - g.o});
    if (dr >= 9 && ds >= 9)
        return 0;
    return dr < ds ? 1 : 2;
}

bool ringHueAt(const CircleGeometry& g, float x, float y, int32_t baseAngle, float& hue) {
    const double dx = x - g.x0 - g.c / 2.0;
    const double dy = y - g.y0 - g.c / 2.0;
    if (dx == 0.0 && dy == 0.0)
        return false;
    // y grows downwards, so -dy puts zero at the top.
    const double turns = std::atan2(dx, -dy) / (2.0 * kPi) + baseAngle / 360.0 + 1.0;
    hue = static_cast<float>(turns - std::floor(turns));
    // A float just below 1 rounds up to it: one turn is hue 0.
    if (hue >= 1.0f)
        hue = 0.0f;
    return true;
}

void squareValueAt(const CircleGeometry& g, float x, float y, float& saturation, float& value) {
    // The same span as in fillValueSquare, so the first pixel means 0 and the last one 1.
    const float span = static_cast<float>(squareSpan(g));
    saturation = std::clamp((x - static_cast<float>(g.x0 + g.o)) / span, 0.0f, 1.0f);
    value = std::clamp(1.0f - (y - static_cast<float>(g.y0 + g.o)) / span, 0.0f, 1.0f);
}

} // namespace Component
