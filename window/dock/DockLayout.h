#pragma once

// The docking arrangement of the tool windows, as fractions of the main area.
//
// DockParameters: one tool window's layout keys, bound to its own section of the state file.
// The free functions work on the docked client list (hidden windows included, in construction order):
// clamping, carving the five areas and stacking their windows, the pixel rectangle of a window, the
// separator hit test and making room for a window that is shown again. None of them raises errors:
// degenerate fractions are clamped and spans below 0.001 count as 0.001.
//
// Main thread only. The functions only point at the parameters they are given; callers own them.

#include "core/app/Config.h"
#include "window/WindowMouse.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Window {

enum DockArea : int32_t { AreaLeft = 0, AreaRight = 1, AreaTop = 2, AreaBottom = 3, AreaCentre = 4 };

// The least width and height, in pixels, of a docked window whose default sets no other.
inline constexpr int32_t kDockMinimumPixels = 24;

// A tool window's layout as its constructor gives it.
struct DockDefault {
    float left = 0.0F;
    float top = 0.0F;
    float right = 1.0F;
    float bottom = 1.0F;
    int32_t area = AreaLeft;
    bool visible = true;
    // Pixels that showing another window does not take from this one.
    int32_t minimumWidth = kDockMinimumPixels;
    int32_t minimumHeight = kDockMinimumPixels;
};

// A built-in tool window: section, title, default layout and floating flags.
struct DockBuiltin {
    const char* section;
    const char* title;
    DockDefault layout;
    int32_t flags;
};

// The built-in tool windows other than the numbered explorers.
std::span<const DockBuiltin> dockBuiltins();
// Where the numbered explorers go among the built-ins when the windows are made.
std::size_t dockExplorerSlot();
// Section, title and layout of explorer number `n` (from 1): the first is visible.
DockBuiltin dockExplorer(int32_t n, std::string& section, std::string& title);

class DockParameters {
public:
    DockParameters(std::string section, const DockDefault& layout);
    DockParameters(const DockParameters&) = delete;
    DockParameters& operator=(const DockParameters&) = delete;

    const std::string& section() const { return section_; }
    void load(const System::IniFile& file) { set_.load(file); }
    void save(System::IniFile& file) const { set_.save(file); }

    bool shown() const { return hide == 0 && floating == 0; }

    float left = 0.0F;
    float top = 0.0F;
    float right = 1.0F;
    float bottom = 1.0F;
    int32_t area = 0;
    int32_t hide = 0;
    int32_t group = 0;
    int32_t floating = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    int32_t zoom = 0;
    // Not saved: the window's kind sets them.
    int32_t minimumWidth = kDockMinimumPixels;
    int32_t minimumHeight = kDockMinimumPixels;

private:
    std::string section_;
    System::Config::ParameterSet set_;
    System::Config::Float left_;
    System::Config::Float top_;
    System::Config::Float right_;
    System::Config::Float bottom_;
    System::Config::Int area_;
    System::Config::Int hide_;
    System::Config::Int group_;
    System::Config::Int floating_;
    System::Config::Int x_;
    System::Config::Int y_;
    System::Config::Int w_;
    System::Config::Int h_;
    System::Config::Int zoom_;
};

using DockList = std::span<DockParameters* const>;

// Left and top into [0, 0.999], right into [left, 1], bottom into [top, 1].
void clampDockLayout(DockList docked);
// Lays the areas out in the order left, right, top, bottom, centre and stacks the shown windows of each.
void carveDockAreas(DockList docked);
// Clamps, then carves.
void layoutDockList(DockList docked);
// The shown windows of `area` in stacking order: by the centre of their span along the area's axis.
std::vector<DockParameters*> dockStackOrder(DockList docked, int32_t area);
// The same into `list`, which keeps its storage.
void dockStackOrder(DockList docked, int32_t area, std::vector<DockParameters*>& list);
// Left and right areas stack top to bottom; the others left to right.
inline bool dockAxisVertical(int32_t area) {
    return area == AreaLeft || area == AreaRight;
}
void swapDockFractions(DockParameters& a, DockParameters& b);
// The pixel rectangle of a docked window in a main area of `width` x `height` with separators of
// `separator` pixels, which lie right of and below the window.
Rect dockedPixelRect(const DockParameters& p, int32_t width, int32_t height, int32_t separator);

struct DockSeparator {
    bool vertical = false; // between a left and a right neighbour
    float position = 0.0F; // fraction
    DockParameters* before = nullptr;
    DockParameters* after = nullptr;
};

// The separator under the main-area point (x, y), if the two nearest shown windows share an edge there.
std::optional<DockSeparator> hitDockSeparator(DockList docked, int32_t x, int32_t y, int32_t width,
                                              int32_t height, int32_t separator);
// The main area in pixels and the separator after each window; a zero size keeps no minimum.
struct DockPixels {
    int32_t width = 0;
    int32_t height = 0;
    int32_t separator = 0;
};

// Gives the hidden window `window` room, taken from its neighbours in proportion to their sizes:
// - in an area with shown windows, from those windows along the area's axis; it takes its own span but
//   no more than an equal share of the area, about its own middle (moved inside the area if need be);
// - in an empty side area, from every shown window, scaled away from that side by the window's extent;
// - in an empty centre, from the top and bottom areas (else the left and right ones), scaled towards
//   the main area's edges, and it takes the gap between them.
// No neighbour is made smaller than its minimum at `pixels`; the window gets less instead. Hiding a
// window needs nothing here: the layout shares its room among the rest in proportion.
void makeDockAreaSpace(DockList docked, DockParameters& window, const DockPixels& pixels = {});

} // namespace Window
