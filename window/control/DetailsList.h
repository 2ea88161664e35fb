#pragma once

// The header and cells of the program's details lists (the explorer's folder view, the dialogs' list
// view): one drawing of each, so that both lists look alike.
//
// Main thread only; the target must be inside its paint scope.

#include "window/WindowClient.h"
#include "window/control/ButtonControl.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace Control {

struct DetailsHeaderColumn {
    std::string_view title; // shown as given
    int32_t width = 0;
    int32_t sortDirection = 0; // 1 ascending mark, -1 descending, 0 none
};

// The header band (0, 0, width, height): each title, its sort mark and a line at its right edge.
// `titles` keeps one layout per column between paints.
void paintDetailsHeader(Window::WindowControlRenderTarget& target, Resource::TextFormat& font, int32_t width,
                        int32_t height, std::span<const DetailsHeaderColumn> columns, ButtonText* titles);

// One cell's text, laid out into `cell` (kept between paints), trimmed to the column and centred
// vertically in the row; `right` aligns it to the column's right edge.
void paintDetailsCell(Window::WindowControlRenderTarget& target, Resource::TextFormat& font, ButtonText& cell,
                      std::string_view text, int32_t left, int32_t top, int32_t width, int32_t rowHeight,
                      bool right = false);

} // namespace Control
