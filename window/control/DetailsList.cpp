/*
 * Paints the header band and single cells of a details list. Both functions first lay the text
 * out, trimmed to the column less its padding, and then place it by the measured size.
 */
#include "window/control/DetailsList.h"

#include "media/draw/ResourceService.h"

#include <algorithm>

namespace Control {

using Brushes = Resource::ColorBrushList;

void paintDetailsHeader(Window::WindowControlRenderTarget& target, Resource::TextFormat& font, int32_t width,
                        int32_t height, std::span<const DetailsHeaderColumn> columns, ButtonText* titles) {
    Resource::ColorBrushList& brushes = *target.brushList;
    target.fillRectangle(0, 0, width, height, brushes[Brushes::TitleHeader]);
    const Media::Brush& text = brushes[Brushes::Text];
    int32_t left = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const DetailsHeaderColumn& column = columns[i];
        ButtonText& title = titles[i];
        // A 100-pixel column trims its title at 84. One narrower than 16 gets width 0, since a
        // negative width would turn trimming off.
        title.layout(font, column.title, static_cast<float>(std::max(0, column.width - 16)));
        target.drawTextLayout(left + 4, (height - title.height) / 2, *title.layoutObject.get(), text);
        if (column.sortDirection != 0 && column.width > 16) {
            const float cx = static_cast<float>(left + column.width - 9),
                        cy = static_cast<float>(height) / 2.0f;
            // The sign turns the triangle: -1 puts the base at cy - 1.5 and the tip at cy + 3,
            // pointing down; 1 mirrors it.
            const float d = column.sortDirection < 0 ? 3.0f : -3.0f;
            const Media::Point2F mark[3] = {{cx - 4.0f, cy - d / 2}, {cx + 4.0f, cy - d / 2}, {cx, cy + d}};
            target.fillPath(mark, text);
        }
        target.drawLine(left + column.width - 1, 2, left + column.width - 1, height - 2,
                        brushes[Brushes::Border], 1);
        left += column.width;
    }
}

void paintDetailsCell(Window::WindowControlRenderTarget& target, Resource::TextFormat& font, ButtonText& cell,
                      std::string_view text, int32_t left, int32_t top, int32_t width, int32_t rowHeight,
                      bool right) {
    cell.layout(font, text, static_cast<float>(std::max(0, width - 8)));
    // A 30-pixel text in a 100-pixel cell starts at left + 66; a text too wide for that starts at
    // the 4-pixel padding.
    const int32_t x = right ? left + std::max(4, width - 4 - cell.width) : left + 4;
    target.drawTextLayout(x, top + (rowHeight - cell.height) / 2, *cell.layoutObject.get(),
                          (*target.brushList)[Brushes::Text]);
}

} // namespace Control
