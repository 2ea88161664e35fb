/*
 * Builds a row of buttons from left to right and gives them callbacks that change or report their
 * state. A local helper places a control, sets its tooltip, records it in the public list and
 * hands ownership to `controls_`; the clear field and its frame skip the helper and go into
 * `controls_` alone. Painting walks `controls_` forwards and destruction walks it backwards, so a
 * parent must be stored before its child.
 */
#include "tests/window/demo/DemoButtons.h"

#include "media/draw/VectorIcons.h"
#include "window/control/ListBox.h"
#include "window/ToolTips.h"

#include <string>

namespace Window {
namespace {

constexpr int32_t kHeight = 24;
constexpr int32_t kGap = 6;

void report(WindowControl& control, const std::string& text) {
    ToolTips::showBeside(control, text);
}

} // namespace

DemoButtons::DemoButtons(ControlContainer& container, int32_t x, int32_t y) {
    int32_t left = x;
    // `left` is where the next control goes: from x, a button 72 wide moves it to x + 78, and the
    // one after it, 110 wide, to x + 194. The raw pointer stays valid after the move, since moving
    // the unique_ptr does not move the control.
    auto place = [&](auto control, const char* tooltip) {
        auto* raw = control.get();
        raw->tooltipText = tooltip;
        buttons.push_back(raw);
        left += raw->w + kGap;
        controls_.push_back(std::move(control));
        return raw;
    };

    auto* text = place(std::make_unique<Control::TextButtonControl>(container, left, y, 72, kHeight, 0),
                       "text button");
    text->text = "Button";
    text->clickCallback = [](Control::ButtonControl& b) { report(b, "pressed"); };

    dropDown = place(std::make_unique<Control::TextButtonControl>(container, left, y, 110, kHeight, 1),
                     "drop-down list");
    dropDown->text = "Choose";
    dropDown->clickCallback = [this](Control::ButtonControl& b) {
        // A click while this button's own list is open leaves that list as it is instead of
        // filling it anew.
        if (ListBox::isOpen() && ListBox::owner() == &b)
            return;
        ListBox::initialize();
        // Each entry keeps its own copy of the name for the later choice. The last argument is
        // true for the entry the button shows now; while it still reads "Choose", no entry gets
        // true.
        for (const char* entry : {"First", "Second", "Third", "Fourth", "Fifth", "Sixth"})
            ListBox::addItem(
                entry,
                [this, name = std::string(entry)] {
                    dropDown->text = name;
                    dropDown->procPaint();
                },
                dropDown->text == entry);
        ListBox::show(b.hostWindow, b.fullRect.x, b.fullRect.y, b.fullRect.width, b.fullRect.height, &b);
    };

    auto* wheel = place(std::make_unique<Control::TextButtonWheelControl>(container, left, y, 72, kHeight, 0),
                        "turn the wheel");
    // The callback reads the count back with std::stoi, which throws on text that is no number, so
    // the text must start as one.
    wheel->text = "0";
    wheel->wheelCallback = [](Control::TextButtonWheelControl& b, int32_t delta) {
        // Just the sign of `delta` counts: 240 adds 1 as 120 does, and a negative turn takes 1
        // off.
        b.text = std::to_string(std::stoi(b.text) + (delta > 0 ? 1 : -1));
        b.procPaint();
    };

    auto* icon = place(std::make_unique<Control::IconButtonControl>(container, left, y, kHeight, kHeight,
                                                                    &Media::IconTriangleRight),
                       "icon button");
    icon->clickCallback = [](Control::ButtonControl& b) {
        // The callback gets the base type, but it is set on an IconButtonControl, so the
        // static_cast holds.
        auto& button = static_cast<Control::IconButtonControl&>(b);
        button.selected = !button.selected;
        button.procPaint();
    };

    auto repeatButton = std::make_unique<Control::RepeatClickButtonControl>(container, &Media::IconPlus);
    // This constructor takes no place or size. They are set before `place`, which reads `w` to
    // move `left` on.
    repeatButton->x = left;
    repeatButton->y = y;
    repeatButton->w = repeatButton->h = kHeight;
    auto* repeat = place(std::move(repeatButton), "hold to repeat");
    repeat->clickCallback = [this](Control::ButtonControl& b) { report(b, std::to_string(++repeats_)); };

    auto* bitmap =
        place(std::make_unique<Control::BitmapButtonControl>(container, left, y, kHeight, kHeight, nullptr),
              "bitmap button");
    // The bitmap comes from the control's own list, so it can be set only once the control exists.
    bitmap->bitmap = &(*bitmap->bitmapList)[Resource::BitmapList::Gear];
    bitmap->clickCallback = [](Control::ButtonControl& b) { report(b, "pressed"); };

    auto* check = place(std::make_unique<Control::CheckButtonControl>(container, left, y, kHeight, kHeight),
                        "check button");
    check->setCheckCallback([](Control::CheckButtonControl& b) { b.procPaint(); });

    auto* checkBitmap = place(
        std::make_unique<Control::CheckBitmapButtonControl>(container, left, y, kHeight, kHeight), "lock");
    checkBitmap->checkedBitmap = &(*checkBitmap->bitmapList)[Resource::BitmapList::LockClosed];
    checkBitmap->uncheckedBitmap = &(*checkBitmap->bitmapList)[Resource::BitmapList::LockOpen];
    checkBitmap->framed = false;
    checkBitmap->setCheckCallback([](Control::CheckButtonControl& b) { b.procPaint(); });

    auto* checkText = place(
        std::make_unique<Control::CheckTextButtonControl>(container, left, y, 48, kHeight), "check text");
    checkText->text = "Loop";
    checkText->setCheckCallback([](Control::CheckButtonControl& b) { b.procPaint(); });

    auto* textIcon = place(std::make_unique<Control::TextIconButtonControl>(container, left, y, 110, kHeight),
                           "text with an icon");
    textIcon->text = "Scene";
    textIcon->iconTooltipText = "settings";
    textIcon->iconBitmap = &(*textIcon->bitmapList)[Resource::BitmapList::Gear];
    textIcon->procMove();
    textIcon->clickCallback = [](Control::ButtonControl& b) { report(b, "text pressed"); };
    textIcon->iconClickCallback = [](Control::TextIconButtonControl& b) {
        b.iconSelected = !b.iconSelected;
        b.procPaint();
    };

    // The clear field lies inside a frame of its own.
    auto frame = std::make_unique<Control::TextButtonControl>(container, left, y, 140, kHeight, 3);
    auto clear = std::make_unique<Control::TextClearButtonControl>(*frame, 4);
    clear->text = "clear me";
    // The provider is stored in the very control it points to, so a plain pointer is enough.
    clear->backgroundProvider = [c = clear.get()] {
        return &(*c->brushList)[Resource::ColorBrushList::ButtonBody];
    };
    clear->clearCallback = [](Control::TextClearButtonControl& c) {
        c.text.clear();
        c.procPaint();
    };
    controls_.push_back(std::move(frame));
    controls_.push_back(std::move(clear));
}

DemoButtons::~DemoButtons() {
    // Children before their parents.
    while (!controls_.empty())
        controls_.pop_back();
}

void DemoButtons::procPaint() {
    for (auto& control : controls_)
        control->procPaint();
}

} // namespace Window
