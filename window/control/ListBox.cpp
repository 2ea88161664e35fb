/*
 * Runs the drop-down list on a single popup window whose entries, selection and scroll position
 * live in one List object. The static functions of ListBox find that object through list(), and
 * the window procedure turns mouse and key messages into the same select, scrollTo, choose and
 * close steps. initialize must come before addItem, and show after the entries are in, because it
 * sizes the window from their number. Closing empties the entries but keeps the window for the
 * next use. ListBoxLock mirrors the open state and holds hooks to close the list and hand it keys.
 */
#include "window/control/ListBox.h"

#include "core/log/Exception.h"
#include "core/app/SettingService.h"
#include "media/draw/ResourceService.h"
#include "platform/KeyMap.h"
#include "window/popup/PopupDrawing.h"
#include "window/WindowProc.h"
#include "window/WindowService.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Window {
namespace {

constexpr int32_t kMinimumHeight = 256;
constexpr int32_t kFrame = 2; // border and inner margin on each side
constexpr std::size_t kControlFont = 0;

LRESULT listProcedure(WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);

class List : public PopupDrawing {
public:
    // A height already set by a caller is kept. Otherwise the font's height is rounded up so that
    // a row holds a full line, or 16 is used when there is no resource service.
    List() : PopupDrawing(listProcedure, "list", Platform::WindowPopupMenu) {
        if (ListBox::itemHeight <= 0) {
            ListBox::itemHeight = 16;
            if (Resource::ResourceService* resources = Resource::ResourceService::Get())
                ListBox::itemHeight = std::max(
                    1, static_cast<int32_t>(std::ceil(resources->textFormats[kControlFont].getHeight())));
        }
    }

    // Counts whole rows: a window 164 high with entries of 16 shows (164 - 4) / 16 = 10. At least
    // 1, even for a window lower than one row.
    int32_t rows() const {
        return std::max(1, (rect.height - 2 * kFrame) / std::max(1, ListBox::itemHeight));
    }
    bool scrolls() const { return static_cast<int32_t>(texts.size()) > rows(); }
    // The top entry at which the last page is still full: 25 entries in 10 rows give 15.
    int32_t maxTop() const { return std::max(0, static_cast<int32_t>(texts.size()) - rows()); }
    // The entry at a client point; -1 outside the entries.
    int32_t entryAt(int32_t x, int32_t y) const {
        // The scroll bar's strip belongs to no entry, but it is excluded just while the bar is
        // shown.
        if (x < 0 || x >= rect.width || (scrolls() && x >= rect.width - ListBox::kScrollBarWidth))
            return -1;
        if (y < kFrame || y >= rect.height - kFrame)
            return -1;
        // With top 3, y 40 and entries of 16, 38 / 16 = 2 rows down is entry 5.
        const int32_t index = top + (y - kFrame) / std::max(1, ListBox::itemHeight);
        return index < static_cast<int32_t>(texts.size()) ? index : -1;
    }
    // Changes the selection and repaints without running a callback; that is left to choose. The
    // early return spares a repaint for each mouse move within one entry.
    void select(int32_t index) {
        if (index == current)
            return;
        current = index;
        // Scrolls no further than needed to show the entry: with 10 rows from top 0, selecting
        // entry 10 makes top 1.
        if (current >= 0 && current < top)
            top = current;
        else if (current >= top + rows())
            top = std::min(maxTop(), current - rows() + 1);
        paint();
    }
    void scrollTo(int32_t index) {
        const int32_t clamped = std::clamp(index, 0, maxTop());
        if (clamped != top) {
            top = clamped;
            paint();
        }
    }

    void paint() {
        if (!open || rect.width <= 0 || rect.height <= 0)
            return;
        using Brushes = Resource::ColorBrushList;
        // Without the service there is no text format, and the rows are painted without their
        // texts.
        Resource::ResourceService* resources = Resource::ResourceService::Get();
        const Media::TextFormat* format =
            resources != nullptr ? resources->textFormats[kControlFont].createResource() : nullptr;
        const int32_t h = ListBox::itemHeight;
        const int32_t textRight = rect.width - kFrame - (scrolls() ? ListBox::kScrollBarWidth : 0);
        drawing.beginDraw();
        drawing.fillArea(drawing.brushList[Brushes::Background]);
        for (int32_t row = 0; row < rows() && top + row < static_cast<int32_t>(texts.size()); ++row) {
            const int32_t index = top + row;
            const int32_t y = kFrame + row * h;
            if (index == current)
                drawing.fillRectangle(kFrame, y, textRight, y + h,
                                      drawing.brushList[Brushes::ButtonBodyHover]);
            if (format != nullptr)
                drawing.drawText(texts[static_cast<std::size_t>(index)], *format, kFrame + 2, y,
                                 textRight - kFrame - 2, h, drawing.brushList[Brushes::Text]);
        }
        if (scrolls()) {
            const int32_t left = rect.width - 1 - ListBox::kScrollBarWidth, trackTop = 1,
                          trackHeight = rect.height - 2;
            drawing.fillRectangle(left, trackTop, left + ListBox::kScrollBarWidth, trackTop + trackHeight,
                                  drawing.brushList[Brushes::ButtonBody]);
            const auto total = static_cast<double>(texts.size());
            // The thumb mirrors the visible share: on a track of 162 with 20 entries, 10 rows and
            // top 5, it starts at 1 + 40 and is 81 high.
            const int32_t thumbTop = trackTop + static_cast<int32_t>(trackHeight * (top / total));
            // Long lists would shrink the thumb to almost nothing, hence the minimum of 8; the
            // fill below cuts it at the end of the track.
            const int32_t thumbHeight = std::max(8, static_cast<int32_t>(trackHeight * (rows() / total)));
            drawing.fillRectangle(left + 3, thumbTop, left + ListBox::kScrollBarWidth - 3,
                                  std::min(trackTop + trackHeight, thumbTop + thumbHeight),
                                  drawing.brushList[Brushes::ButtonBodyHover]);
        }
        drawing.drawRectangle(0, 0, rect.width, rect.height, drawing.brushList[Brushes::Border], 1);
        drawing.endDraw();
    }

    std::vector<std::string> texts;
    std::unordered_map<int32_t, std::function<void()>> callbacks;
    int32_t initialSelection = -1;
    int32_t current = -1;
    int32_t top = 0;
    bool open = false;
    const void* owner = nullptr;
    Rect rect;
};

// Empty until initialize fills it and again after destroy, so callers that may run at those times
// test the pointer.
std::unique_ptr<List>& list() {
    static std::unique_ptr<List> instance;
    return instance;
}

// The delta is the signed high word: 0xFF88 becomes -120.
int16_t wheelDelta(WPARAM wParam) {
    return static_cast<int16_t>(static_cast<uint16_t>(wParam >> 16));
}

LRESULT listProcedure(WindowHandle* hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    List* l = list().get();
    // Covers messages that arrive while the List is still being constructed, when list() is empty,
    // and those for a closed list, whose entries are gone.
    if (l == nullptr || !l->open || l->window.get() != hwnd)
        return DefWindowProc(hwnd, message, wParam, lParam);
    // The casts keep the sign, so a point left of or above the window comes out negative instead
    // of near 65535.
    const int32_t x = static_cast<int16_t>(lParam & 0xFFFF),
                  y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
    switch (message) {
    case WM_MOUSEMOVE:
        if (const int32_t index = l->entryAt(x, y); index >= 0)
            l->select(index);
        return 0;
    case WM_LBUTTONDOWN: {
        if (l->scrolls() && x >= l->rect.width - ListBox::kScrollBarWidth) {
            // The bar: the entry at that height of the track comes to the top.
            const auto fraction = static_cast<double>(y) / std::max(1, l->rect.height);
            // Half a page is taken off, which puts the pressed entry near the middle: halfway down
            // a list of 100 with 10 rows gives 50 - 5 = 45. scrollTo clamps the result at both
            // ends.
            l->scrollTo(static_cast<int32_t>(fraction * static_cast<double>(l->texts.size())) -
                        l->rows() / 2);
            return 0;
        }
        const int32_t index = l->entryAt(x, y);
        if (index < 0)
            return 0;
        l->select(index);
        // Must run before close, which clears the selection and the callbacks. If the callback has
        // closed the list itself, the close below does nothing.
        ListBox::choose();
        if ((wParam & MK_CONTROL) == 0)
            ListBox::close();
        return 0;
    }
    case WM_MOUSEWHEEL: {
        // Just the sign counts: a large delta scrolls as far as a small one.
        const int16_t delta = wheelDelta(wParam);
        if (delta < 0)
            l->scrollTo(l->top + 2);
        else if (delta > 0)
            l->scrollTo(l->top - 2);
        return 0;
    }
    case WM_KEYDOWN:
        ListBox::procKey(static_cast<int32_t>(wParam));
        return 0;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace

void ListBox::initialize() {
    if (!list()) {
        try {
            list() = std::make_unique<List>();
        } catch (const std::exception& error) {
            throw System::Exception::fromMessage("Window::ListBox::initialize", "CreateWindowExW",
                                                 error.what());
        }
        // The hooks are set along with the window and stay until destroy clears them.
        ListBoxLock::close = [] { ListBox::close(); };
        ListBoxLock::key = [](int32_t virtualKey) { return ListBox::procKey(virtualKey); };
    }
    close();
    // close leaves 0 here, which would preselect the first entry; -1 means none.
    list()->initialSelection = -1;
}

// Uses the list without a test, so initialize must have run. The index is the entry's key in the
// callback map; an empty callback is not stored, and choosing that entry does nothing. If several
// entries are marked selected, the last one wins.
int32_t ListBox::addItem(std::string_view text, std::function<void()> callback, bool selected) {
    List& l = *list();
    const auto index = static_cast<int32_t>(l.texts.size());
    l.texts.emplace_back(text);
    if (callback)
        l.callbacks.emplace(index, std::move(callback));
    if (selected)
        l.initialSelection = index;
    return index;
}

void ListBox::show(WindowHandle* window, int32_t x, int32_t y, int32_t width, int32_t yOffset,
                   const void* owner) {
    List* l = list().get();
    if (l == nullptr || l->open)
        return;
    // Set before the painting at the end, because paint returns at once for a list that is not
    // open.
    l->open = true;
    ListBoxLock::open = true;
    l->owner = owner;
    POINT point{x, y};
    // Without a live window x and y are taken as screen coordinates.
    if (window != nullptr && !window->isDestroyed()) {
        const Platform::WindowPoint origin = window->native().position();
        point.x += origin.x;
        point.y += origin.y;
    }
    int32_t mainHeight = 0;
    if (WindowService* service = WindowService::Get())
        if (WindowHandle* main = service->getWindowHandle(); main != nullptr && !main->isDestroyed())
            mainHeight = main->native().size().height;
    // With a main window 1200 high the limit is 300: 10 entries of 16 give 160 + 4, and 40 entries
    // give 300 + 4. The 4 is the frame at top and bottom that rows() takes off again.
    const int32_t height = std::min(std::max(kMinimumHeight, mainHeight / 4),
                                    static_cast<int32_t>(l->texts.size()) * itemHeight) +
                           4;
    const Setting::SystemValues& screen = Setting::systemValues();
    // With y 1000, offset 20, height 164 and a screen ending at 1080, the bottom would be 1184, so
    // the list goes above and starts at 836.
    const int32_t top = point.y + yOffset + height > screen.screenY + screen.screenHeight ? point.y - height
                                                                                          : point.y + yOffset;
    l->rect = {point.x, top, std::max(1, width), height};
    l->window->native().hide();
    l->window->native().setPosition(l->rect.x, l->rect.y);
    l->window->native().setSize(l->rect.width, l->rect.height);
    l->drawing.resizeRenderTarget(l->rect.width, l->rect.height);
    l->current = l->initialSelection;
    // Needs the new rect, from which maxTop derives the rows. No selection (-1) starts at 0;
    // selection 20 of 25 entries in 10 rows starts at 15.
    l->top = std::clamp(l->initialSelection, 0, l->maxTop());
    l->window->native().show();
    l->paint();
}

void ListBox::close() {
    List* l = list().get();
    if (l == nullptr || !l->open)
        return;
    // Lowered first, so that a message or a second close arriving while the window is being hidden
    // finds the list closed.
    l->open = false;
    ListBoxLock::open = false;
    l->window->native().hide();
    l->texts.clear();
    l->callbacks.clear();
    l->current = -1;
    l->top = 0;
    l->initialSelection = 0;
    l->owner = nullptr;
}

void ListBox::choose() {
    List* l = list().get();
    if (l == nullptr || !l->open || l->current < 0)
        return;
    auto found = l->callbacks.find(l->current);
    if (found == l->callbacks.end() || !found->second)
        return;
    // A copy: the callback may close the list, which clears the map.
    std::function<void()> callback = found->second;
    // The list is not touched after this call, since the callback may have closed or even
    // destroyed it.
    callback();
}

void ListBox::moveSelection(int32_t delta) {
    List* l = list().get();
    if (l == nullptr || !l->open)
        return;
    // With nothing selected, either arrow ends up at entry 0 through the clamp below. At the ends
    // the index stays put, yet choose runs that entry's callback again.
    int32_t index = l->current < 0 ? -1 : l->current + delta;
    index = std::max(0, std::min(index, static_cast<int32_t>(l->texts.size()) - 1));
    l->select(index);
    choose();
}

// False leaves the key to the caller, both for a closed list and for keys without a meaning here.
bool ListBox::procKey(int32_t virtualKey) {
    if (!isOpen())
        return false;
    switch (virtualKey) {
    case Platform::VK_ESCAPE:
        close();
        return true;
    case Platform::VK_UP:
        moveSelection(-1);
        return true;
    case Platform::VK_DOWN:
        moveSelection(1);
        return true;
    case Platform::VK_RETURN:
        choose();
        close();
        return true;
    default:
        return false;
    }
}

// Closing first lowers ListBoxLock::open and drops the callbacks before the window goes.
void ListBox::destroy() {
    close();
    list().reset();
    ListBoxLock::close = nullptr;
    ListBoxLock::key = nullptr;
}

// This and the queries below can be called without a list; they then answer with a neutral value
// such as false, null, 0 or -1.
bool ListBox::isOpen() {
    return list() && list()->open;
}

const void* ListBox::owner() {
    return list() ? list()->owner : nullptr;
}

int32_t ListBox::count() {
    return list() ? static_cast<int32_t>(list()->texts.size()) : 0;
}

int32_t ListBox::selection() {
    return list() ? list()->current : -1;
}

int32_t ListBox::topIndex() {
    return list() ? list()->top : 0;
}

Rect ListBox::windowRect() {
    return list() ? list()->rect : Rect{};
}

WindowHandle* ListBox::handle() {
    return list() ? list()->window.get() : nullptr;
}

} // namespace Window
