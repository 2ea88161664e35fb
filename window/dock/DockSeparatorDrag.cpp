/*
 * Turns mouse offsets into new edges for docked windows, all held as fractions of the main area. A
 * press lists every window edge on the separator's line, and each offset is limited by the far
 * edges of that list before one common position is written to all near edges. When the list is
 * just two windows of one area, going past the far edge swaps neighbours and rebuilds the list
 * around the new separator. Ordinary steps leave position_ at the drag's origin, so offsets count
 * from the press and do not add up.
 */
#include "window/dock/DockSeparatorDrag.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Window {

namespace {

// A fraction of the main area: at 1000 pixels it is a tenth of a pixel, enough to absorb rounding
// between edges that should coincide.
constexpr float EdgeEpsilon = 0.0001F;
constexpr float MinimumPixels = 24.0F;

bool meet(float a, float b) {
    return std::fabs(a - b) <= EdgeEpsilon;
}

// The edge of a listed window that lies on the separator, and the one opposite it.
float& nearEdge(DockParameters& p, bool vertical, bool after) {
    // Returns a reference because drags write through it. For a vertical separator the window
    // after it gives its left edge, the one before it its right edge.
    if (vertical)
        return after ? p.left : p.right;
    return after ? p.top : p.bottom;
}
float farEdge(const DockParameters& p, bool vertical, bool after) {
    if (vertical)
        return after ? p.right : p.left;
    return after ? p.bottom : p.top;
}

} // namespace

// Starts from the pair beside the hit and extends the side that lags behind, one window at a time,
// until both sides end at the same point; it does this once in each direction. Windows found by
// the first walk stay listed during the second.
std::vector<DockSeparatorDrag::Edge> dockSeparatorChain(DockList docked, const DockSeparator& hit) {
    const bool vertical = hit.vertical;
    auto lineStart = [vertical](const DockParameters* p) { return vertical ? p->top : p->left; };
    auto lineEnd = [vertical](const DockParameters* p) { return vertical ? p->bottom : p->right; };
    std::vector<DockSeparatorDrag::Edge> list{{hit.before, false}, {hit.after, true}};
    auto listed = [&list](const DockParameters* p) {
        return std::any_of(list.begin(), list.end(), [p](const auto& e) { return e.window == p; });
    };

    // The first walk goes towards smaller coordinates (up or left), the second towards larger ones.
    for (int walk = 0; walk < 2; ++walk) {
        DockParameters* current[2] = {hit.before, hit.after};
        auto reach = [&](const DockParameters* p) { return walk == 0 ? lineStart(p) : lineEnd(p); };
        auto continuing = [&](int side) -> DockParameters* {
            const DockParameters* c = current[side];
            for (DockParameters* p : docked) {
                // Listed windows are skipped too, so zero-length windows cannot loop the walk.
                if (p == c || listed(p) || !meet(nearEdge(*p, vertical, side == 1), hit.position))
                    continue;
                if (walk == 0 ? meet(lineEnd(p), lineStart(c)) : meet(lineStart(p), lineEnd(c)))
                    return p;
            }
            return nullptr;
        };
        for (;;) {
            const float e0 = reach(current[0]);
            const float e1 = reach(current[1]);
            int side;
            if (meet(e0, e1)) {
                DockParameters* n0 = continuing(0);
                DockParameters* n1 = continuing(1);
                // Both sides are level here. The line goes on only if each side has a further
                // window, and it also stops where both of those belong to other areas than the
                // current ones.
                if (n0 == nullptr || n1 == nullptr)
                    break;
                if (n0->area != current[0]->area && n1->area != current[1]->area)
                    break;
                side = walk == 0 ? 1 : 0;
            } else if (walk == 0) {
                // Going up or left, the larger start lags: tops 0.2 before and 0.5 after choose
                // side 1. The other walk compares ends, so there the smaller one lags.
                side = e1 > e0 ? 1 : 0;
            } else {
                side = e1 < e0 ? 1 : 0;
            }
            DockParameters* next = continuing(side);
            // The lagging side has nothing to fill its gap, so the line is broken. The empty
            // result makes start() report that there is nothing to drag.
            if (next == nullptr)
                return {};
            list.push_back({next, side == 1});
            current[side] = next;
        }
    }
    return list;
}

bool DockSeparatorDrag::contains(const DockParameters* window) const {
    return std::any_of(list_.begin(), list_.end(), [window](const Edge& e) { return e.window == window; });
}

bool DockSeparatorDrag::start(DockList docked, int32_t x, int32_t y, int32_t width, int32_t height,
                              int32_t separator) {
    list_.clear();
    const std::optional<DockSeparator> hit = hitDockSeparator(docked, x, y, width, height, separator);
    if (!hit)
        return false;
    list_ = dockSeparatorChain(docked, *hit);
    vertical_ = hit->vertical;
    position_ = hit->position;
    return !list_.empty();
}

DockSeparatorDrag::Step DockSeparatorDrag::drag(DockList docked, int32_t dx, int32_t dy, int32_t width,
                                                int32_t height, int32_t separator) {
    Step step;
    // At least 1, so that an empty area does not divide by zero. An offset of 50 in a width of
    // 1000 gives d = 0.05.
    const float size = static_cast<float>(std::max(vertical_ ? width : height, 1));
    const float d = static_cast<float>(vertical_ ? dx : dy) / size;
    if (list_.empty() || d == 0.0F)
        return step;
    const float m = MinimumPixels / size;
    const bool towardsStart = d < 0.0F;
    float p = position_ + d;

    if (list_.size() == 2 && list_[0].window->area == list_[1].window->area) {
        // The limit is the window that shrinks: the one before the separator when moving towards
        // the start, otherwise the one after it.
        const Edge& limit = towardsStart ? list_[0] : list_[1];
        const float f = farEdge(*limit.window, vertical_, limit.after);
        // With a far edge at 0.2 and m = 0.024, moving towards the start shows the exchange cursor
        // below 0.224 without moving anything, and exchanges only below 0.2.
        const bool near = towardsStart ? p < f + m : p > f - m;
        if (near) {
            step.cursor = DockCursor::Exchange;
            if (towardsStart ? p < f : p > f)
                exchange(docked, towardsStart, width, height, separator, step);
            return step;
        }
    }

    // The tightest window decides: far edges at 0.1 and 0.3 with m = 0.024 stop a move towards the
    // start at 0.324. Windows whose far edge lies on the other side of the separator set no limit.
    for (const Edge& e : list_) {
        const float f = farEdge(*e.window, vertical_, e.after);
        if (towardsStart && f < position_)
            p = std::max(p, f + m);
        else if (!towardsStart && f > position_)
            p = std::min(p, f - m);
    }
    float g = p - position_;
    // A window already under the minimum pushes the limit past the origin: position 0.31 and far
    // edge 0.3 give 0.324. Zero keeps the separator from moving against the mouse.
    if ((g < 0.0F) != towardsStart)
        g = 0.0F;
    if (g == 0.0F)
        return step;
    for (const Edge& e : list_)
        nearEdge(*e.window, vertical_, e.after) = position_ + g;
    layoutDockList(docked);
    step.changed = true;
    return step;
}

bool DockSeparatorDrag::exchange(DockList docked, bool towardsStart, int32_t width, int32_t height,
                                 int32_t separator, Step& step) {
    DockParameters* first = list_[0].window;
    DockParameters* second = list_[1].window;
    if (!towardsStart) {
        // The window after the separator moves one place on in its stack; the last one cannot.
        const std::vector<DockParameters*> stack = dockStackOrder(docked, second->area);
        auto at = std::find(stack.begin(), stack.end(), second);
        if (at == stack.end() || at + 1 == stack.end())
            return false;
        // Earlier steps may have moved this edge; it goes back to the origin first, so that the
        // exchange works on the sizes from before the drag.
        for (const Edge& e : list_)
            nearEdge(*e.window, vertical_, e.after) = position_;
        swapDockFractions(*second, **(at + 1));
        // From here on this is the window whose end edge is probed for the next separator.
        first = *(at + 1);
    } else {
        for (const Edge& e : list_)
            nearEdge(*e.window, vertical_, e.after) = position_;
        swapDockFractions(*first, *second);
    }
    layoutDockList(docked);
    step.changed = true;

    // Go on from the middle of the edge the cursor has reached.
    int32_t x = 0;
    int32_t y = 0;
    if (towardsStart) {
        // The probe lies one pixel outside the window, in the gap: a left edge at 300 gives x =
        // 299, halfway down its height.
        const Rect r = dockedPixelRect(*second, width, height, separator);
        x = vertical_ ? r.x - 1 : r.x + r.width / 2;
        y = vertical_ ? r.y + r.height / 2 : r.y - 1;
    } else {
        const Rect r = dockedPixelRect(*first, width, height, separator);
        x = vertical_ ? r.x + r.width + 1 : r.x + r.width / 2;
        y = vertical_ ? r.y + r.height / 2 : r.y + r.height + 1;
    }
    const std::optional<DockSeparator> hit = hitDockSeparator(docked, x, y, width, height, separator);
    std::vector<Edge> chain;
    if (hit)
        chain = dockSeparatorChain(docked, *hit);
    // A failed hit leaves the chain empty and ends the drag here too, so below this point hit
    // holds a value.
    if (chain.size() != 2 || chain[0].window->area != chain[1].window->area) {
        list_.clear();
        step.ended = true;
        return true;
    }
    list_ = std::move(chain);
    vertical_ = hit->vertical;
    // The position and the mouse origin must change together, because later offsets are measured
    // from both.
    position_ = hit->position;
    step.originMoved = true;
    step.originX = x;
    step.originY = y;
    return true;
}

} // namespace Window
