#pragma once

// Modal dialogs built at run time from an ordered list of rows. A dialog lays out one line per row
// (a label column, then the row's controls), then a bottom line with an optional note, extra buttons
// and an optional OK button; OK submits every row in order, and the function that showed the dialog
// reads the values from the rows once `create` returned true.
//
// A dialog is a top-level window owned by its owner (the main window by default), registered with the
// modal lock it holds while it runs, and run by a nested loop; the window and its controls are gone
// before `create` returns. Commands reach the dialog procedure as WM_COMMAND with the control id in
// the low word and the notification in the high word: 1 is Enter, 2 Escape or the close box, 6 the
// OK button, 10000 + n the button entry n.
//
// Main thread only. The dialog owns its rows and button entries; a row's controls exist only while
// the dialog runs, its value survives it.

#include "window/WindowMessage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Resource {
class TextFormat;
}

namespace Window {
class ControlContainer;
class WindowControl;
class WindowHandle;
} // namespace Window

namespace Dialog {

class DialogTemplate;
struct LayoutRect;
class DialogItemText;
class DialogItemNameText;
class DialogItemMoveFrameText;
class DialogItemNameComboBox;
class DialogItemListBox;
class DialogItemInteger;
class DialogItemNumber;
class DialogItemStatic;
class DialogItemMargin;
class DialogItemSeparator;
class DialogItemConfirmButton;

// Notification codes in the high word of WM_COMMAND.
enum : uint32_t {
    BN_CLICKED = 0,
    EN_SETFOCUS = 0x0100,
    EN_KILLFOCUS = 0x0200,
    EN_CHANGE = 0x0300,
    EN_UPDATE = 0x0400,
    CBN_SELCHANGE = 1,
    CBN_DROPDOWN = 7,
};

// Styles the rows ask their controls for.
enum : uint32_t {
    ES_AUTOHSCROLL = 0x0080,
    ES_NUMBER = 0x2000,
    SS_ETCHEDHORZ = 0x0010,
    SS_OWNERDRAW = 0x000D,
    SS_ICON = 0x0003,
    SS_CENTERIMAGE = 0x0200,
    CBS_DROPDOWN = 0x0002,
    CBS_DROPDOWNLIST = 0x0003,
    WS_TABSTOP = 0x00010000,
    WS_BORDER = 0x00800000,
    // Not a style of the desktop's: full-width ASCII typed into the field folds to ASCII.
    ES_IMEOFF = 0x40000000,
};

inline constexpr uint32_t WM_NOTIFY = 0x004E;
inline constexpr uint32_t WM_DRAWITEM = 0x002B;
inline constexpr int32_t kOkCommand = 6;
inline constexpr int32_t kFirstButtonCommand = 10000;

// The low and high words of a WM_COMMAND.
constexpr Window::WPARAM makeCommand(int32_t id, uint32_t code) {
    return (static_cast<Window::WPARAM>(code & 0xFFFF) << 16) | static_cast<uint16_t>(id);
}

// A text of a dialog (a title, label or button) through the "Dialog" section of the language file
// while a language is loaded; as it is otherwise.
std::string_view translateDialog(std::string_view text);

// The dialog font's measurements while rows measure themselves.
class DialogMeasure {
public:
    DialogMeasure();
    ~DialogMeasure();
    DialogMeasure(const DialogMeasure&) = delete;
    DialogMeasure& operator=(const DialogMeasure&) = delete;

    // Size of the text in the "Control" font (bold: its bold variant), in whole pixels; 0 without the
    // drawing services.
    int32_t textWidth(std::string_view text, bool bold = false);
    int32_t textHeight(std::string_view text, bool bold = false);
    int32_t lineHeight = 0; // H

private:
    Resource::TextFormat* font(bool bold);
    std::unique_ptr<Resource::TextFormat> bold_;
};

// The message hook of a row: it sees its control's keys (WM_KEYDOWN), focus (WM_SETFOCUS,
// WM_KILLFOCUS) and notifications (WM_COMMAND) before the control and the dialog; true takes them.
using ItemHook = std::function<bool(Window::WindowControl* control, uint32_t message, Window::WPARAM wParam,
                                    Window::LPARAM lParam)>;

class DialogItem {
public:
    DialogItem() = default;
    virtual ~DialogItem();
    DialogItem(const DialogItem&) = delete;
    DialogItem& operator=(const DialogItem&) = delete;

    // Makes the row's controls in the rectangle (client pixels of the dialog). The base throws
    // "not implement." in "Dialog::DialogItem::create"; likewise submit and update.
    virtual void create(DialogTemplate& dialog, int32_t x, int32_t y, int32_t width, int32_t height);
    // Reads and checks the control; true keeps the value. A refusal has shown its hint.
    virtual bool submit();
    // Shows the value in the control again.
    virtual void update();
    // A notification from the row's control; false lets the dialog's hook see it.
    virtual bool notify(uint32_t code);
    // Sets width and height before layout.
    virtual void measure(DialogMeasure& measure);
    // A command (WM_COMMAND) of any control of the dialog, before the dialog's hook sees it; true
    // takes it. Rows whose controls own further controls (a list's cell editor) watch them here.
    virtual bool procCommand(Window::WindowControl* from, uint32_t code) {
        (void)from;
        (void)code;
        return false;
    }

    // The one way rows make controls: "Edit", "Button", "Static" or "ComboBox" with the styles above;
    // the text is translated through the "Dialog" section when a language is loaded. Throws
    // "CreateWindowExW" in "Dialog::DialogItem::createControl" for another class.
    static Window::WindowControl* createControl(DialogTemplate& parent, std::string_view className,
                                                uint32_t style, std::string_view text, int32_t id, int32_t x,
                                                int32_t y, int32_t width, int32_t height);

    // Shows a refusal under `control` (3000 ms), as the validators do.
    static void showHint(const Window::WindowControl* control, std::string_view label,
                         std::string_view detail = {});

    std::string label;                        // empty: no label, the control starts at the left margin
    int32_t width = 0;                        // the control area asked for; 0 asks nothing
    int32_t height = 0;                       // 0: one line
    Window::WindowControl* control = nullptr; // while the dialog runs
    ItemHook messageHook;
    DialogTemplate* dialog = nullptr; // while the dialog runs
};

class DialogTemplate {
public:
    explicit DialogTemplate(std::string title = {});
    virtual ~DialogTemplate();
    DialogTemplate(const DialogTemplate&) = delete;
    DialogTemplate& operator=(const DialogTemplate&) = delete;

    // Runs the dialog modally; true when it ended by a successful submit. The owner defaults to the
    // main window. Throws when the window cannot be made (the modal lock is released on the way out).
    bool create(int32_t minimumWidth = 0, Window::WindowHandle* owner = nullptr);

    // Appends an owned row and returns it as its own kind.
    template <typename Item> Item* addItem(std::unique_ptr<Item> item) {
        Item* row = item.get();
        rows.push_back(std::move(item));
        return row;
    }
    // Builders of the common rows (DialogItems.h); each appends one row and returns it.
    DialogItemText* addText(std::string label, std::string text);
    DialogItemText* addName(std::string text, bool required);             // labelled "名前"
    DialogItemNameText* addNameText(std::string label, std::string text); // required
    DialogItemNameComboBox* addNameLabel(std::string text);               // labelled "ラベル", no choices
    DialogItemMoveFrameText* addMoveFrameText(std::string label, std::string text);
    DialogItemListBox* addListBox(std::string label, int32_t selected);
    DialogItemInteger* addInteger(std::string label, int32_t value, int32_t minimum, int32_t maximum);
    DialogItemNumber* addNumber(std::string label, double value, double minimum, double maximum);
    DialogItemStatic* addStatic(std::string text);
    DialogItemMargin* addMargin(int32_t height);
    DialogItemSeparator* addSeparator();
    DialogItemConfirmButton* addConfirmButton(std::string declineLabel);
    // A whole dialog: a name row under `nameLabel` and a folder-label row with its choices; on OK the
    // two values are written back. Returns the result of create.
    bool addNameLabelFolder(std::string nameLabel, std::string& name, std::string& labelText,
                            const std::vector<std::string>& labelChoices);

    // Appends a button entry (no button is drawn for an empty label, the command still works); its
    // command id is 10000 + its index.
    int32_t addButton(std::string label, int32_t width, std::function<void()> callback);

    // The dialog's message hook; true means handled.
    virtual bool procMessage(Window::WindowHandle* hwnd, uint32_t message, Window::WPARAM wParam,
                             Window::LPARAM lParam);
    // Once every control exists.
    virtual void onCreated() {}

    // Sends a message to the dialog procedure (a command from a control, a test's key).
    Window::LRESULT sendMessage(uint32_t message, Window::WPARAM wParam = 0, Window::LPARAM lParam = 0);
    // Submits every row in order, stopping at the first refusal; true when all accepted.
    bool submitItems();
    // Ends the modal loop with that result once the current message is handled.
    void endDialog(int32_t result);

    // The dialog whose loop runs now (the innermost one), or null.
    static DialogTemplate* innermost();

    // While the dialog runs: its window (null otherwise), and the controls' texts, choices and ids.
    Window::WindowHandle* window() const;
    std::string controlText(const Window::WindowControl* control) const;
    void setControlText(Window::WindowControl* control, std::string_view text);
    void addChoice(Window::WindowControl* control, std::string_view text);
    void resetChoices(Window::WindowControl* control);
    int32_t selection(const Window::WindowControl* control) const; // -1: none
    void setSelection(Window::WindowControl* control, int32_t index);
    int32_t controlId(const Window::WindowControl* control) const;
    Window::WindowControl* controlById(int32_t id) const;
    // While the dialog runs: where a row makes a control of another kind, and the call that hands it to
    // the dialog (painted with the others, destroyed at the end).
    Window::ControlContainer* controlContainer() const;
    Window::WindowControl* adoptControl(std::unique_ptr<Window::WindowControl> control, int32_t id);
    // Gives the keyboard focus to an edit or a drop-down field.
    void focusControl(Window::WindowControl* control);
    // The button beside an editable drop-down's field, or null for any other control. The calls below
    // move, show and hide the two together; a control made in an empty rectangle starts hidden.
    Window::WindowControl* dropButtonOf(const Window::WindowControl* control) const;
    void moveControl(Window::WindowControl* control, int32_t x, int32_t y, int32_t width, int32_t height);
    void showControl(Window::WindowControl* control, bool shown);
    // The bold dialog font for a text or button control.
    void setBold(Window::WindowControl* control);
    // Repaints the whole dialog.
    void invalidate();

    std::string title;
    std::string note; // empty: none
    int32_t minimumWidth = 0;
    int32_t minimumHeight = 0;
    bool showOk = false;
    bool enterIgnored = false;
    bool centred = false;
    int32_t okMode = 0; // 0 automatic, 1 OK, 2 no OK, 3 no OK, centred, Enter ignored
    std::vector<std::unique_ptr<DialogItem>> rows;

    struct ButtonEntry {
        std::string label;
        std::function<void()> callback;
        int32_t width = 0;
        int32_t commandId = 0;
    };
    std::vector<ButtonEntry> buttons;

    // The screen's place of the last run's window (outer), for tests and the pickers.
    int32_t lastX = 0;
    int32_t lastY = 0;

    struct Run;

private:
    void layout();
    void createRawText(const std::string& text, const LayoutRect& place);
    Window::LRESULT procedure(uint32_t message, Window::WPARAM wParam, Window::LPARAM lParam);
    friend class DialogItem;
    std::unique_ptr<Run> run_;
};

} // namespace Dialog
