/*
 * Runs a message box as a modal dialog and returns the index of the button that ended it.
 * runMessageBox wraps the text, adds one button per label and blocks in create; the buttons and
 * procMessage leave their answer in `chosen`, which is read once create returns. MessageBoxInstall
 * routes the platform's box calls here for as long as it lives. The icon is painted by a callback
 * during that run, using the square's own size and brushes.
 */
#include "dialog/frame/MessageBoxDialog.h"

#include "core/text/String.h"
#include "dialog/frame/DialogItems.h"
#include "media/draw/RenderTargetWindow.h"
#include "window/WindowHandle.h"
#include "window/control/ButtonControl.h"
#include "window/control/LayoutControl.h"

#include <algorithm>
#include <memory>

namespace Dialog {
namespace {

// Counted in cells, not bytes: 100 ASCII characters or 50 Japanese ones fill a line.
constexpr std::size_t kColumns = 100;

using Brushes = Resource::ColorBrushList;

// Maps the commands that do not come from the box's own buttons onto a button index, so that the
// caller sees one kind of answer.
class MessageBoxDialog final : public DialogTemplate {
public:
    MessageBoxDialog(std::string caption, int defaultButton, int count)
        : DialogTemplate(std::move(caption)), defaultButton_(defaultButton), count_(count) {}

    bool procMessage(Window::WindowHandle*, uint32_t message, Window::WPARAM wParam,
                     Window::LPARAM) override {
        if (message != Window::WM_COMMAND)
            return false;
        // The command id is in the low 16 bits of wParam; the high half is dropped before
        // comparing.
        const int32_t id = static_cast<int32_t>(wParam & 0xFFFF);
        if (id == 1) {
            // `chosen` is set before endDialog, as the caller reads it as soon as the dialog is
            // over.
            chosen = defaultButton_;
            endDialog(1);
        } else if (id == 2) {
            // Only records the last button, with three buttons index 2; the false below leaves the
            // message to further handling.
            chosen = count_ - 1;
        }
        return false;
    }

    // The default button has the keyboard: Enter presses it, Tab walks to the others.
    void onCreated() override { focusControl(controlById(kFirstButtonCommand + defaultButton_)); }

    // Index into the labels, written by procMessage or a button's action and read by runMessageBox
    // after create.
    int chosen = 0;

private:
    int defaultButton_;
    int count_;
};

} // namespace

// An icon of our own: a red square with a cross, a yellow triangle with a bar, a blue square with an
// "i", drawn in the square control's section.
void drawBoxIcon(Control::RectControl& square, Platform::MessageIcon icon) {
    Resource::ColorBrushList& brushes = *square.brushList;
    // The width serves as both sides, so the control is expected to be square, with its brush list
    // already set.
    const int32_t s = square.fullRect.width;
    const Media::Brush& mark = brushes[Brushes::Background];
    // Strokes are a tenth of the side but at least 2: a side of 32 gives 3, a side of 16 gives 2
    // instead of 1.
    const int32_t line = std::max(2, s / 10);
    switch (icon) {
    case Platform::MessageIcon::Error:
        square.fillRectangle(0, 0, s, s, brushes[Brushes::LevelMeterRed0]);
        square.drawLine(s / 4, s / 4, s - s / 4, s - s / 4, mark, line);
        square.drawLine(s - s / 4, s / 4, s / 4, s - s / 4, mark, line);
        break;
    case Platform::MessageIcon::Warning: {
        const Media::Point2F points[3] = {
            {s / 2.0f, 0.0f}, {static_cast<float>(s), static_cast<float>(s)}, {0.0f, static_cast<float>(s)}};
        square.fillPath(points, brushes[Brushes::LevelMeterYellow0]);
        square.drawLine(s / 2, s / 3, s / 2, s - s / 3, mark, line);
        // The dot below the bar. With a side of 32 and a stroke of 3 the bar runs from y 10 to 22
        // and the dot fills x 15 to 18, y 24 to 27.
        square.fillRectangle(s / 2 - line / 2, s - s / 4, s / 2 - line / 2 + line, s - s / 4 + line, mark);
        break;
    }
    case Platform::MessageIcon::Information:
        square.fillRectangle(0, 0, s, s, brushes[Brushes::BorderFocus]);
        // The dot of the "i" comes first and the stem starts one stroke below it: with a side of
        // 32, the dot is y 6 to 9 and the stem 12 to 26.
        square.fillRectangle(s / 2 - line / 2, s / 5, s / 2 - line / 2 + line, s / 5 + line, mark);
        square.drawLine(s / 2, s / 5 + 2 * line, s / 2, s - s / 5, mark, line);
        break;
    }
}


// Copies the text once, front to back, and breaks only when the next character would not fit. With
// 5 columns "ab cdef" reaches "ab cd", the "e" overflows, the blank becomes a line break and the
// result is "ab\ncdef". `columns` must not be 0, as it divides below.
std::string wrapBoxText(const std::string& text, std::size_t columns) {
    std::string out;
    out.reserve(text.size() + text.size() / columns + 1);
    std::size_t lineStart = 0; // in out
    std::size_t width = 0;
    std::size_t lastBlank = std::string::npos; // in out, on the current line
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t start = position;
        bool valid = true;
        const char32_t c = System::String::decodeCodePoint(text, position, valid);
        if (c == U'\n') {
            out += '\n';
            lineStart = out.size();
            width = 0;
            lastBlank = std::string::npos;
            continue;
        }
        const std::size_t cells = c < 0x80 ? 1 : 2;
        // The test for a width above 0 lets a character wider than the whole line stand alone,
        // instead of putting an empty line before it.
        if (width + cells > columns && width > 0) {
            // A blank at the very start of a line is no use as a break, since it would leave an
            // empty line above.
            if (lastBlank != std::string::npos && lastBlank > lineStart) {
                // Break at the blank: the rest of the line moves down.
                out[lastBlank] = '\n';
                lineStart = lastBlank + 1;
                width = System::String::countCodePoints(std::string_view(out).substr(lineStart));
            } else {
                // A run without a blank, such as a long path or Japanese text, is cut right before
                // the character that does not fit.
                out += '\n';
                lineStart = out.size();
                width = 0;
            }
            // The blank just used was the last one, so the new line has none yet.
            lastBlank = std::string::npos;
        }
        if (c == U' ')
            lastBlank = out.size();
        // The source bytes are copied instead of encoding `c` again, so malformed input passes
        // through unchanged.
        out.append(text, start, position - start);
        width += cells;
    }
    return out;
}

int runMessageBox(const std::string& caption, const std::string& text, Platform::MessageIcon icon,
                  const std::vector<std::string>& buttons, int defaultButton, Window::WindowHandle* owner) {
    // At least one label must exist: otherwise the clamp below would get an upper bound of -1, and
    // the box would have no button to end it.
    const std::vector<std::string> labels = buttons.empty() ? std::vector<std::string>{"OK"} : buttons;
    const int count = static_cast<int>(labels.size());
    MessageBoxDialog box(caption, std::clamp(defaultButton, 0, count - 1), count);
    // No OK of the framework: the box's own buttons end it, Enter picks the default.
    box.okMode = 3;
    DialogItemStatic* row = box.addStatic(wrapBoxText(text, kColumns));
    row->translate = false;
    row->icon = [icon](Window::WindowControl& square) {
        if (auto* rect = dynamic_cast<Control::RectControl*>(&square))
            drawBoxIcon(*rect, icon);
    };
    DialogMeasure measure;
    const int32_t line = measure.textHeight("!#@/") + 4;
    for (int i = 0; i < count; ++i) {
        // Labels get 24 of padding; a fixed width is passed only above four line heights. With a
        // text height of 16 a line is 20 and the limit 80: a label of 60 passes 84, one of 50
        // makes 74 and passes 0.
        const int32_t wide = measure.textWidth(labels[static_cast<std::size_t>(i)]) + 24;
        // `i` is captured by value because the loop changes it; `box` by reference, which holds
        // since create returns before `box` leaves scope.
        box.addButton(labels[static_cast<std::size_t>(i)], wide > 4 * line ? wide : 0, [&box, i] {
            box.chosen = i;
            box.endDialog(1);
        });
    }
    box.create(0, owner);
    return box.chosen;
}

// The hook passes no owner, so boxes raised through the platform functions take the default null
// one.
MessageBoxInstall::MessageBoxInstall() {
    Platform::setMessageBoxHook(
        [](const std::string& caption, const std::string& text, Platform::MessageIcon icon,
           const std::vector<std::string>& buttons,
           int defaultButton) { return runMessageBox(caption, text, icon, buttons, defaultButton); });
}

// Sets the hook to null and does not restore an earlier one, so only one instance should live at a
// time.
MessageBoxInstall::~MessageBoxInstall() {
    Platform::setMessageBoxHook(nullptr);
}

} // namespace Dialog
