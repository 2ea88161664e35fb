#pragma once

// The one text field of the interface, single- or multi-line: the text (EditText: code points, with
// its caret, anchor and selection) laid out with Pango in one layout that lines break only at line
// feeds, drawn with a selection and a blinking caret, edited with the keys, the mouse, the clipboard,
// the input method and a context menu, and scrolled so that the caret stays in view. An owner that
// wants one line handles Enter itself (key hook) or filters the characters it takes.
//
// Coordinates: the text's origin lies at (4 - horizontalScroll, verticalInset - verticalScroll) inside the
// control.
// The layout is made again only when the text changes (updateTextLayout); a caret tick redraws only the
// caret's one-pixel column.
//
// The owner may assign `text` directly, then call updateTextLayout and updateScroll and repaint.
//
// Main thread only.

#include "media/draw/ResourceService.h"
#include "window/ControlTimer.h"
#include "window/WindowClient.h"
#include "window/control/EditFocusGroup.h"
#include "window/control/EditText.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Window {
class PopupMenu;
}

namespace Control {

class EditScrollBarControl;

// A character cell of the layout, in layout pixels.
struct EditCell {
    float left = 0.0f;
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

class EditControl : public Window::WindowControlRenderTarget, public EditFocusGroup, public EditText {
public:
    // Layout (0, 0, 0, 0): the whole container.
    explicit EditControl(Window::ControlContainer& container, int32_t x = 0, int32_t y = 0, int32_t w = 0,
                         int32_t h = 0);
    // Layout (x, 0, w, 0) in the parent.
    EditControl(Window::WindowControl& parent, int32_t x, int32_t w);
    // Made without laying out its empty text, for an owner that sets the text right away: the first
    // updateTextLayout lays out only that. Until then the field paints nothing and is not scrolled.
    struct LayoutLater {};
    EditControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h, LayoutLater);
    ~EditControl() override;

    // EditFocusGroup: on shows the caret, starts its timer and takes the keyboard focus; off is
    // procKillFocus. A visible, enabled field can take the focus.
    void setFocus(bool on) override;
    bool canFocus() override { return visible && enabled; }

    void procMouseMove(int32_t x, int32_t y) override;
    void procMouseDrag(int32_t dx, int32_t dy) override;
    void procLButtonDown(int32_t x, int32_t y) override;
    void procRButtonDown(int32_t x, int32_t y) override;
    void procMouseWheel(int32_t x, int32_t y, int32_t delta) override;
    bool procKeyDown(int32_t virtualKey) override;
    bool procChar(char32_t c) override;
    bool procImeString(const std::u32string& text) override;
    void procKillFocus(Window::WindowMouse* next) override;
    bool procFocusIme(Window::ImeState& ime) override;
    void procMouseHover() override;
    void procMove() override;
    void procPaint() override;
    // The context menu's items: cut, copy, paste, delete or select all.
    virtual void appendContextMenu(Window::PopupMenu& menu);

    // Normalises the line ends, clamps the caret and selection, and lays the text out again.
    void updateTextLayout();
    // Made with LayoutLater and not laid out since.
    bool layoutOwed() const { return layoutOwed_; }
    // Scrolls so that the caret's cell stays inside the field, centring a narrow text when asked.
    void updateScroll();
    // Tells the input method where the caret is (only while this field has the focus and an input
    // context is associated).
    void updateImePosition();
    // The index at the layout point; past the middle of a character, the index after it.
    int32_t getTextPosition(float x, float y) const;
    // Filtered (and folded, when asked) first; an empty result inserts nothing.
    bool insertText(std::wstring insert);
    void deleteText(int32_t first, int32_t last);
    void deleteForward();
    void deleteBackward();
    // The caret `lines` lines up or down, at its x; it stays when there is no line there.
    int32_t editCursorUp(int32_t lines) const;
    int32_t editCursorDown(int32_t lines) const;
    // The word around the index; the same word selected again selects its line.
    void selectWordAt(int32_t index);
    // Scrolls towards a point outside the field during a drag.
    void autoScroll(int32_t x, int32_t y);
    // After a change of the text: caret shown, scroll, input method, repaint, callback.
    void updateAfterEdit();
    void drawCursor(bool show);
    void drawSelectRange();

    // The parts of a click that compound fields (numeric inputs) also run when they open their edit:
    // the caret shown with its blink timer (re)started; the wheel (when linked) and right-button flags;
    // the keyboard focus taken from the router, with the input context associated.
    void showCaret();
    void setInputFlags();
    void takeKeyboardFocus();

    // The caret's cell (leading edge), in layout pixels.
    EditCell caretCell() const;
    float lineHeight() const;
    int32_t innerWidth() const;
    int32_t innerHeight() const;
    bool isCaretVisible() const { return caretVisible_; }

    Resource::TextFormat* textFormat = nullptr; // the "EditControl" font by default
    int32_t horizontalScroll = 0;
    int32_t verticalScroll = 0;
    int32_t textWidth = 0;
    int32_t textHeight = 0;
    // Pixels between the field's top and bottom edges and its text area; a one-line field lower than
    // a line and the default insets takes smaller ones.
    int32_t verticalInset = 4;
    bool centerHorizontally = false;
    bool centerVertically = false;
    // While focused, right presses reach the field and open its context menu.
    bool takeRightButton = false;
    // Takes the wheel while focused and hands it to the bar; set by the bar.
    EditScrollBarControl* scrollBarLink = nullptr;
    const Media::Brush* backgroundBrush = nullptr; // Background by default
    std::function<void(EditControl&)> textChangedCallback;
    // Once the field took the keyboard focus, before it paints itself focused.
    std::function<void(EditControl&)> setFocusCallback;
    // Shown in the disabled text colour while the text is empty, focused or not; empty: none.
    std::string cueBanner;
    // After the field lost the keyboard focus and drew itself without the caret.
    std::function<void(EditControl&)> killFocusCallback;
    // After the scroll changed; the receiver reads horizontalScroll and verticalScroll.
    std::function<void(EditControl&)> scrollCallback;
    // Sees every key first; true takes it, and the key types no character.
    std::function<bool(int32_t virtualKey)> keyHook;
    std::function<void(EditControl&, int32_t x, int32_t y)> hoverCallback;

private:
    void moveCaretAfterKey(int32_t caret);
    // The caret shown and blinking anew, scrolled into view, the input method told, the field
    // repainted and the pointer hidden until it moves.
    void caretMoved();
    // After an edit or a caret move: the caret shown again, blinking only while focused.
    void restartCaretTimer();
    void hidePointer();
    uint16_t modifiers() const;
    // Control point to layout point.
    float layoutX(float x) const { return x + static_cast<float>(horizontalScroll) - 4.0f; }
    float layoutY(float y) const { return y + static_cast<float>(verticalScroll - verticalInset); }
    // The router hands points relative to the visible part; the field counts from its full rectangle.
    int32_t controlX(int32_t x) const { return x + visibleRect.x - fullRect.x; }
    int32_t controlY(int32_t y) const { return y + visibleRect.y - fullRect.y; }
    int32_t horizontalMargin() const;
    int32_t verticalMargin() const;
    // Stores the scroll, kept below its maxima and centred when asked.
    void storeScroll(int32_t x, int32_t y);
    bool canPaint() const;
    // The part of the inner rectangle inside the visible part, in window pixels.
    Window::Rect innerClip() const;

    Resource::TextLayout layout_;
    // The cue banner's layout and the text it was made for: laid out once, not on every paint.
    Resource::TextLayout cueLayout_;
    std::string cueText_;
    uint64_t layoutGeneration_ = 0;
    mutable int32_t cachedCaret_ = -1;
    mutable uint64_t cachedLayout_ = 0;
    mutable EditCell cachedCell_;
    const Resource::TextFormat* layoutFormat_ = nullptr;
    std::unique_ptr<Window::ControlTimer> caretTimer_;
    bool caretVisible_ = false;
    bool layoutOwed_ = false;
};

} // namespace Control
