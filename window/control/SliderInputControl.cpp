/*
 * Implements number and text fields that swap a painted button face for an edit field, plus a
 * button dragged vertically. The slider keeps its value as an integer position. Drags, arrow keys
 * and repeat buttons go through applyPosition, typed text and the wheel through setValueText; both
 * store a changed position with storePosition and then notify the owner. beginChange and endChange
 * bracket a gesture with the shared `changing` flag. Entries open and close in setEditing and
 * switchEntry, which EntryEditControl::procKillFocus also reaches. setRange comes first, as it
 * sets the scale and limits the other steps use.
 */
#include "window/control/SliderInputControl.h"

#include "core/app/SettingService.h"
#include "core/log/Exception.h"
#include "core/text/String.h"
#include "media/draw/VectorIcons.h"
#include "platform/KeyMap.h"
#include "window/ToolTips.h"
#include "window/WindowMouseService.h"
#include "window/control/LayoutControl.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace Control {
namespace {

using Brushes = Resource::ColorBrushList;

// Holds the one calculator shared by all sliders. A function-local static is built on first use,
// so setCalcFunction may run at any point of start-up.
CalcFunction& calcFunction() {
    static CalcFunction function;
    return function;
}

// Halves away from zero, into the int32 range.
int32_t roundToInt(double value) {
    const double r = std::round(value);
    // Written as a negated comparison so that NaN, which fails every comparison, also lands here
    // and gives INT32_MIN instead of reaching the cast, which would be undefined for it.
    if (!(r >= -2147483648.0))
        return INT32_MIN;
    if (r > 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(r);
}

// Even steps halve, odd ones become two fifths; never below 1.
int32_t reduceStep(int32_t step) {
    // Repeated calls walk down round steps: 100, 50, 25, 10, 5, 2, 1. At 1 the odd branch gives 2
    // / 5 = 0, which the lower bound lifts back to 1, so loops over this function must stop at 1
    // themselves.
    const int32_t next = step % 2 == 0 ? step / 2 : 2 * step / 5;
    return std::max(1, next);
}

uint16_t currentModifiers() {
    return Window::WindowHandle::currentMessage().modifiers;
}

// The x of the router's last pointer move, in the client pixels of the host.
int32_t lastPointerX(const Window::WindowMouse& target, int32_t fallback) {
    if (target.router == nullptr || target.router->lastMouseMove == -1)
        return fallback;
    // The low word is a signed 16-bit x. Without the cast a pointer left of the client area, such
    // as 0xFFF6, would read as 65526 instead of -10.
    return static_cast<int16_t>(target.router->lastMouseMove & 0xFFFF);
}

// The width of the widest plain value, measured once per format (a format keeps its font for its
// life, as its line height shows): a window makes many sliders.
int32_t probeWidthOf(Resource::TextFormat& format) {
    static const Resource::TextFormat* measured = nullptr;
    static float measuredHeight = 0.0f;
    static int32_t width = 0;
    const float height = format.getHeight();
    // Only the last format is remembered, so alternating between two formats measures each time.
    // The height is compared as well because a new format can be allocated at the address of a
    // freed one.
    if (measured != &format || measuredHeight != height) {
        width = Resource::TextLayout::getSize(format, "-999999.000");
        measured = &format;
        measuredHeight = height;
    }
    return width;
}

// Opens the entry over the face with `text` wholly selected, the caret blinking at its end and the
// keyboard taken; or closes it, dropping the focus unless the field is losing it already.
void switchEntry(EditControl& edit, ButtonControl& face, bool on, const std::wstring& text) {
    // Exactly one of the face and the field is visible after this, which is what lets the owners
    // repaint both without drawing one over the other.
    face.visible = !on;
    edit.visible = on;
    if (on) {
        edit.text = text;
        edit.updateTextLayout();
        edit.updateScroll();
        edit.anchor = 0;
        edit.caret = static_cast<int32_t>(edit.text.size());
        edit.selectToCaret();
        edit.updateScroll();
        edit.showCaret();
        edit.setInputFlags();
        edit.takeKeyboardFocus();
    } else if (edit.router != nullptr && edit.router->focusTarget == &edit && edit.focused) {
        edit.router->setFocus(nullptr);
    }
}

void paintChildren(const Window::WindowControlRenderTarget& control,
                   const Window::ControlContainer& children) {
    if (!canPaintControl(control))
        return;
    for (Window::WindowControl* child : children.controls)
        if (child->visible)
            child->procPaint();
}

} // namespace

// ---- settings and number reading

SliderSettings SliderSettings::read() {
    SliderSettings values;
    const Setting::SettingService* settings = Setting::SettingService::Get();
    if (settings == nullptr || !settings->stateFile())
        return values;
    // The object setting window keeps these options in its section and writes them there whenever
    // they change.
    const Setting::SectionBinding section(*settings->stateFile(), "Setting");
    // An out-of-range number is pulled to the nearest limit (a ratio of 5000 becomes 1000), while
    // a failing read gives the fallback. One bad key therefore does not disturb the others.
    auto read = [&section](const char* key, int32_t fallback, int32_t minimum, int32_t maximum) {
        try {
            return std::clamp(section.findValue(key).toInt(fallback), minimum, maximum);
        } catch (const std::exception&) {
            return fallback;
        }
    };
    values.moveMode = read("SliderMoveMode", 1, 0, 2);
    values.moveRatio = read("SliderMoveRatio", 100, 1, 1000);
    values.directMove = read("SliderDirectMove", 0, 0, 1) != 0;
    values.mouseHidden = read("SlideMouseHidden", 0, 0, 1) != 0;
    values.buttonHidden = read("SliderButtonHidden", 0, 0, 1) != 0;
    values.cursorHidden = read("SliderCursorHidden", 0, 0, 1) != 0;
    return values;
}

// Replaces the calculator for every slider at once. Passing an empty function brings back the
// state in which executeCalc throws.
void setCalcFunction(CalcFunction function) {
    calcFunction() = std::move(function);
}

double executeCalc(const std::wstring& text) {
    if (!calcFunction())
        throw System::Exception::fromMessage("Plugin::ScriptService::executeCalc",
                                             "no default script plugin.");
    return calcFunction()(text);
}

std::wstring formatFixedPoint(int32_t position, int32_t decimals) {
    std::wstring text;
    formatFixedPoint(text, position, decimals);
    return text;
}

void formatFixedPoint(std::wstring& out, int32_t position, int32_t decimals) {
    // Widened before the sign is dropped: -(-2147483648) does not fit in 32 bits.
    const int64_t value = position;
    uint64_t magnitude = static_cast<uint64_t>(value < 0 ? -value : value);
    // Digits from the right into a fixed buffer, then one assign into the kept string.
    wchar_t digits[48];
    wchar_t* end = digits + std::size(digits);
    wchar_t* at = end;
    int32_t written = 0;
    const int32_t places = std::max(decimals, 0);
    // Runs until the digits are used up and at least one stands before the point. For 5 at 2
    // decimals it writes 5, 0, then the point and a 0, giving "0.05". A pass writes at most two
    // characters, so stopping unless `at > digits + 2` keeps one cell free for the minus sign.
    do {
        if (places > 0 && written == places)
            *--at = L'.';
        *--at = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
        ++written;
    } while ((magnitude != 0 || written <= places) && at > digits + 2);
    if (value < 0)
        *--at = L'-';
    out.assign(at, end);
}

double parsePlainNumber(const std::wstring& text) {
    // wcstod follows the C locale's decimal point only when the program keeps that locale: read the
    // ASCII form with strtod_l in the "C" locale instead.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    std::string ascii;
    ascii.reserve(text.size());
    // Non-ASCII characters and embedded nulls become \x01, which no number contains, so parsing
    // stops there just as it would at a letter.
    for (wchar_t c : text)
        ascii.push_back(c > 0 && c < 0x80 ? static_cast<char>(c) : '\x01');
    const char* begin = ascii.c_str();
    char* end = nullptr;
    // strtod_l sets errno only on a range error and never clears it, so a leftover ERANGE from
    // earlier code has to be removed first.
    errno = 0;
    const double value = strtod_l(begin, &end, cLocale);
    if (end == begin)
        throw std::invalid_argument("stod");
    // ERANGE is also reported for underflow. Only overflow throws: "1e400" is refused, while
    // "1e-400" passes as a value at or near zero. A literal "inf" or "nan" is returned as such,
    // and positionFromText filters it out.
    if (errno == ERANGE && std::isinf(value))
        throw std::out_of_range("stod");
    return value;
}

// ---- EntryEditControl

EntryEditControl::EntryEditControl(Window::ControlContainer& container) : EditControl(container, 0, 0, 0, 0) {
    // The entry starts closed; switchEntry shows it, and the owner's layout gives it its place.
    visible = false;
    centerHorizontally = true;
    centerVertically = true;
}

// Gaining focus is turned into opening the owner's entry, and switchEntry then takes the keyboard.
// Losing it goes straight to procKillFocus, which closes the entry.
void EntryEditControl::setFocus(bool on) {
    if (on)
        setOwnerEditing(true);
    else
        procKillFocus(nullptr);
}

bool EntryEditControl::procKeyDown(int32_t virtualKey) {
    // Both keys end the entry the same way. Accepted text is applied on each change, so Escape
    // does not bring the earlier value back. The key counts as handled even when the field is not
    // the focus target.
    if (virtualKey == Platform::VK_RETURN || virtualKey == Platform::VK_ESCAPE) {
        if (router != nullptr && router->focusTarget == this)
            router->setFocus(nullptr);
        return true;
    }
    return EditControl::procKeyDown(virtualKey);
}

void EntryEditControl::procKillFocus(Window::WindowMouse* next) {
    // The base class handles the loss first; only then does the owner close the entry, where
    // switchEntry checks whether the field still counts as focused.
    EditControl::procKillFocus(next);
    setOwnerEditing(false);
    if (router != nullptr) {
        router->setCursor(router->mouseCursor.defaultCursor);
        router->updateWindowCursor();
    }
}

// ---- SliderInputControl

SliderInputControl::SliderInputControl(Window::ControlContainer& container, int32_t x, int32_t y,
                                       int32_t height)
    : WindowControlRenderTarget(container, x, y, 0, height), textFormat(controlFont()),
      children(hostWindow, depth, &visibleRect, &fullRect), minusButton(children, &Media::IconSpinMinus),
      plusButton(children, &Media::IconSpinPlus), sliderButton(children, *this), edit(children, *this) {
    setUp();
}

// `children` is declared before the buttons and the field, so it already exists when they are
// built on it and is destroyed after them. Keep that member order.
SliderInputControl::SliderInputControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t height)
    : WindowControlRenderTarget(parent, x, y, 0, height), textFormat(controlFont()),
      children(hostWindow, depth, &visibleRect, &fullRect), minusButton(children, &Media::IconSpinMinus),
      plusButton(children, &Media::IconSpinPlus), sliderButton(children, *this), edit(children, *this) {
    setUp();
}

SliderInputControl::~SliderInputControl() {
    // The field may hold the focus: the router must not call it while the slider goes.
    if (router != nullptr && router->focusTarget == &edit)
        router->setFocus(nullptr);
}

// Shared by both constructors. The callbacks capture `this`, so the control must stay at its
// address for its whole life.
void SliderInputControl::setUp() {
    if (textFormat != nullptr) {
        edit.textFormat = textFormat;
        probeWidth = probeWidthOf(*textFormat);
    }
    // A press opens the change, each click steps by one position and the release closes it, so the
    // repeated steps of a held button share one begin and one end notification.
    minusButton.clickCallback = [this](ButtonControl&) { stepBy(-1); };
    plusButton.clickCallback = [this](ButtonControl&) { stepBy(+1); };
    minusButton.pressCallback = [this](RepeatClickButtonControl&) { beginChange(); };
    plusButton.pressCallback = [this](RepeatClickButtonControl&) { beginChange(); };
    minusButton.releaseCallback = [this](RepeatClickButtonControl&) { endChange(); };
    plusButton.releaseCallback = [this](RepeatClickButtonControl&) { endChange(); };
    edit.textChangedCallback = [this](EditControl& field) { setValueText(field.text, 0); };
    // The base constructor cannot dispatch to this class's procMove, so the first layout is made
    // here. It needs probeWidth, which is why the measuring comes first.
    procMove();
}

void SliderInputControl::beginChange() {
    if (changing)
        return;
    // The flag is set before the callback runs, so an owner that causes another beginChange from
    // inside it gets no second notification.
    changing = true;
    if (beginChangeCallback)
        beginChangeCallback(*this);
}

void SliderInputControl::endChange() {
    // Callers may end a change without knowing whether one is open; setEditing does so on opening
    // and on closing.
    if (!changing)
        return;
    changing = false;
    if (endChangeCallback)
        endChangeCallback(*this);
}

// Takes 64 bits so that callers can add a step or a drag distance to a position near the int32
// limits without overflow.
int32_t SliderInputControl::clampPosition(int64_t candidate) const {
    if (candidate > maximum)
        return maximum;
    return static_cast<int32_t>(std::max<int64_t>(candidate, minimum));
}

void SliderInputControl::copyToEdit() {
    edit.text = displayText;
    // A hidden field is laid out when its entry opens.
    if (!edit.visible)
        return;
    edit.updateTextLayout();
    edit.updateScroll();
}

void SliderInputControl::storePosition(int32_t candidate, bool toEdit) {
    position = candidate;
    updateText();
    if (toEdit)
        copyToEdit();
}

// Turns the owner's numbers into steps without notifying it. For value 50, range 0 to 100 and step
// 0.1, the default position is 500, the limits are 0 and 1000, the scale is 10 and one decimal is
// shown.
void SliderInputControl::setRange(double value, double minimumValue, double maximumValue, double step) {
    // The flag passed to valueIn is true only for the maximum. The caller's step is ignored here,
    // as mapped values count in mappingStep.
    if (mappingEnabled && valueIn) {
        value = valueIn(value, false);
        minimumValue = valueIn(minimumValue, false);
        maximumValue = valueIn(maximumValue, true);
        step = mappingStep;
    }
    defaultPosition = roundToInt(value / step);
    minimum = roundToInt(minimumValue / step);
    maximum = roundToInt(maximumValue / step);
    scale = std::max(1, roundToInt(1.0 / step));
    decimals = static_cast<int32_t>(std::log10(static_cast<double>(scale)));
    // Mapped already: the value goes in as the owner's plain value.
    const bool mapped = mappingEnabled;
    mappingEnabled = false;
    setValue(value);
    mappingEnabled = mapped;
    updateDragRatio();
}

void SliderInputControl::setValue(double value) {
    // Outside setRange the flag comes from the marks: a slider with just the end mark is mapped as
    // an end value. getValue uses the same test, so both directions agree.
    if (mappingEnabled && valueIn)
        value = valueIn(value, endMark && !startMark);
    const int32_t candidate = clampPosition(roundToInt(static_cast<double>(scale) * value));
    // `position` starts at 2147483647, so the first value set in an ordinary range differs from it
    // and the text gets formatted. No callback is called here; the owner already knows the value
    // it set.
    if (candidate == position)
        return;
    storePosition(candidate, true);
}

double SliderInputControl::getValue() const {
    const double value = static_cast<double>(position) / scale;
    if (mappingEnabled && valueOut)
        return valueOut(value, endMark && !startMark);
    return value;
}

void SliderInputControl::updateText() {
    // With a zero text the display text stays empty at position 0. The button then paints zeroText
    // instead, and the entry opens blank rather than with "0".
    if (position == 0 && !zeroText.empty())
        displayText.clear();
    else
        formatFixedPoint(displayText, position, decimals);
}

double parseSliderNumber(const std::wstring& text, bool expressions) {
    // The sign, the point and the comma count as operator characters, so "-5" and "1.5" also go to
    // the calculator, while "12" is read directly. If the calculator rejects "2*", the plain
    // reading takes the valid prefix and gives 2.
    if (expressions && text.find_first_of(L"+,-.*/%^()") != std::wstring::npos) {
        // The calculator's failure records are held back and dropped with the failure.
        System::Exception::RecordScope quiet;
        try {
            return executeCalc(text);
        } catch (...) {
            // Any failure of the expression: read it as a plain number.
            quiet.drop();
        }
    }
    return parsePlainNumber(text);
}

std::optional<int32_t> positionFromText(const std::wstring& text, int32_t stepOffset,
                                        const SliderTextRange& range) {
    const auto clamp = [&range](int64_t candidate) {
        if (candidate > range.maximum)
            return range.maximum;
        return static_cast<int32_t>(std::max<int64_t>(candidate, range.minimum));
    };
    try {
        const double v = parseSliderNumber(text, range.expressions);
        // A result that is no number leaves the value, as an unreadable text does.
        if (!std::isfinite(v))
            return std::nullopt;
        // Limiting the product first keeps the cast to int64 defined for input like "1e300". With
        // scale 100 and offset +1, "1.5" gives 150 and then 151, before the range is applied.
        const double d = std::clamp(static_cast<double>(range.scale) * v, -2147483648.0, 2147483647.0);
        return clamp(static_cast<int64_t>(std::round(d)) + stepOffset);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    // Reached only after a failed reading. Text such as "-" leaves the value alone, while an empty
    // field selects the default position, to which the step offset is not added.
    if (!text.empty())
        return std::nullopt;
    return clamp(range.defaultPosition);
}

double SliderInputControl::parseNumber(const std::wstring& text) const {
    return parseSliderNumber(text, expressions_);
}

void SliderInputControl::setValueText(const std::wstring& text, int32_t stepOffset) {
    // Opened before the text is read, so even text that changes nothing starts a change. It stays
    // open across further typing until setEditing ends it.
    beginChange();
    const std::optional<int32_t> candidate =
        positionFromText(text, stepOffset, {scale, minimum, maximum, defaultPosition, expressions_});
    if (!candidate || *candidate == position)
        return;
    // The field is not rewritten here: formatting "1." into "1.00" under the caret would disturb
    // the typing.
    storePosition(*candidate, false);
    if (valueChangedCallback)
        valueChangedCallback(*this);
}

bool SliderInputControl::stepBy(int32_t delta) {
    return applyPosition(static_cast<int64_t>(position) + delta);
}

// Common path of drags, arrow keys and repeat buttons. At a limit the clamped position equals the
// current one, so nothing is repainted or notified. It does not open a change; the press that
// started the gesture has done that.
bool SliderInputControl::applyPosition(int64_t candidate) {
    const int32_t clamped = clampPosition(candidate);
    if (clamped == position)
        return false;
    storePosition(clamped, true);
    edit.procPaint();
    sliderButton.procPaint();
    if (valueChangedCallback)
        valueChangedCallback(*this);
    return true;
}

// Finds how many positions one pixel of drag is worth and the steps drags snap to. It depends on
// the settings, the range and the width, so setRange and procMove both call it.
void SliderInputControl::updateDragRatio() {
    const SliderSettings settings = SliderSettings::read();
    double range = static_cast<double>(maximum) - minimum;
    double pixels = std::max(1, visibleRect.width);
    // Mode 0 moves one whole unit per pixel, mode 1 spreads the range over the screen width, and
    // mode 2 spreads it over the visible width of the slider.
    if (settings.moveMode == 0) {
        range = scale;
        pixels = 1;
    } else if (settings.moveMode == 1) {
        const Setting::SettingService* service = Setting::SettingService::Get();
        pixels = std::max(1, service != nullptr ? service->system.screenWidth
                                                : Setting::systemValues().screenWidth);
    }
    // Capped at ten units per pixel before the user's percentage is applied, then kept at 0.05 or
    // more, so one position never needs more than 20 pixels.
    double ratio = std::min(static_cast<double>(scale) * 10.0, range / pixels);
    ratio = std::max(0.05, ratio * settings.moveRatio / 100.0);
    dragRatio = static_cast<float>(ratio);
    // The coarse step is brought down to what one pixel moves, the fine step to about a tenth of
    // it. With scale 100 and 100 positions per pixel, the coarse step stays 100 and the fine step
    // goes 50, 25, 10: one unit per pixel normally, 0.10 with Shift.
    coarseStep = scale;
    while (coarseStep > dragRatio && coarseStep > 1)
        coarseStep = reduceStep(coarseStep);
    fineStep = scale;
    while (10.0f * static_cast<float>(fineStep) > dragRatio && fineStep > 1)
        fineStep = reduceStep(fineStep);
}

// Inside the brackets `+-.` is a range from the plus to the point, so it takes in the comma and
// the minus too. This replaces the narrower filter set by the SliderEdit constructor.
void SliderInputControl::allowExpressions() {
    // Compiled once: a window makes many sliders.
    static const std::wregex kExpression(L"[0-9+-.*/%^()]");
    expressions_ = true;
    edit.filter.emplace(kExpression);
}

void SliderInputControl::setEditing(bool on) {
    // On opening, this ends the change begun by the mouse press; on closing, the one begun by
    // typing or the wheel.
    endChange();
    switchEntry(edit, sliderButton, on, displayText);
    // Numbers go in without the input method.
    if (on && router != nullptr && router->focusTarget == &edit && router->ime.associated) {
        router->ime.associated = false;
        router->ime.window = nullptr;
    }
    edit.procPaint();
    sliderButton.procPaint();
}

void SliderInputControl::procPaint() {
    paintChildren(*this, children);
}

void SliderInputControl::procMove() {
    const int32_t half = fullRect.height / 2;
    // The repeat buttons appear only if the widest plain value still fits between them. At height
    // 20 each is 10 wide, so a probe width of 70 needs 90 pixels. hideButtons wins over
    // alwaysShowButtons.
    const bool buttons = !hideButtons && (alwaysShowButtons || fullRect.width >= probeWidth + 2 * half);
    minusButton.visible = plusButton.visible = buttons;
    if (buttons) {
        minusButton.x = 0, minusButton.y = 0, minusButton.w = half, minusButton.h = 0;
        plusButton.x = -half, plusButton.y = 0, plusButton.w = 0, plusButton.h = 0;
        // A zero width would stretch: the plus button is exactly `half` wide at the right edge.
        if (half > 0)
            plusButton.w = half;
        sliderButton.x = edit.x = half;
        sliderButton.w = edit.w = -half;
    } else {
        sliderButton.x = edit.x = 0;
        sliderButton.w = edit.w = 0;
    }
    sliderButton.y = edit.y = 0;
    sliderButton.h = edit.h = 0;
    children.updateLayout();
    // Comes after the layout because mode 2 divides by the visible width.
    updateDragRatio();
}

// ---- SliderButton

SliderInputControl::SliderButton::SliderButton(Window::ControlContainer& container, SliderInputControl& owner)
    : ButtonControl(container, 0, 0, 0, 0), owner(owner) {}

void SliderInputControl::SliderButton::procMouseMove(int32_t, int32_t) {
    if (router != nullptr && !SliderSettings::read().directMove) {
        router->setCursor(Window::Cursor::Program129);
        router->updateWindowCursor();
    }
}

bool SliderInputControl::SliderButton::updateDragMode() {
    const uint16_t modifiers = currentModifiers();
    const bool shift = (modifiers & Platform::ModShift) != 0;
    const bool fine = shift;
    // The direct-move setting swaps the roles: a plain drag follows the pointer and Shift turns
    // that off. Without it, Alt turns following on. Alt and Shift together set both flags, and
    // procMouseDrag then lets absolute mode win.
    const bool absolute = SliderSettings::read().directMove ? !shift : (modifiers & Platform::ModAlt) != 0;
    const bool changed = fine != fineMode || absolute != absoluteMode;
    fineMode = fine;
    absoluteMode = absolute;
    return changed;
}

// Takes an x in the host's client pixels. For a button at 100 with width 200 and a range of 0 to
// 1000, x 150 gives 1000 * 50 / 200 = 250. A pointer beyond either edge gives a value outside the
// range, which applyPosition clamps.
void SliderInputControl::SliderButton::setAbsolute(int32_t mouseX) {
    const int64_t span = static_cast<int64_t>(owner.maximum) - owner.minimum;
    const int64_t candidate = owner.minimum + span * (mouseX - fullRect.x) / std::max(1, fullRect.width);
    owner.applyPosition(candidate);
}

void SliderInputControl::SliderButton::procLButtonDown(int32_t x, int32_t y) {
    owner.beginChange();
    if (router != nullptr && router->pressedTarget == this) {
        const bool hide = owner.hideMouse;
        router->beginDrag(x, y, hide ? Window::Cursor::Hidden : Window::Cursor::Program130);
        router->updateWindowCursor();
    }
    dragStartPosition = owner.position;
    // The router hands points relative to the visible part.
    dragStartX = x + visibleRect.x - fullRect.x;
    updateDragMode();
    if (absoluteMode)
        setAbsolute(dragStartX + fullRect.x);
    procPaint();
}

void SliderInputControl::SliderButton::procMouseDrag(int32_t dx, int32_t) {
    const int32_t mouseX = lastPointerX(*this, fullRect.x + dragStartX + dx);
    // dx counts from the drag origin, so a mode change needs a new origin. Otherwise 40 pixels at
    // 100 positions each would shrink from 4000 to 400 on pressing Shift, and the value would
    // jump.
    if (updateDragMode()) {
        dragStartPosition = owner.position;
        dragStartX = mouseX - fullRect.x;
        if (router != nullptr && router->lastMouseMove != -1) {
            const Window::LPARAM l = router->lastMouseMove;
            router->dragOrigin = {static_cast<int16_t>(l & 0xFFFF), static_cast<int16_t>((l >> 16) & 0xFFFF)};
        }
        dx = 0;
    }
    int64_t candidate = 0;
    if (absoluteMode) {
        setAbsolute(mouseX);
        return;
    }
    if (fineMode) {
        candidate = dragStartPosition + static_cast<int64_t>(dx) * owner.fineStep;
    } else {
        // The remainder follows the sign of the distance, so both directions snap alike: at ratio
        // 2.5 and coarse step 2, 5 pixels give 13 and then 12, and -5 pixels give -12. The
        // distance is snapped, not the position, so an uneven start value keeps its offset.
        const int64_t b = std::llround(static_cast<double>(dx) * owner.dragRatio);
        candidate = dragStartPosition + b - b % std::max(1, owner.coarseStep);
    }
    owner.applyPosition(candidate);
}

bool SliderInputControl::SliderButton::procDragKey(int32_t virtualKey) {
    int32_t delta = 0;
    if (virtualKey == Platform::VK_LEFT)
        delta = -1;
    else if (virtualKey == Platform::VK_RIGHT)
        delta = +1;
    else
        return false;
    owner.stepBy(delta);
    // The start moves along with the key step, or the next pointer move would compute from the old
    // start and undo it.
    dragStartPosition += delta;
    return true;
}

void SliderInputControl::SliderButton::procLButtonUp(int32_t, int32_t) {
    if (router == nullptr || router->dragStarted)
        return;
    // In absolute mode a single click has already set the value, so only a double click opens the
    // entry.
    if (!absoluteMode || router->doubleClick)
        owner.setEditing(true);
}

void SliderInputControl::SliderButton::procDragCancel() {
    owner.endChange();
    procPaint();
}

void SliderInputControl::SliderButton::procPaint() {
    if (!canPaint())
        return;
    PaintScope scope(*this);
    if (!enabled) {
        fillArea(brush(Brushes::Grouping));
        return;
    }
    const int32_t w = fullRect.width, h = fullRect.height;
    if (pressed || hovered) {
        fillArea(brush(pressed ? Brushes::ButtonBodySelect : Brushes::ButtonBodyHover));
        // Besides needing room for the bar, this requires a non-empty range, as the span is a
        // divisor below.
        if (owner.showCursorBar && owner.minimum < owner.maximum && w >= 9) {
            const double span = static_cast<double>(owner.maximum) - owner.minimum;
            // In floating point: a wide range times the width overflows 32 bits.
            const double offset = static_cast<double>(owner.position) - owner.minimum;
            // The 4-pixel bar travels over w - 4, so at the maximum it ends exactly at the right
            // edge. With w 104, position 500 of 0 to 1000 puts it at 50.
            const auto x = static_cast<int32_t>(std::lround(offset * (w - 4) / span));
            fillRectangle(x, 0, x + 4, h, brush(Brushes::SliderCursor));
        }
    } else {
        fillArea(brush(Brushes::ButtonBody));
        if (w > 8) {
            if (owner.startMark) {
                fillRectangle(0, 0, 2, h, brush(Brushes::Border));
                fillRectangle(3, 0, 4, h, brush(Brushes::Border));
            }
            if (owner.endMark) {
                fillRectangle(w - 4, 0, w - 3, h, brush(Brushes::Border));
                fillRectangle(w - 2, 0, w, h, brush(Brushes::Border));
            }
        }
    }
    if (owner.textFormat == nullptr)
        return;
    const std::wstring& shown =
        owner.position == 0 && !owner.zeroText.empty() ? owner.zeroText : owner.displayText;
    measured_.layout(*owner.textFormat, System::String::wideToUtf8(shown));
    drawTextLayout((w - measured_.width) / 2, (h - measured_.height) / 2, *measured_.layoutObject.get(),
                   brush(Brushes::Text));
}

// ---- SliderEdit

SliderInputControl::SliderEdit::SliderEdit(Window::ControlContainer& container, SliderInputControl& owner)
    : EntryEditControl(container), owner(owner) {
    // The wheel steps the typed value while the entry is open (the field is hidden otherwise).
    takesWheel = true;
    // The input method cannot be turned off for one field: full-width digits fold before the filter.
    foldWidth = true;
    // Compiled once: a window makes many sliders.
    static const std::wregex kTyped(L"[0-9+-.]");
    filter.emplace(kTyped);
}

void SliderInputControl::SliderEdit::procMouseWheel(int32_t, int32_t, int32_t delta) {
    // Steps from the number in the field, and a positive delta lowers it: "1.5" at scale 100
    // becomes 1.49. setValueText leaves the field alone, so the result is copied back next, which
    // also replaces unreadable text with the current value.
    owner.setValueText(text, delta > 0 ? -1 : +1);
    owner.copyToEdit();
    procPaint();
}

// ---- ButtonInputControl

ButtonInputControl::ButtonInputControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w,
                                       int32_t h)
    : WindowControlRenderTarget(container, x, y, w, h), textFormat(controlFont()),
      children(hostWindow, depth, &visibleRect, &fullRect), button(children, *this), edit(children, *this) {
    setUp();
}

ButtonInputControl::ButtonInputControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w,
                                       int32_t h)
    : WindowControlRenderTarget(parent, x, y, w, h), textFormat(controlFont()),
      children(hostWindow, depth, &visibleRect, &fullRect), button(children, *this), edit(children, *this) {
    setUp();
}

ButtonInputControl::~ButtonInputControl() {
    // Done in the destructor body, while the field and the callbacks still exist, because a focus
    // loss leads back into setEditing.
    if (router != nullptr && router->focusTarget == &edit)
        router->setFocus(nullptr);
}

void ButtonInputControl::setUp() {
    if (textFormat != nullptr)
        edit.textFormat = textFormat;
    edit.textChangedCallback = [this](EditControl&) { editTextChanged(); };
    children.updateLayout();
}

void ButtonInputControl::setText(const std::wstring& text, bool updateEdit, bool notify) {
    std::wsmatch match;
    // With the pattern ([0-9]+)%? the text "80%" is stored as 80. A pattern without a group, or
    // whose first group took no part in the match, stores an empty text.
    if (pattern != nullptr && std::regex_match(text, match, *pattern))
        valueText = match.size() > 1 && match[1].matched ? match[1].str() : std::wstring();
    else if (pattern == nullptr)
        valueText = text;
    else
        valueText = fallbackText;
    if (updateEdit) {
        edit.text = valueText;
        edit.updateTextLayout();
        edit.updateScroll();
    }
    if (notify && valueChangedCallback)
        valueChangedCallback(*this);
}

void ButtonInputControl::editTextChanged() {
    if (!changing) {
        changing = true;
        if (beginChangeCallback)
            beginChangeCallback(*this);
    }
    if (edit.text.empty() && !fallbackText.empty())
        setText(fallbackText, false, true);
    // Text that does not match yet leaves the value as it is; passing it to setText would replace
    // the value with the fallback while the user is still typing.
    if (pattern != nullptr && !std::regex_match(edit.text, *pattern))
        return;
    setText(edit.text, false, true);
}

void ButtonInputControl::setEditing(bool on) {
    if (changing) {
        changing = false;
        if (endChangeCallback)
            endChangeCallback(*this);
    }
    // The entry loads the stored value, so typed text that never matched is gone the next time it
    // opens.
    switchEntry(edit, button, on, valueText);
    edit.procPaint();
    button.procPaint();
}

void ButtonInputControl::procPaint() {
    paintChildren(*this, children);
}

ButtonInputControl::Button::Button(Window::ControlContainer& container, ButtonInputControl& owner)
    : ButtonControl(container, 0, 0, 0, 0), owner(owner) {}

// Opens on the press rather than the release, since this button has no drag to tell apart from a
// click.
void ButtonInputControl::Button::procLButtonDown(int32_t, int32_t) {
    owner.setEditing(true);
}

void ButtonInputControl::Button::procPaint() {
    if (!canPaint())
        return;
    PaintScope scope(*this);
    if (!enabled) {
        fillArea(brush(Brushes::Grouping));
        return;
    }
    fillArea(brush(pressed   ? Brushes::BorderFocus
                   : hovered ? Brushes::ButtonBodyHover
                             : Brushes::ButtonBody));
    if (owner.textFormat == nullptr)
        return;
    const std::wstring& shown = owner.valueText.empty() ? owner.placeholderText : owner.valueText;
    measured_.layout(*owner.textFormat, System::String::wideToUtf8(shown));
    drawTextLayout((fullRect.width - measured_.width) / 2, (fullRect.height - measured_.height) / 2,
                   *measured_.layoutObject.get(), brush(Brushes::Text));
}

ButtonInputControl::Edit::Edit(Window::ControlContainer& container, ButtonInputControl& owner)
    : EntryEditControl(container), owner(owner) {}

} // namespace Control

namespace Component {

void SliderButtonControl::procLButtonDown(int32_t x, int32_t y) {
    if (router != nullptr && router->pressedTarget == this) {
        router->beginDrag(x, y, Window::Cursor::Program143);
        router->updateWindowCursor();
    }
    procPaint();
    // Kept for the whole drag: each step passes this start and the total change, so rounding does
    // not build up from step to step.
    dragStart = getValue();
    Window::ToolTips::showBeside(*this, getValueText());
}

void SliderButtonControl::procMouseDrag(int32_t, int32_t dy) {
    // Upward movement has a negative dy, so -10 gives +5. The division drops the remainder, and a
    // single pixel either way changes nothing.
    setValue(dragStart, dy / -2);
    Window::ToolTips::showBeside(*this, getValueText());
}

void SliderButtonControl::procDragCancel() {
    procPaint();
    Window::ToolTips::hide();
}

} // namespace Component
