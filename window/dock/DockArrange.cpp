/*
 * Rearranges docked windows by editing the fractions, group numbers and hide flags of the caller's
 * DockParameters; it keeps no state of its own. Moves work on the sorted list from dockAreaOrder,
 * and the menu state from dockMoveItems uses the same order. The group functions hand the
 * fractions of the shown member to the one that replaces it. Completed moves and docked group or
 * area changes end in layoutDockList, while dockSwapGroupClient leaves the layout to its caller.
 */
#include "window/dock/DockArrange.h"

#include <algorithm>
#include <utility>

namespace Window {

namespace {

// Large enough to sort behind the small numbers dockGroupTabs hands out, which then turns it into
// the next one: 1, 2, 10000 becomes 1, 2, 3.
constexpr int32_t GroupAppend = 10000;

float start(const DockParameters& p) {
    return dockAxisVertical(p.area) ? p.top : p.left;
}

void takeFractions(DockParameters& to, const DockParameters& from) {
    to.left = from.left;
    to.top = from.top;
    to.right = from.right;
    to.bottom = from.bottom;
}

// Hidden members count too; floating windows and group 0 do not.
bool groupedIn(const DockParameters& p, int32_t area) {
    return p.floating == 0 && p.group != 0 && p.area == area;
}

// Shows the first member of the area's group when none is shown.
void keepOneMemberShown(DockList docked, int32_t area) {
    DockParameters* firstMember = nullptr;
    for (DockParameters* p : docked) {
        if (!groupedIn(*p, area))
            continue;
        if (p->hide == 0)
            return;
        if (firstMember == nullptr)
            firstMember = p;
    }
    // The first in list order, which need not be the first tab.
    if (firstMember != nullptr)
        firstMember->hide = 0;
}

} // namespace

std::vector<DockParameters*> dockAreaOrder(DockList docked, int32_t area) {
    std::vector<DockParameters*> list;
    for (DockParameters* p : docked)
        if (p->shown() && p->area == area)
            list.push_back(p);
    // Windows with the same start keep their list order.
    std::stable_sort(list.begin(), list.end(),
                     [](const DockParameters* a, const DockParameters* b) { return start(*a) < start(*b); });
    return list;
}

DockMoveItems dockMoveItems(DockList docked, const DockParameters& window) {
    const std::vector<DockParameters*> order = dockAreaOrder(docked, window.area);
    // Found by address, so window must be the list's own element and not a copy. The first of
    // three gets only down and last; a lone window gets none of the four.
    const auto at = std::find(order.begin(), order.end(), &window);
    DockMoveItems items;
    if (at == order.end())
        return items;
    items.present = true;
    const bool several = order.size() > 1;
    items.first = items.up = several && at != order.begin();
    items.down = items.last = several && at + 1 != order.end();
    return items;
}

void dockMoveWindow(DockList docked, DockParameters& window, DockMove move) {
    const std::vector<DockParameters*> order = dockAreaOrder(docked, window.area);
    const auto at = std::find(order.begin(), order.end(), &window);
    if (order.size() < 2 || at == order.end())
        return;
    // The box starts inverted, so the first window's fractions, within 0 to 1, replace all four
    // edges.
    float boxLeft = 1.0F, boxTop = 1.0F, boxRight = 0.0F, boxBottom = 0.0F;
    for (const DockParameters* p : order) {
        boxLeft = std::min(boxLeft, p->left);
        boxTop = std::min(boxTop, p->top);
        boxRight = std::max(boxRight, p->right);
        boxBottom = std::max(boxBottom, p->bottom);
    }
    const float width = window.right - window.left;
    const float height = window.bottom - window.top;
    switch (move) {
    case DockMove::First:
        // With spans 0-0.3, 0.3-0.6 and 0.6-1, moving the third shifts the others by 0.4 to
        // 0.4-0.7 and 0.7-1, and it takes 0-0.4. Equal tops do not shift. The window's own edges
        // are written after the loop, because the comparisons need the old ones.
        for (DockParameters* p : order) {
            if (p == &window)
                continue;
            if (p->left < window.left) {
                p->left += width;
                p->right += width;
            }
            if (p->top < window.top) {
                p->top += height;
                p->bottom += height;
            }
        }
        window.left = boxLeft;
        window.right = boxLeft + width;
        window.top = boxTop;
        window.bottom = boxTop + height;
        break;
    case DockMove::Last:
        // The mirror case, judged by the far edges: moving 0-0.3 last pulls the others to 0-0.3
        // and 0.3-0.7 and leaves 0.7-1 for the window.
        for (DockParameters* p : order) {
            if (p == &window)
                continue;
            if (p->right > window.right) {
                p->left -= width;
                p->right -= width;
            }
            if (p->bottom > window.bottom) {
                p->top -= height;
                p->bottom -= height;
            }
        }
        window.left = boxRight - width;
        window.right = boxRight;
        window.top = boxBottom - height;
        window.bottom = boxBottom;
        break;
    case DockMove::Up:
        if (at == order.begin())
            return;
        swapDockFractions(window, **(at - 1));
        break;
    case DockMove::Down:
        if (at + 1 == order.end())
            return;
        swapDockFractions(window, **(at + 1));
        break;
    }
    layoutDockList(docked);
}

void dockSwapGroupClient(DockList docked, DockParameters& window) {
    for (DockParameters* p : docked) {
        if (p == &window || !p->shown() || !groupedIn(*p, window.area))
            continue;
        // The window takes over the place of the member being hidden. Its own hide flag is not
        // changed here.
        takeFractions(window, *p);
        p->hide = 1;
    }
}

void dockSetGroup(DockList docked, DockParameters& window, bool grouped) {
    if (grouped) {
        window.group += GroupAppend;
        window.hide = 0;
        for (DockParameters* p : docked)
            if (p != &window && groupedIn(*p, window.area) && p->hide == 0)
                p->hide = 1;
    } else {
        window.group = 0;
        window.hide = 0;
        // The window's group is already 0 here, so it does not count as the shown member.
        keepOneMemberShown(docked, window.area);
    }
    layoutDockList(docked);
}

void dockMoveToArea(DockList docked, DockParameters& window, int32_t area) {
    if (window.group == 0 || window.floating != 0) {
        window.area = area;
        if (window.floating == 0)
            layoutDockList(docked);
        return;
    }
    // A shown window leaves its place to one other member of the old group. This must come before
    // the area changes, since the search uses window.area.
    if (window.hide == 0) {
        for (DockParameters* p : docked) {
            if (p != &window && groupedIn(*p, window.area)) {
                takeFractions(*p, window);
                p->hide = 0;
                break;
            }
        }
    }
    window.area = area;
    window.group = GroupAppend;
    // If the new area's group shows a member, the window takes its place; otherwise it keeps its
    // own fractions.
    for (DockParameters* p : docked) {
        if (p != &window && p->hide == 0 && groupedIn(*p, area)) {
            takeFractions(window, *p);
            p->hide = 1;
        }
    }
    window.hide = 0;
    layoutDockList(docked);
}

std::vector<DockParameters*> dockGroupTabs(DockList docked, int32_t area) {
    std::vector<DockParameters*> tabs;
    for (DockParameters* p : docked)
        if (groupedIn(*p, area))
            tabs.push_back(p);
    std::stable_sort(tabs.begin(), tabs.end(),
                     [](const DockParameters* a, const DockParameters* b) { return a->group < b->group; });
    int32_t number = 1;
    // Renumbers the members themselves from 1, so calling this changes the list's data and closes
    // gaps.
    for (DockParameters* p : tabs)
        p->group = number++;
    return tabs;
}

int32_t dockTabAt(int32_t x, int32_t width, int32_t count) {
    if (count <= 0 || width <= 0)
        return -1;
    // The product is formed in 64 bits so that it cannot overflow. With width 300 and 3 tabs, x =
    // 150 gives tab 1, and x = 350 gives 3, clamped to 2.
    return std::clamp(static_cast<int32_t>(static_cast<int64_t>(x) * count / width), 0, count - 1);
}

std::pair<int32_t, int32_t> dockTabSpan(int32_t index, int32_t width, int32_t count) {
    if (count <= 0)
        return {0, 0};
    // Neighbours share an edge and the last tab ends at width, so rounding leaves no gap: width
    // 100 with 3 tabs gives 0-33, 33-66 and 66-100.
    return {index * width / count, (index + 1) * width / count};
}

} // namespace Window
