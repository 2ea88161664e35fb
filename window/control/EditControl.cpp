/*
 * Runs an editable text field: keys, typed characters, input method strings and mouse events
 * change the text, caret or selection, and the field then scrolls and repaints. Text changes go
 * through insertText and deleteText, which rebuild the Pango layout that hit tests, caret places
 * and painting all read. Scrolling comes after the layout, because storeScroll limits it by the
 * measured text size. Positions count characters while Pango counts bytes, so indexes are
 * converted at each Pango call. A timer blinks the caret by redrawing its one-pixel column instead
 * of the whole field.
 */
#include "window/control/EditControl.h"

#include "core/app/SettingService.h"
#include "core/text/String.h"
#include "platform/Clipboard.h"
#include "platform/KeyMap.h"
#include "platform/Pointer.h"
#include "window/WindowMouseService.h"
#include "window/control/RangeControl.h"
#include "window/popup/Menu.h"
#include "window/popup/Shortcut.h"

#include <pango/pango.h>

#include <algorithm>
#include <cmath>

namespace Control {
namespace {

using Brushes = Resource::ColorBrushList;
constexpr std::size_t kEditFont = 2;
// Pango measures in PANGO_SCALE units to the pixel: its results are divided by this, and points
// handed to it are multiplied.
constexpr float kScale = static_cast<float>(PANGO_SCALE);

Resource::TextFormat* editFont() {
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    return resources != nullptr ? &resources->textFormats[kEditFont] : nullptr;
}

// A negative setting becomes 0, which showCaret takes as a caret that does not blink. 500 stands
// in while the settings service does not run.
uint32_t caretBlinkTime() {
    const Setting::SettingService* settings = Setting::SettingService::Get();
    return settings != nullptr ? static_cast<uint32_t>(std::max(0, settings->system.caretBlinkTime)) : 500;
}

// Decides where a double click ends a word. A full stop is not in the set, so "a.b" is selected as
// one word.
bool isWordDelimiter(wchar_t c) {
    return std::wstring_view(L" ,(){}[]=+-/*<>#|\"\n\t").find(c) != std::wstring_view::npos;
}

int32_t round(float value) {
    return static_cast<int32_t>(std::lround(value));
}

} // namespace

// The layout comes before the scroll: updateScroll needs the caret's cell and the text size
// measured from it.
EditControl::EditControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h)
    : WindowControlRenderTarget(container, x, y, w, h), textFormat(editFont()),
      caretTimer_(Window::ControlTimer::create()) {
    updateTextLayout();
    updateScroll();
}

EditControl::EditControl(Window::WindowControl& parent, int32_t x, int32_t w)
    : WindowControlRenderTarget(parent, x, 0, w, 0), textFormat(editFont()),
      caretTimer_(Window::ControlTimer::create()) {
    updateTextLayout();
    updateScroll();
}

// Leaves the layout unbuilt and marks it as owed. Until updateTextLayout runs, canPaint is false,
// hit tests give 0 and caretCell answers with an empty cell one line high.
EditControl::EditControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h,
                         LayoutLater)
    : WindowControlRenderTarget(container, x, y, w, h), textFormat(editFont()),
      caretTimer_(Window::ControlTimer::create()), layoutOwed_(true) {
    update();
}

EditControl::~EditControl() {
    // The tick captures this, so it is stopped before anything else goes.
    caretTimer_->clear();
    // A field that goes with the keyboard (a closing dialog's) turns text input off on its way.
    if (router != nullptr && router->focusTarget == this) {
        focused = false;
        router->setFocus(nullptr);
    }
    // The bar holds a plain pointer back to its field. It is cleared only while it still names
    // this one, so a link since given to another field stays.
    if (scrollBarLink != nullptr && scrollBarLink->edit == this)
        scrollBarLink->edit = nullptr;
}

// ---- layout and hit tests

void EditControl::updateTextLayout() {
    // Must run after each change of text or format: caret, hit tests and painting would otherwise
    // use places of the old text. Without a format it stops early and leaves the layout and sizes
    // as they were.
    update();
    layoutOwed_ = false;
    if (textFormat == nullptr)
        return;
    // The same format keeps its Pango layout and only takes the new text.
    if (layout_.get() != nullptr && layoutFormat_ == textFormat) {
        pango_layout_set_text(layout_.get()->get(), utf8().data(), static_cast<int>(utf8().size()));
    } else {
        // Forgotten until create is done, so that if it throws, the next call builds the layout
        // again instead of reusing a half-made one.
        layoutFormat_ = nullptr;
        layout_.create(*textFormat, utf8());
        layoutFormat_ = textFormat;
    }
    // Makes the cell kept by caretCell stale even when the caret index is unchanged, as after a
    // forward delete.
    ++layoutGeneration_;
    const Media::TextMetrics metrics = layout_.getMetrics();
    textWidth = static_cast<int32_t>(std::ceil(metrics.width));
    textHeight = static_cast<int32_t>(std::ceil(metrics.height));
}

float EditControl::lineHeight() const {
    return textFormat != nullptr ? textFormat->getHeight() : 0.0f;
}

// Takes off the 4-pixel inset at both sides: a 100-pixel field leaves 92, and one of 8 pixels or
// less leaves 0.
int32_t EditControl::innerWidth() const {
    return fullRect.width >= 9 ? fullRect.width - 8 : 0;
}

int32_t EditControl::innerHeight() const {
    return std::max(0, fullRect.height - 2 * verticalInset);
}

// The caret's cell in layout coordinates, before scroll and insets are applied. With no layout yet
// it is empty but one line high, so scrolling still has something to work with.
EditCell EditControl::caretCell() const {
    if (layout_.get() == nullptr)
        return {0.0f, 0.0f, 0.0f, lineHeight()};
    // Kept for the blink ticks, which ask again and again for the same place.
    if (cachedCaret_ == caret && cachedLayout_ == layoutGeneration_)
        return cachedCell_;
    PangoRectangle cell;
    // At the end of the text the cell has width 0, and for right-to-left characters Pango gives
    // the right edge and a negative width. Callers that need a real width must allow for both.
    pango_layout_index_to_pos(layout_.get()->get(), byteIndex(caret), &cell);
    const Media::Point2F offset = layout_.get()->getLayoutOffset();
    cachedCell_ = {static_cast<float>(cell.x) / kScale + offset.x,
                   static_cast<float>(cell.y) / kScale + offset.y, static_cast<float>(cell.width) / kScale,
                   static_cast<float>(cell.height) / kScale};
    cachedCaret_ = caret;
    cachedLayout_ = layoutGeneration_;
    return cachedCell_;
}

// Takes a point in layout coordinates and gives a character index from 0 to length(). Pango
// answers a point outside the text with the nearest place, which dragging past the edge and page
// moves rely on.
int32_t EditControl::getTextPosition(float x, float y) const {
    if (layout_.get() == nullptr)
        return 0;
    const Media::Point2F offset = layout_.get()->getLayoutOffset();
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(layout_.get()->get(), static_cast<int>((x - offset.x) * kScale),
                             static_cast<int>((y - offset.y) * kScale), &index, &trailing);
    // Past the middle of a character (or its cluster), the index after it.
    return std::clamp(codePointIndex(index) + trailing, 0, length());
}

// Probes half a line above the caret's line, plus lines - 1 further up. With 20-pixel lines and
// the caret's top at 40, one line up probes y = 30 and three probe -10, which gives the first
// line. The column is the caret's present one, not one remembered from before a shorter line.
int32_t EditControl::editCursorUp(int32_t lines) const {
    if (layout_.get() == nullptr)
        return caret;
    const EditCell cell = caretCell();
    const float y = cell.top - cell.height / 2.0f;
    const float point = y - static_cast<float>(lines - 1) * cell.height;
    const int32_t found = getTextPosition(cell.left, point);
    // The line found: no line above when it starts below y.
    PangoRectangle line;
    pango_layout_index_to_pos(layout_.get()->get(), byteIndex(found), &line);
    const float top = static_cast<float>(line.y) / kScale + layout_.get()->getLayoutOffset().y;
    // On the first line y is -10 and the line found starts at 0, below it, so the caret stays.
    return top > y ? caret : found;
}

// The mirror of editCursorUp: with a 20-pixel line at top 40 the probe is at y = 70. If that was
// the last line, the line found ends at 60, above the probe, and the caret stays.
int32_t EditControl::editCursorDown(int32_t lines) const {
    if (layout_.get() == nullptr)
        return caret;
    const EditCell cell = caretCell();
    const float y = cell.top + 1.5f * cell.height;
    const float point = y + static_cast<float>(lines - 1) * cell.height;
    const int32_t found = getTextPosition(cell.left, point);
    PangoRectangle line;
    pango_layout_index_to_pos(layout_.get()->get(), byteIndex(found), &line);
    const float bottom =
        static_cast<float>(line.y + line.height) / kScale + layout_.get()->getLayoutOffset().y;
    return bottom < y ? caret : found;
}

// ---- text changes

bool EditControl::insertText(std::wstring insert) {
    // A refused insert leaves the text as it was, so the layout is kept too.
    const bool inserted = EditText::insertText(std::move(insert));
    if (inserted)
        updateTextLayout();
    return inserted;
}

void EditControl::deleteText(int32_t first, int32_t last) {
    EditText::deleteText(first, last);
    updateTextLayout();
}

void EditControl::deleteForward() {
    if (caret < length())
        deleteText(caret, caret + 1);
}

void EditControl::deleteBackward() {
    if (caret > 0)
        deleteText(caret - 1, caret);
}

// Looks left from the index and then right from it for the nearest delimiters. In "foo bar", index
// 5 stops left at the space, giving 4, and right at the end, giving 7: "bar" is selected. On the
// space itself, index 3, the word before it is taken.
void EditControl::selectWordAt(int32_t index) {
    const int32_t n = length();
    int32_t first = 0;
    if (index > 0 && n > 0)
        for (int32_t i = std::min(n, index) - 1; i >= 0; --i)
            if (isWordDelimiter(text[static_cast<std::size_t>(i)])) {
                first = i + 1;
                break;
            }
    int32_t last = n;
    if (index < n)
        for (int32_t i = std::max(0, index); i < n; ++i)
            if (isWordDelimiter(text[static_cast<std::size_t>(i)])) {
                last = i;
                break;
            }
    if (first == selectionStart && last == selectionEnd) {
        // The same word again: its line.
        first = getLineStart(index);
        last = getLineEnd(index);
    }
    selectionStart = std::min(first, last);
    selectionEnd = std::max(first, last);
}

// Closes each edit. The callback comes last, when text, scroll and picture already agree. It also
// runs when a key had nothing to remove, such as a backspace at position 0.
void EditControl::updateAfterEdit() {
    collapse();
    caretMoved();
    if (textChangedCallback)
        textChangedCallback(*this);
}

// ---- scrolling

int32_t EditControl::horizontalMargin() const {
    // Two line heights, but at most a quarter of the field: a line height of 17.2 gives 36 pixels,
    // cut to 25 in a field 100 wide. The cap stops the margins at both sides from taking up a
    // narrow field.
    return std::min(fullRect.width / 4, 2 * static_cast<int32_t>(std::ceil(lineHeight())));
}

int32_t EditControl::verticalMargin() const {
    return std::min(fullRect.height / 4, static_cast<int32_t>(std::ceil(lineHeight())));
}

// Limits a wished scroll to the text and stores it. Callers pass values of at least 0; the
// centring below comes after the limits because its results may be negative.
void EditControl::storeScroll(int32_t x, int32_t y) {
    const int32_t m = horizontalMargin(), n = verticalMargin();
    // Half a margin may show past the end of the text: width 300, margin 40 and inner width 200
    // allow a scroll of 120. A text that fits gives 0.
    x = std::min(x, std::max(0, textWidth + m / 2 - innerWidth()));
    y = std::min(y, std::max(0, textHeight + n / 2 - innerHeight()));
    // The margin keeps neighbouring lines in view; one line has none: it is centred when asked (also a
    // line of a taller fallback font, which then reaches into the insets), else shown from its top.
    if (layout_.get() != nullptr && pango_layout_get_line_count(layout_.get()->get()) == 1) {
        if (centerVertically)
            y = (textHeight - innerHeight()) / 2;
        else if (textHeight <= innerHeight())
            y = 0;
    }
    // A text narrower than the field is centred with a negative scroll.
    if (centerHorizontally && textWidth + m / 2 < innerWidth())
        x = (textWidth - innerWidth()) / 2;
    if (centerVertically && textHeight + n / 2 < innerHeight())
        y = (textHeight - innerHeight()) / 2;
    horizontalScroll = x;
    verticalScroll = y;
}

// Takes a drag point relative to the field and scrolls by a quarter of the distance outside: x =
// -20 moves 5 pixels left. The first 3 pixels outside do nothing, since a quarter of them is less
// than a whole pixel.
void EditControl::autoScroll(int32_t x, int32_t y) {
    const int32_t w = fullRect.width, h = fullRect.height;
    int32_t sx = horizontalScroll, sy = verticalScroll;
    if (x < -3)
        sx += x / 4;
    else if (x >= w + 4)
        sx += (x - w) / 4;
    if (y < -3)
        sy += y / 4;
    else if (y >= h + 4)
        sy += (y - h) / 4;
    // A centred text has a negative scroll. It is raised to 0 here, and storeScroll centres it
    // again if it still fits.
    sx = std::max(sx, 0);
    sy = std::max(sy, 0);
    const int32_t oldX = horizontalScroll, oldY = verticalScroll;
    storeScroll(sx, sy);
    // Reports real changes only, unlike updateScroll, which calls back each time.
    if ((horizontalScroll != oldX || verticalScroll != oldY) && scrollCallback)
        scrollCallback(*this);
}

// Moves the view just far enough to show the caret with a margin around it. With inner width 200,
// margin 40 and a cell from 230 to 240, a scroll of 0 becomes 80.
void EditControl::updateScroll() {
    const EditCell cell = caretCell();
    const int32_t m = horizontalMargin(), n = verticalMargin();
    int32_t x = horizontalScroll, y = verticalScroll;
    x = std::max(x, static_cast<int32_t>(cell.left + cell.width) + m - innerWidth());
    // Applied after the right edge's rule, so where both cannot hold, the left side of the caret
    // wins; the same goes for the top below.
    x = std::min(x, static_cast<int32_t>(cell.left) - m);
    y = std::max(y, static_cast<int32_t>(cell.top + cell.height) + n - innerHeight());
    y = std::min(y, static_cast<int32_t>(cell.top) - n);
    storeScroll(std::max(x, 0), std::max(y, 0));
    if (scrollCallback)
        scrollCallback(*this);
}

// ---- focus and the caret

uint16_t EditControl::modifiers() const {
    // The modifiers belong to the message being handled, so this has meaning only while one is.
    return Window::WindowHandle::currentMessage().modifiers;
}

// Shows the caret at once and starts a new period, so it does not blink away while the user types
// or moves it.
void EditControl::restartCaretTimer() {
    caretVisible_ = true;
    if (focused)
        showCaret();
}

void EditControl::showCaret() {
    caretVisible_ = true;
    const uint32_t period = caretBlinkTime();
    if (period == 0)
        return; // no blinking: the caret stays
    // Callers may start the timer before the focus has arrived, so focus is checked at each tick
    // and not here.
    caretTimer_->set(period, [this] {
        if (!focused) {
            caretTimer_->clear(); // the focus never came, or went without procKillFocus
            return;
        }
        caretVisible_ = !caretVisible_;
        drawCursor(caretVisible_);
    });
}

// Does nothing when the field already has the keyboard, so setFocusCallback runs once for each
// gain and not at every click.
void EditControl::takeKeyboardFocus() {
    if (router == nullptr || focused || router->focusTarget == this)
        return;
    router->setFocus(this);
    // updateImePosition sends nothing until the input method is associated, so this has to come
    // before it.
    if (!router->ime.associated) {
        router->ime.associated = true;
        router->ime.window = hostWindow;
    }
    if (setFocusCallback)
        setFocusCallback(*this);
}

// The wheel and the right button are taken from the time the field gets the keyboard;
// procKillFocus gives both back under the same conditions.
void EditControl::setInputFlags() {
    if (scrollBarLink != nullptr)
        takesWheel = true;
    if (takeRightButton)
        takesRightButton = true;
}

void EditControl::setFocus(bool on) {
    if (!on) {
        procKillFocus(nullptr);
        return;
    }
    // The caret is made visible and the focus taken before the paint, which reads both for the
    // caret and the border. updateImePosition also needs the router to name this field first.
    showCaret();
    setInputFlags();
    takeKeyboardFocus();
    updateImePosition();
    procPaint();
}

// Selection and caret are put away before the repaint, so neither stays on the screen, and the
// callback sees a field that is already at rest.
void EditControl::procKillFocus(Window::WindowMouse*) {
    if (scrollBarLink != nullptr)
        takesWheel = false;
    if (takeRightButton)
        takesRightButton = false;
    collapse();
    caretTimer_->clear();
    caretVisible_ = false;
    procPaint();
    if (killFocusCallback)
        killFocusCallback(*this);
}

void EditControl::hidePointer() {
    if (router == nullptr)
        return;
    router->setCursor(Window::Cursor::Hidden);
    router->updateWindowCursor();
}

// ---- mouse

void EditControl::procMouseMove(int32_t, int32_t) {
    // Brings back the pointer that hidePointer took away while typing.
    if (focused && router != nullptr)
        router->setCursor(Window::Cursor::IBeam);
}

void EditControl::procLButtonDown(int32_t x, int32_t y) {
    showCaret();
    setInputFlags();
    takeKeyboardFocus();
    // Drag points then count from the field's top-left.
    if (router != nullptr)
        router->beginDrag(fullRect.x - visibleRect.x, fullRect.y - visibleRect.y, Window::Cursor::IBeam);
    // The caret is placed before the branches below, which all start from it: a double click
    // selects the word there, Shift extends the selection to it, and a plain click drops the
    // selection.
    setCaretPosition(
        getTextPosition(layoutX(static_cast<float>(controlX(x))), layoutY(static_cast<float>(controlY(y)))));
    if (router != nullptr && router->doubleClick)
        selectWordAt(caret);
    else if (modifiers() & Platform::ModShift)
        selectToCaret();
    else
        collapse();
    updateImePosition();
    procPaint();
}

// Scrolls first and then takes the text at the point pulled back into the field, so holding the
// pointer outside keeps extending the selection. updateScroll is left out: its margins would shift
// the view while the pointer is still inside.
void EditControl::procMouseDrag(int32_t dx, int32_t dy) {
    autoScroll(dx, dy);
    const int32_t x = std::clamp(dx, 0, fullRect.width), y = std::clamp(dy, 0, fullRect.height);
    caret = getTextPosition(layoutX(static_cast<float>(x)), layoutY(static_cast<float>(y)));
    selectToCaret();
    procPaint();
}

void EditControl::procRButtonDown(int32_t, int32_t) {
    // Pressed without a drag threshold, so the release is the field's.
    if (router != nullptr && router->pressedTarget == this) {
        pressed = true;
        router->dragStarted = true;
    }
    Window::PopupMenu menu;
    appendContextMenu(menu);
    menu.show();
}

// The entries send the control codes that the keyboard sends, so menu and keys share procChar: 24
// cuts, 3 copies, 22 pastes, 127 deletes and 1 selects all.
void EditControl::appendContextMenu(Window::PopupMenu& menu) {
    const bool selected = hasSelection();
    if (selected) {
        menu.insertItem("切り取り", [this] { procChar(24); });
        menu.insertItem("コピー", [this] { procChar(3); });
    }
    menu.insertItem("貼り付け", [this] { procChar(22); });
    if (selected)
        menu.insertItem("削除", [this] { procChar(127); });
    else
        menu.insertItem("すべてを選択", [this] { procChar(1); });
}

void EditControl::procMouseWheel(int32_t x, int32_t y, int32_t delta) {
    if (scrollBarLink == nullptr)
        return;
    const Window::Rect& bar = scrollBarLink->visibleRect;
    // Turns the point from the field's coordinates into the bar's: x = 10 in a field at 100
    // becomes -190 for a bar at 300.
    scrollBarLink->procMouseWheel(x + visibleRect.x - bar.x, y + visibleRect.y - bar.y, delta);
}

void EditControl::procMouseHover() {
    if (!hoverCallback || router == nullptr || router->lastMouseMove == -1)
        return;
    const Window::LPARAM l = router->lastMouseMove;
    hoverCallback(*this, Window::loWord(l) - fullRect.x, Window::hiWord(l) - fullRect.y);
}

void EditControl::procMove() {
    // The margins and scroll limits depend on the field's size, so the scroll is worked out again.
    updateScroll();
}

// ---- keys and characters

void EditControl::moveCaretAfterKey(int32_t position) {
    caret = std::clamp(position, 0, length());
    if (modifiers() & Platform::ModShift)
        selectToCaret();
    else
        collapse();
    caretMoved();
}

// Shared by key moves and edits. The scroll is settled before the input method's place and the
// paint, since both subtract it.
void EditControl::caretMoved() {
    restartCaretTimer();
    updateScroll();
    updateImePosition();
    procPaint();
    hidePointer();
}

// True means the key is used up; false leaves it to others, as with printable keys, whose text
// comes through procChar.
bool EditControl::procKeyDown(int32_t virtualKey) {
    if (keyHook && keyHook(virtualKey)) {
        // The hook acted on the key: it types nothing.
        Window::Shortcut::discardCharMessages();
        return true;
    }
    const uint16_t mods = modifiers();
    const bool ctrl = (mods & Platform::ModControl) != 0, shift = (mods & Platform::ModShift) != 0;
    // A page is the whole lines that fit, at least one: inner height 100 with lines of 17.2 gives
    // 5. The inner limit avoids a division by zero without a font.
    const int32_t page =
        std::max(1, static_cast<int32_t>(static_cast<float>(innerHeight()) / std::max(1.0f, lineHeight())));
    int32_t position = caret;
    switch (virtualKey) {
    case Platform::VK_PRIOR:
        position = editCursorUp(page);
        break;
    case Platform::VK_NEXT:
        position = editCursorDown(page);
        break;
    case Platform::VK_END:
        position = ctrl ? length() : getLineEnd(caret);
        break;
    case Platform::VK_HOME:
        position = ctrl ? 0 : getLineStart(caret);
        break;
    case Platform::VK_LEFT:
        position = std::max(0, caret - 1);
        break;
    case Platform::VK_RIGHT:
        position = std::min(length(), caret + 1);
        break;
    case Platform::VK_UP:
        position = editCursorUp(1);
        break;
    case Platform::VK_DOWN:
        position = editCursorDown(1);
        break;
    case Platform::VK_INSERT:
        if (ctrl)
            return procChar(3);
        if (shift)
            return procChar(22);
        return false;
    // Shift+Delete cuts a selection, or acts as backspace when there is none. Other forms go to
    // code 127, where Ctrl without a selection deletes to the end of the line.
    case Platform::VK_DELETE:
        if (shift && !ctrl)
            return procChar(hasSelection() ? 24 : 8);
        return procChar(127);
    default:
        return false;
    }
    moveCaretAfterKey(position);
    return true;
}

// Handles typed characters and control codes in one place. Codes below 32 are dealt with first;
// only Tab outside a group and Enter, turned into a line feed, go on to be inserted like text.
bool EditControl::procChar(char32_t c) {
    const bool ctrl = (modifiers() & Platform::ModControl) != 0;
    auto deleteSelection = [this] {
        if (hasSelection())
            deleteText(selectionStart, selectionEnd);
    };
    if (c < 32) {
        // Copies for both copy and cut before the switch: 24 then deletes the selection, while 3
        // ends in the default case with the text unchanged. Without a selection the clipboard is
        // left alone.
        if (hasSelection() && (c == 3 || c == 24))
            System::Clipboard::setText(System::String::wideToUtf8(
                std::wstring_view(text).substr(static_cast<std::size_t>(selectionStart),
                                               static_cast<std::size_t>(selectionEnd - selectionStart))));
        switch (c) {
        // Selects everything but leaves the caret where it is, so the view does not jump to the
        // end.
        case 1:
            selectionStart = 0;
            selectionEnd = length();
            updateScroll();
            procPaint();
            hidePointer();
            return true;
        case 8:
            if (hasSelection())
                deleteSelection();
            else
                deleteBackward();
            updateAfterEdit();
            return true;
        case 9:
            if (inGroup())
                return moveFocus((modifiers() & Platform::ModShift) != 0);
            break; // typed like any character
        case 13:
            c = U'\n';
            break;
        case 22: {
            std::string pasted;
            // The selection is deleted only once there is text to replace it, so an empty or
            // failed paste loses nothing.
            if (System::Clipboard::getText(pasted) && !pasted.empty()) {
                deleteSelection();
                insertText(System::String::utf8ToWide(pasted));
            }
            updateAfterEdit();
            return true;
        }
        case 24:
            deleteSelection();
            updateAfterEdit();
            return true;
        default:
            return true;
        }
    }
    if (c == 127) {
        if (hasSelection())
            deleteSelection();
        else if (ctrl)
            deleteText(caret, getLineEnd(caret));
        else
            deleteForward();
        updateAfterEdit();
        return true;
    }
    deleteSelection();
    insertText(std::wstring(1, static_cast<wchar_t>(c)));
    updateAfterEdit();
    return true;
}

// Inserts the finished string as a whole, so the layout is built once and the text callback runs
// once, however many characters it has.
bool EditControl::procImeString(const std::u32string& result) {
    if (hasSelection())
        deleteText(selectionStart, selectionEnd);
    insertText(std::wstring(result.begin(), result.end()));
    updateAfterEdit();
    return true;
}

// ---- input method

bool EditControl::procFocusIme(Window::ImeState& ime) {
    if (!ime.associated) {
        ime.associated = true;
        ime.window = hostWindow;
    }
    // The composition font cannot be set through SDL: only the caret's place goes to the input method.
    const EditCell cell = caretCell();
    // The same sum of scroll and insets as in drawCursor, so the input method's window meets the
    // drawn caret. The size is at least 1 because the cell at the end of the text has no width.
    Platform::setTextInputRect(fullRect.x + round(cell.left) - horizontalScroll + 4,
                               fullRect.y + round(cell.top) - verticalScroll + verticalInset,
                               std::max(1, round(cell.width)), std::max(1, round(cell.height)));
    return true;
}

void EditControl::updateImePosition() {
    if (router == nullptr || router->focusTarget != this || !router->ime.associated)
        return;
    procFocusIme(router->ime);
}

// ---- drawing

bool EditControl::canPaint() const {
    return visible && visibleRect.width > 0 && visibleRect.height > 0 && target != nullptr &&
           brushList != nullptr && layout_.get() != nullptr;
}

// The area text may touch: the visible part cut by the insets. A field from 10 to 110 that is
// visible from 30 on gives 30 to 106. With no overlap the size is 0, not negative.
Window::Rect EditControl::innerClip() const {
    const int32_t left = std::max(visibleRect.x, fullRect.x + 4);
    const int32_t top = std::max(visibleRect.y, fullRect.y + verticalInset);
    const int32_t right = std::min(visibleRect.x + visibleRect.width, fullRect.x + fullRect.width - 4);
    const int32_t bottom =
        std::min(visibleRect.y + visibleRect.height, fullRect.y + fullRect.height - verticalInset);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

void EditControl::procPaint() {
    if (!canPaint())
        return;
    DrawSection section(*this, visibleRect.x, visibleRect.y, visibleRect.x + visibleRect.width,
                        visibleRect.y + visibleRect.height, true);
    originX = fullRect.x;
    originY = fullRect.y;
    const Media::Brush& background =
        backgroundBrush != nullptr ? *backgroundBrush : (*brushList)[Brushes::Background];
    fillArea(background);
    // Two 1-pixel outlines: a 2-pixel stroke would straddle pixel edges.
    const Media::Brush& border = (*brushList)[focused ? Brushes::BorderFocus : Brushes::Border];
    drawRectangle(0, 0, fullRect.width, fullRect.height, border, 1);
    drawRectangle(1, 1, fullRect.width - 1, fullRect.height - 1, border, 1);
    const Window::Rect inner = innerClip();
    if (inner.width > 0 && inner.height > 0) {
        DrawSection clip(*this, inner.x, inner.y, inner.x + inner.width, inner.y + inner.height, true);
        // With the scroll taken off the origin, selection, text and cue are all drawn at (0, 0).
        // The selection goes first so that the text lies on top of it.
        originX = fullRect.x + 4 - horizontalScroll;
        originY = fullRect.y + verticalInset - verticalScroll;
        drawSelectRange();
        drawTextLayout(0, 0, *layout_.get(), (*brushList)[enabled ? Brushes::Text : Brushes::TextDisable]);
        if (!cueBanner.empty() && utf8().empty() && textFormat != nullptr) {
            // The cue's layout is kept between paints and built again only when its text changes.
            if (cueLayout_.get() == nullptr || cueText_ != cueBanner) {
                cueLayout_.create(*textFormat, cueBanner);
                cueText_ = cueBanner;
            }
            drawTextLayout(0, 0, *cueLayout_.get(), (*brushList)[Brushes::TextDisable]);
        }
    }
    // Drawn after the inner section, as drawCursor works out its own place and clip.
    if (caretVisible_)
        drawCursor(true);
}

// Draws one rectangle for each selected line, at the origin the caller has set. It works in bytes
// because Pango gives line starts and lengths in bytes.
void EditControl::drawSelectRange() {
    if (!hasSelection() || layout_.get() == nullptr)
        return;
    const int32_t first = selectionStart, last = selectionEnd;
    PangoLayout* layout = layout_.get()->get();
    const Media::Point2F offset = layout_.get()->getLayoutOffset();
    const Media::Brush& brush = (*brushList)[Brushes::TextSelect];
    const int32_t firstByte = byteIndex(first), lastByte = byteIndex(last);
    const auto total = static_cast<int32_t>(utf8().size());
    // A selected line feed shows as a short stretch past its line's end.
    const float lineFeedWidth = std::ceil(lineHeight() / 3.0f);
    const auto ox = static_cast<float>(originX), oy = static_cast<float>(originY);
    for (GSList* item = pango_layout_get_lines_readonly(layout); item != nullptr; item = item->next) {
        const auto* line = static_cast<const PangoLayoutLine*>(item->data);
        const int32_t lineStart = line->start_index, lineEnd = line->start_index + line->length;
        if (lineStart > lastByte)
            break;
        const int32_t a = std::max(firstByte, lineStart), b = std::min(lastByte, lineEnd);
        // In "ab\ncd" with 1 to 4 selected, the first line ends at 2 and the selection goes past
        // it, so the line feed is marked. The second line ends with the text and gets no stretch.
        // A blank line inside the selection has a == b and shows just the stretch.
        const bool lineFeed = lineEnd < total && firstByte <= lineEnd && lastByte > lineEnd;
        if (a >= b && !lineFeed)
            continue;
        PangoRectangle from, to;
        pango_layout_index_to_pos(layout, a, &from);
        pango_layout_index_to_pos(layout, std::max(a, b), &to);
        // In right-to-left text the later index lies further left, so the edges are put in order.
        float left = static_cast<float>(std::min(from.x, to.x)) / kScale;
        float right = static_cast<float>(std::max(from.x, to.x)) / kScale;
        if (lineFeed)
            right += lineFeedWidth;
        const float top = static_cast<float>(from.y) / kScale,
                    bottom = top + static_cast<float>(from.height) / kScale;
        target->fillRectangle(
            {left + offset.x + ox, top + offset.y + oy, right + offset.x + ox, bottom + offset.y + oy},
            brush);
    }
}

// Shows or wipes the caret without a full repaint, which keeps each blink cheap.
void EditControl::drawCursor(bool show) {
    if (!focused || !canPaint())
        return;
    const EditCell cell = caretCell();
    const int32_t top = round(cell.top);
    const int32_t left = fullRect.x + static_cast<int32_t>(cell.left) - horizontalScroll + 4;
    const int32_t y0 = fullRect.y + top - verticalScroll + verticalInset;
    const int32_t y1 = y0 + round(cell.height);
    const Window::Rect inner = innerClip();
    // The caret is one pixel wide and cut to the inner area. Scrolled out of view, it leaves an
    // empty range and nothing is drawn.
    const int32_t clipLeft = std::max(left, inner.x), clipRight = std::min(left + 1, inner.x + inner.width);
    const int32_t clipTop = std::max(y0, inner.y), clipBottom = std::min(y1, inner.y + inner.height);
    if (clipLeft >= clipRight || clipTop >= clipBottom)
        return;
    // The section limits all drawing to this column, so the whole text can be drawn again below
    // while nothing beside the caret changes.
    DrawSection column(*this, clipLeft, clipTop, clipRight, clipBottom, true);
    if (show) {
        fillArea((*brushList)[Brushes::Text]);
        return;
    }
    // The column as the paint leaves it: background, selection, text.
    fillArea(backgroundBrush != nullptr ? *backgroundBrush : (*brushList)[Brushes::Background]);
    originX = fullRect.x + 4 - horizontalScroll;
    originY = fullRect.y + verticalInset - verticalScroll;
    drawSelectRange();
    drawTextLayout(0, 0, *layout_.get(), (*brushList)[enabled ? Brushes::Text : Brushes::TextDisable]);
}

} // namespace Control
