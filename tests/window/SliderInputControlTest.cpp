// The number fields on the main window (SDL's offscreen driver), driven by pointer events and keys
// through the router. The state file sets "SliderMoveMode" 2, so the drag ratio follows the slider's
// own width.

#include "MainWindowKit.h"

#include "core/log/Exception.h"
#include "core/text/String.h"
#include "platform/KeyMap.h"
#include "tests/core/LogCapture.h"
#include "window/ToolTips.h"
#include "window/WindowMouseService.h"
#include "window/control/SliderInputControl.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace Window;
using Control::SliderInputControl;
using Platform::InputEventType;

// Drives number fields as a user does and compares positions, texts and callbacks. A slider keeps
// its value as a whole number of steps, so 1.50 in steps of 0.01 is position 150. A slider test
// calls makeSlider, then setRange; pointer events and keys then go through the router to the drag
// button or the text entry, and both change that one position. The callbacks fill values_, begins_
// and ends_, which show what was reported and how many gestures started and ended.
class SliderInputTest : public Test::MainWindowKit {
protected:
    std::string stateFile() const override { return "[Setting]\r\nSliderMoveMode=2\r\n"; }

    // If the window cannot be set up, container_ stays empty, and the resets in TearDown then do
    // nothing.
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
        container_.emplace(&hwnd(), 0, &area_, &area_);
        container_->updateLayout();
    }
    // The calculator is shared by the tests and may capture a test's locals, so it is cleared
    // here. The slider goes before the container it was built on, and both before the window.
    void TearDown() override {
        Control::setCalcFunction(nullptr);
        slider_.reset();
        container_.reset();
        MainWindowKit::TearDown();
    }

    // A slider at (100, 100), `width` wide and 22 high.
    SliderInputControl& makeSlider(int32_t width) {
        slider_.emplace(*container_, 100, 100, 22);
        // The constructor takes no width, so it is set afterwards and needs the layout call below
        // to take effect.
        slider_->w = width;
        container_->updateLayout();
        // Records positions in steps, not values: 2.5 in steps of 0.01 is noted as 250.
        slider_->valueChangedCallback = [this](SliderInputControl& s) { values_.push_back(s.position); };
        slider_->beginChangeCallback = [this](SliderInputControl&) { ++begins_; };
        slider_->endChangeCallback = [this](SliderInputControl&) { ++ends_; };
        return *slider_;
    }
    void event(InputEventType type, int32_t x, int32_t y, uint16_t modifiers = 0) {
        pointerEvent(hwnd(), type, x, y, modifiers);
    }

    Rect area_{0, 0, 800, 500};
    std::optional<ControlContainer> container_;
    std::optional<SliderInputControl> slider_;
    std::vector<int32_t> values_;
    int begins_ = 0;
    int ends_ = 0;
};

// -5 with two decimals checks that the sign survives a whole part of 0. INT32_MIN is there because
// its positive counterpart does not fit in 32 bits.
TEST(SliderText, FixedPointFormatting) {
    struct Case {
        int32_t position, decimals;
        const wchar_t* text;
    };
    for (const Case& c :
         {Case{5, 2, L"0.05"}, Case{-1234, 3, L"-1.234"}, Case{100, 0, L"100"}, Case{0, 2, L"0.00"},
          Case{-5, 2, L"-0.05"}, Case{150, 2, L"1.50"}, Case{INT32_MIN, 1, L"-214748364.8"}})
        EXPECT_EQ(Control::formatFixedPoint(c.position, c.decimals), c.text)
            << c.position << " " << c.decimals;
}

// Leading blanks and trailing text are ignored. Text without a number and a number too large for a
// double throw different exceptions.
TEST(SliderText, PlainNumbersReadLikeStrtodInTheCLocale) {
    EXPECT_DOUBLE_EQ(Control::parsePlainNumber(L"  2.5x"), 2.5);
    EXPECT_DOUBLE_EQ(Control::parsePlainNumber(L"-1e2"), -100.0);
    EXPECT_THROW(Control::parsePlainNumber(L"-"), std::invalid_argument);
    EXPECT_THROW(Control::parsePlainNumber(L""), std::invalid_argument);
    EXPECT_THROW(Control::parsePlainNumber(L"\u4e00"), std::invalid_argument);
    EXPECT_THROW(Control::parsePlainNumber(L"1e999"), std::out_of_range);
}

// The step sets the scale: 1 / 0.01 is 100 with two decimals, so the value 1.5 becomes 150 and the
// maximum 10 becomes 1000.
TEST_F(SliderInputTest, RangeGivesScaleDecimalsAndTextAndTheDragRatioFollowsTheWidth) {
    SliderInputControl& slider = makeSlider(222);
    slider.setRange(1.5, 0, 10, 0.01);
    EXPECT_EQ(slider.scale, 100);
    EXPECT_EQ(slider.decimals, 2);
    EXPECT_EQ(slider.position, 150);
    EXPECT_EQ(slider.maximum, 1000);
    EXPECT_EQ(slider.defaultPosition, 150);
    EXPECT_EQ(slider.displayText, L"1.50");
    EXPECT_EQ(slider.edit.text, L"1.50");
    EXPECT_DOUBLE_EQ(slider.getValue(), 1.5);
    EXPECT_TRUE(values_.empty()); // setRange and setValue notify nobody

    // Range 1000 over the slider's 222 px: 4.5 steps per pixel, coarse 100 -> 50 -> 25 -> 10 -> 5 -> 2.
    EXPECT_FLOAT_EQ(slider.dragRatio, 1000.0f / 222.0f);
    // The coarse step is the largest of the series that does not exceed the ratio: 4.5 rules out 5
    // and leaves 2, while exactly 5.0 below allows 5.
    EXPECT_EQ(slider.coarseStep, 2);
    EXPECT_EQ(slider.fineStep, 1);
    slider.w = 200;
    container_->updateLayout();
    EXPECT_FLOAT_EQ(slider.dragRatio, 5.0f);
    EXPECT_EQ(slider.coarseStep, 5);
    EXPECT_EQ(slider.fineStep, 1);

    // Values clamp; an unchanged position keeps the text.
    slider.setValue(20);
    EXPECT_EQ(slider.position, 1000);
    slider.setValue(-3);
    EXPECT_EQ(slider.position, 0);
    EXPECT_EQ(slider.displayText, L"0.00");
}

TEST_F(SliderInputTest, TypedTextReadsExpressionsThenPlainNumbers) {
    SliderInputControl& slider = makeSlider(300);
    slider.setRange(1, -100, 100, 0.01);
    slider.allowExpressions();
    struct Case {
        const wchar_t* text;
        double value;
    };
    // Without a calculator the expression falls back to the plain reading.
    slider.setValueText(L"2.5+1", 0);
    EXPECT_DOUBLE_EQ(slider.getValue(), 2.5);

    Control::setCalcFunction([](const std::wstring& text) {
        if (text == L"2*3")
            return 6.0;
        throw std::runtime_error("syntax error");
    });
    // The order matters, as unreadable text keeps the value of the case before. "2*" fails in the
    // calculator and reads as plain 2; "-", "abc" and "1e999" then leave 2. 500 clamps to 100,
    // empty text restores the default 1, and -7.125 is -712.5 steps, rounded to -713.
    for (const Case& c : {Case{L"2*3", 6.0}, Case{L"2*", 2.0}, Case{L"-", 2.0}, Case{L"abc", 2.0},
                          Case{L"1e999", 2.0}, Case{L"500", 100.0}, Case{L"", 1.0}, Case{L"-7.125", -7.13}})
        EXPECT_DOUBLE_EQ((slider.setValueText(c.text, 0), slider.getValue()), c.value)
            << System::String::wideToUtf8(c.text);
    // The wheel over the open field steps from the typed text.
    slider.setValueText(L"3", -1);
    EXPECT_EQ(slider.position, 299);
    EXPECT_EQ(begins_, 1); // one gesture until it ends
    // The three unreadable texts add nothing here, because a position that does not change is not
    // reported.
    EXPECT_EQ(values_, (std::vector<int32_t>{250, 600, 200, 10000, 100, -713, 299}));
    EXPECT_EQ(slider.edit.text, L"1.00"); // typing never rewrites the field
}

TEST_F(SliderInputTest, DragMovesInCoarseStepsShiftContinuesFineAndArrowsStep) {
    SliderInputControl& slider = makeSlider(311); // button 289 px: ratio 1000 / 311
    slider.setRange(0, 0, 1000, 1);
    ASSERT_TRUE(slider.minusButton.visible);
    const Rect button = slider.sliderButton.fullRect;
    EXPECT_EQ(button.x, 111);
    // The two repeat buttons take 11 px each: 311 - 22 = 289, starting at 100 + 11.
    EXPECT_EQ(button.width, 289);
    const int32_t x = 200, y = 110;
    event(InputEventType::MouseMove, x, y);
    event(InputEventType::MouseDown, x, y);
    EXPECT_EQ(begins_, 1);
    EXPECT_EQ(WindowMouseService::Get()->mouseCursor.current, Cursor::Program130);
    event(InputEventType::MouseMove, x + 10, y); // round(10 x 3.215)
    EXPECT_EQ(slider.position, 32);
    // Shift in mid-drag: the position stays, then one step per pixel.
    event(InputEventType::MouseMove, x + 14, y, Platform::ModShift);
    EXPECT_EQ(slider.position, 32);
    event(InputEventType::MouseMove, x + 19, y, Platform::ModShift);
    EXPECT_EQ(slider.position, 37);
    keyDown(Platform::VK_LEFT);
    EXPECT_EQ(slider.position, 36);
    // The first Shift move restarted the drag at x + 14 with position 32. The arrow shifts that
    // start to 31 as well, so x + 20 gives 31 + 6 = 37; otherwise the next move would undo the
    // arrow's step.
    EXPECT_EQ(slider.sliderButton.dragStartPosition, 31);
    event(InputEventType::MouseMove, x + 20, y, Platform::ModShift);
    EXPECT_EQ(slider.position, 37);
    event(InputEventType::MouseMove, x - 200, y, Platform::ModShift); // clamped at the minimum
    EXPECT_EQ(slider.position, 0);
    event(InputEventType::MouseUp, x - 200, y, Platform::ModShift);
    EXPECT_EQ(values_, (std::vector<int32_t>{32, 37, 36, 37, 0}));
    EXPECT_EQ(slider.displayText, L"0");
    EXPECT_FALSE(slider.edit.visible); // a drag does not open the entry
    // The arrow key in mid-drag belongs to the drag's gesture and does not start another.
    EXPECT_EQ(begins_, 1);
    EXPECT_EQ(ends_, 1);
}

TEST_F(SliderInputTest, AltJumpsToThePointerAndOnlyADoubleClickOpensTheEntry) {
    SliderInputControl& slider = makeSlider(311);
    slider.setRange(0, 0, 1000, 1);
    const Rect button = slider.sliderButton.fullRect;
    const int32_t x = button.x + button.width / 4;
    event(InputEventType::MouseMove, x, 110);
    event(InputEventType::MouseDown, x, 110, Platform::ModAlt);
    // The jump is measured over the button, not the whole slider: a quarter of 289 px is 72, and
    // 1000 x 72 / 289 gives 249 in whole numbers.
    EXPECT_EQ(slider.position, 1000 * (button.width / 4) / button.width);
    event(InputEventType::MouseUp, x, 110, Platform::ModAlt);
    EXPECT_FALSE(slider.edit.visible);
}

TEST_F(SliderInputTest, ClickOpensTheEntrySelectedAndEnterClosesItKeepingTheTypedValue) {
    SliderInputControl& slider = makeSlider(311);
    slider.setRange(1.5, 0, 10, 0.01);
    event(InputEventType::MouseMove, 200, 110);
    event(InputEventType::MouseDown, 200, 110);
    event(InputEventType::MouseUp, 200, 110);
    ASSERT_TRUE(slider.edit.visible);
    EXPECT_FALSE(slider.sliderButton.visible);
    EXPECT_EQ(WindowMouseService::Get()->focusTarget, &slider.edit);
    EXPECT_FALSE(WindowMouseService::Get()->ime.associated); // numbers skip the input method
    EXPECT_EQ(slider.edit.selectionStart, 0);
    // The four characters of "1.50" are selected, so the first typed one replaces them.
    EXPECT_EQ(slider.edit.selectionEnd, 4);
    EXPECT_EQ(ends_, 1); // the press's gesture ended when the entry opened

    // Full-width digits fold; letters are filtered out; every keystroke applies.
    for (char32_t c : U"\uff17a.")
        slider.edit.procChar(c);
    // The loop runs over the literal itself and so also feeds its closing zero character, which
    // must leave the text alone, as the filtered letter does.
    EXPECT_EQ(slider.edit.text, L"7.");
    EXPECT_EQ(slider.position, 700);
    slider.edit.procChar(U'2');
    EXPECT_EQ(slider.position, 720);
    pointerEvent(hwnd(), InputEventType::MouseWheel, 200, 110, 0, -120); // a notch down: one step up
    EXPECT_EQ(slider.position, 721);
    // Unlike typing, the wheel does rewrite the field, so its text matches the new position.
    EXPECT_EQ(slider.edit.text, L"7.21");
    keyDown(Platform::VK_RETURN);
    EXPECT_FALSE(slider.edit.visible);
    EXPECT_TRUE(slider.sliderButton.visible);
    EXPECT_EQ(WindowMouseService::Get()->focusTarget, nullptr);
    EXPECT_EQ(slider.displayText, L"7.21");
    // The press that opened the entry was one gesture; typing and wheel together form the second,
    // which Enter ends.
    EXPECT_EQ(begins_, 2);
    EXPECT_EQ(ends_, 2);
}

TEST_F(SliderInputTest, TypedOperatorsReachTheCalculatorWhoseFailuresLeaveNoLogLine) {
    SliderInputControl& slider = makeSlider(311);
    slider.setRange(0, -100, 100, 0.01);
    slider.allowExpressions();
    std::vector<std::wstring> asked;
    Control::setCalcFunction([&asked](const std::wstring& text) {
        asked.push_back(text);
        if (text == L"(2*3)")
            return 6.0;
        // As the script engine fails a half expression: its factory writes an error line.
        throw System::Exception::fromMessage("Plugin::LuaBase::executeScript", "loadstring failed",
                                             "unexpected symbol near '<eof>'");
    });
    ::Test::LogCapture log;
    event(InputEventType::MouseMove, 200, 110);
    event(InputEventType::MouseDown, 200, 110);
    event(InputEventType::MouseUp, 200, 110);
    ASSERT_TRUE(slider.edit.visible);

    for (char32_t c : std::u32string_view(U"(2*3)"))
        slider.edit.procChar(c);
    EXPECT_EQ(slider.edit.text, L"(2*3)");
    // The calculator gets the whole text after each keystroke. The first four fail, and none of
    // them starts with a number the plain reading could take, so the position stays put until the
    // closing bracket.
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"(", L"(2", L"(2*", L"(2*3", L"(2*3)"}));
    EXPECT_EQ(slider.position, 600);
    // The other operators go in too; a text the calculator refuses leaves the value.
    for (char32_t c : std::u32string_view(U"%^/+-.a"))
        slider.edit.procChar(c);
    // The letter a is filtered out while the operators and the point stay. The text is refused and
    // starts with a bracket, so 600 remains.
    EXPECT_EQ(slider.edit.text, L"(2*3)%^/+-.");
    EXPECT_EQ(slider.position, 600);
    for (const ::Test::LogEntry& entry : log.entries)
        ADD_FAILURE() << entry.level << " " << entry.place << ": " << entry.text;
}

TEST_F(SliderInputTest, NarrowSliderDropsTheRepeatButtonsAndZeroTextLeavesTheEntryEmpty) {
    SliderInputControl& slider = makeSlider(300);
    slider.zeroText = L"なし";
    slider.setRange(0, -5, 5, 1);
    // With a zeroText set, position 0 leaves the display text and the entry empty instead of
    // showing "0".
    EXPECT_EQ(slider.displayText, L"");
    slider.setEditing(true);
    EXPECT_EQ(slider.edit.text, L"");
    slider.setEditing(false);
    slider.plusButton.clickCallback(slider.plusButton);
    EXPECT_EQ(slider.displayText, L"1");
    EXPECT_EQ(slider.edit.text, L"1");

    ASSERT_GT(slider.probeWidth, 10);
    // One pixel short of what the probe width and two 11 px buttons need, so the buttons vanish
    // and the middle takes the full width.
    slider.w = slider.probeWidth + 21; // below probe width + 2 x half (11)
    container_->updateLayout();
    EXPECT_FALSE(slider.minusButton.visible);
    EXPECT_FALSE(slider.plusButton.visible);
    EXPECT_EQ(slider.sliderButton.fullRect.x, 100);
    EXPECT_EQ(slider.sliderButton.fullRect.width, slider.probeWidth + 21);
    slider.w = slider.probeWidth + 22;
    container_->updateLayout();
    EXPECT_TRUE(slider.minusButton.visible);
    EXPECT_EQ(slider.sliderButton.fullRect.width, slider.probeWidth);
}

TEST_F(SliderInputTest, ButtonInputTakesTheMatchedGroupOrTheFallback) {
    Control::ButtonInputControl input(*container_, 100, 200, 200, 22);
    const std::wregex pattern(L"#?([0-9a-fA-F]{6})");
    input.pattern = &pattern;
    input.fallbackText = L"000000";
    std::vector<std::wstring> seen;
    input.valueChangedCallback = [&](Control::ButtonInputControl& self) { seen.push_back(self.valueText); };
    // The first capture group becomes the value, so the # is dropped. These flags fill the entry
    // without notifying; the call below, with both reversed, notifies with the fallback.
    input.setText(L"#12abEF", true, false);
    EXPECT_EQ(input.valueText, L"12abEF");
    EXPECT_EQ(input.edit.text, L"12abEF");
    input.setText(L"zz", false, true);
    EXPECT_EQ(input.valueText, L"000000");

    event(InputEventType::MouseMove, 150, 210);
    // This control opens its entry on the press itself, without waiting for the release.
    event(InputEventType::MouseDown, 150, 210);
    ASSERT_TRUE(input.edit.visible);
    EXPECT_TRUE(WindowMouseService::Get()->ime.associated); // ordinary text with the input method
    input.edit.text = L"12";
    input.edit.updateAfterEdit(); // not a match yet: nothing
    input.edit.text = L"";
    input.edit.updateAfterEdit(); // empty: the fallback
    input.edit.text = L"abcdef";
    input.edit.updateAfterEdit();
    // The fallback appears twice, from "zz" and from the emptied entry: unlike the slider, this
    // control reports a value again when it is unchanged.
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"000000", L"000000", L"abcdef"}));
    keyDown(Platform::VK_ESCAPE);
    EXPECT_FALSE(input.edit.visible);
}

// The value a slider button owner keeps: 0 to 100.
class PercentButton : public Component::SliderButtonControl {
public:
    using SliderButtonControl::SliderButtonControl;
    int32_t getValue() const override { return value; }
    std::string getValueText() const override { return std::to_string(value) + "%"; }
    // Start and change are added before clamping, so a change past either end lands on that end.
    void setValue(int32_t start, int32_t change) override { value = std::clamp(start + change, 0, 100); }
    int32_t value = 0;
};

TEST_F(SliderInputTest, SliderButtonDragsTwoPixelsPerStep) {
    PercentButton button(*container_, 100, 300, 24, 24, nullptr);
    button.value = 95;
    event(InputEventType::MouseMove, 110, 310);
    event(InputEventType::MouseDown, 110, 310);
    EXPECT_EQ(WindowMouseService::Get()->mouseCursor.current, Cursor::Program143);
    EXPECT_EQ(ToolTips::text(), "95%");
    event(InputEventType::MouseMove, 110, 303);
    // Up raises the value: 7 px at two per step is 3.5, cut to 3, and 95 + 3 is 98.
    EXPECT_EQ(button.value, 98);
    EXPECT_EQ(ToolTips::text(), "98%");
    event(InputEventType::MouseMove, 110, 200); // clamped
    EXPECT_EQ(button.value, 100);
    event(InputEventType::MouseMove, 110, 600);
    // 290 px below the press is far past the minimum, yet the drag goes on and its tip stays until
    // the release.
    EXPECT_EQ(button.value, 0);
    EXPECT_TRUE(ToolTips::isShown());
    event(InputEventType::MouseUp, 110, 600);
    EXPECT_FALSE(ToolTips::isShown()); // the drag's end hides the value
}

} // namespace
