#pragma once

// A table drawn by the program: an optional header, rows under it with grid lines, optional check
// boxes in front of the first column, the selected row filled, and a vertical scroll bar when the rows
// do not fit. The control stores no texts: each cell asks `getText` with the line's item pointer
// whenever it is drawn, and the layouts of the lines in view are kept between paints.
//
// The owner watches the mouse over the rows through `procedure` (handled messages stop there); a
// click on a header column reports LVN_COLUMNCLICK, a changed state image LVN_ITEMCHANGED and a
// scroll LVN_BEGINSCROLL through `notify`, before the change is drawn. Space toggles the selected
// line's check box. Coordinates are pixels from the control's top-left corner; the rows' area starts
// under the header.
//
// A scroll moves the rows already drawn and draws only the rows it uncovers, so an owner that changes
// what `getText` answers paints the control again (procPaint) to show it.
//
// Main thread only. Lines hold item pointers the owner keeps alive.

#include "window/WindowClient.h"
#include "window/control/ButtonControl.h"
#include "window/control/DetailsList.h"
#include "window/control/RangeControl.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Control {

class ListViewControl : public Window::WindowControlRenderTarget {
public:
    static constexpr int32_t LVN_ITEMCHANGED = -101;
    static constexpr int32_t LVN_COLUMNCLICK = -108;
    static constexpr int32_t LVN_BEGINSCROLL = -180;

    struct Hit {
        int32_t line = -1;
        int32_t column = -1;
        bool onStateIcon = false;
    };

    ListViewControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h,
                    bool headerVisible, bool checkBoxes);
    ~ListViewControl() override;

    // A negative result: the column was not inserted.
    int32_t insertColumn(int32_t index, std::string title, int32_t width);
    int32_t columnCount() const { return static_cast<int32_t>(columns_.size()); }
    // The line's index, or -1 for an index outside 0 .. count.
    int32_t insertItem(int32_t index, void* item);
    void deleteAllItems();
    int32_t itemCount() const { return static_cast<int32_t>(lines_.size()); }
    // False for a line that does not exist.
    bool getItem(int32_t line, void*& item) const;
    bool setItem(int32_t line, void* item);
    // The first line holding `item`, or -1.
    int32_t findItem(const void* item) const;
    // 0 none, 1 unchecked, 2 checked. Setting a different image reports LVN_ITEMCHANGED.
    int32_t stateImage(int32_t line) const;
    void setStateImage(int32_t line, int32_t image);
    bool isSelected(int32_t line) const;
    // The line alone becomes selected (one selection at most); -1 clears it.
    void selectLine(int32_t line);
    // Sets every line's state image to `image(item)` (1 or 2) at once, with no notification. Does not
    // repaint.
    void setStateImages(const std::function<int32_t(void* item)>& image);
    // Puts the lines in the order given by their current indices (a permutation of 0 .. count - 1;
    // anything else changes nothing), with their states. Does not repaint.
    void reorder(const std::vector<uint32_t>& order);

    Hit subItemHitTest(int32_t x, int32_t y) const;
    // A cell's rectangle (its label part, after a check box) in control pixels; false for a cell that
    // does not exist.
    bool getSubItemRect(int32_t line, int32_t column, Window::Rect& rect) const;
    // Scrolls by `dy` pixels, in whole rows, after LVN_BEGINSCROLL.
    void scroll(int32_t dy);
    int32_t topIndex() const { return top_; }
    // The rows' area: its top (under the header) and height.
    int32_t rowsTop() const { return headerVisible_ ? headerHeight() : 0; }
    int32_t rowsHeight() const;
    int32_t rowHeight() const { return rowHeight_; }
    int32_t headerHeight() const { return rowHeight_ + 2; }
    int32_t visibleRows() const;
    bool scrollBarShown() const { return bar_.visible; }
    // The width the cells take: the control's, less the scroll bar while it shows.
    int32_t rowsWidth() const;

    void procPaint() override;
    void procMove() override;
    void procMouseMove(int32_t x, int32_t y) override;
    void procMouseDrag(int32_t dx, int32_t dy) override;
    void procLButtonDown(int32_t x, int32_t y) override;
    void procLButtonUp(int32_t x, int32_t y) override;
    void procRButtonDown(int32_t x, int32_t y) override;
    void procRButtonUp(int32_t x, int32_t y) override;
    void procDragCancel() override;
    void procDragStop() override;
    void procMouseWheel(int32_t x, int32_t y, int32_t delta) override;
    bool procKeyDown(int32_t key) override;

    // LVN_GETDISPINFO: the cell's text; it must stay valid until the next call.
    std::function<std::string_view(void* item, int32_t column)> getText;
    // WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP and WM_CAPTURECHANGED
    // over the rows' area; true: handled.
    std::function<bool(uint32_t message, int32_t x, int32_t y)> procedure;
    std::function<void(int32_t code, int32_t index)> notify;
    // WM_DESTROY: the control is going; its lines can still be read.
    std::function<void()> destroyed;
    // Drawn again after the list, as they lie over it (an open cell editor).
    std::vector<Window::WindowControl*> overlays;
    // Paints that reached the target, and those of them that scrolled by moving the rows drawn, for tests.
    int32_t paintCount = 0;
    int32_t movedPaints = 0;

private:
    struct Column {
        std::string title;
        int32_t width = 0;
    };
    struct Line {
        void* item = nullptr;
        uint8_t image = 0;
        bool selected = false;
    };
    int32_t checkWidth() const { return checkBoxes_ ? rowHeight_ : 0; }
    void setTop(int32_t top);
    void updateBar();
    void repaint();
    // A whole paint, or after a scroll (`scrolled`) the rows moved and the uncovered ones drawn.
    void paint(bool scrolled);
    // The lines crossing control rows from .. to - 1 of the rows' area, each in its place.
    void paintRows(Resource::TextFormat& font, int32_t from, int32_t to);
    // Moves the rows of the last paint to the current top line and gives the band still to draw; false
    // when the pixels cannot be trusted to be there (see `painted_`).
    bool moveDrawnRows(int32_t& bandTop, int32_t& bandBottom);
    bool send(uint32_t message, int32_t x, int32_t y);
    // The pointer in control pixels from a router point.
    int32_t localX(int32_t x) const { return x + visibleRect.x - fullRect.x; }
    int32_t localY(int32_t y) const { return y + visibleRect.y - fullRect.y; }

    const bool headerVisible_;
    const bool checkBoxes_;
    std::vector<Column> columns_;
    std::vector<Line> lines_;
    int32_t top_ = 0;
    int32_t rowHeight_ = 20;
    int32_t pressX_ = 0;
    int32_t pressY_ = 0;
    int32_t headerPress_ = -1;
    bool capture_ = false;
    ScrollBarControl bar_;
    // Layouts of the lines in view: slot (line % rows) * columns + column, kept while the text stays.
    std::vector<ButtonText> cells_;
    std::vector<ButtonText> titles_;
    std::vector<DetailsHeaderColumn> header_;
    std::vector<Line> sorted_;
    // Where the last paint left the rows: on this surface, at this place, from this top line. Cleared
    // when lines, columns or the place change without a paint.
    struct Painted {
        const void* surface = nullptr;
        Window::Rect rect;
        int32_t top = 0;
    } painted_;
};

} // namespace Control
