#pragma once

// Moving a separator of the docking layout with the mouse.
//
// start() finds the separator under a main-area point and follows its line in both directions, so that
// every window with an edge on the line moves with it; drag() applies one mouse offset: it keeps every
// listed window at least 24 pixels, shows the exchange cursor near the far edge of a two-window stack
// and exchanges the two neighbours when the mouse goes beyond it. Every change lays the docked windows
// out again; drawing is the caller's part.
//
// Main thread only. It points at the docked windows' parameters, which the caller keeps alive while a
// drag lasts.

#include "window/dock/DockLayout.h"

#include <vector>

namespace Window {

enum class DockCursor { Sizing, Exchange };

class DockSeparatorDrag {
public:
    struct Edge {
        DockParameters* window;
        bool after; // the window lies after the separator (its left or top edge is on it)
    };
    struct Step {
        DockCursor cursor = DockCursor::Sizing;
        bool changed = false;     // the fractions moved; the layout was redone
        bool ended = false;       // no separator remains after an exchange
        bool originMoved = false; // the drag goes on from (originX, originY)
        int32_t originX = 0;
        int32_t originY = 0;
    };

    // The separator at (x, y) and its chain; false (and nothing listed) when there is none.
    bool start(DockList docked, int32_t x, int32_t y, int32_t width, int32_t height, int32_t separator);
    // One drag offset from the drag origin, in main-area pixels.
    Step drag(DockList docked, int32_t dx, int32_t dy, int32_t width, int32_t height, int32_t separator);
    void cancel() { list_.clear(); }

    bool active() const { return !list_.empty(); }
    bool vertical() const { return vertical_; }
    float position() const { return position_; }
    const std::vector<Edge>& list() const { return list_; }
    bool contains(const DockParameters* window) const;

private:
    bool exchange(DockList docked, bool towardsStart, int32_t width, int32_t height, int32_t separator,
                  Step& step);

    bool vertical_ = false;
    float position_ = 0.0F;
    std::vector<Edge> list_;
};

// The windows on the separator `hit`, the pair first; empty when the chain breaks.
std::vector<DockSeparatorDrag::Edge> dockSeparatorChain(DockList docked, const DockSeparator& hit);

} // namespace Window
