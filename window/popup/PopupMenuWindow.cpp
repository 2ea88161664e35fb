/*
 * Runs an open menu as a stack of levels, the top menu at index 0 and each submenu after its
 * parent. The constructor opens the first level, track pumps events into handle, and finish
 * records the result that ends the loop. Screen points go through hit to a level and row, while
 * keys go to the deepest level. Both lead to activate, which finishes with a command id or swaps
 * the deeper levels for a submenu. The key code reads the last level, so the stack must not be
 * empty while events are handled.
 */
#include "window/popup/PopupMenuWindow.h"

#include "core/app/SettingService.h"
#include "media/draw/RenderTargetWindow.h"
#include "media/draw/ResourceService.h"
#include "platform/InputEvent.h"
#include "platform/KeyboardFocus.h"
#include "platform/MainLoop.h"
#include "platform/Pointer.h"
#include "window/WindowHandle.h"
#include "window/WindowMouseService.h"
#include "window/WindowProc.h"
#include "window/popup/PopupPlacement.h"

#include <algorithm>
#include <cmath>

namespace Window {
namespace {

constexpr int32_t kVkReturn = 0x0D, kVkEscape = 0x1B, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27,
                  kVkDown = 0x28;
constexpr int32_t kSeparatorHeight = 7;
constexpr int32_t kKeyGap = 24;
constexpr int32_t kBorder = 1;
// A scrolling level: rows a wheel notch moves, and the pause between steps while the pointer rests on
// an arrow strip.
constexpr int32_t kWheelRows = 3;
constexpr int kScrollStepMs = 60;

// Needs a live resource service, which trackPopupMenu checks for before it builds a menu.
Resource::TextFormat& controlFormat() {
    return Resource::ResourceService::Get()->textFormats[0];
}

// Passes the window's messages to the hook in userData; while that is null no level is attached
// and the default procedure answers.
LRESULT levelProcedure(WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (hwnd->userData != nullptr)
        return hwnd->userData->procWindowMessage(hwnd, message, wParam, lParam);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Disabled items count as selectable: they can become hot, and it is activate that refuses them.
bool selectable(const MenuItem& item) {
    return item.kind != MenuItem::Kind::Separator;
}

} // namespace

// The sample text has both an ascender and a descender. A measured height of 15.2 rounds up to 16
// and gives rows of 24 pixels.
int32_t PopupMenuWindow::itemHeight() {
    Resource::TextLayout probe;
    probe.create(controlFormat(), "Ag");
    return static_cast<int32_t>(std::ceil(probe.getMetrics().height)) + 8;
}

// One open level: its window, drawing and rows.
class PopupMenuWindow::Level final : public WindowProcHook, public Media::RenderTargetWindow {
public:
    // top is the row's place in the unscrolled content, and offset() turns it into a window
    // position. Separators leave both layouts uncreated and the text sizes at 0.
    struct Row {
        int32_t top = 0;
        int32_t height = 0;
        Resource::TextLayout label;
        Resource::TextLayout key;
        int32_t labelHeight = 0;
        int32_t keyWidth = 0;
    };

    // Measures the rows first, since the window's size follows from them, then places and creates
    // the window. The level keeps a reference to the menu, which must outlive it.
    Level(MenuHandle& menu, POINT at, int32_t parentRow, int32_t leftEdge, int32_t topEdge)
        : menu(menu), parentRow(parentRow) {
        rowHeight = itemHeight();
        int32_t labelWidth = 0, keyWidth = 0, y = kBorder + 2;
        rows.resize(menu.size());
        for (std::size_t i = 0; i < menu.size(); ++i) {
            const MenuItem& item = menu.items()[i];
            Row& row = rows[i];
            row.top = y;
            row.height = item.kind == MenuItem::Kind::Separator ? kSeparatorHeight : rowHeight;
            y += row.height;
            if (item.kind == MenuItem::Kind::Separator)
                continue;
            const Media::TextMetrics label = [&] {
                row.label.create(controlFormat(), stripMnemonic(item.label()));
                return row.label.getMetrics();
            }();
            row.labelHeight = static_cast<int32_t>(std::ceil(label.height));
            labelWidth = std::max(labelWidth, static_cast<int32_t>(std::ceil(label.width)));
            if (!item.keyText().empty()) {
                row.key.create(controlFormat(), item.keyText());
                row.keyWidth = static_cast<int32_t>(std::ceil(row.key.getMetrics().width));
                keyWidth = std::max(keyWidth, row.keyWidth);
            }
        }
        // One gutter on the left holds the check mark and one on the right the submenu arrow. With
        // rows of 24, labels up to 100 wide and keys up to 40, the width is 2 + 48 + 100 + 24 + 40
        // = 214.
        gutter = rowHeight;
        width = kBorder * 2 + gutter * 2 + labelWidth + (keyWidth > 0 ? kKeyGap + keyWidth : 0);
        // Rows of 24, 7 and 24 start at 3, 27 and 34, leave y at 58 and ask for 61 pixels. An
        // empty menu would ask for 6, so half a row is the minimum.
        const int32_t wanted = std::max(y + 2 + kBorder, rowHeight / 2);
        const PopupPlace place = placePopup(popupArea(at), at, width, wanted, leftEdge, topEdge);
        x = place.x;
        y0 = place.y;
        height = place.height;
        if (place.scrolls) {
            // The rows between an arrow strip at each end; the last row can come up to the lower one.
            strip = std::max(rowHeight * 2 / 3, 8);
            // Twenty rows of 24 take 480 pixels. In a window 400 high with strips of 16 there is
            // room for 368, so the rows can scroll up by 112.
            maxScroll = std::max(0, y - (kBorder + 2) - (height - 2 * strip));
        }
        hwnd = std::make_unique<WindowHandle>(levelProcedure, "", x, y0, width, height,
                                              Platform::WindowHidden | Platform::WindowBorderless |
                                                  Platform::WindowSkipTaskbar | Platform::WindowPopupMenu);
        hwnd->userData = this;
        createRenderTarget(width, height);
        presenter = [this](std::span<const Media::DirtyRect> rects) {
            if (hwnd && !hwnd->isDestroyed())
                hwnd->native().present(*target, rects);
        };
        hwnd->renderTarget = this;
        // Painted while still hidden, so that the window has its content when it is shown.
        paint();
        hwnd->native().show();
    }

    ~Level() {
        // The window drops its pointer to this drawing before it is destroyed, because the drawing
        // goes away with the level.
        if (hwnd) {
            hwnd->renderTarget = nullptr;
            hwnd->destroy();
        }
    }

    // From a row's own top to its top in the window: the arrow strip and the scroll in a scrolling
    // level.
    int32_t offset() const { return strip > 0 ? strip - (kBorder + 2) - scroll : 0; }
    // With strips of 16 and no scroll the offset is 13, which puts the first row (top 3) at 16,
    // right below the upper strip.
    int32_t rowTop(std::size_t row) const { return rows[row].top + offset(); }

    // -1 over the upper arrow strip, +1 over the lower one, 0 elsewhere.
    int32_t arrowAt(POINT pt) const {
        if (strip == 0 || !contains(pt))
            return 0;
        // In a window 400 high with strips of 16, local 0 to 15 is the upper strip and 384 to 399
        // the lower one.
        const int32_t local = pt.y - y0;
        return local < strip ? -1 : local >= height - strip ? 1 : 0;
    }
    // Decides both whether a strip is drawn dimmed and whether the loop keeps stepping while the
    // pointer rests there.
    bool canScroll(int32_t direction) const { return direction < 0 ? scroll > 0 : scroll < maxScroll; }
    // False when it could not move further.
    bool scrollBy(int32_t pixels) {
        const int32_t next = std::clamp(scroll + pixels, 0, maxScroll);
        if (next == scroll)
            return false;
        scroll = next;
        paint();
        return true;
    }
    // Scrolls the least that shows the whole row.
    void reveal(int32_t row) {
        if (strip == 0 || row < 0)
            return;
        const Row& r = rows[static_cast<std::size_t>(row)];
        // With a height of 400 and strips of 16 the rows show between 16 and 384. A row from 370
        // to 394 scrolls by 10 to end at 384; one starting at 6 scrolls by -10.
        const int32_t top = rowTop(static_cast<std::size_t>(row));
        if (top < strip)
            scrollBy(top - strip);
        else if (top + r.height > height - strip)
            scrollBy(top + r.height - (height - strip));
    }

    // WM_PAINT redraws the level; other messages are answered with 0 and do not go on to the
    // default procedure.
    LRESULT procWindowMessage(WindowHandle*, uint32_t message, WPARAM, LPARAM) override {
        if (message == WM_PAINT)
            paint();
        return 0;
    }

    // Redraws the whole level from hot and scroll, so code that changes either one only has to
    // call this afterwards.
    void paint() {
        DrawSection section(*this, 0, 0, width, height, true);
        Resource::ColorBrushList& brushes = brushList;
        fillRectangle(0, 0, width, height, brushes[Resource::ColorBrushList::Background]);
        drawRectangle(0, 0, width, height, brushes[Resource::ColorBrushList::Border], 1);
        const int32_t shift = offset();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const MenuItem& item = menu.items()[i];
            const Row& row = rows[i];
            const int32_t top = row.top + shift;
            // Skips rows that lie wholly under a strip. One that is partly under it is drawn in
            // full and covered by the strip later.
            if (top + row.height <= strip || top >= height - strip)
                continue;
            if (item.kind == MenuItem::Kind::Separator) {
                const int32_t mid = top + row.height / 2;
                drawLine(kBorder + 4, mid, width - kBorder - 4, mid,
                         brushes[Resource::ColorBrushList::Border], 1);
                continue;
            }
            if (static_cast<int32_t>(i) == hot)
                fillRectangle(kBorder + 2, top, width - kBorder - 2, top + row.height,
                              brushes[Resource::ColorBrushList::ButtonBodyHover]);
            const Media::Brush& text = brushes[item.enabled ? Resource::ColorBrushList::Text
                                                            : Resource::ColorBrushList::TextDisable];
            const int32_t textY = top + (row.height - row.labelHeight) / 2;
            drawTextLayout(kBorder + gutter, textY, *row.label.get(), text);
            if (row.keyWidth > 0)
                drawTextLayout(width - kBorder - gutter - row.keyWidth, textY, *row.key.get(), text);
            // The mark is centred in the left gutter and reaches a sixth of the row height each
            // way, 4 pixels in a row of 24.
            const float cx = static_cast<float>(kBorder + gutter / 2);
            const float cy = static_cast<float>(top + row.height / 2);
            const float r = static_cast<float>(row.height) / 6.0f;
            if (item.checked && item.radio) {
                // The radio mark is a diamond filled as an upper and a lower triangle that share
                // its horizontal diagonal.
                const Media::Point2F a[3] = {{cx - r, cy}, {cx, cy - r}, {cx + r, cy}};
                const Media::Point2F b[3] = {{cx - r, cy}, {cx + r, cy}, {cx, cy + r}};
                fillPath(a, text);
                fillPath(b, text);
            } else if (item.checked) {
                // The check mark is a short stroke down to the right, then a long one up, with its
                // points cut to whole pixels.
                const Media::Point2F mark[3] = {{cx - r, cy}, {cx - r / 3, cy + r * 0.8f}, {cx + r, cy - r}};
                drawLine(static_cast<int32_t>(mark[0].x), static_cast<int32_t>(mark[0].y),
                         static_cast<int32_t>(mark[1].x), static_cast<int32_t>(mark[1].y), text, 2);
                drawLine(static_cast<int32_t>(mark[1].x), static_cast<int32_t>(mark[1].y),
                         static_cast<int32_t>(mark[2].x), static_cast<int32_t>(mark[2].y), text, 2);
            }
            if (item.kind == MenuItem::Kind::Popup) {
                const float ax = static_cast<float>(width - kBorder - gutter / 2);
                const Media::Point2F arrow[3] = {
                    {ax - r / 2, cy - r}, {ax + r / 2, cy}, {ax - r / 2, cy + r}};
                fillPath(arrow, text);
            }
        }
        // The strips come after the rows to cover those that stick out into them. Their fill also
        // runs over the top and bottom border lines, so the border is drawn again.
        if (strip > 0) {
            drawArrowStrip(0, -1);
            drawArrowStrip(height - strip, 1);
            drawRectangle(0, 0, width, height, brushes[Resource::ColorBrushList::Border], 1);
        }
    }

    void drawArrowStrip(int32_t top, int32_t direction) {
        Resource::ColorBrushList& brushes = brushList;
        fillRectangle(kBorder, top, width - kBorder, top + strip,
                      brushes[Resource::ColorBrushList::Background]);
        const Media::Brush& brush = brushes[canScroll(direction) ? Resource::ColorBrushList::Text
                                                                 : Resource::ColorBrushList::TextDisable];
        const float cx = static_cast<float>(width) / 2.0f;
        const float cy = static_cast<float>(top) + static_cast<float>(strip) / 2.0f;
        const float r = static_cast<float>(strip) / 4.0f;
        // The sign turns the triangle over: with -1 the base lies at cy + r and the tip at cy - r,
        // pointing up.
        const float d = static_cast<float>(direction);
        const Media::Point2F points[3] = {
            {cx - r * 2, cy - r * d}, {cx + r * 2, cy - r * d}, {cx, cy + r * d}};
        fillPath(points, brush);
    }

    bool contains(POINT pt) const {
        return pt.x >= x && pt.x < x + width && pt.y >= y0 && pt.y < y0 + height;
    }
    // Gives -1 for an arrow strip, a separator or the padding around the rows. Only the height is
    // compared, so the caller must first know that the point is inside, as hit does.
    int32_t rowAt(POINT pt) const {
        if (arrowAt(pt) != 0)
            return -1;
        // The reverse of rowTop: taking the offset away brings the point back to unscrolled
        // content coordinates.
        const int32_t local = pt.y - y0 - offset();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (local >= rows[i].top && local < rows[i].top + rows[i].height)
                return selectable(menu.items()[i]) ? static_cast<int32_t>(i) : -1;
        return -1;
    }
    // Pointer moves within one row end at the first test and cost no repaint.
    void setHot(int32_t row) {
        if (row == hot)
            return;
        hot = row;
        paint();
    }

    MenuHandle& menu;
    // The row of the level above that opened this one, -1 for the top level. It is how an already
    // open submenu is recognised.
    int32_t parentRow;
    std::vector<Row> rows;
    std::unique_ptr<WindowHandle> hwnd;
    // x and y0 are screen coordinates, while the rows and the painting count from the window's own
    // corner.
    int32_t x = 0, y0 = 0, width = 0, height = 0, gutter = 0, rowHeight = 0;
    int32_t hot = -1;
    // A level taller than the work area: the arrow strips' height (0 for others), and how far the rows
    // are scrolled up.
    int32_t strip = 0, scroll = 0, maxScroll = 0;
};

PopupMenuWindow::PopupMenuWindow(MenuHandle& menu, POINT at, WindowHandle* owner,
                                 std::optional<int32_t> flipTop)
    : owner_(owner), openedAt_(at) {
    // Read before the first level opens, since showing its window can move the focus away from the
    // owner.
    ownerHadFocus_ = ownerAlive() && Platform::keyboardFocusWindow() == owner_->native().id();
    const Platform::ScreenPoint pointer = Platform::pointerPosition();
    restingAt_ = {pointer.x, pointer.y};
    openLevel(menu, at, -1, at.x, flipTop.value_or(at.y));
}

// Covers a menu that was never tracked; after track the levels are already gone and closeAll
// returns at once.
PopupMenuWindow::~PopupMenuWindow() {
    closeAll();
}

// The owner can be destroyed while the menu is open, so this is tested afresh when the focus is
// handled.
bool PopupMenuWindow::ownerAlive() const {
    return owner_ != nullptr && !owner_->isDestroyed();
}

void PopupMenuWindow::closeAll() {
    if (levels_.empty())
        return;
    // Without a window manager the desktop focuses each window shown, a level among them; the owner
    // takes back the keyboard it had.
    const uint32_t focus = Platform::keyboardFocusWindow();
    // Decided while the levels still exist, as closing them can change the focus. A focus of 0 is
    // left alone, so the menu does not pull the keyboard back from another program.
    const bool giveBack = ownerHadFocus_ && ownerAlive() && focus != 0 && focus != owner_->native().id();
    closeFrom(0);
    if (giveBack)
        Platform::setKeyboardFocusWindow(owner_->native().id());
}

// The pointers stay owned by the levels and are good only until the level closes.
std::vector<WindowHandle*> PopupMenuWindow::windows() const {
    std::vector<WindowHandle*> out;
    for (const auto& level : levels_)
        out.push_back(level->hwnd.get());
    return out;
}

void PopupMenuWindow::openLevel(MenuHandle& menu, POINT at, int32_t parentRow, int32_t leftEdge,
                                int32_t topEdge) {
    levels_.push_back(std::make_unique<Level>(menu, at, parentRow, leftEdge, topEdge));
}

// Destroys the deepest level first, so a submenu goes before its parent. References to the closed
// levels are dead afterwards.
void PopupMenuWindow::closeFrom(std::size_t level) {
    while (levels_.size() > level)
        levels_.pop_back();
    // Keeps the index within the stack: if level 2 was scrolling and only level 0 remains,
    // scrolling stops.
    if (scrolling_ >= static_cast<int32_t>(levels_.size()))
        scrolling_ = -1;
}

// A submenu was placed beside its row, so it closes once that row moves. At the end of the scroll
// nothing moves and it stays open.
void PopupMenuWindow::scrollLevel(std::size_t level, int32_t pixels) {
    if (levels_[level]->scrollBy(pixels))
        closeFrom(level + 1);
}

// Only records the result. The levels stay alive until track leaves its loop, so callers may still
// hold references to them.
void PopupMenuWindow::finish(int32_t id) {
    done_ = true;
    chosen_ = id;
}

// The row can be -1 with a valid level, as over a separator, which still counts as inside the
// menu.
std::pair<int32_t, int32_t> PopupMenuWindow::hit(POINT pt) const {
    // The deepest level lies on top.
    for (std::size_t i = levels_.size(); i-- > 0;)
        if (levels_[i]->contains(pt))
            return {static_cast<int32_t>(i), levels_[i]->rowAt(pt)};
    return {-1, -1};
}

void PopupMenuWindow::activate(std::size_t level, int32_t row, bool byKey) {
    // This reference survives the changes below: only deeper levels are closed, and a growing
    // vector moves the pointers, not the levels.
    Level& owner = *levels_[level];
    if (row < 0)
        return;
    MenuItem& item = owner.menu.items()[static_cast<std::size_t>(row)];
    if (!item.enabled)
        return;
    if (item.kind == MenuItem::Kind::String) {
        finish(item.id);
        return;
    }
    if (item.kind != MenuItem::Kind::Popup || !item.subMenu)
        return;
    // Hovering calls this on each move over the row, and the submenu already open must not be
    // rebuilt every time.
    if (levels_.size() > level + 1 && levels_[level + 1]->parentRow == row)
        return;
    // The submenu asks to overlap its parent by 2 pixels and to start 3 above the row, which is
    // its own border and padding. With the parent at 100 and the row at 27 it asks for 124, so its
    // first row lines up at 127.
    closeFrom(level + 1);
    // A submenu that does not fit below moves up rather than flipping over its row.
    openLevel(*item.subMenu,
              {owner.x + owner.width - 2, owner.y0 + owner.rowTop(static_cast<std::size_t>(row)) - 3}, row,
              owner.x, INT32_MIN);
    // Opened by key, the submenu starts with its first selectable row hot for the next key; opened
    // by the pointer it starts with none.
    if (byKey) {
        Level& opened = *levels_.back();
        for (std::size_t i = 0; i < opened.menu.size(); ++i)
            if (selectable(opened.menu.items()[i])) {
                opened.reveal(static_cast<int32_t>(i));
                opened.setHot(static_cast<int32_t>(i));
                break;
            }
    }
}

void PopupMenuWindow::moveHot(int32_t step) {
    Level& level = *levels_.back();
    const auto count = static_cast<int32_t>(level.menu.size());
    if (count == 0)
        return;
    int32_t row = level.hot;
    // At most one pass over the rows, so a menu of separators alone ends with nothing changed.
    for (int32_t i = 0; i < count; ++i) {
        // Wraps at both ends: of 5 rows, up from row 0 gives (0 - 1 + 5) % 5 = 4. With no hot row,
        // down starts at the first and up at the last.
        row = row < 0 ? (step > 0 ? 0 : count - 1) : (row + step + count) % count;
        if (selectable(level.menu.items()[static_cast<std::size_t>(row)])) {
            level.reveal(row);
            level.setHot(row);
            return;
        }
    }
}

void PopupMenuWindow::keyDown(int32_t key) {
    Level& level = *levels_.back();
    const std::size_t depth = levels_.size() - 1;
    switch (key) {
    // Closes one level per press. Closing the deepest destroys the one that level refers to, so it
    // must not be used after that.
    case kVkEscape:
        if (depth == 0)
            finish(0);
        else
            closeFrom(depth);
        return;
    case kVkUp:
        moveHot(-1);
        return;
    case kVkDown:
        moveHot(1);
        return;
    // A hot row with a submenu takes the key even when it is disabled. On other rows the key asks
    // for the next top menu, at any depth.
    case kVkRight:
        if (level.hot >= 0 &&
            level.menu.items()[static_cast<std::size_t>(level.hot)].kind == MenuItem::Kind::Popup)
            activate(depth, level.hot, true);
        else if (switchMenu && switchMenu(1))
            finish(0);
        return;
    case kVkLeft:
        if (depth > 0)
            closeFrom(depth);
        else if (switchMenu && switchMenu(-1))
            finish(0);
        return;
    // Without a hot row the index is -1 and activate does nothing.
    case kVkReturn:
        activate(depth, level.hot, true);
        return;
    default:
        break;
    }
    // A mnemonic: letters and digits by their virtual key.
    char32_t c = 0;
    // Letter keys are turned to lower case for the comparison with mnemonic(), so the F key looks
    // for 'f'.
    if (key >= 'A' && key <= 'Z')
        c = static_cast<char32_t>(key - 'A' + 'a');
    else if (key >= '0' && key <= '9')
        c = static_cast<char32_t>(key);
    if (c == 0)
        return;
    // The first match ends the search even if its item is disabled; it then turns hot without
    // being chosen.
    for (std::size_t i = 0; i < level.menu.size(); ++i)
        if (level.menu.items()[i].mnemonic() == c) {
            // Scrolled into view before activate, which places a submenu by the row's position at
            // that time.
            level.reveal(static_cast<int32_t>(i));
            level.setHot(static_cast<int32_t>(i));
            activate(depth, static_cast<int32_t>(i), true);
            return;
        }
}

bool PopupMenuWindow::handle(const Platform::InputEvent& event) {
    using T = Platform::InputEventType;
    if (done_)
        return false;
    const POINT pt{event.screenX, event.screenY};
    switch (event.type) {
    case T::KeyDown:
        keyDown(event.virtualKey);
        break;
    // Swallowed here, so that they do not reach the program's controls through the dispatch below.
    case T::KeyUp:
    case T::Text:
        break;
    case T::MouseMove: {
        // A level shown under the resting pointer gets a move where it rests (the pointer entering
        // it): no hover until the pointer moves.
        if (!pointerMoved_ && pt.x == restingAt_.x && pt.y == restingAt_.y)
            break;
        pointerMoved_ = true;
        const auto [level, row] = hit(pt);
        // Each move stops the scrolling, and only a point still on a strip starts it again.
        scrolling_ = -1;
        if (level >= 0) {
            // Over an arrow strip the level scrolls while the pointer rests there (see track).
            const int32_t direction = levels_[static_cast<std::size_t>(level)]->arrowAt(pt);
            if (direction != 0) {
                scrolling_ = level;
                scrollDirection_ = direction;
                closeFrom(static_cast<std::size_t>(level) + 1);
                levels_[static_cast<std::size_t>(level)]->setHot(-1);
                break;
            }
        }
        // Outside every level the open submenus and the hot row stay as they are unless
        // outsideMove ends the menu.
        if (level < 0) {
            if (outsideMove && outsideMove(pt))
                finish(0);
            break;
        }
        // If the menu opened at (200, 300), a release on that very point chooses nothing, but a
        // move to (201, 300) inside a level lets the next release choose.
        if (pt.x != openedAt_.x || pt.y != openedAt_.y)
            armed_ = true;
        // Over the row whose submenu is open everything stays; elsewhere the deeper levels close.
        std::size_t keep = static_cast<std::size_t>(level) + 1;
        // With three levels open, the row that opened level 1 keeps all three; another row of
        // level 0 keeps one.
        if (row >= 0 && levels_.size() > keep && levels_[keep]->parentRow == row)
            keep = levels_.size();
        closeFrom(keep);
        levels_[static_cast<std::size_t>(level)]->setHot(row);
        // Only submenu rows are activated by hovering, since activating a plain item would choose
        // it.
        if (row >= 0 &&
            levels_[static_cast<std::size_t>(level)]->menu.items()[static_cast<std::size_t>(row)].kind ==
                MenuItem::Kind::Popup)
            activate(static_cast<std::size_t>(level), row, false);
        break;
    }
    // A press inside chooses nothing yet; the release does.
    case T::MouseDown:
        if (hit(pt).first < 0)
            finish(0);
        else
            armed_ = true;
        break;
    case T::MouseUp: {
        if (event.button != Platform::MouseButton::Left && event.button != Platform::MouseButton::Right)
            break;
        const auto [level, row] = hit(pt);
        if (level >= 0 && armed_)
            activate(static_cast<std::size_t>(level), row, false);
        break;
    }
    case T::MouseWheel: {
        const int32_t level = hit(pt).first;
        if (level >= 0 && event.delta != 0) {
            Level& scrolled = *levels_[static_cast<std::size_t>(level)];
            // Multiplied before the division so that parts of a notch count: with rows of 24, a
            // delta of 120 scrolls by -72 and one of 30 by -18. A positive delta moves towards the
            // first row.
            scrollLevel(static_cast<std::size_t>(level),
                        -event.delta * kWheelRows * scrolled.rowHeight / 120);
        }
        break;
    }
    case T::FocusLost:
        // Only a focus gone to another program closes the menu: one that moved to a window of ours (a
        // level or tooltip the desktop focused on showing it) leaves the owner the keyboard's reader.
        if (ownerAlive() && event.windowId == owner_->native().id()) {
            if (Platform::keyboardFocusWindow() == 0)
                finish(0);
        } else {
            WindowHandle::dispatchInput(event);
        }
        break;
    default:
        WindowHandle::dispatchInput(event);
        break;
    }
    return !done_;
}

int32_t PopupMenuWindow::track() {
    Platform::MainLoop* loop = Platform::MainLoop::Get();
    if (loop == nullptr)
        return 0;
    // The loop takes the pointer as a modal loop does: the router's capture ends first (the pressed
    // control hears of it), since the release it waits for goes to the menu.
    if (WindowMouseService* router = WindowMouseService::Get();
        router != nullptr && router->captureWindow != nullptr)
        router->releaseCapture();
    // The old value is kept and put back rather than cleared, because the menu can be opened from
    // inside a dispatch that has already set the flag.
    const bool dispatching = WindowMouseService::dispatching;
    WindowMouseService::dispatching = true;
    if (owner_ != nullptr && !owner_->isDestroyed())
        Platform::setMouseCapture(owner_->native().id());
    // A destructor does this so that the capture and the flag are also undone when an exception
    // leaves the loop.
    struct Restore {
        bool dispatching;
        ~Restore() {
            Platform::setMouseCapture(0);
            WindowMouseService::dispatching = dispatching;
        }
    } restore{dispatching};
    Platform::InputEvent event;
    while (!done_) {
        // Worked out again on every pass, since an event can move the pointer off the strip or
        // close the level, and a step can reach the last row. The step time is asked for only
        // while rows remain to scroll.
        const bool scrolls =
            scrolling_ >= 0 && levels_[static_cast<std::size_t>(scrolling_)]->canScroll(scrollDirection_);
        const Platform::PumpResult result = Platform::pumpInput(*loop, event, scrolls ? kScrollStepMs : -1);
        if (result == Platform::PumpResult::Quit)
            finish(0);
        else if (result == Platform::PumpResult::Event)
            handle(event);
        else if (result == Platform::PumpResult::Timeout && scrolls)
            scrollTick();
    }
    // The levels are gone before the id is returned, so the caller acts on the choice with the
    // menu already closed.
    closeAll();
    return chosen_;
}

// Moves by one row height, so a resting pointer scrolls about one row every kScrollStepMs.
void PopupMenuWindow::scrollTick() {
    if (scrolling_ < 0)
        return;
    Level& level = *levels_[static_cast<std::size_t>(scrolling_)];
    scrollLevel(static_cast<std::size_t>(scrolling_), scrollDirection_ * level.rowHeight);
}

// Both services are checked first because the constructor already measures text and opens a
// window. Without a router the menu has no owner, and so neither takes the pointer capture for one
// nor hands focus back.
int32_t trackPopupMenu(MenuHandle& menu, POINT at) {
    if (Platform::MainLoop::Get() == nullptr || Resource::ResourceService::Get() == nullptr)
        return 0;
    WindowMouseService* router = WindowMouseService::Get();
    PopupMenuWindow window(menu, at, router != nullptr ? router->window : nullptr);
    return window.track();
}

} // namespace Window
