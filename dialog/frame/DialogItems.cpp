/*
 * Turns dialog rows into controls and brings the entered values back. A builder of DialogTemplate
 * adds a row with its starting value, create makes the controls, and submit reads them, applies
 * the row's rule and stores the result. A refusal is shown as a hint at the control and makes
 * submit return false. Rows that compute button or icon sizes in measure use them in create, so
 * measure has to come first. Rows with no dialog attached fall back on their stored values.
 */
#include "dialog/frame/DialogItems.h"

#include "core/app/SettingService.h"
#include "window/WindowControl.h"
#include "window/control/LayoutControl.h"

#include <algorithm>
#include <cmath>

namespace Dialog {
namespace {

constexpr uint32_t kEditStyle = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr uint32_t kButtonStyle = 0xC00; // text centred vertically

// The interface's scale: the screen's DPI over 96.
double scaleFactor() {
    // A screen of 144 DPI gives 1.5; without the setting service the scale is 1.0.
    const Setting::SettingService* settings = Setting::SettingService::Get();
    return settings != nullptr ? settings->system.dpiScale : 1.0;
}

// Shows the refusal under the control; true when there was none.
bool accept(const Window::WindowControl* control, const Refusal& refusal) {
    if (!refusal)
        return true;
    DialogItem::showHint(control, refusal->label, refusal->detail);
    return false;
}

} // namespace

// ---- Text and its kinds

void DialogItemText::create(DialogTemplate& parent, int32_t x, int32_t y, int32_t w, int32_t h) {
    control = createControl(parent, "Edit", kEditStyle, {}, 0, x, y, w, h);
    parent.setControlText(control, value);
}

// Gives the live text of the box, or the stored value when no dialog is attached, so submit works
// in both cases.
std::string DialogItemText::controlText() const {
    return dialog != nullptr ? dialog->controlText(control) : value;
}

// Stores `text` only if the caller's rule had no objection; after a refusal the earlier value
// remains.
bool DialogItemText::submitWith(const Refusal& refusal, const std::string& text) {
    if (!accept(control, refusal))
        return false;
    value = text;
    return true;
}

bool DialogItemText::submit() {
    // Read once, so the text that was checked is the text that is stored.
    const std::string text = controlText();
    return submitWith(textRule(text, required), text);
}

// The opposite direction of submit: a value changed by code is put into the box.
void DialogItemText::update() {
    if (dialog != nullptr)
        dialog->setControlText(control, value);
}

// Checks in two stages: the general text rule, then the name rule on the stored text. The value
// already holds the new text when the second stage refuses, so it counts only after submit
// returned true.
bool DialogItemNameText::submit() {
    const std::string text = controlText();
    if (!submitWith(textRule(text, required), text))
        return false;
    return accept(control, nameRule(value));
}

bool DialogItemMoveFrameText::submit() {
    const std::string text = controlText();
    // Passes true instead of the `required` field, so an empty text is judged as a required one
    // whatever the field says.
    if (!submitWith(textRule(text, true), text))
        return false;
    return accept(control, moveFrameRule(value));
}

void DialogItemFile::measure(DialogMeasure& measure) {
    // The translated label is measured because its length differs by language; 32 is added for the
    // space around it.
    buttonWidth = measure.textWidth(translateDialog(buttonLabel)) + 32;
}

void DialogItemFile::create(DialogTemplate& parent, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The button sits at the right edge and the edit box takes the rest: with w 300 and a button
    // of 92 the box is 208 wide. In a row narrower than the button the box gets width 0, not a
    // negative one.
    control = createControl(parent, "Edit", kEditStyle, {}, 0, x, y, std::max(0, w - buttonWidth), h);
    parent.setControlText(control, value);
    createControl(parent, "Button", kButtonStyle, buttonLabel, buttonCommand, x + w - buttonWidth, y,
                  buttonWidth, h);
}

// ---- ComboBox and its kinds

void DialogItemComboBox::create(DialogTemplate& parent, int32_t x, int32_t y, int32_t w, int32_t h) {
    // CBS_DROPDOWN lets the user type a text of their own besides picking one; the choices are
    // added untranslated.
    control = createControl(parent, "ComboBox", WS_BORDER | WS_TABSTOP | CBS_DROPDOWN | ES_AUTOHSCROLL, {}, 0,
                            x, y, w, h);
    parent.setControlText(control, value);
    for (const std::string& choice : choices)
        parent.addChoice(control, choice);
}

// Accepts whatever was entered; the derived rows call this to fetch the text and then apply their
// rule to it.
bool DialogItemComboBox::submit() {
    value = dialog != nullptr ? dialog->controlText(control) : value;
    return true;
}

void DialogItemComboBox::update() {
    if (dialog == nullptr)
        return;
    // A provider may rewrite the choices, so the control's list is emptied before they are added
    // again; otherwise the old entries would stay beside the new ones.
    if (choiceProvider) {
        choiceProvider(choices);
        dialog->resetChoices(control);
        for (const std::string& choice : choices)
            dialog->addChoice(control, choice);
    }
    // Written after the refill, so that the box ends up showing the value.
    dialog->setControlText(control, value);
}

bool DialogItemNameComboBox::submit() {
    DialogItemComboBox::submit();
    return accept(control, nameRule(value));
}

// Differs from DialogItemNameComboBox only in its rule; addNameLabelFolder uses this row for its
// label.
bool DialogItemNameFolderComboBox::submit() {
    DialogItemComboBox::submit();
    return accept(control, folderLabelRule(value));
}

// ---- ListBox

void DialogItemListBox::create(DialogTemplate& parent, int32_t x, int32_t y, int32_t w, int32_t h) {
    // CBS_DROPDOWNLIST allows picking only, so an index is enough to hold the result.
    control = createControl(parent, "ComboBox", WS_BORDER | WS_TABSTOP | CBS_DROPDOWNLIST, {}, 0, x, y, w, h);
    // Only the shown text is translated; `choices` keeps the original strings.
    for (const std::string& choice : choices)
        parent.addChoice(control, translateDialog(choice));
    parent.setSelection(control, selectedIndex);
}

bool DialogItemListBox::submit() {
    // A negative selection means that nothing is chosen; the previous index is then kept.
    if (dialog != nullptr)
        if (const int32_t chosen = dialog->selection(control); chosen >= 0)
            selectedIndex = chosen;
    return true;
}

// Looks for the untranslated text and takes the first match; an unknown text changes nothing. Only
// the index is set, so it has to be called before create to show in the control.
void DialogItemListBox::selectText(std::string_view text) {
    const auto found = std::find(choices.begin(), choices.end(), text);
    if (found != choices.end())
        selectedIndex = static_cast<int32_t>(found - choices.begin());
}

// ---- numbers

void DialogItemInteger::create(DialogTemplate& parent, int32_t x, int32_t y, int32_t w, int32_t h) {
    uint32_t style = WS_BORDER | WS_TABSTOP | ES_IMEOFF;
    // ES_NUMBER admits digits only and would block a minus sign. A range of 8 to 10000 gets it, a
    // range of -60 to 0 does not.
    if (minimum >= 0 && maximum >= 0)
        style |= ES_NUMBER;
    control = createControl(parent, "Edit", style, {}, 0, x, y, w, h);
    update();
}

void DialogItemInteger::update() {
    if (dialog != nullptr)
        dialog->setControlText(control, std::to_string(value));
}

// The rule parses the text and checks the range, and `value` is where an accepted number ends up
// for the caller to read after create.
bool DialogItemInteger::submit() {
    const std::string text = dialog != nullptr ? dialog->controlText(control) : std::to_string(value);
    return accept(control, integerRule(text, value, minimum, maximum));
}

void DialogItemNumber::create(DialogTemplate& parent, int32_t x, int32_t y, int32_t w, int32_t h) {
    // No ES_NUMBER here, because a decimal point has to be typed.
    control = createControl(parent, "Edit", WS_BORDER | WS_TABSTOP, {}, 0, x, y, w, h);
    parent.setControlText(control, formatNumberText(value));
}

bool DialogItemNumber::submit() {
    const std::string text = dialog != nullptr ? dialog->controlText(control) : formatNumberText(value);
    return accept(control, numberRule(text, value, minimum, maximum));
}

void DialogItemImageSize::create(DialogTemplate& parent, int32_t x, int32_t y, int32_t w, int32_t h) {
    // Two equal boxes with a gap of 4: w 300 gives 148 each, the second starting at x + 152. An
    // odd width leaves one pixel unused, and a width below 4 gives 0.
    const int32_t half = std::max(0, (w - 4) / 2);
    const uint32_t style = WS_BORDER | WS_TABSTOP | ES_NUMBER;
    // `control` also names the width box, so code that works on a row's `control` reaches the
    // first of the two.
    widthEdit = control = createControl(parent, "Edit", style, {}, 0, x, y, half, h);
    heightEdit = createControl(parent, "Edit", style, {}, 0, x + half + 4, y, half, h);
    parent.setControlText(widthEdit, std::to_string(widthValue));
    parent.setControlText(heightEdit, std::to_string(heightValue));
}

bool DialogItemImageSize::submit() {
    if (dialog == nullptr)
        return true;
    // Both boxes share one range. The && stops at the first refusal, so only one hint is shown and
    // the height is not looked at until the width is accepted.
    return accept(widthEdit, integerRule(dialog->controlText(widthEdit), widthValue, minimum, maximum)) &&
           accept(heightEdit, integerRule(dialog->controlText(heightEdit), heightValue, minimum, maximum));
}

// ---- Color

void DialogItemColor::create(DialogTemplate& parent, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The swatch is a square as high as the row at the right edge, with a gap of 4: w 200 and h 24
    // leave 172 for the text and put the swatch at x + 176.
    control = createControl(parent, "Edit", kEditStyle | ES_IMEOFF, {}, 0, x, y, std::max(0, w - h - 4), h);
    // SS_OWNERDRAW leaves the painting to the dialog; SceneDialog does it in its procMessage.
    swatch = createControl(parent, "Static", WS_BORDER | SS_OWNERDRAW, {}, 0, x + w - h, y, h, h);
    parent.setControlText(control, formatColor(color));
}

bool DialogItemColor::submit() {
    const std::string text = dialog != nullptr ? dialog->controlText(control) : formatColor(color);
    return accept(control, colorRule(text, color));
}

// ---- Static, Separator, ConfirmButton

DialogItemStatic::DialogItemStatic() {
    // Labelled by a blank, so its text starts in the control column.
    label.push_back(' ');
}

void DialogItemStatic::measure(DialogMeasure& measure) {
    width = measure.textWidth(text, bold);
    height = measure.textHeight(text, bold);
    // The icon is 32 pixels at scale 1.0 and 48 at 1.5. The size is kept for create, which places
    // the text beside it.
    if (icon)
        iconSize = static_cast<int32_t>(std::lround(scaleFactor() * 32.0));
    // The border's 8 pixels are added before the icon is compared, so the row is as high as the
    // taller of bordered text and icon.
    if (extraStyle & WS_BORDER)
        height += 8;
    if (icon) {
        // A text of 100 by 20 beside a 48 pixel icon makes the row 156 wide and 48 high.
        width += iconSize + 8;
        height = std::max(height, iconSize);
    }
}

void DialogItemStatic::create(DialogTemplate& parent, int32_t x, int32_t y, int32_t w, int32_t h) {
    int32_t textX = x;
    if (icon) {
        Window::WindowControl* square =
            createControl(parent, "Static", SS_ICON | 0x40, {}, 0, x, y, iconSize, iconSize);
        // The callback holds its own copy of the icon function, so painting does not reach back
        // into this item.
        if (auto* rect = dynamic_cast<Control::RectControl*>(square))
            rect->paintCallback = [draw = icon](Control::RectControl& self) { draw(self); };
        textX += iconSize + 8;
        h = std::max(h, iconSize);
    }
    control = createControl(parent, "Static", extraStyle | SS_CENTERIMAGE, {}, 0, textX, y, w, h);
    parent.setControlText(control, translate ? translateDialog(text) : std::string_view(text));
    if (bold)
        parent.setBold(control);
}

void DialogItemSeparator::create(DialogTemplate& parent, int32_t x, int32_t y, int32_t w, int32_t h) {
    control = createControl(parent, "Static", SS_ETCHEDHORZ, {}, 0, x, y + h / 2, w, 2);
}

// Texts are measured in bold because create sets both buttons bold. The decline width is counted
// twice, once for its button and once for the gap that create leaves before it.
void DialogItemConfirmButton::measure(DialogMeasure& measure) {
    declineWidth = measure.textWidth(translateDialog(declineLabel), true) + 32;
    width = measure.textWidth(translateDialog(confirmLabel), true) + 2 * declineWidth + 32;
    height = measure.textHeight(translateDialog(confirmLabel), true) + 16;
}

void DialogItemConfirmButton::create(DialogTemplate& parent, int32_t x, int32_t y, int32_t w, int32_t h) {
    // With w 400 and a decline width of 90 the confirm button is 220 wide and the decline button
    // starts at x + 310, leaving a gap of 90 between them.
    control = createControl(parent, "Button", kButtonStyle, confirmLabel, kOkCommand, x, y,
                            std::max(0, w - 2 * declineWidth), h);
    Window::WindowControl* decline = createControl(parent, "Button", kButtonStyle, declineLabel, 2,
                                                   x + w - declineWidth, y, declineWidth, h);
    parent.setBold(control);
    parent.setBold(decline);
}

// ---- builders

namespace {

// Common start of the labelled builders. The item is owned by the caller until addItem takes it
// over and returns a plain pointer to the row.
template <typename Item> std::unique_ptr<Item> labelled(std::string label) {
    auto item = std::make_unique<Item>();
    item->label = std::move(label);
    return item;
}

} // namespace

DialogItemText* DialogTemplate::addText(std::string label, std::string text) {
    auto item = labelled<DialogItemText>(std::move(label));
    item->value = std::move(text);
    return addItem(std::move(item));
}

// Makes a plain text row, which applies the text rule alone; addNameText makes one that also
// applies the name rule.
DialogItemText* DialogTemplate::addName(std::string text, bool required) {
    auto item = labelled<DialogItemText>("名前");
    item->value = std::move(text);
    item->required = required;
    return addItem(std::move(item));
}

DialogItemNameText* DialogTemplate::addNameText(std::string label, std::string text) {
    auto item = labelled<DialogItemNameText>(std::move(label));
    item->value = std::move(text);
    item->required = true;
    return addItem(std::move(item));
}

// The row starts without choices; the caller adds them through the returned pointer before create.
DialogItemNameComboBox* DialogTemplate::addNameLabel(std::string text) {
    auto item = labelled<DialogItemNameComboBox>("ラベル");
    item->value = std::move(text);
    return addItem(std::move(item));
}

DialogItemMoveFrameText* DialogTemplate::addMoveFrameText(std::string label, std::string text) {
    auto item = labelled<DialogItemMoveFrameText>(std::move(label));
    item->value = std::move(text);
    item->required = true;
    return addItem(std::move(item));
}

// The index may be given before any entry exists, since it is applied only when the control is
// created.
DialogItemListBox* DialogTemplate::addListBox(std::string label, int32_t selected) {
    auto item = labelled<DialogItemListBox>(std::move(label));
    item->selectedIndex = selected;
    return addItem(std::move(item));
}

// The value is taken as given, even outside the range; a caller that wants it limited does so
// beforehand, as FrameLengthDialog::ask does.
DialogItemInteger* DialogTemplate::addInteger(std::string label, int32_t value, int32_t minimum,
                                              int32_t maximum) {
    auto item = labelled<DialogItemInteger>(std::move(label));
    item->value = value;
    item->minimum = minimum;
    item->maximum = maximum;
    return addItem(std::move(item));
}

DialogItemNumber* DialogTemplate::addNumber(std::string label, double value, double minimum, double maximum) {
    auto item = labelled<DialogItemNumber>(std::move(label));
    item->value = value;
    item->minimum = minimum;
    item->maximum = maximum;
    return addItem(std::move(item));
}

DialogItemStatic* DialogTemplate::addStatic(std::string text) {
    auto item = std::make_unique<DialogItemStatic>();
    item->text = std::move(text);
    return addItem(std::move(item));
}

DialogItemMargin* DialogTemplate::addMargin(int32_t margin) {
    auto item = std::make_unique<DialogItemMargin>();
    // The gap is simply the height of an item without content.
    item->height = margin;
    return addItem(std::move(item));
}

DialogItemSeparator* DialogTemplate::addSeparator() {
    return addItem(std::make_unique<DialogItemSeparator>());
}

DialogItemConfirmButton* DialogTemplate::addConfirmButton(std::string declineLabel) {
    auto item = std::make_unique<DialogItemConfirmButton>();
    // Only the decline label is set; the confirm label keeps the item's default.
    item->declineLabel = std::move(declineLabel);
    return addItem(std::move(item));
}

// Adds both rows and runs the dialog itself, so any further rows must be added before the call.
// The rows work on copies; the caller's strings change only after OK.
bool DialogTemplate::addNameLabelFolder(std::string nameLabel, std::string& name, std::string& labelText,
                                        const std::vector<std::string>& labelChoices) {
    DialogItemNameText* nameRow = addNameText(std::move(nameLabel), name);
    auto folder = labelled<DialogItemNameFolderComboBox>("ラベル");
    folder->value = labelText;
    folder->choices = labelChoices;
    // addItem takes the item away from `folder`, so the returned pointer is the one to read the
    // result from.
    DialogItemNameFolderComboBox* folderRow = addItem(std::move(folder));
    if (!create(0, nullptr))
        return false;
    name = nameRow->value;
    labelText = folderRow->value;
    return true;
}

} // namespace Dialog
