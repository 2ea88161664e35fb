/*
 * Shows items as rows of text cells under an optional header, with check boxes and a scroll bar,
 * and reports clicks, scrolling and state changes through callbacks. `lines_` holds the item
 * pointers in display order, and `top_` is the first row shown, kept in range by setTop. Mouse
 * input is made local to the list and offered to `procedure`. Painting goes through paint, which
 * after a scroll tries to move the pixels described by `painted_` and otherwise draws everything.
 * Clearing `painted_.surface` marks those pixels stale: methods that change rows or columns
 * without painting do so and leave the drawing to a later paint.
 */
#include "window/control/ListViewControl.h"

#include "media/draw/ResourceService.h"
#include "platform/KeyMap.h"
#include "window/WindowMouseService.h"
#include "window/control/LayoutControl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Control {
namespace {

using Brushes = Resource::ColorBrushList;
// Both the bar's own width and what rowsWidth takes off the rows, so the two cannot disagree.
constexpr int32_t kBarWidth = 16;

} // namespace

ListViewControl::ListViewControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w,
                                 int32_t h, bool headerVisible, bool checkBoxes)
    : WindowControlRenderTarget(container, x, y, w, h), headerVisible_(headerVisible),
      checkBoxes_(checkBoxes), bar_(*this, -kBarWidth, 0, kBarWidth, 0) {
    // The font height is rounded up to a whole pixel and given 4 pixels of room: 13.3 becomes 14,
    // so the row is 18 high. Without a font the row height keeps its initial value.
    if (Resource::TextFormat* font = controlFont())
        rowHeight_ = std::max(16, static_cast<int32_t>(font->getHeight() + 0.999f) + 4);
    takesWheel = true;
    takesRightButton = true;
    bar_.y = rowsTop();
    bar_.visible = false;
    // A report of the row already on top is dropped, so it causes neither a notification nor a
    // paint. Otherwise LVN_BEGINSCROLL goes out while `top_` still has the old value, and only
    // then do the rows move.
    bar_.scrollCallback = [this](ScrollBarControl&, int32_t first) {
        if (first == top_)
            return;
        if (notify)
            notify(LVN_BEGINSCROLL, -1);
        setTop(first);
        paint(true);
    };
    bar_.updateLayout();
}

// Runs in the destructor's body, while the list's own members still exist.
ListViewControl::~ListViewControl() {
    if (destroyed)
        destroyed();
}

int32_t ListViewControl::insertColumn(int32_t index, std::string title, int32_t width) {
    if (index < 0)
        return -1;
    // An index past the end appends, and the index really used is returned.
    index = std::min(index, columnCount());
    columns_.insert(columns_.begin() + index, Column{std::move(title), width});
    // Cells are stored by row slot times column count plus column, so a new column shifts what
    // each index means and the old cells cannot be kept.
    cells_.clear();
    painted_.surface = nullptr;
    return index;
}

int32_t ListViewControl::insertItem(int32_t index, void* item) {
    if (index < 0)
        return -1;
    index = std::min(index, itemCount());
    // With check boxes a new line starts at image 1, the empty box; image 2 is the ticked one and
    // 0 stands for no box.
    lines_.insert(lines_.begin() + index, Line{item, static_cast<uint8_t>(checkBoxes_ ? 1 : 0), false});
    painted_.surface = nullptr;
    updateBar();
    return index;
}

void ListViewControl::deleteAllItems() {
    lines_.clear();
    top_ = 0;
    updateBar();
    repaint();
}

bool ListViewControl::getItem(int32_t line, void*& item) const {
    if (line < 0 || line >= itemCount())
        return false;
    item = lines_[static_cast<std::size_t>(line)].item;
    return true;
}

bool ListViewControl::setItem(int32_t line, void* item) {
    if (line < 0 || line >= itemCount())
        return false;
    lines_[static_cast<std::size_t>(line)].item = item;
    painted_.surface = nullptr;
    return true;
}

// A linear search that gives the first match when the same pointer is in the list more than once,
// or -1.
int32_t ListViewControl::findItem(const void* item) const {
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].item == item)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t ListViewControl::stateImage(int32_t line) const {
    return line >= 0 && line < itemCount() ? lines_[static_cast<std::size_t>(line)].image : 0;
}

void ListViewControl::setStateImage(int32_t line, int32_t image) {
    if (line < 0 || line >= itemCount() || !checkBoxes_)
        return;
    Line& target = lines_[static_cast<std::size_t>(line)];
    if (target.image == image)
        return;
    // Stored before the notification, so that the receiver reads the new image. The repaint comes
    // last and also shows whatever the receiver changed; `target` is not used after the call,
    // since the receiver may alter the lines.
    target.image = static_cast<uint8_t>(image);
    if (notify)
        notify(LVN_ITEMCHANGED, line);
    repaint();
}

// The bulk form of setStateImage: it asks `image` for the state of each item, but sends no
// LVN_ITEMCHANGED and does not paint.
void ListViewControl::setStateImages(const std::function<int32_t(void* item)>& image) {
    if (!checkBoxes_)
        return;
    for (Line& line : lines_)
        line.image = static_cast<uint8_t>(image(line.item));
    painted_.surface = nullptr;
}

bool ListViewControl::isSelected(int32_t line) const {
    return line >= 0 && line < itemCount() && lines_[static_cast<std::size_t>(line)].selected;
}

// Leaves at most one line selected. A line that matches no index, such as -1, clears the
// selection, and nothing is painted when no flag changes.
void ListViewControl::selectLine(int32_t line) {
    bool changed = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const bool on = static_cast<int32_t>(i) == line;
        changed |= lines_[i].selected != on;
        lines_[i].selected = on;
    }
    if (changed)
        repaint();
}

// `order[i]` is the present index of the line that goes to place i: {2, 0, 1} turns A, B, C into
// C, A, B. Check state and selection travel with their line, while `top_` stays where it is.
void ListViewControl::reorder(const std::vector<uint32_t>& order) {
    if (order.size() != lines_.size())
        return;
    // Built aside so that an index out of range leaves `lines_` untouched. The swap afterwards
    // lets both vectors keep their storage for the next sort.
    sorted_.clear();
    for (uint32_t index : order) {
        if (index >= lines_.size())
            return;
        sorted_.push_back(lines_[index]);
    }
    lines_.swap(sorted_);
    painted_.surface = nullptr;
}

int32_t ListViewControl::rowsHeight() const {
    return std::max(0, fullRect.height - rowsTop());
}

// Counts whole rows only: 80 pixels of 18-pixel rows give 4. The partly visible fifth is left to
// paintRows, which draws one row more.
int32_t ListViewControl::visibleRows() const {
    return rowHeight_ > 0 ? rowsHeight() / rowHeight_ : 0;
}

int32_t ListViewControl::rowsWidth() const {
    return std::max(0, fullRect.width - (bar_.visible ? kBarWidth : 0));
}

// Takes list-local coordinates. The header, the bar, the space below the last item and the space
// right of the last column all return the default Hit.
ListViewControl::Hit ListViewControl::subItemHitTest(int32_t x, int32_t y) const {
    Hit hit;
    const int32_t top = rowsTop();
    if (x < 0 || x >= rowsWidth() || y < top || y >= top + rowsHeight())
        return hit;
    const int32_t line = top_ + (y - top) / rowHeight_;
    if (line >= itemCount())
        return hit;
    int32_t left = 0;
    for (int32_t column = 0; column < columnCount(); ++column) {
        const int32_t width = columns_[static_cast<std::size_t>(column)].width;
        if (x >= left && x < left + width) {
            hit.line = line;
            hit.column = column;
            hit.onStateIcon = column == 0 && checkBoxes_ && x < left + checkWidth();
            return hit;
        }
        left += width;
    }
    return hit;
}

bool ListViewControl::getSubItemRect(int32_t line, int32_t column, Window::Rect& rect) const {
    if (line < 0 || line >= itemCount() || column < 0 || column >= columnCount())
        return false;
    int32_t left = 0;
    for (int32_t i = 0; i < column; ++i)
        left += columns_[static_cast<std::size_t>(i)].width;
    int32_t width = columns_[static_cast<std::size_t>(column)].width;
    if (column == 0) {
        left += checkWidth();
        width -= checkWidth();
    }
    rect = {left, rowsTop() + (line - top_) * rowHeight_, std::max(0, width), rowHeight_};
    return true;
}

void ListViewControl::scroll(int32_t dy) {
    if (rowHeight_ <= 0 || dy == 0)
        return;
    // Rounded away from zero, so that a small distance still moves a row: with 18-pixel rows, 20
    // gives 2 rows, 36 gives 2 and -5 gives -1.
    const int32_t rows = dy / rowHeight_ + (dy % rowHeight_ != 0 ? (dy < 0 ? -1 : 1) : 0);
    // Sent before the clamp, so it goes out even when the list is already at its end and nothing
    // is painted.
    if (notify)
        notify(LVN_BEGINSCROLL, -1);
    const int32_t before = top_;
    setTop(top_ + rows);
    if (top_ != before)
        paint(true);
}

void ListViewControl::setTop(int32_t top) {
    // The last page stays full: 10 items with 4 visible rows allow 0 to 6, and a list that fits
    // stays at 0. This does not paint; callers do.
    top_ = std::clamp(top, 0, std::max(0, itemCount() - visibleRows()));
    if (bar_.visible)
        bar_.setViewRange(top_, top_ + visibleRows() - 1);
}

void ListViewControl::updateBar() {
    painted_.surface = nullptr;
    // Depends on the height alone, so showing the bar, which narrows the rows, cannot change the
    // answer.
    const bool shown = itemCount() > visibleRows() && visibleRows() > 0;
    if (shown != bar_.visible) {
        bar_.visible = shown;
        // The bar's appearance changes rowsWidth, so the cells are made anew.
        cells_.clear();
    }
    bar_.y = rowsTop();
    bar_.updateLayout();
    bar_.procMove();
    if (shown) {
        bar_.minimum = 0;
        bar_.maximum = itemCount() - 1;
    }
    // Last, because it needs the bar's new visibility and range, and because fewer items or a
    // taller list may have put `top_` out of range.
    setTop(top_);
}

void ListViewControl::procMove() {
    updateBar();
}

void ListViewControl::repaint() {
    procPaint();
}

void ListViewControl::procPaint() {
    paint(false);
}

void ListViewControl::paint(bool scrolled) {
    Resource::TextFormat* font = canPaintControl(*this) ? controlFont() : nullptr;
    if (font == nullptr) {
        // Whatever this call should have shown is not on the surface, so the next paint must be a
        // whole one, even after a scroll.
        painted_.surface = nullptr;
        return;
    }
    {
        ControlPaintScope scope(*this);
        ++paintCount;
        Resource::ColorBrushList& brushes = *brushList;
        const Media::Brush& border = brushes[Brushes::Border];
        int32_t bandTop = 0, bandBottom = 0;
        if (scrolled && moveDrawnRows(bandTop, bandBottom)) {
            ++movedPaints;
            // The uncovered band, drawn as a whole paint draws it there. The first row's top pixel row
            // and the row boundary at the band's lower edge are drawn again too: a row's lines reach
            // half a pixel into its neighbours, so a moved boundary pixel holds both rows' halves where
            // a whole paint has one, and the reverse.
            const int32_t top = std::max(rowsTop(), 1);
            const auto drawBand = [&](int32_t from, int32_t to) {
                Media::RenderTarget::DrawSection band(*this, fullRect.x, fullRect.y + from,
                                                      fullRect.x + fullRect.width, fullRect.y + to, true);
                originX = fullRect.x;
                originY = fullRect.y;
                fillArea(brushes[Brushes::Background]);
                paintRows(*font, from, to);
                drawRectangle(0, 0, fullRect.width, fullRect.height, border, 1);
            };
            // The band starts at `top` only when the rows moved down, since moveDrawnRows refuses
            // a shift as large as the area. With rows from 20, a height of 200 and a shift of 18,
            // the band 20 to 38 is drawn to 39; a shift of -18 draws 181 to 199 and then 20 to 21.
            if (bandTop == top) {
                drawBand(bandTop, std::min(bandBottom + 1, fullRect.height - 1));
            } else {
                drawBand(bandTop, bandBottom);
                drawBand(top, top + 1);
            }
        } else {
            fillArea(brushes[Brushes::Background]);
            if (headerVisible_) {
                // `titles_` runs parallel to `header_`, one entry per column, and is resized only
                // when the column count changes so that its entries last between paints.
                if (header_.size() != columns_.size()) {
                    header_.resize(columns_.size());
                    titles_.resize(columns_.size());
                }
                for (std::size_t i = 0; i < columns_.size(); ++i)
                    header_[i] = {columns_[i].title, columns_[i].width, 0};
                paintDetailsHeader(*this, *font, rowsWidth(), headerHeight(), header_, titles_.data());
            }
            paintRows(*font, rowsTop(), fullRect.height);
            drawRectangle(0, 0, fullRect.width, fullRect.height, border, 1);
        }
        // Records what the surface now holds; the next scrolled paint measures its shift from this
        // `top_`.
        painted_ = {target->surface(), fullRect, top_};
        // Inside the list's draw, so that one present shows both.
        if (bar_.visible)
            bar_.procPaint();
    }
    // After the list's own drawing scope has closed, so that the overlays lie on top of the rows.
    for (Window::WindowControl* overlay : overlays)
        if (overlay->visible)
            overlay->procPaint();
}

void ListViewControl::paintRows(Resource::TextFormat& font, int32_t from, int32_t to) {
    Resource::ColorBrushList& brushes = *brushList;
    const int32_t width = rowsWidth();
    // One more than the whole rows, for the row cut off at the bottom edge.
    const int32_t slots = visibleRows() + 1;
    const std::size_t perLine = columns_.size();
    if (cells_.size() != static_cast<std::size_t>(slots) * perLine)
        cells_.resize(static_cast<std::size_t>(slots) * perLine);
    const int32_t top = rowsTop();
    // With a line on each side, clipped, in case a cell's ink reaches past its row.
    const int32_t first = std::max(top_, top_ + std::max(0, from - top) / rowHeight_ - 1);
    // The end is rounded up and one line added, as the start is rounded down and one taken off.
    // With rows from 20 and height 18, the band 56 to 74 covers the third row and draws the second
    // to the fourth. The limit of `slots` lines keeps two drawn lines from sharing a cell.
    const int32_t last = std::min(
        {itemCount(), top_ + slots, top_ + (std::max(0, to - top) + rowHeight_ - 1) / rowHeight_ + 1});
    const Media::Brush& border = brushes[Brushes::Border];
    const Media::Brush& text = brushes[Brushes::Text];
    for (int32_t line = first; line < last; ++line) {
        const Line& entry = lines_[static_cast<std::size_t>(line)];
        const int32_t y = top + (line - top_) * rowHeight_;
        // Drawn first, so that the box, the text and the grid lines stay visible over it.
        if (entry.selected)
            fillRectangle(0, y, width, y + rowHeight_, brushes[Brushes::ButtonBodySelect]);
        int32_t left = 0;
        for (std::size_t column = 0; column < perLine; ++column) {
            const int32_t columnWidth = columns_[column].width;
            int32_t cellLeft = left;
            if (column == 0 && checkBoxes_) {
                const int32_t box = std::max(8, rowHeight_ - 8);
                const int32_t bx = left + (checkWidth() - box) / 2, by = y + (rowHeight_ - box) / 2;
                drawRectangle(bx, by, bx + box, by + box, text, 1);
                if (entry.image == 2) {
                    // A tick inside the box.
                    drawLine(bx + box / 5, by + box / 2, bx + box * 2 / 5, by + box * 3 / 4, text, 2);
                    drawLine(bx + box * 2 / 5, by + box * 3 / 4, bx + box * 4 / 5, by + box / 4, text, 2);
                }
                cellLeft += checkWidth();
            }
            ButtonText& cell = cells_[static_cast<std::size_t>(line % slots) * perLine + column];
            const std::string_view shown =
                getText ? getText(entry.item, static_cast<int32_t>(column)) : std::string_view();
            paintDetailsCell(*this, font, cell, shown, cellLeft, y, columnWidth - (cellLeft - left),
                             rowHeight_);
            left += columnWidth;
            drawLine(left - 1, y, left - 1, y + rowHeight_, border, 1);
        }
        drawLine(0, y + rowHeight_ - 1, width, y + rowHeight_ - 1, border, 1);
    }
}

// Moves the rows already on the surface to their new place and gives the band left to draw. It
// returns false, having moved nothing, when the last paint cannot be reused: another surface, a
// changed or partly hidden rectangle, or an overlay present.
bool ListViewControl::moveDrawnRows(int32_t& bandTop, int32_t& bandBottom) {
    auto same = [](const Window::Rect& a, const Window::Rect& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    // An editor over the rows would move with them.
    if (painted_.surface == nullptr || painted_.surface != target->surface() ||
        !same(painted_.rect, fullRect) || !same(visibleRect, fullRect) || !overlays.empty())
        return false;
    // The rows' pixels between the border lines (with no header the top border lies over the first row).
    const int32_t top = std::max(rowsTop(), 1), bottom = fullRect.height - 1;
    // Positive when scrolling towards the start: from row 5 to row 3 with 18-pixel rows it is 36,
    // and the picture moves down. It is computed in 64 bits so that a long jump cannot overflow
    // before the range check below.
    const int64_t shift = (static_cast<int64_t>(painted_.top) - top_) * rowHeight_;
    // No shift leaves no band to draw, and a shift of the whole area leaves no row to keep.
    if (shift == 0 || std::abs(shift) >= bottom - top)
        return false;
    const auto dy = static_cast<int32_t>(shift);
    moveRows(0, top, fullRect.width, bottom, dy);
    bandTop = dy > 0 ? top : bottom + dy;
    bandBottom = dy > 0 ? top + dy : bottom;
    return true;
}

// False also when no procedure is set, which lets the caller fall back on its default action.
bool ListViewControl::send(uint32_t message, int32_t x, int32_t y) {
    return procedure && procedure(message, x, y);
}

void ListViewControl::procMouseMove(int32_t x, int32_t y) {
    send(Window::WM_MOUSEMOVE, localX(x), localY(y));
}

// `dx` and `dy` are added to the unchanged press point, so they count from the press and not from
// the previous move.
void ListViewControl::procMouseDrag(int32_t dx, int32_t dy) {
    if (capture_)
        send(Window::WM_MOUSEMOVE, pressX_ + dx, pressY_ + dy);
}

void ListViewControl::procLButtonDown(int32_t x, int32_t y) {
    const int32_t lx = localX(x), ly = localY(y);
    // Held, so that the release and the drags come back here.
    pressed = true;
    pressX_ = lx;
    pressY_ = ly;
    headerPress_ = -1;
    if (router != nullptr)
        router->setFocus(this);
    // A header press takes no capture and starts no drag; it only remembers the column, and the
    // release decides whether it was a click. A press right of the last column leaves -1.
    if (headerVisible_ && ly < headerHeight()) {
        int32_t left = 0;
        for (int32_t column = 0; column < columnCount(); ++column) {
            const int32_t width = columns_[static_cast<std::size_t>(column)].width;
            if (lx >= left && lx < left + width)
                headerPress_ = column;
            left += width;
        }
        return;
    }
    capture_ = true;
    if (router != nullptr)
        router->beginDrag(x, y);
    // A procedure that returns true takes the press over, and the selection stays as it was.
    // Otherwise the line under the pointer becomes the selected one.
    if (!send(Window::WM_LBUTTONDOWN, lx, ly))
        selectLine(subItemHitTest(lx, ly).line);
}

void ListViewControl::procLButtonUp(int32_t x, int32_t y) {
    const int32_t lx = localX(x), ly = localY(y);
    if (headerPress_ >= 0) {
        const int32_t column = headerPress_;
        // Cleared before the notification, so that the press is already finished when the receiver
        // runs.
        headerPress_ = -1;
        int32_t left = 0;
        for (int32_t i = 0; i < column; ++i)
            left += columns_[static_cast<std::size_t>(i)].width;
        // A click counts only when the release is over the column that was pressed; moving off it
        // first cancels the click.
        if (ly >= 0 && ly < headerHeight() && lx >= left &&
            lx < left + columns_[static_cast<std::size_t>(column)].width && notify)
            notify(LVN_COLUMNCLICK, column);
        return;
    }
    if (!capture_)
        return;
    send(Window::WM_LBUTTONUP, lx, ly);
    // The button-up message goes out with the capture still held; it is dropped before
    // WM_CAPTURECHANGED, so the procedure sees the end of the drag in that order.
    capture_ = false;
    send(Window::WM_CAPTURECHANGED, lx, ly);
}

void ListViewControl::procDragCancel() {
    headerPress_ = -1;
    // Tested and cleared in one step, so a second cancel sends nothing. No pointer position is
    // given here, so the press point is reported.
    if (std::exchange(capture_, false))
        send(Window::WM_CAPTURECHANGED, pressX_, pressY_);
}

void ListViewControl::procDragStop() {}

void ListViewControl::procRButtonDown(int32_t x, int32_t y) {
    // Held, so that the release comes back here.
    pressed = true;
    send(Window::WM_RBUTTONDOWN, localX(x), localY(y));
}

void ListViewControl::procRButtonUp(int32_t x, int32_t y) {
    send(Window::WM_RBUTTONUP, localX(x), localY(y));
}

void ListViewControl::procMouseWheel(int32_t, int32_t, int32_t delta) {
    // One row per 40 units: a delta of 120 scrolls 3 rows towards the start. A delta smaller than
    // 40 either way becomes 0, which scroll ignores.
    scroll(-(delta / 40) * rowHeight_);
}

// Space toggles the first selected line through setStateImage, which notifies and repaints. Any
// other key, a list without check boxes or an empty selection returns false, leaving the key
// unhandled.
bool ListViewControl::procKeyDown(int32_t key) {
    if (key != Platform::VK_SPACE || !checkBoxes_)
        return false;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].selected) {
            setStateImage(static_cast<int32_t>(i), lines_[i].image == 2 ? 1 : 2);
            return true;
        }
    return false;
}

} // namespace Control
