#pragma once

// The number fields of the interface.
//
// SliderInputControl: a fixed-point value (position in steps, `scale` steps per unit, `decimals` digits
// shown) on a horizontal slider between two repeat buttons. It changes by dragging (normal drags move in
// whole coarse steps, Shift drags in fine steps, Alt or the "SliderDirectMove" setting jumps to the
// pointer), by the arrow keys during a drag, by the repeat buttons, and by typed text, which may be an
// arithmetic expression (through the calculator seam). A click opens the text entry; Enter, Escape or a
// click elsewhere closes it. Callbacks: begin-change once when a gesture starts, value-changed on every
// change, end-change once when it ends.
//
// ButtonInputControl: a button showing a text value that turns into an edit field when clicked, checking
// what is typed against a regular expression.
//
// Component::SliderButtonControl: a bitmap button whose value changes by a vertical drag, showing the
// value beside it while it lasts (the preview's volume button).
//
// Main thread only.

#include "window/WindowClient.h"
#include "window/control/ButtonControl.h"
#include "window/control/EditControl.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <string>

namespace Control {

// The window settings the slider reads ("Setting" of the state file), with their defaults while the
// key is missing or unreadable and the nearest limit while it is out of range.
struct SliderSettings {
    int32_t moveMode = 1;
    int32_t moveRatio = 100;
    bool directMove = false;
    bool mouseHidden = false;
    bool buttonHidden = false;
    bool cursorHidden = false;
    static SliderSettings read();
};

// Evaluates a typed expression. The default one throws "no default script plugin." until the script
// runtime installs its calculator; the slider then reads the text as a plain number.
using CalcFunction = std::function<double(const std::wstring&)>;
void setCalcFunction(CalcFunction function);
double executeCalc(const std::wstring& text);

// A typed number: an expression through the calculator when allowed and the text has an operator
// character, else a plain number. A failing expression is read as a plain number and leaves no line in
// the log: a text being typed is a half expression ("2*") most of the time.
double parseSliderNumber(const std::wstring& text, bool expressions);

// What a typed text gives a slider of this range: the clamped position of the number plus
// `stepOffset`, the default position for an empty text, and none (the value stays) for a text that
// reads as no finite number.
struct SliderTextRange {
    int32_t scale = 1;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t defaultPosition = 0;
    bool expressions = false;
};
std::optional<int32_t> positionFromText(const std::wstring& text, int32_t stepOffset,
                                        const SliderTextRange& range);

// The decimal text of a fixed-point position: 5 at 2 decimals is "0.05", -1234 at 3 is "-1.234".
std::wstring formatFixedPoint(int32_t position, int32_t decimals);
// The same into `out`, whose storage is kept.
void formatFixedPoint(std::wstring& out, int32_t position, int32_t decimals);
// strtod in the C locale: leading blanks skipped, the longest valid prefix used. Throws
// std::invalid_argument without digits and std::out_of_range past the double range.
double parsePlainNumber(const std::wstring& text);

// The edit field of a compound field that turns into an entry: focus on opens the owner's entry, the
// loss of focus closes it, Enter and Escape drop the focus.
class EntryEditControl : public EditControl {
public:
    explicit EntryEditControl(Window::ControlContainer& container);

    void setFocus(bool on) override;
    bool canFocus() override { return ownerCanFocus(); }
    bool procKeyDown(int32_t virtualKey) override;
    void procKillFocus(Window::WindowMouse* next) override;

protected:
    virtual void setOwnerEditing(bool on) = 0;
    // The owner's visible and enabled flags: the hidden field's own say nothing.
    virtual bool ownerCanFocus() = 0;
};

class SliderInputControl : public Window::WindowControlRenderTarget {
public:
    class SliderButton : public ButtonControl {
    public:
        SliderButton(Window::ControlContainer& container, SliderInputControl& owner);

        void procMouseMove(int32_t x, int32_t y) override;
        void procLButtonDown(int32_t x, int32_t y) override;
        void procMouseDrag(int32_t dx, int32_t dy) override;
        bool procDragKey(int32_t virtualKey) override;
        void procLButtonUp(int32_t x, int32_t y) override;
        void procDragCancel() override;
        void procPaint() override;
        // Fine mode = Shift; absolute mode = no Shift with "SliderDirectMove", else Alt. True when
        // either changed.
        bool updateDragMode();

        SliderInputControl& owner;
        int32_t dragStartPosition = 0;
        int32_t dragStartX = 0;
        bool fineMode = false;
        bool absoluteMode = false;

    private:
        void setAbsolute(int32_t x);
        ButtonText measured_;
    };

    class SliderEdit : public EntryEditControl {
    public:
        SliderEdit(Window::ControlContainer& container, SliderInputControl& owner);

        void procMouseWheel(int32_t x, int32_t y, int32_t delta) override;

        SliderInputControl& owner;

    protected:
        void setOwnerEditing(bool on) override { owner.setEditing(on); }
        bool ownerCanFocus() override { return owner.visible && owner.enabled; }
    };

    // Layout (x, y, 0, height): stretched to the parent's right edge.
    SliderInputControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t height);
    SliderInputControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t height);
    ~SliderInputControl() override;

    void setRange(double value, double minimum, double maximum, double step);
    void setValue(double value);
    double getValue() const;
    void updateText();
    void setValueText(const std::wstring& text, int32_t stepOffset);
    void setEditing(bool on);
    void updateDragRatio();
    // Typed text may be an arithmetic expression: the field takes the operator characters too, and each
    // typed change is evaluated as it comes.
    void allowExpressions();
    bool expressionsAllowed() const { return expressions_; }
    // Expression first (when allowed and the text has an operator character), else a plain number.
    double parseNumber(const std::wstring& text) const;
    // One step down (-1) or up (+1), as the repeat buttons and the arrow keys do. True when it moved.
    bool stepBy(int32_t delta);

    void procPaint() override;
    void procMove() override;

    Resource::TextFormat* textFormat = nullptr;
    int32_t probeWidth = 0;
    int32_t position = 2147483647;
    int32_t defaultPosition = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t scale = 1;
    int32_t decimals = 0;
    float dragRatio = 1.0f;
    int32_t coarseStep = 1;
    int32_t fineStep = 1;
    bool hideMouse = false;
    bool hideButtons = false;
    bool alwaysShowButtons = false;
    std::wstring displayText;
    std::wstring zeroText;
    bool startMark = false;
    bool endMark = false;
    bool showCursorBar = false;
    bool changing = false;
    bool mappingEnabled = false;
    double mappingStep = 1.0;
    std::function<double(double, bool)> valueIn;
    std::function<double(double, bool)> valueOut;
    std::function<void(SliderInputControl&)> valueChangedCallback;
    std::function<void(SliderInputControl&)> beginChangeCallback;
    std::function<void(SliderInputControl&)> endChangeCallback;

    Window::ControlContainer children;
    RepeatClickButtonControl minusButton;
    RepeatClickButtonControl plusButton;
    SliderButton sliderButton;
    SliderEdit edit;

private:
    void setUp();
    void beginChange();
    void endChange();
    // Stores a changed position, formats it and copies it into the edit field.
    void storePosition(int32_t candidate, bool copyToEdit);
    void copyToEdit();
    int32_t clampPosition(int64_t candidate) const;
    // Clamped, stored, shown in the button and the field, and notified when it changed.
    bool applyPosition(int64_t candidate);

    bool expressions_ = false;
};

class ButtonInputControl : public Window::WindowControlRenderTarget {
public:
    class Button : public ButtonControl {
    public:
        Button(Window::ControlContainer& container, ButtonInputControl& owner);
        void procLButtonDown(int32_t x, int32_t y) override;
        void procPaint() override;

        ButtonInputControl& owner;

    private:
        ButtonText measured_;
    };

    class Edit : public EntryEditControl {
    public:
        Edit(Window::ControlContainer& container, ButtonInputControl& owner);

        ButtonInputControl& owner;

    protected:
        void setOwnerEditing(bool on) override { owner.setEditing(on); }
        bool ownerCanFocus() override { return owner.visible && owner.enabled; }
    };

    ButtonInputControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h);
    ButtonInputControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h);
    ~ButtonInputControl() override;

    // The whole text matching the pattern gives its first group; otherwise the fallback text.
    void setText(const std::wstring& text, bool updateEdit, bool notify);
    void setEditing(bool on);

    void procPaint() override;
    void procMove() override { children.updateLayout(); }

    std::wstring valueText;
    std::wstring fallbackText;
    std::wstring placeholderText;
    Resource::TextFormat* textFormat = nullptr;
    bool changing = false;
    // ECMAScript grammar; unset accepts every text as it is.
    const std::wregex* pattern = nullptr;
    std::function<void(ButtonInputControl&)> valueChangedCallback;
    std::function<void(ButtonInputControl&)> beginChangeCallback;
    std::function<void(ButtonInputControl&)> endChangeCallback;

    Window::ControlContainer children;
    Button button;
    Edit edit;

private:
    void setUp();
    void editTextChanged();
};

} // namespace Control

namespace Component {

// A press starts a drag (cursor 143) and remembers the value; each step asks for the start value
// changed by one per two pixels upward. The owner keeps the value.
class SliderButtonControl : public Control::BitmapButtonControl {
public:
    using BitmapButtonControl::BitmapButtonControl;

    void procLButtonDown(int32_t x, int32_t y) override;
    void procMouseDrag(int32_t dx, int32_t dy) override;
    // The drag ended: repaint and hide the value.
    void procDragCancel() override;

    virtual int32_t getValue() const = 0;
    // "80%" and the like; shown beside the button.
    virtual std::string getValueText() const = 0;
    virtual void setValue(int32_t start, int32_t change) = 0;

    int32_t dragStart = 0;
};

} // namespace Component
