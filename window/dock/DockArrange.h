#pragma once

// Rearranging docked tool windows: the order moves of the arrangement menu, groups and their tabs.
//
// Each function works on the docked client list (hidden windows included, in construction order) and
// leaves the fractions clamped and laid out where the arrangement changed; showing the result is the
// caller's part. Main thread only; the parameters belong to the caller.

#include "window/dock/DockLayout.h"

#include <vector>

namespace Window {

// The enabled state of "先頭に移動", "上に移動", "下に移動" and "最後に移動"; none present while the
// window is not a shown window of its area.
struct DockMoveItems {
    bool present = false;
    bool first = false;
    bool up = false;
    bool down = false;
    bool last = false;
};

enum class DockMove { First, Up, Down, Last };

// The shown windows of `area` by their start along the area's axis.
std::vector<DockParameters*> dockAreaOrder(DockList docked, int32_t area);
DockMoveItems dockMoveItems(DockList docked, const DockParameters& window);
// Nothing while the area holds fewer than two shown windows or the window is not one of them.
void dockMoveWindow(DockList docked, DockParameters& window, DockMove move);

// The window takes the fractions of the shown members of its area's group, which are hidden.
void dockSwapGroupClient(DockList docked, DockParameters& window);
// Groups or ungroups the window within its area; one member of a group stays shown.
void dockSetGroup(DockList docked, DockParameters& window, bool grouped);
// A docked window changes area; a grouped one passes its old group on and joins the new one shown.
void dockMoveToArea(DockList docked, DockParameters& window, int32_t area);

// The grouped windows of `area` (hidden ones included), renumbered 1, 2, ... by group number.
std::vector<DockParameters*> dockGroupTabs(DockList docked, int32_t area);
// The tab under strip x of a strip `width` wide with `count` tabs.
int32_t dockTabAt(int32_t x, int32_t width, int32_t count);
// The left and right of tab `index`.
std::pair<int32_t, int32_t> dockTabSpan(int32_t index, int32_t width, int32_t count);

} // namespace Window
