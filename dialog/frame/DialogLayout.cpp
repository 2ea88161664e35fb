/*
 * Computes a dialog's geometry in two passes over the rows. The first finds the widest control and
 * label and adds up the heights, which settles the client size and whether OK shows. The window is
 * then placed on the screen from that size, and the second pass hands out the rectangles from the
 * top down. Both passes must use the same gaps, or the footer would leave the height reserved for
 * it.
 */
#include "dialog/frame/DialogLayout.h"

#include <algorithm>

namespace Dialog {

LayoutResult layoutDialog(const LayoutInput& in) {
    LayoutResult out;
    const int32_t H = in.lineHeight;
    // Without an okMode, OK shows for more than one row or for a row that gives its own height; a
    // single one-line row goes without.
    bool showOk = in.rows.size() > 1;
    int32_t y = 18;
    int32_t controlWidth = 300;
    int32_t labelWidth = 0;
    std::vector<int32_t> heights;
    heights.reserve(in.rows.size());
    for (const LayoutInput::Row& row : in.rows) {
        controlWidth = std::max(controlWidth, row.width);
        int32_t height = row.height;
        if (height != 0)
            showOk = true;
        else
            height = H;
        heights.push_back(height);
        y += height + 6;
        if (row.labelWidth >= 0)
            labelWidth = std::max(labelWidth, row.labelWidth);
    }
    // A widest label of 50 gives a column of 58, so with the default control width the client is
    // 300 + 24 + 58 = 382 wide.
    const int32_t labelColumn = labelWidth > 0 ? labelWidth + 8 : 0;
    int32_t width = controlWidth + 24 + labelColumn;
    if (in.okMode != 0)
        showOk = in.okMode == 1;
    // y already equals the second pass's yb, so a footer line gets 12 pixels under it; without
    // one, y itself leaves 12 under the last row.
    int32_t height = showOk || !in.buttons.empty() || in.noteWidth >= 0 ? y + 12 + H : y;
    out.centred = showOk || in.okMode == 3;
    out.enterIgnored = out.centred && (in.okMode == 3 || !in.enterSubmit);
    width = std::max(width, in.minimumWidth);
    height = std::max(height, in.minimumHeight);
    out.width = width;
    out.height = height;
    out.showOk = showOk;
    out.labelColumn = labelColumn;

    const int32_t outerWidth = width + in.frameLeft + in.frameRight;
    const int32_t outerHeight = height + in.frameTop + in.frameBottom;
    const LayoutRect& owner = in.owner;
    int32_t x;
    int32_t top;
    if (out.centred) {
        x = (owner.x + owner.x + owner.width - outerWidth) / 2;
        top = (owner.y + owner.y + owner.height - outerHeight) / 2;
    } else {
        // Only the right and bottom edges are held inside the owner here; the screen clamp below
        // handles left and top.
        x = std::min(in.anchorX, owner.x + owner.width - outerWidth);
        top = std::min(in.anchorY, owner.y + owner.height - outerHeight);
    }
    // A dialog wider than its owner may pass the screen's left or top edge by the rule above; one that
    // fits the screen is moved back onto it.
    const LayoutRect& screen = in.screen;
    if (screen.width > 0 && screen.height > 0) {
        if (outerWidth <= screen.width)
            x = std::clamp(x, screen.x, screen.x + screen.width - outerWidth);
        if (outerHeight <= screen.height)
            top = std::clamp(top, screen.y, screen.y + screen.height - outerHeight);
    }
    // The window's client origin: the frame sits around it.
    out.window = {x, top, outerWidth, outerHeight};

    y = 12;
    out.rows.reserve(in.rows.size());
    for (std::size_t i = 0; i < in.rows.size(); ++i) {
        LayoutResult::Row row;
        int32_t offset = 0;
        if (in.rows[i].labelWidth >= 0) {
            row.label = {12, y, labelColumn, H};
            offset = labelColumn;
        }
        row.control = {12 + offset, y, std::max(0, width - offset - 24), heights[i]};
        out.rows.push_back(row);
        y += heights[i] + 6;
    }
    const int32_t yb = y + 6;
    x = 12;
    if (in.noteWidth >= 0) {
        out.note = {12, yb, in.noteWidth, H};
        x = in.noteWidth + 24;
    }
    for (const LayoutInput::Button& button : in.buttons) {
        if (!button.labelled) {
            // The empty rectangle keeps out.buttons at the same indices as in.buttons.
            out.buttons.push_back({});
            continue;
        }
        const int32_t w = button.width != 0 ? button.width : 4 * H;
        out.buttons.push_back({std::min(x, width - w - 12), yb, w, H});
        x += w + 12;
    }
    if (showOk)
        out.ok = {std::max(12, width - 4 * H - 12), yb, 4 * H, H};
    return out;
}

} // namespace Dialog
