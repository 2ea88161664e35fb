/*
 * Shows a dialog built from rows and buttons and blocks until it has been answered. `create` makes
 * a Run, which holds the window, the controls and the outcome; `layout` measures the rows, places
 * them and lets each row make its controls; then a nested input loop runs until `endDialog` sets a
 * flag. Events travel from a control's callback through Run::command, past the row's hook, to
 * `procedure`, which ends the dialog, calls a button's callback or offers the command to the rows.
 * Controls exist while the Run does, so the functions that take a control look it up there first
 * and do nothing when it is unknown.
 */
#include "dialog/frame/DialogTemplate.h"

#include "core/app/SettingService.h"
#include "core/log/Exception.h"
#include "core/text/String.h"
#include "core/text/TranslateService.h"
#include "dialog/frame/DialogLayout.h"
#include "dialog/frame/DialogValue.h"
#include "media/draw/RenderTargetWindow.h"
#include "media/draw/ResourceService.h"
#include "platform/InputEvent.h"
#include "platform/KeyMap.h"
#include "platform/MainLoop.h"
#include "platform/Pointer.h"
#include "window/ModalLock.h"
#include "window/ToolTips.h"
#include "window/WindowControl.h"
#include "window/WindowHandle.h"
#include "window/WindowMouseService.h"
#include "window/WindowProc.h"
#include "window/WindowService.h"
#include "window/control/ButtonControl.h"
#include "window/control/EditControl.h"
#include "window/control/LayoutControl.h"
#include "window/control/ListBox.h"
#include "window/popup/Menu.h"
#include "window/popup/Shortcut.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <regex>
#include <stdexcept>
#include <utility>

namespace Dialog {

using Window::LPARAM;
using Window::LRESULT;
using Window::WindowControl;
using Window::WindowHandle;
using Window::WPARAM;

namespace {

// Serves the DialogItem defaults that have no sensible fallback: calling one throws with the name
// of the method that the row type left out.
[[noreturn]] void notImplemented(const char* place) {
    throw System::Exception::fromMessage(place, "not implement.");
}

} // namespace

// The result may be a view of the argument itself, so a caller that keeps it longer than `text`
// lives must copy it, as createControl does.
std::string_view translateDialog(std::string_view text) {
    if (!Translate::isActive())
        return text;
    const Translate::TranslateService* translation = Translate::TranslateService::Get();
    return translation != nullptr ? translation->dialog().translate(text) : text;
}

// The bold variant of the "Control" font; nothing while the drawing services do not run.
void makeBoldFont(std::unique_ptr<Media::TextFormat>& format) {
    // Leaves `format` as it was when there is no font or no resource yet, so callers must be ready
    // for a missing bold format.
    Resource::TextFormat* control = Control::controlFont();
    const Media::TextFormat* normal = control != nullptr ? control->createResource() : nullptr;
    if (normal == nullptr)
        return;
    // Family and size come from the normal font, so bold text differs from it in weight and keeps
    // to one line.
    format = std::make_unique<Media::TextFormat>(normal->getFontFamilyName(), Media::kFontWeightBold,
                                                 Media::FontStyle::Normal, Media::kFontStretchNormal,
                                                 normal->getFontSize());
    format->setWordWrapping(Media::WordWrapping::NoWrap);
}

// A push button or a drop-down list of a dialog: a Tab stop. Space and Enter press a push button;
// Space or F4 opens a list, Up and Down step through its choices.
class DialogButton final : public Control::TextButtonControl, public Control::EditFocusGroup {
public:
    using TextButtonControl::TextButtonControl;

    // Giving up the focus clears the router only if this button is still its target; otherwise a
    // late call would take the keyboard from the control that has it now. Taking it compares first
    // too, so the router is not told again what it already knows.
    void setFocus(bool on) override {
        if (!on) {
            if (router != nullptr && router->focusTarget == this)
                router->setFocus(nullptr);
            return;
        }
        if (router != nullptr && router->focusTarget != this)
            router->setFocus(this);
        procPaint();
    }
    bool canFocus() override { return visible && enabled; }

    // A click gives the button the keyboard, as Tab does: after a choice from its list, Tab goes on
    // from here and Up/Down step through the choices.
    void procLButtonDown(int32_t x, int32_t y) override {
        if (canFocus())
            setFocus(true);
        TextButtonControl::procLButtonDown(x, y);
    }

    // False passes the key on to whoever asked; a key that was used reports true even if its
    // action changed nothing, such as Down on the last choice.
    bool procKeyDown(int32_t key) override {
        if (!takeKey(key))
            return false;
        // The key's character must not reach the control that has the focus afterwards.
        Window::Shortcut::discardCharMessages();
        return true;
    }
    // The repaint brings the focus frame into line with `focused`, which procPaint tests.
    void procKillFocus(Window::WindowMouse*) override { procPaint(); }

    // The frame is drawn after the button's own painting, which would otherwise cover it.
    void procPaint() override {
        TextButtonControl::procPaint();
        if (!focused || !canPaint())
            return;
        PaintScope scope(*this);
        drawRectangle(2, 2, fullRect.width - 2, fullRect.height - 2,
                      brush(Resource::ColorBrushList::BorderFocus), 1);
    }

    // Whether this is set also tells the two kinds apart: without it takeKey treats the button as
    // a push button and ignores Up, Down and F4.
    std::function<void(int32_t delta)> step; // a drop-down list's Up and Down

private:
    bool takeKey(int32_t key) {
        // Shift is read from the message being handled, so the direction fits the moment the key
        // was pressed. The key counts as taken only if moveFocus says so.
        if (key == Platform::VK_TAB)
            return moveFocus((Window::WindowHandle::currentMessage().modifiers & Platform::ModShift) != 0);
        if (step && (key == Platform::VK_UP || key == Platform::VK_DOWN)) {
            step(key == Platform::VK_UP ? -1 : 1);
            return true;
        }
        // VK_F1 + 3 is F4, as the function keys have consecutive codes. A drop-down list does not
        // take Enter, which leaves that key free for the dialog's own handling.
        const bool presses =
            key == Platform::VK_SPACE || (step ? key == Platform::VK_F1 + 3 : key == Platform::VK_RETURN);
        if (!presses || !enabled || !clickCallback)
            return false;
        // The callback may end the dialog. The button still exists afterwards, because endDialog
        // merely sets a flag and the controls go after the loop has finished.
        clickCallback(*this);
        return true;
    }
};

// The field of an editable drop-down. Its button is part of the box, as the field is: a press there
// moves the focus within the box, which the dialog does not hear of as the field losing it.
class DropDownField final : public Control::EditControl {
public:
    using EditControl::EditControl;

    // `toOwnButton` holds just for the length of the base call, so that the kill-focus callback
    // made in createControl can read it. Cleared afterwards, it cannot hide a later, real loss of
    // focus.
    void procKillFocus(Window::WindowMouse* next) override {
        toOwnButton = next != nullptr && next == dropButton;
        EditControl::procKillFocus(next);
        toOwnButton = false;
    }

    // Borrowed: the Entry that owns the field owns the button as well. Null until createControl
    // has made both.
    WindowControl* dropButton = nullptr;
    bool toOwnButton = false; // while the focus goes to the button
};

// ---- the running dialog

struct DialogTemplate::Run final : Window::WindowProcHook, Media::RenderTargetWindow {
    // One control with what the dialog must remember about it. `edit`, `button` and `text` point
    // into `control` and own nothing; at most one of them is set, and it decides where controlText
    // and setControlText find the text. Plain rectangles and adopted controls have none of them.
    struct Entry {
        std::unique_ptr<WindowControl> control;
        std::string className;
        uint32_t style = 0;
        int32_t id = 0;
        std::vector<std::string> choices;
        // An index into `choices`, or -1 when nothing is chosen.
        int32_t selection = -1;
        Control::EditControl* edit = nullptr; // the text part of an edit or an editable drop-down
        Control::TextButtonControl* button = nullptr;
        Control::TextControl* text = nullptr;
        // Set for an editable drop-down alone. `find` compares `control` only, so this button
        // cannot be looked up by its own address.
        std::unique_ptr<WindowControl> dropButton;
    };

    explicit Run(DialogTemplate& owner) : dialog(owner) {}
    ~Run() {
        // Controls first: they draw through the window's lists.
        entries.clear();
        container.reset();
        // The window's pointers back to this Run are cleared before the window goes, so its own
        // teardown finds nothing half destroyed behind them.
        if (hwnd) {
            hwnd->userData = nullptr;
            hwnd->renderTarget = nullptr;
            hwnd.reset();
        }
    }

    // Window messages pass here first. What the switch does not finish goes to the dialog's
    // `procedure`, and a result of 0 counts as not handled and goes on to the default procedure,
    // except for WM_COMMAND, which stops here whatever the result.
    LRESULT procWindowMessage(WindowHandle* window, uint32_t message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case Window::WM_PAINT:
            paint();
            return 0;
        case Window::WM_SIZE:
            // Sizes that arrive while `layout` is still building the window are skipped; the first
            // full paint in `create` reads the size itself.
            if (painted)
                paint();
            break;
        case Window::WM_CLOSE:
            // Closing the window is the same as Escape: command 2 ends the dialog with result 0
            // and submits no row.
            dialog.sendMessage(Window::WM_COMMAND, 2, 0);
            return 0;
        case Window::WM_KEYDOWN:
            if (dialogKey(static_cast<int32_t>(wParam)))
                return 0;
            break;
        case Window::WM_SETFOCUS:
            restoreFocus();
            break;
        default:
            break;
        }
        const LRESULT result = dialog.procedure(message, wParam, lParam);
        if (result != 0 || message == Window::WM_COMMAND)
            return result;
        return Window::defaultProcedure(window, message, wParam, lParam);
    }

    // Back from another window: the field that had the keyboard when the dialog lost it takes it again.
    void restoreFocus() {
        Window::WindowMouseService* router = Window::WindowMouseService::Get();
        // A control that already has the keyboard keeps it; the remembered one is used only when
        // nobody is the target.
        if (router == nullptr || router->focusTarget != nullptr || router->focusLostTarget == nullptr)
            return;
        // The memory is emptied even if the control turns out not to belong to this dialog. Its
        // address is compared with the entries before it is used, so a control that no longer
        // exists is never touched.
        Window::WindowMouse* lost = std::exchange(router->focusLostTarget, nullptr);
        for (Entry& entry : entries)
            if (entry.control.get() == lost) {
                if (auto* member = dynamic_cast<Control::EditFocusGroup*>(lost); member && member->canFocus())
                    member->setFocus(true);
                return;
            }
    }

    // Enter and Escape of the dialog when no control took them.
    bool dialogKey(int32_t key) {
        // Enter is reported as taken even when `enterIgnored` makes `procedure` do nothing with
        // it, so it does not go on to the default procedure.
        if (key == Platform::VK_RETURN) {
            dialog.sendMessage(Window::WM_COMMAND, 1, 0);
            return true;
        }
        if (key == Platform::VK_ESCAPE) {
            dialog.sendMessage(Window::WM_COMMAND, 2, 0);
            return true;
        }
        return false;
    }

    // The pointer goes stale when the next control is added, because `entries` may then move its
    // elements. Callbacks therefore keep the control's address, which stays the same, and look the
    // entry up again each time.
    Entry* find(const WindowControl* control) {
        for (Entry& entry : entries)
            if (entry.control.get() == control)
                return &entry;
        return nullptr;
    }

    // Matches just the one control a row has stored in `control`. For labels, dialog buttons and
    // any further controls of a row the result is null, and their events skip the message hook.
    DialogItem* rowOf(const WindowControl* control) {
        for (auto& row : dialog.rows)
            if (row->control == control)
                return row.get();
        return nullptr;
    }

    // The row's hook first, then the dialog's keys.
    bool editKey(WindowControl* control, int32_t key) {
        if (DialogItem* row = rowOf(control);
            row != nullptr && row->messageHook && row->messageHook(control, Window::WM_KEYDOWN, key, 0))
            return true;
        // An open list gets the key before the dialog does, so an Enter that picks a choice does
        // not submit the dialog as well.
        if (Window::ListBox::isOpen() && Window::ListBox::procKey(key))
            return true;
        return dialogKey(key);
    }

    // Reports an event of a control. The row's hook may swallow it by returning true; otherwise it
    // goes to `procedure` at once, with the control's address as lParam so that the rows can
    // recognise their own.
    void command(const WindowControl* control, uint32_t code) {
        const Entry* entry = find(control);
        if (entry == nullptr)
            return;
        const WPARAM wParam = makeCommand(entry->id, code);
        if (DialogItem* row = rowOf(control);
            row != nullptr && row->messageHook &&
            row->messageHook(const_cast<WindowControl*>(control), Window::WM_COMMAND, wParam, 0))
            return;
        dialog.sendMessage(Window::WM_COMMAND, wParam, reinterpret_cast<LPARAM>(control));
    }

    void paint() {
        if (!hwnd || hwnd->isDestroyed() || !target)
            return;
        // Every pixel of the window, also where it is larger than the rows (a window manager's
        // choice): what was on the screen before must not show through.
        const Platform::WindowSize client = hwnd->native().size();
        // The larger of both in each direction: rows of 300 x 200 in a client area of 320 x 180
        // give a surface of 320 x 200. The surface is made anew only when this size changes or at
        // the first paint.
        const int32_t w = std::max(width, client.width), h = std::max(height, client.height);
        // Until now the controls drew into a 1 x 1 surface: nothing was shown, so nothing was worth drawing.
        if (!painted || w != surfaceWidth || h != surfaceHeight)
            resizeRenderTarget(w, h);
        surfaceWidth = w;
        surfaceHeight = h;
        // From here on setControlText, setBold and showControl paint their control at once instead
        // of leaving it to this function.
        painted = true;
        DrawSection section(*this, 0, 0, w, h, true);
        fillRectangle(0, 0, w, h, brushList[Resource::ColorBrushList::Background]);
        // Controls are painted in the order they were made, over the background filled just
        // before.
        for (Entry& entry : entries) {
            entry.control->procPaint();
            if (entry.dropButton)
                entry.dropButton->procPaint();
        }
    }

    // The control in the rectangle; an editable drop-down's field on its left, the square button on
    // its right.
    static void placeDropDown(Entry& entry, int32_t x, int32_t y, int32_t width, int32_t height) {
        // The button is as wide as the box is high, but never wider than the box. A box of 120 x
        // 20 gives a field of 100 and a button of 20 starting at x + 100; one of 10 x 20 gives the
        // button all 10 and the field 0. Without a button the control takes the full width.
        const int32_t buttonWidth = entry.dropButton ? std::max(0, std::min(width, height)) : 0;
        const auto place = [](WindowControl& control, int32_t left, int32_t top, int32_t w, int32_t h) {
            control.x = left;
            control.y = top;
            control.w = w;
            control.h = h;
            control.updateLayout();
            control.procMove();
        };
        place(*entry.control, x, y, std::max(0, width - buttonWidth), height);
        if (entry.dropButton)
            place(*entry.dropButton, x + width - buttonWidth, y, buttonWidth, height);
    }

    // Fills the shared list box from the entry's choices and shows it under `below`. For a plain
    // drop-down list `below` is the control itself, for an editable one it is the button. While a
    // list is open, another request is ignored.
    void openList(Entry& entry, WindowControl& below) {
        if (Window::ListBox::isOpen())
            return;
        Window::ListBox::initialize();
        for (std::size_t i = 0; i < entry.choices.size(); ++i) {
            const int32_t index = static_cast<int32_t>(i);
            // The list's items keep this pointer until a choice is made, so the list has to be
            // closed before the entries go; `create` does that right after its loop.
            Entry* target = &entry;
            Window::ListBox::addItem(
                entry.choices[i], [this, target, index] { choose(*target, index); },
                index == entry.selection);
        }
        command(entry.control.get(), CBN_DROPDOWN);
        const WindowControl& field = *entry.control;
        // The list spans from the field's left edge to the right edge of `below`: a field at x 10
        // and a button at x 110 that is 20 wide give 110 + 20 - 10 = 120. The entry is passed as
        // owner, which the field's kill-focus callback compares to tell its own list from another.
        Window::ListBox::show(hwnd.get(), field.fullRect.x, below.fullRect.y,
                              below.fullRect.x + below.fullRect.width - field.fullRect.x,
                              below.fullRect.height, &entry);
    }

    // The index was fixed when the list opened, so it is checked against the choices as they are
    // now. Selection and text are both set before CBN_SELCHANGE goes out, so a handler reads the
    // new values.
    void choose(Entry& entry, int32_t index) {
        if (index < 0 || index >= static_cast<int32_t>(entry.choices.size()))
            return;
        entry.selection = index;
        dialog.setControlText(entry.control.get(), entry.choices[index]);
        command(entry.control.get(), CBN_SELCHANGE);
    }

    DialogTemplate& dialog;
    std::unique_ptr<WindowHandle> hwnd;
    Window::Rect area;
    // Empty until `layout` has sized the window and `area`; createControl throws as long as it is.
    std::optional<Window::ControlContainer> container;
    std::vector<Entry> entries;
    // Shared by the fields, the push buttons, the drop-down lists and those adopted controls that
    // can take the focus, so that Tab moves among them.
    std::shared_ptr<Control::EditFocusGroup::Members> focusGroup =
        std::make_shared<Control::EditFocusGroup::Members>();
    Resource::TextFormat boldFont{makeBoldFont};
    // Stays without a width when there is no owner window; `layout` then uses the screen instead.
    LayoutRect ownerRect;
    // The dialog running when this one started, and what had the keyboard in it.
    Run* outer = nullptr;
    // May point to a control that is gone by the time this dialog ends, so it is compared with the
    // outer dialog's entries before use.
    Window::WindowMouse* outerFocus = nullptr;
    int32_t width = 0; // the rows' client size
    int32_t height = 0;
    int32_t surfaceWidth = 0; // what was last painted
    int32_t surfaceHeight = 0;
    // Checked by the loop in `create` between two events; the window and controls stay alive until
    // the handler that set it has returned.
    bool ended = false;
    int32_t result = 0;
    bool painted = false; // the whole dialog once, as it is shown: controls need not paint before
};

namespace {

// The dialog whose loop runs now; a box opened from a dialog's handler runs inside it.
DialogTemplate::Run* innermostRun = nullptr;

} // namespace

// ---- DialogMeasure

namespace {

// Lays the text out and returns one of its two extents. A missing font or an empty text measures
// 0, which `layout` takes as nothing to reserve.
int32_t measureText(Resource::TextFormat* font, std::string_view text, bool height) {
    if (font == nullptr || text.empty())
        return 0;
    Control::ButtonText measured;
    measured.layout(*font, text);
    return height ? measured.height : measured.width;
}

} // namespace

DialogMeasure::DialogMeasure() = default;
DialogMeasure::~DialogMeasure() = default;

// The bold font is made on first use and kept for later calls. Without a control font the result
// is null for both kinds, and no bold font is made that would stay empty.
Resource::TextFormat* DialogMeasure::font(bool bold) {
    if (!bold || Control::controlFont() == nullptr)
        return Control::controlFont();
    if (!bold_)
        bold_ = std::make_unique<Resource::TextFormat>(makeBoldFont);
    return bold_.get();
}

int32_t DialogMeasure::textWidth(std::string_view text, bool bold) {
    return measureText(font(bold), text, false);
}

int32_t DialogMeasure::textHeight(std::string_view text, bool bold) {
    return measureText(font(bold), text, true);
}

// ---- DialogItem

DialogItem::~DialogItem() {
    messageHook = nullptr;
}

void DialogItem::create(DialogTemplate&, int32_t, int32_t, int32_t, int32_t) {
    notImplemented("Dialog::DialogItem::create");
}

// submitItems asks every row in turn, so even a row with nothing to store must override this and
// return true, or OK would throw.
bool DialogItem::submit() {
    notImplemented("Dialog::DialogItem::submit");
}

void DialogItem::update() {
    notImplemented("Dialog::DialogItem::update");
}

// False makes `procedure` answer 0, that is, not handled.
bool DialogItem::notify(uint32_t) {
    return false;
}

// Called by `layout` before it reads the row's width and height, so an override can still set them
// from the measured texts.
void DialogItem::measure(DialogMeasure&) {}

// The control's rectangle is relative to its window, while the tip is placed on the screen, so the
// window's position is added. With a detail text both strings are passed on as given; a label
// alone is translated through the message table first.
void DialogItem::showHint(const WindowControl* control, std::string_view label, std::string_view detail) {
    Window::Rect rect;
    if (control != nullptr) {
        rect = control->fullRect;
        if (control->hostWindow != nullptr && !control->hostWindow->isDestroyed()) {
            const Platform::WindowPoint origin = control->hostWindow->native().position();
            rect.x += origin.x;
            rect.y += origin.y;
        }
    }
    if (!detail.empty()) {
        Window::ToolTips::showBelow(rect, label, detail);
        return;
    }
    std::string_view shown = label;
    if (Translate::isActive())
        if (const Translate::TranslateService* translation = Translate::TranslateService::Get())
            shown = translation->message().translate(label);
    // The tip begins one pixel below the control: a control at y 40 with height 20 in a window at
    // y 100 gives 100 + 40 + 20 + 1 = 161.
    Window::ToolTips::show({rect.x, rect.y + rect.height + 1}, shown, 3000);
}

// Makes one of four control kinds, named as the Windows classes are, and adds it to the run. It
// needs the container, so it works only from the middle of `layout` until the dialog ends. The
// callbacks hold the run and the control's raw address; both stay valid, as the run owns the
// control and destroys it first.
WindowControl* DialogItem::createControl(DialogTemplate& parent, std::string_view className, uint32_t style,
                                         std::string_view text, int32_t id, int32_t x, int32_t y,
                                         int32_t width, int32_t height) {
    DialogTemplate::Run* run = parent.run_.get();
    if (run == nullptr || !run->container ||
        (className != "Edit" && className != "Button" && className != "Static" && className != "ComboBox"))
        throw System::Exception::fromMessage("Dialog::DialogItem::createControl",
                                             "CreateWindowExW() failed.");
    // Copied, because the translation may be just a view of the caller's text.
    const std::string shown(translateDialog(text));
    Window::ControlContainer& container = *run->container;
    DialogTemplate::Run::Entry entry;
    entry.className = className;
    entry.style = style;
    entry.id = id;
    auto makeEdit = [&](int32_t w, bool dropDown) {
        // Rows set their field's text right after making it: only that text is laid out.
        std::unique_ptr<Control::EditControl> edit =
            dropDown ? std::make_unique<DropDownField>(container, x, y, w, height,
                                                       Control::EditControl::LayoutLater{})
                     : std::make_unique<Control::EditControl>(container, x, y, w, height,
                                                              Control::EditControl::LayoutLater{});
        // A row is one line plus 4 pixels high: the text is centred inside the 2-pixel border, not
        // placed at the multi-line inset that would cut its lower part off.
        const auto line = static_cast<int32_t>(std::ceil(edit->lineHeight()));
        // A row of 24 pixels with a line of 20 gets (24 - 20) / 2 = 2. A taller field is capped at
        // the inset the edit control came with, which must be at least 2 for std::clamp to be
        // valid.
        edit->verticalInset = std::clamp((height - line) / 2, 2, edit->verticalInset);
        edit->centerVertically = true;
        if (style & ES_NUMBER)
            edit->filter.emplace(L"[0-9]");
        edit->foldWidth = (style & ES_IMEOFF) != 0;
        // A field without text keeps its layout owed; `layout` settles that after all rows had
        // their chance to set one.
        if (!shown.empty()) {
            edit->text = System::String::utf8ToWide(shown);
            edit->updateTextLayout();
        }
        edit->joinGroup(run->focusGroup);
        Control::EditControl* raw = edit.get();
        edit->keyHook = [run, raw](int32_t key) { return run->editKey(raw, key); };
        // Each edit sends both codes, EN_UPDATE before EN_CHANGE, in the order a Windows edit
        // control does, so a row may react to either.
        edit->textChangedCallback = [run, raw](Control::EditControl&) {
            run->command(raw, EN_UPDATE);
            run->command(raw, EN_CHANGE);
        };
        edit->killFocusCallback = [run, raw](Control::EditControl&) {
            // The box's own button and its open list keep the focus within the box.
            const auto* field = dynamic_cast<const DropDownField*>(raw);
            const bool withinBox =
                field != nullptr && (field->toOwnButton || (Window::ListBox::isOpen() &&
                                                            Window::ListBox::owner() == run->find(raw)));
            // Once endDialog was called, a field that loses the focus no longer reports it, so no
            // row reacts to a dialog that is already closing.
            if (!run->ended && !withinBox)
                run->command(raw, EN_KILLFOCUS);
        };
        entry.edit = raw;
        return edit;
    };
    if (className == "Edit") {
        entry.control = makeEdit(width, false);
    } else if (className == "Button") {
        auto button = std::make_unique<DialogButton>(container, x, y, width, height, 0);
        button->text = shown;
        button->joinGroup(run->focusGroup);
        Control::TextButtonControl* raw = button.get();
        button->clickCallback = [run, raw](Control::ButtonControl&) { run->command(raw, BN_CLICKED); };
        entry.button = raw;
        entry.control = std::move(button);
    } else if (className == "Static") {
        // The low five bits of a static control's style name its type. An etched line becomes a
        // filled rectangle, an owner-drawn one asks the dialog at each paint, and an icon stays a
        // bare rectangle.
        if ((style & 0x1F) == SS_ETCHEDHORZ || (style & 0x1F) == SS_OWNERDRAW || (style & 0x1F) == SS_ICON) {
            auto rect = std::make_unique<Control::RectControl>(container, x, y, width, height);
            if ((style & 0x1F) == SS_ETCHEDHORZ) {
                rect->fillBrush = &run->brushList[Resource::ColorBrushList::Border];
            } else if ((style & 0x1F) == SS_OWNERDRAW) {
                Control::RectControl* raw = rect.get();
                // WM_DRAWITEM is none of the messages `procedure` handles itself, so it ends in
                // procMessage, with the id and the rectangle control to draw in.
                rect->paintCallback = [run, raw, id](Control::RectControl&) {
                    run->dialog.sendMessage(WM_DRAWITEM, static_cast<WPARAM>(id),
                                            reinterpret_cast<LPARAM>(raw));
                };
            }
            entry.control = std::move(rect);
        } else {
            auto label = std::make_unique<Control::TextControl>(container, x, y, width, height, shown,
                                                                (style & SS_CENTERIMAGE) ? 0 : 3);
            // A new text clears the old one: any text is painted over its own rectangle's fill.
            label->backgroundBrush = &run->brushList[Resource::ColorBrushList::Background];
            if (style & WS_BORDER)
                label->borderBrush = &run->brushList[Resource::ColorBrushList::Border];
            entry.text = label.get();
            entry.control = std::move(label);
        }
    } else if ((style & 0x3) == CBS_DROPDOWNLIST) {
        // A list without a text field is a button that shows the chosen text; setControlText
        // changes that text when the choice changes.
        auto button = std::make_unique<DialogButton>(container, x, y, width, height, 1);
        button->text = shown;
        button->joinGroup(run->focusGroup);
        Control::TextButtonControl* raw = button.get();
        entry.button = raw;
        button->clickCallback = [run, raw](Control::ButtonControl&) {
            if (DialogTemplate::Run::Entry* found = run->find(raw))
                run->openList(*found, *raw);
        };
        button->step = [run, raw](int32_t delta) {
            DialogTemplate::Run::Entry* found = run->find(raw);
            if (found == nullptr || found->choices.empty())
                return;
            const int32_t last = static_cast<int32_t>(found->choices.size()) - 1;
            // Without a selection either arrow picks the first choice. Otherwise the step stops at
            // the ends: with three choices and index 2, Down gives 3, clamped to 2, and since
            // nothing changed no CBN_SELCHANGE is sent.
            const int32_t next = std::clamp(found->selection < 0 ? 0 : found->selection + delta, 0, last);
            if (next != found->selection)
                run->choose(*found, next);
        };
        entry.control = std::move(button);
    } else {
        // An editable drop-down: the field and a button that opens the list below both.
        entry.control = makeEdit(width, true);
        auto drop = std::make_unique<Control::TextButtonControl>(container, x, y, width, height, 0);
        drop->text = "▼";
        WindowControl* field = entry.control.get();
        drop->clickCallback = [run, field](Control::ButtonControl& self) {
            DialogTemplate::Run::Entry* found = run->find(field);
            if (found == nullptr)
                return;
            // The keyboard stays with the box's field while its list is open.
            run->dialog.focusControl(field);
            run->openList(*found, self);
        };
        // The field must know its button to recognise a press there as staying inside the box.
        static_cast<DropDownField&>(*entry.control).dropButton = drop.get();
        entry.dropButton = std::move(drop);
        DialogTemplate::Run::placeDropDown(entry, x, y, width, height);
    }
    // An empty rectangle is a place still to come (a list's cell editor), not the whole dialog that a
    // control's layout makes of it.
    if (width <= 0 || height <= 0) {
        // It stays hidden until showControl is called, normally after moveControl has given it a
        // real place.
        entry.control->visible = false;
        if (entry.dropButton)
            entry.dropButton->visible = false;
    }
    // Read before the entry is moved into the vector. The control itself lives on the heap, so
    // this address remains right when entries move.
    WindowControl* made = entry.control.get();
    run->entries.push_back(std::move(entry));
    return made;
}

// ---- DialogTemplate

DialogTemplate::DialogTemplate(std::string title) : title(std::move(title)) {}

DialogTemplate::~DialogTemplate() {
    // The run goes first: its controls' callbacks reach into the rows and buttons, which must
    // still exist while controls are destroyed.
    run_.reset();
    buttons.clear();
    rows.clear();
}

// The id is the first button command plus the entry's index, and `procedure` subtracts it again,
// so entries must not be removed or reordered later. An entry with an empty label gets no button
// but still uses up its id.
int32_t DialogTemplate::addButton(std::string label, int32_t width, std::function<void()> callback) {
    const int32_t id = kFirstButtonCommand + static_cast<int32_t>(buttons.size());
    buttons.push_back({std::move(label), std::move(callback), width, id});
    return id;
}

bool DialogTemplate::procMessage(WindowHandle*, uint32_t, WPARAM, LPARAM) {
    return false;
}

DialogTemplate* DialogTemplate::innermost() {
    return innermostRun != nullptr ? &innermostRun->dialog : nullptr;
}

WindowHandle* DialogTemplate::window() const {
    return run_ ? run_->hwnd.get() : nullptr;
}

// Runs `procedure` directly, without a queue: the handlers have finished when this returns.
LRESULT DialogTemplate::sendMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
    return procedure(message, wParam, lParam);
}

// Stops at the first row that refuses, which leaves the dialog open. The rows before it have
// already stored their values and are asked again at the next try, so `submit` must bear being
// repeated.
bool DialogTemplate::submitItems() {
    for (auto& row : rows)
        if (!row->submit())
            return false;
    return true;
}

// Does not close anything itself. If it is called twice before the loop looks, the later result
// counts.
void DialogTemplate::endDialog(int32_t result) {
    if (!run_)
        return;
    run_->ended = true;
    run_->result = result;
}

// Returns 1 when a row or procMessage handled the message, else 0. Commands 1, 2 and OK do not
// return after their own action, so the rows and procMessage still see them; a command of an added
// button ends with its callback.
LRESULT DialogTemplate::procedure(uint32_t message, WPARAM wParam, LPARAM lParam) {
    WindowHandle* hwnd = window();
    if (message == Window::WM_COMMAND) {
        // The low 16 bits hold the control's id and the next 16 the notification code: 0x00020005
        // is code 2 from id 5.
        const int32_t id = static_cast<uint16_t>(wParam & 0xFFFF);
        if (id == 1) {
            // Enter can be switched off by the layout's result, whereas the OK button below always
            // submits.
            if (!enterIgnored && submitItems())
                endDialog(1);
        } else if (id == 2) {
            endDialog(0);
        } else if (id == kOkCommand) {
            if (submitItems())
                endDialog(1);
        } else if (id >= kFirstButtonCommand &&
                   id - kFirstButtonCommand < static_cast<int32_t>(buttons.size())) {
            // A copy: the callback may add entries.
            std::function<void()> callback =
                buttons[static_cast<std::size_t>(id - kFirstButtonCommand)].callback;
            // A button added without a callback throws when it is pressed.
            if (!callback)
                throw std::bad_function_call();
            callback();
            return 0;
        }
        // Keys and the window's close button send no control, so the rows are skipped for them.
        // The first row that returns true ends the search.
        if (lParam != 0)
            for (auto& row : rows)
                if (row->procCommand(reinterpret_cast<WindowControl*>(lParam),
                                     static_cast<uint32_t>(wParam >> 16) & 0xFFFF))
                    return 0;
    } else if (message == WM_NOTIFY) {
        // Here wParam carries the sending control's address and lParam the code. A sender that is
        // no row's main control falls through to procMessage.
        const auto* sender = reinterpret_cast<const WindowControl*>(wParam);
        for (auto& row : rows)
            if (row->control != nullptr && row->control == sender)
                return row->notify(static_cast<uint32_t>(lParam)) ? 1 : 0;
    }
    return procMessage(hwnd, message, wParam, lParam) ? 1 : 0;
}

// An unknown control, one that holds no text, or a dialog that is not running all give an empty
// string, so an empty result does not prove an empty field.
std::string DialogTemplate::controlText(const WindowControl* control) const {
    if (!run_)
        return {};
    const Run::Entry* entry = run_->find(control);
    if (entry == nullptr)
        return {};
    if (entry->edit != nullptr)
        return System::String::wideToUtf8(entry->edit->text);
    if (entry->button != nullptr)
        return entry->button->text;
    if (entry->text != nullptr)
        return entry->text->text;
    return {};
}

// Shows the text as given, without the translation that createControl applies.
void DialogTemplate::setControlText(WindowControl* control, std::string_view text) {
    Run::Entry* entry = run_ ? run_->find(control) : nullptr;
    if (entry == nullptr)
        return;
    if (entry->edit != nullptr) {
        entry->edit->text = System::String::utf8ToWide(text);
        // Caret and anchor both move to the end, so nothing is selected and no old position can
        // lie beyond a shorter text.
        entry->edit->caret = entry->edit->anchor = static_cast<int32_t>(entry->edit->text.size());
        entry->edit->updateTextLayout();
        entry->edit->updateScroll();
    } else if (entry->button != nullptr) {
        entry->button->text = std::string(text);
    } else if (entry->text != nullptr) {
        entry->text->text = std::string(text);
    }
    // Before the first paint this is left out, because `create` paints the whole dialog once it is
    // shown.
    if (run_->painted)
        control->procPaint();
}

void DialogTemplate::addChoice(WindowControl* control, std::string_view text) {
    if (Run::Entry* entry = run_ ? run_->find(control) : nullptr)
        entry->choices.emplace_back(text);
}

// The text on display stays; setSelection with -1 clears that too.
void DialogTemplate::resetChoices(WindowControl* control) {
    if (Run::Entry* entry = run_ ? run_->find(control) : nullptr) {
        entry->choices.clear();
        entry->selection = -1;
    }
}

int32_t DialogTemplate::selection(const WindowControl* control) const {
    const Run::Entry* entry = run_ ? run_->find(control) : nullptr;
    return entry != nullptr ? entry->selection : -1;
}

// An index outside the choices clears both selection and text. Unlike a choice by the user, this
// sends no CBN_SELCHANGE, so a row can call it from its own handler without calling itself.
void DialogTemplate::setSelection(WindowControl* control, int32_t index) {
    Run::Entry* entry = run_ ? run_->find(control) : nullptr;
    if (entry == nullptr)
        return;
    if (index < 0 || index >= static_cast<int32_t>(entry->choices.size())) {
        entry->selection = -1;
        setControlText(control, {});
        return;
    }
    entry->selection = index;
    setControlText(control, entry->choices[static_cast<std::size_t>(index)]);
}

int32_t DialogTemplate::controlId(const WindowControl* control) const {
    const Run::Entry* entry = run_ ? run_->find(control) : nullptr;
    return entry != nullptr ? entry->id : -1;
}

// Returns the first match in creation order. Labels and the note all have id 0, so an id is only
// useful for controls that were given one of their own.
WindowControl* DialogTemplate::controlById(int32_t id) const {
    if (run_)
        for (const Run::Entry& entry : run_->entries)
            if (entry.id == id)
                return entry.control.get();
    return nullptr;
}

Window::ControlContainer* DialogTemplate::controlContainer() const {
    return run_ && run_->container ? &*run_->container : nullptr;
}

// Takes ownership even when it fails: without a running dialog the control is destroyed and the
// result is null. The returned pointer is good until the dialog ends.
WindowControl* DialogTemplate::adoptControl(std::unique_ptr<WindowControl> control, int32_t id) {
    if (!run_)
        return nullptr;
    Run::Entry entry;
    entry.className = "Custom";
    entry.id = id;
    // A control that can take turns with Tab takes its place among the fields.
    if (auto* member = dynamic_cast<Control::EditFocusGroup*>(control.get()))
        member->joinGroup(run_->focusGroup);
    entry.control = std::move(control);
    WindowControl* adopted = entry.control.get();
    run_->entries.push_back(std::move(entry));
    return adopted;
}

// Handles fields, push buttons and drop-down lists. For any other control, adopted ones included,
// the focus stays where it is.
void DialogTemplate::focusControl(WindowControl* control) {
    Run::Entry* entry = run_ ? run_->find(control) : nullptr;
    if (entry == nullptr)
        return;
    if (entry->edit != nullptr)
        entry->edit->setFocus(true);
    else if (auto* button = dynamic_cast<DialogButton*>(entry->control.get()))
        button->setFocus(true);
}

WindowControl* DialogTemplate::dropButtonOf(const WindowControl* control) const {
    const Run::Entry* entry = run_ ? run_->find(control) : nullptr;
    return entry != nullptr ? entry->dropButton.get() : nullptr;
}

void DialogTemplate::moveControl(WindowControl* control, int32_t x, int32_t y, int32_t width,
                                 int32_t height) {
    Run::Entry* entry = run_ ? run_->find(control) : nullptr;
    if (entry == nullptr)
        return;
    Run::placeDropDown(*entry, x, y, width, height);
    // The visible part of the text depends on the field's width, so the scroll position is worked
    // out again after the move.
    if (entry->edit != nullptr)
        entry->edit->updateScroll();
}

void DialogTemplate::showControl(WindowControl* control, bool shown) {
    Run::Entry* entry = run_ ? run_->find(control) : nullptr;
    if (entry == nullptr)
        return;
    entry->control->visible = shown;
    if (entry->dropButton)
        entry->dropButton->visible = shown;
    // Hidden, the window below paints the place again.
    if (!shown || !run_->painted)
        return;
    entry->control->procPaint();
    if (entry->dropButton)
        entry->dropButton->procPaint();
}

void DialogTemplate::setBold(WindowControl* control) {
    Run::Entry* entry = run_ ? run_->find(control) : nullptr;
    if (entry == nullptr)
        return;
    // The controls borrow the run's font, which is why ~Run clears its entries while the font
    // still exists. Fields and rectangles are left unchanged.
    Resource::TextFormat* bold = &run_->boldFont;
    if (entry->button != nullptr)
        entry->button->textFormat = bold;
    else if (entry->text != nullptr)
        entry->text->textFormat = bold;
    else
        return;
    if (run_->painted)
        control->procPaint();
}

// Paints at once rather than asking for a later paint message, so each call costs a full redraw of
// the dialog.
void DialogTemplate::invalidate() {
    if (run_)
        run_->paint();
}

// Needs `run_` with its window already made. The order is fixed: measure the rows, compute all
// places, size the window, build the container, then create the controls, which need the container
// and the final places.
void DialogTemplate::layout() {
    Run& run = *run_;
    DialogMeasure measure;
    const int32_t extent = measure.textHeight("!#@/");
    // A text height of 16 gives rows of 20. Without a font both measure 0, and the line height is
    // then 0 rather than 4.
    measure.lineHeight = extent > 0 ? extent + 4 : 0;

    LayoutInput input;
    input.lineHeight = measure.lineHeight;
    // Each label's measured layout goes on to its text control, which paints it as laid out here.
    std::vector<Control::ButtonText> labels(rows.size());
    Resource::TextFormat* labelFont = Control::controlFont();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        DialogItem& row = *rows[i];
        row.measure(measure);
        LayoutInput::Row item;
        item.width = row.width;
        item.height = row.height;
        // -1 means the row has no label, 0 that it has one whose text could not be measured or is
        // empty after translation, and a positive number is its width in pixels.
        item.labelWidth = -1;
        if (!row.label.empty()) {
            item.labelWidth = 0;
            if (const std::string_view shown = translateDialog(row.label);
                labelFont != nullptr && !shown.empty()) {
                labels[i].layout(*labelFont, shown);
                item.labelWidth = labels[i].width;
            }
        }
        input.rows.push_back(item);
    }
    if (!note.empty())
        input.noteWidth = measure.textWidth(note);
    // Buttons without a label are passed on too, so that the placed buttons keep the same indices
    // as `buttons`.
    for (const ButtonEntry& button : buttons)
        input.buttons.push_back({!button.label.empty(), button.width});
    input.okMode = okMode;
    if (const Setting::SettingService* settings = Setting::SettingService::Get()) {
        input.enterSubmit = settings->enableEnterSubmit != 0;
        input.screen = {settings->system.screenX, settings->system.screenY, settings->system.screenWidth,
                        settings->system.screenHeight};
    } else {
        const Setting::SystemValues defaults;
        input.screen = {defaults.screenX, defaults.screenY, defaults.screenWidth, defaults.screenHeight};
    }
    input.minimumWidth = minimumWidth;
    input.minimumHeight = minimumHeight;
    input.owner = run.ownerRect.width > 0 ? run.ownerRect : input.screen;
    // The dialog is anchored to the popup menu's position while that flag is set, otherwise to the
    // pointer.
    if (Window::PopupMenu::popupFlag) {
        input.anchorX = Window::PopupMenu::popupPosition.x;
        input.anchorY = Window::PopupMenu::popupPosition.y;
    } else {
        const Platform::ScreenPoint pointer = Platform::pointerPosition();
        input.anchorX = pointer.x;
        input.anchorY = pointer.y;
    }
    const LayoutResult placed = layoutDialog(input);
    showOk = placed.showOk;
    enterIgnored = placed.enterIgnored;
    centred = placed.centred;
    // The results overwrite the inputs: both minimums now hold the placed size. `create` therefore
    // sets them anew at each start, or a second run could not become smaller than the first.
    minimumWidth = placed.width;
    minimumHeight = placed.height;
    lastX = placed.window.x;
    lastY = placed.window.y;

    run.width = placed.width;
    run.height = placed.height;
    // As large as the rows: the least size of the program's other windows would leave a band below
    // them (and the window is made with it).
    run.hwnd->native().setMinimumSize(placed.width, placed.height);
    run.hwnd->native().setSize(placed.width, placed.height);
    run.hwnd->native().setPosition(placed.window.x, placed.window.y);
    // The surface takes the dialog's size at its first paint.
    run.createRenderTarget(1, 1);
    // Drawing before the window is visible reaches the surface but not the screen.
    run.presenter = [&run](std::span<const Media::DirtyRect> rects) {
        if (run.hwnd && !run.hwnd->isDestroyed() && run.hwnd->native().isVisible())
            run.hwnd->native().present(*run.target, rects);
    };
    run.hwnd->renderTarget = &run;
    run.area = {0, 0, placed.width, placed.height};
    // The container keeps pointers to `area` and the window, so both are ready before it and
    // outlive it.
    run.container.emplace(run.hwnd.get(), 10, &run.area, &run.area);
    run.container->updateLayout();

    const int32_t H = input.lineHeight;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        DialogItem& row = *rows[i];
        const LayoutResult::Row& place = placed.rows[i];
        // Set before the row's `create`, which may already need its dialog.
        row.dialog = this;
        if (!row.label.empty()) {
            WindowControl* label =
                DialogItem::createControl(*this, "Static", SS_CENTERIMAGE, row.label, 0, place.label.x,
                                          place.label.y, place.label.width, place.label.height);
            // The label takes over the layout measured above instead of repeating it. That fits
            // because createControl translates the same label in the same way.
            if (Run::Entry* entry = run.find(label); entry != nullptr && entry->text != nullptr)
                entry->text->takeMeasured(std::move(labels[i]));
        }
        row.create(*this, place.control.x, place.control.y, place.control.width, place.control.height);
    }
    if (!note.empty())
        // The note is shown as given: it was measured untranslated.
        createRawText(note, placed.note);
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (!buttons[i].label.empty()) {
            const LayoutRect& place = placed.buttons[i];
            DialogItem::createControl(*this, "Button", WS_TABSTOP | 0xC00, buttons[i].label,
                                      buttons[i].commandId, place.x, place.y, place.width, place.height);
        }
    if (showOk)
        DialogItem::createControl(*this, "Button", WS_TABSTOP | 0xC00, "OK", kOkCommand, placed.ok.x,
                                  placed.ok.y, placed.ok.width, placed.ok.height);
    (void)H;
    // A field whose row set no text shows the empty one.
    for (Run::Entry& entry : run.entries)
        if (entry.edit != nullptr && entry.edit->layoutOwed())
            entry.edit->updateTextLayout();
    // Comes last, when every row, button and the note have their controls, and before the window
    // is shown, so changes made here do not flicker.
    onCreated();
}

void DialogTemplate::createRawText(const std::string& text, const LayoutRect& place) {
    // Made with an empty text and filled afterwards, since createControl would translate a text
    // passed to it.
    WindowControl* made =
        DialogItem::createControl(*this, "Static", 0, {}, 0, place.x, place.y, place.width, place.height);
    setControlText(made, text);
}

// Blocks until the dialog is answered and returns true for any result other than 0. By then the
// controls are gone and the rows' pointers to them are null, so a row has to store its value in
// `submit`.
bool DialogTemplate::create(int32_t minimum, WindowHandle* owner) {
    Window::ToolTips::hide();
    Window::ModalLock lock;
    minimumWidth = minimum;
    minimumHeight = 0;
    if (owner == nullptr)
        if (Window::WindowService* service = Window::WindowService::Get())
            owner = service->getWindowHandle();
    // An owner the modal lock does not know (another dialog, a picker) takes no input meanwhile.
    const bool disableOwner = owner != nullptr && !owner->isDestroyed() && owner->native().isEnabled();
    if (disableOwner)
        owner->native().setEnabled(false);
    // Enables the owner again on every way out, exceptions included, but only if it was this call
    // that disabled it. Declared before `scope`, it runs after the dialog's window has gone.
    struct Enable {
        WindowHandle* owner;
        ~Enable() {
            if (owner != nullptr && !owner->isDestroyed())
                owner->native().setEnabled(true);
        }
    } enable{disableOwner ? owner : nullptr};
    Platform::MainLoop* loop = Platform::MainLoop::Get();
    if (loop == nullptr)
        throw System::Exception::fromMessage("Dialog::DialogTemplate::create",
                                             "DialogBoxIndirectParam() failed.");
    // A title longer than 63 characters is cut at a character, never inside one.
    const std::string shownTitle = firstCodePoints(translateDialog(title), 63);

    // Also runs when making the window or a row throws. The rows outlive the run and may be shown
    // again, so their pointers to its controls are cleared.
    struct RunScope {
        DialogTemplate& dialog;
        ~RunScope() {
            for (auto& row : dialog.rows) {
                row->control = nullptr;
                row->dialog = nullptr;
            }
            // Both are copied first, because the reset below destroys the Run that holds them.
            Run* outer = dialog.run_ ? dialog.run_->outer : nullptr;
            Window::WindowMouse* focus = dialog.run_ ? dialog.run_->outerFocus : nullptr;
            if (dialog.run_)
                innermostRun = outer;
            dialog.run_.reset();
            // The dialog below takes the keyboard back where it had it, when that control still exists.
            if (outer == nullptr || focus == nullptr)
                return;
            for (Run::Entry& entry : outer->entries)
                if (entry.control.get() == focus) {
                    if (auto* group = dynamic_cast<Control::EditFocusGroup*>(focus))
                        group->setFocus(true);
                    break;
                }
        }
    } scope{*this};
    run_ = std::make_unique<Run>(*this);
    Run& run = *run_;
    run.outer = innermostRun;
    innermostRun = &run;
    // Made hidden at 1 x 1, as its size and place are known only after `layout`.
    run.hwnd = std::make_unique<WindowHandle>(Window::managerProcedure, shownTitle, 0, 0, 1, 1,
                                              Platform::WindowHidden | Platform::WindowSkipTaskbar);
    if (owner != nullptr && !owner->isDestroyed()) {
        run.hwnd->native().setOwner(&owner->native());
        const Platform::WindowPoint at = owner->native().position();
        const Platform::WindowSize size = owner->native().size();
        run.ownerRect = {at.x, at.y, size.width, size.height};
    }
    lock.setWindow(run.hwnd.get());
    // Keys go to the dialog from now on, not to a field of the window below it.
    if (Window::WindowMouseService* router = Window::WindowMouseService::Get(); router != nullptr) {
        // Noted before the next line makes the router forget it.
        run.outerFocus = router->focusTarget;
        router->setFocus(nullptr);
    }
    run.hwnd->userData = &run;
    layout();
    // The first field takes the keyboard, as the dialog's first tab stop, unless onCreated chose one;
    // without a field the first drop-down list does, so that the arrows change its choice.
    const Window::WindowMouseService* router = Window::WindowMouseService::Get();
    if (router == nullptr || router->focusTarget == nullptr) {
        // Entries are searched in creation order, which follows the rows from first to last. The
        // result says whether one matched, so the drop-down lists are tried only when no visible
        // field exists.
        auto first = [this, &run](auto&& takes) {
            for (Run::Entry& entry : run.entries)
                if (takes(entry)) {
                    focusControl(entry.control.get());
                    return true;
                }
            return false;
        };
        // A list's column editor stays hidden until a cell opens: it is no tab stop yet.
        if (!first([](const Run::Entry& entry) { return entry.edit != nullptr && entry.control->visible; }))
            first([](const Run::Entry& entry) {
                return entry.className == "ComboBox" && (entry.style & 0x3) == CBS_DROPDOWNLIST;
            });
    }
    // Shown and painted whole once, the focused field with it.
    run.hwnd->native().show();
    run.hwnd->native().raise();
    // Comes after showing, because the presenter passes nothing to a hidden window.
    run.paint();

    Platform::InputEvent event;
    while (!run.ended) {
        const Platform::PumpResult result = Platform::pumpInput(*loop, event);
        // The program's quit request counts as Cancel: result 0, no row submitted.
        if (result == Platform::PumpResult::Quit)
            endDialog(0);
        else if (result == Platform::PumpResult::Event)
            WindowHandle::dispatchInput(event);
    }
    // The open list's items hold pointers to this run's entries, which are destroyed when the
    // function returns.
    if (Window::ListBox::isOpen())
        Window::ListBox::close();
    // The result is read before `scope` destroys the run.
    return run.result != 0;
}

} // namespace Dialog
