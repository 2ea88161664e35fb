/*
 * Keeps the docked tool windows' rectangles as fractions of the main area and turns them into a
 * gapless layout. A layout pass clamps the fractions, measures what the shown windows cover and
 * writes new fractions in the same proportions, so each result is the input of the next pass.
 * Before a hidden window is shown, makeDockAreaSpace shrinks its neighbours roughly into place; a
 * later pass takes only order and relative sizes from that and closes gaps or overlaps.
 * dockedPixelRect and hitDockSeparator read the fractions without changing them, and the hit test
 * relies on neighbours' edges meeting as a layout pass leaves them.
 */
#include "window/dock/DockLayout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace Window {

namespace {

// Spans are used as divisors and weights, so a window of zero width or height counts as this much:
// it still gets a sliver, and the sum over a non-empty stack stays above zero.
constexpr float MinSpan = 0.001F;
// Two sides of one edge can come from different arithmetic: a right area with nothing after it
// starts at restRight - (restRight - restLeft), which rounding may set slightly off restLeft,
// where the left area ends.
constexpr float EdgeEpsilon = 0.0001F;
// The timeline keeps its layer headers and a useful stretch of frames; the object settings their
// item names and values.
constexpr int32_t kTimelineWidth = 360, kTimelineHeight = 120;
constexpr int32_t kSettingWidth = 240;
// The least a newly shown window gets, whatever its neighbours keep.
constexpr int32_t kShownMinimum = 160;

// In creation order; the explorers come between the histogram and the log.
constexpr std::array<DockBuiltin, 12> Builtins{{
    {"Window.edit",
     "レイヤー編集",
     {0.2F, 0.7F, 0.5F, 1.0F, AreaBottom, true, kTimelineWidth, kTimelineHeight},
     1},
    {"Window.setting", "オブジェクト設定", {0.8F, 0.3F, 1.0F, 0.7F, AreaRight, true, kSettingWidth}, 1},
    {"Window.preview", "プレビュー編集", {0.2F, 0.0F, 0.8F, 0.7F, AreaTop, true}, 1},
    {"Window.scene.preview", "シーン再生", {0.0F, 0.7F, 1.0F, 1.0F, AreaCentre, false}, 1},
    {"Window.setting.color", "色設定", {0.8F, 0.7F, 1.0F, 1.0F, AreaRight, false}, 2},
    {"Window.setting.time", "時間制御編集", {0.5F, 0.7F, 0.8F, 1.0F, AreaBottom, false}, 2},
    {"Window.setting.text", "テキスト編集", {0.5F, 0.7F, 0.8F, 1.0F, AreaBottom, false}, 2},
    {"Window.layer.setting", "レイヤー設定", {0.5F, 0.7F, 0.8F, 1.0F, AreaBottom, false}, 2},
    {"Window.scene.list", "シーンリスト", {0.0F, 0.7F, 0.2F, 1.0F, AreaLeft, true}, 1},
    {"Window.object.list", "オブジェクトリスト", {0.8F, 0.0F, 1.0F, 0.3F, AreaRight, true}, 1},
    {"Window.graph.histogram", "ヒストグラム", {0.0F, 0.7F, 1.0F, 1.0F, AreaCentre, false}, 1},
    {"Window.log", "ログ表示", {0.0F, 0.7F, 1.0F, 1.0F, AreaCentre, false}, 1},
}};
// An index into Builtins, so an entry added or removed ahead of the log must change it too; the
// assertion below stops the build otherwise.
constexpr std::size_t kExplorerSlot = 11;
static_assert(std::string_view(Builtins[kExplorerSlot].section) == "Window.log");

// These four return references, so the same name reads and writes the edge. The window's own area
// picks the field: in the left area the axis start is top and the cross start is left, in the
// bottom area the reverse.
float& axisStart(DockParameters& p) {
    return dockAxisVertical(p.area) ? p.top : p.left;
}
float& axisEnd(DockParameters& p) {
    return dockAxisVertical(p.area) ? p.bottom : p.right;
}
float& crossStart(DockParameters& p) {
    return dockAxisVertical(p.area) ? p.left : p.top;
}
float& crossEnd(DockParameters& p) {
    return dockAxisVertical(p.area) ? p.right : p.bottom;
}

// The edges start inverted, so the first add sets all four and left > right means that nothing was
// added. A window of zero width also gives width 0 but is not empty, which is why callers ask
// empty() first.
struct Box {
    float left = std::numeric_limits<float>::max();
    float top = std::numeric_limits<float>::max();
    float right = std::numeric_limits<float>::lowest();
    float bottom = std::numeric_limits<float>::lowest();
    bool empty() const { return left > right; }
    float width() const { return empty() ? 0.0F : right - left; }
    float height() const { return empty() ? 0.0F : bottom - top; }
    void add(const DockParameters& p) {
        left = std::min(left, p.left);
        top = std::min(top, p.top);
        right = std::max(right, p.right);
        bottom = std::max(bottom, p.bottom);
    }
};

// Both ends of the area range are included. A range that runs backwards, as when carving asks what
// follows the centre, gives an empty box.
Box shownBox(DockList docked, int32_t fromArea, int32_t toArea) {
    Box box;
    for (const DockParameters* p : docked)
        if (p->shown() && p->area >= fromArea && p->area <= toArea)
            box.add(*p);
    return box;
}

} // namespace

std::vector<DockParameters*> dockStackOrder(DockList docked, int32_t area) {
    std::vector<DockParameters*> list;
    dockStackOrder(docked, area, list);
    return list;
}

void dockStackOrder(DockList docked, int32_t area, std::vector<DockParameters*>& list) {
    list.clear();
    for (DockParameters* p : docked)
        if (p->shown() && p->area == area)
            list.push_back(p);
    // A stable insertion sort: a handful of windows, and no temporary buffer as std::stable_sort takes.
    for (std::size_t i = 1; i < list.size(); ++i) {
        DockParameters* p = list[i];
        const float centre = axisStart(*p) + axisEnd(*p);
        std::size_t j = i;
        // Start plus end is twice the centre, which is enough for comparing. The strict comparison
        // leaves windows with equal centres in the order of the docked list.
        for (; j > 0 && centre < axisStart(*list[j - 1]) + axisEnd(*list[j - 1]); --j)
            list[j] = list[j - 1];
        list[j] = p;
    }
}

// Only the rectangle changes hands; area, group and visibility stay with their windows.
void swapDockFractions(DockParameters& a, DockParameters& b) {
    std::swap(a.left, b.left);
    std::swap(a.top, b.top);
    std::swap(a.right, b.right);
    std::swap(a.bottom, b.bottom);
}

// Clamping comes first because carving measures widths and heights as right - left and bottom -
// top, which must not be negative.
void layoutDockList(DockList docked) {
    clampDockLayout(docked);
    carveDockAreas(docked);
}

std::span<const DockBuiltin> dockBuiltins() {
    return Builtins;
}

std::size_t dockExplorerSlot() {
    return kExplorerSlot;
}

// The result points into `section` and `title`, so both strings must stay alive and unchanged for
// as long as it is used.
DockBuiltin dockExplorer(int32_t n, std::string& section, std::string& title) {
    section = "Window.explorer:" + std::to_string(n);
    title = "メディアエクスプローラー:" + std::to_string(n);
    return {section.c_str(), title.c_str(), {0.0F, 0.0F, 0.2F, 0.7F, AreaLeft, n == 1}, 0};
}

// set_ is built from the characters of section_, so section_ must stay declared before it. The
// saved key is the opposite of the default's flag: visible gives hide 0. The reset loop then puts
// every bound field on its default, replacing the initial values in the class.
DockParameters::DockParameters(std::string section, const DockDefault& layout)
    : section_(std::move(section)), set_(section_.c_str()), left_(set_, "left", &left, layout.left),
      top_(set_, "top", &top, layout.top), right_(set_, "right", &right, layout.right),
      bottom_(set_, "bottom", &bottom, layout.bottom), area_(set_, "area", &area, layout.area),
      hide_(set_, "hide", &hide, layout.visible ? 0 : 1), group_(set_, "group", &group, 0),
      floating_(set_, "floating", &floating, 0), x_(set_, "x", &x, 0), y_(set_, "y", &y, 0),
      w_(set_, "w", &w, 0), h_(set_, "h", &h, 0), zoom_(set_, "zoom", &zoom, 0) {
    minimumWidth = layout.minimumWidth;
    minimumHeight = layout.minimumHeight;
    for (System::Config::Parameter* parameter : set_.parameters())
        parameter->resetToDefault();
}

void clampDockLayout(DockList docked) {
    for (DockParameters* p : docked) {
        // Right and bottom are clamped against the left and top already corrected here, so the
        // order matters: left 1.2 with right 0.5 becomes 0.999 and 0.999, an empty span rather
        // than an inverted one.
        p->left = std::clamp(p->left, 0.0F, 0.999F);
        p->top = std::clamp(p->top, 0.0F, 0.999F);
        p->right = std::clamp(p->right, p->left, 1.0F);
        p->bottom = std::clamp(p->bottom, p->top, 1.0F);
    }
}

void carveDockAreas(DockList docked) {
    float restLeft = 0.0F;
    float restTop = 0.0F;
    float restRight = 1.0F;
    float restBottom = 1.0F;
    // The loop relies on the numeric order of DockArea. Left and right are cut first and run the
    // full height, top and bottom then share the width between them, and the centre gets what
    // remains.
    for (int32_t area = AreaLeft; area <= AreaCentre; ++area) {
        const Box a = shownBox(docked, area, area);
        if (a.empty())
            continue;
        // The later areas still hold their fractions from before this pass, so both boxes are
        // measured on the same old scale.
        const Box b = shownBox(docked, area + 1, AreaCentre);
        float aw = a.width();
        float ah = a.height();
        // If either dimension is missing, both are replaced, so the area still gets a thin strip
        // whichever direction it is cut in.
        if (aw <= 0.0F || ah <= 0.0F)
            aw = ah = MinSpan;
        // Share of the rest along the carving direction; all of it when nothing follows.
        auto share = [](float rest, float own, float others) {
            // Dividing by the sum of both parts spreads room left by a hidden area. With a rest of
            // 1, an area measuring 0.2 beside others measuring 0.6 gets 0.25 and leaves 0.75.
            return others == 0.0F ? rest : rest * own / (own + others);
        };
        float areaLeft = restLeft, areaTop = restTop, areaRight = restRight, areaBottom = restBottom;
        switch (area) {
        case AreaLeft:
            areaRight = restLeft + share(restRight - restLeft, aw, b.width());
            restLeft = areaRight;
            break;
        case AreaRight:
            areaLeft = restRight - share(restRight - restLeft, aw, b.width());
            restRight = areaLeft;
            break;
        case AreaTop:
            areaBottom = restTop + share(restBottom - restTop, ah, b.height());
            restTop = areaBottom;
            break;
        case AreaBottom:
            areaTop = restBottom - share(restBottom - restTop, ah, b.height());
            restBottom = areaTop;
            break;
        default:
            break;
        }

        // Kept between layouts, so that a separator drag step allocates nothing.
        static std::vector<DockParameters*> stack;
        // The order comes from the old centres, so it is settled before any edge of the stack is
        // rewritten.
        dockStackOrder(docked, area, stack);
        const bool vertical = dockAxisVertical(area);
        const float start = vertical ? areaTop : areaLeft;
        const float end = vertical ? areaBottom : areaRight;
        float total = 0.0F;
        for (DockParameters* p : stack)
            total += std::max(axisEnd(*p) - axisStart(*p), MinSpan);
        float sum = 0.0F;
        for (size_t i = 0; i < stack.size(); ++i) {
            DockParameters& p = *stack[i];
            const float span = std::max(axisEnd(p) - axisStart(p), MinSpan);
            crossStart(p) = vertical ? areaLeft : areaTop;
            crossEnd(p) = vertical ? areaRight : areaBottom;
            // A window's start repeats the expression that gave the previous end, with the same
            // sum, so neighbours meet exactly. Spans 0.2 and 0.6 in an area from 0 to 1 become 0
            // to 0.25 and 0.25 to 1. The first start and last end are taken directly, so rounding
            // cannot pull them off the area's edges.
            axisStart(p) = i == 0 ? start : start + (end - start) * sum / total;
            sum += span;
            axisEnd(p) = i + 1 == stack.size() ? end : start + (end - start) * sum / total;
        }
    }
}

// With width 1000, separator 4, left 0.25 and right 0.5, m is 250 and b is 496, giving x 251 and
// width 246. A right neighbour starting at 0.5 has x 501, which leaves 4 pixels after 497. A
// window narrower than the separator gets width 0, not a negative one.
Rect dockedPixelRect(const DockParameters& p, int32_t width, int32_t height, int32_t separator) {
    const auto m = static_cast<int32_t>(static_cast<float>(width) * p.left);
    const auto b = static_cast<int32_t>(static_cast<float>(width) * p.right) - separator;
    const auto o = static_cast<int32_t>(static_cast<float>(height) * p.top);
    const auto c = static_cast<int32_t>(static_cast<float>(height) * p.bottom) - separator;
    return {m + 1, o, std::max(m, b) - m, std::max(o, c) - o};
}

std::optional<DockSeparator> hitDockSeparator(DockList docked, int32_t x, int32_t y, int32_t width,
                                              int32_t height, int32_t separator) {
    struct Near {
        int32_t distance;
        DockParameters* window;
    };
    std::vector<Near> near;
    near.reserve(docked.size());
    for (DockParameters* p : docked) {
        // Far beyond a separator's width, so hidden and floating windows sort last and fail the
        // distance test below.
        int32_t distance = 65536;
        if (p->shown()) {
            const Rect r = dockedPixelRect(*p, width, height, separator);
            // The distance to the rectangle along its worse direction: negative inside, 0 on the
            // edge, positive outside.
            distance = std::max({r.x - x, x - (r.x + r.width), r.y - y, y - (r.y + r.height)});
        }
        near.push_back({distance, p});
    }
    std::stable_sort(near.begin(), near.end(),
                     [](const Near& a, const Near& b) { return a.distance < b.distance; });
    // A point well inside a window passes the first test with a negative distance, so the second
    // nearest window decides. On a 4 pixel separator both neighbours are within 4 pixels.
    if (near.size() < 2 || near[0].distance > separator || near[1].distance > separator)
        return std::nullopt;

    auto meet = [](float a, float b) { return std::fabs(a - b) <= EdgeEpsilon; };
    DockParameters* p = near[0].window;
    DockParameters* q = near[1].window;
    // The nearer window may lie on either side of the edge, so the second pass tries the pair
    // swapped. `before` is thereby the left or upper window whichever was nearer.
    for (int pass = 0; pass < 2; ++pass) {
        if (meet(p->right, q->left))
            return DockSeparator{true, p->right, p, q};
        if (meet(p->bottom, q->top))
            return DockSeparator{false, p->bottom, p, q};
        std::swap(p, q);
    }
    return std::nullopt;
}

namespace {

// The fraction of `length` pixels a window needs to keep `minimum` pixels besides its separator; 0
// while the size is unknown.
float minimumSpan(int32_t minimum, int32_t length, const DockPixels& pixels) {
    // For example, 24 pixels and a separator of 4 in a length of 1000 need 0.028.
    return length > 0 ? static_cast<float>(minimum + pixels.separator) / static_cast<float>(length) : 0.0F;
}

// The least factor by which `windows` may be scaled along one direction (vertical: their heights)
// without one of them going below its minimum; windows already at or below it do not hold the others.
float leastFactor(const std::vector<DockParameters*>& windows, bool vertical, const DockPixels& pixels) {
    // The strictest window decides: one of size 0.5 with a floor of 0.1 allows a factor of 0.2,
    // another of 0.2 with the same floor only 0.5, so the result is 0.5. Without windows or known
    // pixel sizes it is 0, no limit.
    float least = 0.0F;
    for (const DockParameters* p : windows) {
        const float size = vertical ? p->bottom - p->top : p->right - p->left;
        const float floor = vertical ? minimumSpan(p->minimumHeight, pixels.height, pixels)
                                     : minimumSpan(p->minimumWidth, pixels.width, pixels);
        if (size > floor)
            least = std::max(least, floor / size);
    }
    return least;
}

std::vector<DockParameters*> shownIn(DockList docked, int32_t area, const DockParameters& except) {
    std::vector<DockParameters*> list;
    for (DockParameters* p : docked)
        if (p != &except && p->shown() && p->area == area)
            list.push_back(p);
    return list;
}

// Scales the edges `start`..`end` of every window towards `anchor` by `factor`.
void scaleTowards(const std::vector<DockParameters*>& windows, bool vertical, float anchor, float factor) {
    for (DockParameters* p : windows) {
        float& start = vertical ? p->top : p->left;
        float& end = vertical ? p->bottom : p->right;
        start = anchor + (start - anchor) * factor;
        end = anchor + (end - anchor) * factor;
    }
}

// Room along the axis of an area that has shown windows.
void makeRoomInArea(const std::vector<DockParameters*>& others, DockParameters& w, const Box& box,
                    const DockPixels& pixels) {
    // `box` spans the area's shown windows without `w`. With no minimums, two neighbours of 0.5
    // each and a window spanning 0.25 to 0.75, the window may take a third: the neighbours end as
    // 0 to 0.333 and 0.667 to 1, and the window fills the middle.
    const bool vertical = dockAxisVertical(w.area);
    crossStart(w) = vertical ? box.left : box.top;
    crossEnd(w) = vertical ? box.right : box.bottom;
    const float g = vertical ? box.top : box.left;
    const float h = vertical ? box.bottom : box.right;
    const float length = std::max(h - g, MinSpan);
    const float span = std::max(axisEnd(w) - axisStart(w), MinSpan);
    const int32_t pixelLength = vertical ? pixels.height : pixels.width;
    // What each neighbour keeps at least, and what all of them can give.
    std::vector<float> spans, floors;
    float available = 0.0F;
    for (DockParameters* p : others) {
        const float own = std::max(axisEnd(*p) - axisStart(*p), MinSpan);
        const float floor =
            std::min(own, minimumSpan(vertical ? p->minimumHeight : p->minimumWidth, pixelLength, pixels));
        spans.push_back(own);
        floors.push_back(floor);
        available += own - floor;
    }
    // An equal share at most, so that a crowded area keeps room for the windows already in it.
    const float share = length / static_cast<float>(others.size() + 1);
    float take = std::min({span, share, available});
    // A window shown is of use: when the neighbours' minimums leave it less than its own, they give
    // that much in proportion, below their minimums if need be.
    const float need =
        std::min({span, share,
                  minimumSpan(std::max(vertical ? w.minimumHeight : w.minimumWidth, kShownMinimum),
                              pixelLength, pixels)});
    if (take < need) {
        // With all floors at zero no neighbour is held below, so one common factor makes the room.
        take = need;
        floors.assign(floors.size(), 0.0F);
    }
    if (take <= 0.0F)
        return;
    // One factor for all, except that a neighbour reaching its minimum stays there and the others give
    // the rest.
    const float target = (length - take) / length;
    std::vector<bool> held(others.size(), false);
    float k = target;
    // Holding one neighbour leaves more for the others to give, which may push another below its
    // floor, so k is worked out again until none is added. Spans 0.6 and 0.4 with floors 0.1 and
    // 0.35 and a target of 0.75 start at k 0.75; the second would fall to 0.3 and is held at 0.35,
    // and k becomes 0.4 / 0.6. Each repeat holds at least one more, so the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        float heldSum = 0.0F, freeSum = 0.0F, total = 0.0F;
        for (std::size_t i = 0; i < others.size(); ++i) {
            total += spans[i];
            (held[i] ? heldSum : freeSum) += held[i] ? floors[i] : spans[i];
        }
        k = freeSum > 0.0F ? std::clamp((target * total - heldSum) / freeSum, 0.0F, 1.0F) : 1.0F;
        for (std::size_t i = 0; i < others.size(); ++i)
            if (!held[i] && spans[i] * k < floors[i]) {
                held[i] = true;
                changed = true;
            }
    }
    // The window's middle, moved inside the area when its own span lay outside it.
    const float half = take / 2.0F;
    const float middle = g + half <= h - half
                             ? std::clamp((axisStart(w) + axisEnd(w)) / 2.0F, g + half, h - half)
                             : (g + h) / 2.0F;
    const float centre = 2.0F * middle;
    for (std::size_t i = 0; i < others.size(); ++i) {
        DockParameters& p = *others[i];
        const float factor = held[i] ? floors[i] / spans[i] : k;
        // Neighbours centred before the new window shrink towards the area's start, the others
        // towards its end, which opens the gap around `middle`.
        const float anchor = axisStart(p) + axisEnd(p) < centre ? g : h;
        axisStart(p) = anchor + (axisStart(p) - anchor) * factor;
        axisEnd(p) = anchor + (axisEnd(p) - anchor) * factor;
    }
    axisStart(w) = middle - half;
    axisEnd(w) = middle + half;
}

// Room for a window shown into the empty centre: the gap between the top and bottom areas, or else
// between the left and right ones.
void makeRoomInCentre(DockList docked, DockParameters& w, const DockPixels& pixels) {
    std::vector<DockParameters*> before = shownIn(docked, AreaTop, w);
    std::vector<DockParameters*> after = shownIn(docked, AreaBottom, w);
    bool vertical = true;
    if (before.empty() && after.empty()) {
        before = shownIn(docked, AreaLeft, w);
        after = shownIn(docked, AreaRight, w);
        vertical = false;
    }
    // With no shown window on any side the window keeps its own fractions.
    if (before.empty() && after.empty())
        return;
    std::vector<DockParameters*> both = before;
    both.insert(both.end(), after.begin(), after.end());
    const float extent = std::max(vertical ? w.bottom - w.top : w.right - w.left, MinSpan);
    // The factor is raised where a neighbour would go below its minimum, and capped at 1 so that
    // nobody grows.
    const float f = std::min(std::max(1.0F - extent, leastFactor(both, vertical, pixels)), 1.0F);
    Box box;
    for (const DockParameters* p : both)
        box.add(*p);
    float a = 0.0F, b = 1.0F;
    for (const DockParameters* p : before)
        a = std::max(a, vertical ? p->bottom : p->right);
    for (const DockParameters* p : after)
        b = std::min(b, vertical ? p->top : p->left);
    // With the top area ending and the bottom area starting at 0.7 and an extent of 0.3, f is 0.7
    // and the gap runs from 0.49 to 0.79. If one side has no windows, a stays 0 or b stays 1 and
    // the gap reaches the main area's edge.
    scaleTowards(before, vertical, 0.0F, f);
    scaleTowards(after, vertical, 1.0F, f);
    (vertical ? w.top : w.left) = a * f;
    (vertical ? w.bottom : w.right) = 1.0F - (1.0F - b) * f;
    if (vertical) {
        w.left = box.left;
        w.right = box.right;
    } else {
        w.top = 0.0F;
        w.bottom = 1.0F;
    }
}

} // namespace

// Call it while the window is still hidden: a shown one would count in the box of its own area and
// make an empty area look occupied.
void makeDockAreaSpace(DockList docked, DockParameters& window, const DockPixels& pixels) {
    const int32_t area = window.area;
    const Box box = shownBox(docked, area, area);
    if (!box.empty()) {
        makeRoomInArea(shownIn(docked, area, window), window, box, pixels);
        return;
    }
    if (area == AreaCentre) {
        makeRoomInCentre(docked, window, pixels);
        return;
    }
    // Left and right areas take width, top and bottom height.
    const bool horizontal = dockAxisVertical(area);
    std::vector<DockParameters*> others;
    for (DockParameters* p : docked)
        if (p != &window && p->shown())
            others.push_back(p);
    const float extent =
        std::max(horizontal ? window.right - window.left : window.bottom - window.top, MinSpan);
    // For a left area and an extent of 0.2, f is 0.8 and an edge at 0 moves to 0.2, while the
    // right edge at 1 stays.
    const float f = std::min(std::max(1.0F - extent, leastFactor(others, !horizontal, pixels)), 1.0F);
    // Scales towards the edge opposite the window's side.
    const float anchor = area == AreaLeft || area == AreaTop ? 1.0F : 0.0F;
    scaleTowards(others, !horizontal, anchor, f);
    // A window that may not take all its extent takes what the others leave.
    if (f > 1.0F - extent) {
        float& start = horizontal ? window.left : window.top;
        float& end = horizontal ? window.right : window.bottom;
        if (anchor == 1.0F)
            end = start + (1.0F - f);
        else
            start = end - (1.0F - f);
    }
}

} // namespace Window
