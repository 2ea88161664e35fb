/*
 * Asks the user for the values of an edit in modal dialogs and hands them back after OK. The
 * dialogs follow one path: add rows holding the starting values, call create, which runs the
 * dialog, then read the rows. The row pointers stay usable after create because the dialog object
 * owns the rows. Some dialogs also react while open: the length dialog keeps seconds and frames in
 * step, the scene dialog paints its colour swatch, and the preset dialog refills its list when the
 * range changes.
 */
#include "dialog/edit/EditDialogs.h"

#include "core/app/SettingService.h"
#include "core/text/TranslateService.h"
#include "dialog/frame/DialogListView.h"
#include "edit/EditScope.h"
#include "edit/EditService.h"
#include "edit/model/Scene.h"
#include "effect/EffectPresetManager.h"
#include "media/draw/RenderTarget.h"
#include "window/control/LayoutControl.h"
#include "window/control/ListViewControl.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Dialog {
namespace {

// The upper 16 bits of wParam carry the notification code, the lower 16 the command: 0x03000007
// gives 0x0300.
uint32_t commandCode(Window::WPARAM wParam) {
    return static_cast<uint32_t>(wParam >> 16) & 0xFFFF;
}

// Without the setting service the rate is a plain division, 30000 / 1001 giving about 29.97; a
// zero scale gives 0.0 instead of dividing.
double frameRateOf(int32_t rate, int32_t scale) {
    if (const Setting::SettingService* settings = Setting::SettingService::Get())
        return settings->getFrameRate(rate, scale);
    return scale != 0 ? static_cast<double>(rate) / scale : 0.0;
}

// The way back from frameRateOf. Without the setting service the scale is fixed at 1000 and the
// pair is not reduced: 29.97 becomes 29970 / 1000 and 30 becomes 30000 / 1000.
std::pair<int32_t, int32_t> rateScaleOf(double framesPerSecond) {
    if (const Setting::SettingService* settings = Setting::SettingService::Get())
        return settings->getRateScale(framesPerSecond);
    return {static_cast<int32_t>(std::lround(framesPerSecond * 1000.0)), 1000};
}

} // namespace

// ---- FrameLengthDialog

std::optional<int32_t> FrameLengthDialog::ask(std::string title, int32_t rate, int32_t scale,
                                              int32_t frames) {
    FrameLengthDialog dialog(std::move(title));
    // Rate and scale have to be set before create, because synchronise converts with them as soon
    // as onCreated runs.
    dialog.rate = rate;
    dialog.scale = scale;
    dialog.timeRow = dialog.addNumber("秒数指定", 0.0, 0.0, frameLengthMaximumSeconds(rate, scale));
    // The starting count is clamped here because addInteger takes its value unchecked; -5 would
    // open as 0.
    dialog.frameRow =
        dialog.addInteger("フレーム数指定", std::clamp(frames, 0, kMaxFrameLength), 0, kMaxFrameLength);
    if (!dialog.create(0))
        return std::nullopt;
    // Only the frame row is returned. Typed seconds count because synchronise has already turned
    // them into the text of the frame box.
    return dialog.frameRow->value;
}

bool FrameLengthDialog::procMessage(Window::WindowHandle*, uint32_t message, Window::WPARAM wParam,
                                    Window::LPARAM) {
    // Either box may have sent the update; the sender is not looked at, since synchronise reads
    // both texts anyway.
    if (message == Window::WM_COMMAND && commandCode(wParam) == EN_UPDATE)
        synchronise();
    return false;
}

void FrameLengthDialog::synchronise() {
    // The rows get their controls one after the other, so an update that arrives while only one
    // box exists must be ignored.
    if (frameRow == nullptr || timeRow == nullptr || frameRow->control == nullptr ||
        timeRow->control == nullptr)
        return;
    std::string shown;
    // The link decides from both texts which box has to follow and puts its new text into `shown`.
    // At most one box is rewritten, so the one being typed in is not disturbed when the other is
    // the target.
    switch (
        link.synchronise(controlText(frameRow->control), controlText(timeRow->control), rate, scale, shown)) {
    case FrameLengthLink::Target::Time:
        setControlText(timeRow->control, shown);
        break;
    case FrameLengthLink::Target::Frames:
        setControlText(frameRow->control, shown);
        break;
    case FrameLengthLink::Target::None:
        break;
    }
}

// ---- SceneDialog

bool SceneDialog::show(std::string* name, int32_t* width, int32_t* height,
                       std::pair<int32_t, int32_t>* rateScale, int32_t* audioRate,
                       Media::Color::RGBA* colour) {
    // A row pointer left null marks a value that was not asked for; the same pointers decide after
    // OK what is written back.
    DialogItemText* nameRow = name != nullptr ? addName(*name, true) : nullptr;
    DialogItemImageSize* sizeRow = nullptr;
    // Width and height share one row, so both pointers are needed; with only one of them the row
    // is left out.
    if (width != nullptr && height != nullptr) {
        auto row = std::make_unique<DialogItemImageSize>();
        row->label = "解像度";
        row->widthValue = *width;
        row->heightValue = *height;
        row->minimum = 32;
        row->maximum = 16384;
        sizeRow = addItem(std::move(row));
    }
    // The rate is edited as one decimal number and split again after OK. The pair may come back
    // with other numbers for the same rate: without the setting service 30 / 1 returns as 30000 /
    // 1000.
    DialogItemNumber* rateRow =
        rateScale != nullptr
            ? addNumber("フレームレート", frameRateOf(rateScale->first, rateScale->second), 0.001, 1000.0)
            : nullptr;
    DialogItemInteger* audioRow =
        audioRate != nullptr ? addInteger("サンプリングレート", *audioRate, 1, 3072000) : nullptr;
    // The colour row is kept in a member, unlike the others, because procMessage needs it while
    // create is still running.
    if (colour != nullptr) {
        auto row = std::make_unique<DialogItemColor>();
        row->label = "背景色";
        row->color = {colour->r, colour->g, colour->b, colour->a};
        colourRow = addItem(std::move(row));
    }
    if (!create(0))
        return false;
    if (nameRow != nullptr)
        *name = nameRow->value;
    if (sizeRow != nullptr) {
        *width = sizeRow->widthValue;
        *height = sizeRow->heightValue;
    }
    if (rateRow != nullptr)
        *rateScale = rateScaleOf(rateRow->value);
    if (audioRow != nullptr)
        *audioRate = audioRow->value;
    // Typing has already changed the row's colour through procMessage; the caller's colour changes
    // only here, after OK.
    if (colourRow != nullptr)
        *colour = {colourRow->color.r, colourRow->color.g, colourRow->color.b, colourRow->color.a};
    return true;
}

// Handles two messages of the colour row: the request to draw the swatch, answered with true, and
// a change of the colour text, which is passed on with false.
bool SceneDialog::procMessage(Window::WindowHandle*, uint32_t message, Window::WPARAM wParam,
                              Window::LPARAM lParam) {
    if (colourRow == nullptr)
        return false;
    // lParam holds the control itself, so a pointer comparison tells the swatch from other
    // owner-drawn controls.
    if (message == WM_DRAWITEM && colourRow->swatch != nullptr &&
        reinterpret_cast<Window::WindowControl*>(lParam) == colourRow->swatch) {
        // The cast relies on DialogItemColor::create making the swatch as a "Static" control that
        // is a RectControl.
        auto* swatch = static_cast<Control::RectControl*>(colourRow->swatch);
        const DialogColor& shown = colourRow->color;
        const int32_t w = swatch->fullRect.width, h = swatch->fullRect.height;
        // A colour with any opacity is shown fully opaque; alpha 0 shows as grey with a diagonal
        // line, whatever its red, green and blue are.
        if (shown.a > 0.0f) {
            // Rounds a channel to the nearest of 256 steps and limits it: 0.5 becomes 128 / 255,
            // and 1.2 becomes 1.0.
            const auto byte = [](float channel) {
                return static_cast<float>(std::clamp<long>(std::lround(channel * 255.0f), 0, 255)) / 255.0f;
            };
            const Media::SolidColorBrush brush(
                Media::Color::RGBA{byte(shown.r), byte(shown.g), byte(shown.b), 1.0f});
            swatch->fillRectangle(0, 0, w, h, brush);
        } else {
            const Media::SolidColorBrush grey(
                Media::Color::RGBA{240 / 255.0f, 240 / 255.0f, 240 / 255.0f, 1.0f});
            const Media::SolidColorBrush black(Media::Color::RGBA{0.0f, 0.0f, 0.0f, 1.0f});
            swatch->fillRectangle(0, 0, w, h, grey);
            swatch->drawLine(0, 0, w, h, black, 1);
        }
        return true;
    }
    // Other edit boxes of the dialog send the same code, so the sender has to be the colour box.
    if (message == Window::WM_COMMAND && commandCode(wParam) == EN_CHANGE &&
        reinterpret_cast<Window::WindowControl*>(lParam) == colourRow->control) {
        // The text is parsed into a local first. While it is half typed and refused, the row and
        // the swatch keep the last valid colour.
        DialogColor parsed;
        if (!colorRule(controlText(colourRow->control), parsed)) {
            colourRow->color = parsed;
            if (colourRow->swatch != nullptr)
                colourRow->swatch->procPaint();
        }
    }
    return false;
}

// ---- GridDialog

bool GridDialog::show() {
    Edit::EditService* edit = Edit::EditService::Get();
    // The shared pointer keeps the scene alive for as long as the modal dialog runs.
    const std::shared_ptr<Edit::Scene> scene = edit != nullptr ? edit->getCurrentScene() : nullptr;
    return scene != nullptr && show(*scene);
}

bool GridDialog::show(Edit::Scene& scene) {
    // Checked before the dialog opens, because the result can only be stored inside an edit.
    Edit::EditService* edit = Edit::EditService::Get();
    if (edit == nullptr)
        return false;
    DialogItemInteger* widthRow = addInteger("横幅", scene.gridWidth, 8, 10000);
    DialogItemInteger* heightRow = addInteger("縦幅", scene.gridHeight, 8, 10000);
    DialogItemText* xRow = addText("任意X軸", Edit::Scene::formatGridList(scene.gridX));
    DialogItemText* yRow = addText("任意Y軸", Edit::Scene::formatGridList(scene.gridY));
    if (!create(0))
        return false;
    {
        // The edit begins only after OK, so none is held open while the user types, and the scope
        // ends with this block, before the settings are updated.
        Edit::EditScope scope = edit->beginEdit();
        scope.refreshTimeSetting = true;
        scope.notifyObject = true;
        Edit::Scene::parseGridList(xRow->value, scene.gridX);
        Edit::Scene::parseGridList(yRow->value, scene.gridY);
        scene.gridWidth = widthRow->value;
        scene.gridHeight = heightRow->value;
    }
    if (Setting::SettingService* settings = Setting::SettingService::Get()) {
        // The settings take the lists as the scene now holds them, formatted again, rather than
        // the typed text, so both agree.
        settings->gridX = Edit::Scene::formatGridList(scene.gridX);
        settings->gridY = Edit::Scene::formatGridList(scene.gridY);
        settings->gridWidth = scene.gridWidth;
        settings->gridHeight = scene.gridHeight;
    }
    return true;
}

// ---- the name dialogs

AliasDialog::AliasDialog(const std::string& subject)
    : InputNameLabelFolderDialog(std::string(translateDialog("エイリアスを作成")) + " - " + subject) {}

// The shared helper adds the rows, runs the dialog and writes both values back, so nothing may be
// added after it.
bool AliasDialog::show(std::string& name, std::string& label, const std::vector<std::string>& labels) {
    return addNameLabelFolder("エイリアス名", name, label, labels);
}

std::optional<std::string> InputStringDialog::ask(std::string title, const std::string& label,
                                                  const std::string& text, bool required) {
    InputStringDialog dialog(std::move(title));
    DialogItemText* row = dialog.addName(text, required);
    // addName has already given the row its standard label; a non-empty `label` replaces it, which
    // must happen before create.
    if (!label.empty())
        row->label = label;
    if (!dialog.create(0))
        return std::nullopt;
    return row->value;
}

// The starting value is not clamped to the range; the check comes when the row is submitted.
std::optional<int32_t> InputIntegerDialog::ask(std::string title, const std::string& label, int32_t value,
                                               int32_t minimum, int32_t maximum) {
    InputIntegerDialog dialog(std::move(title));
    DialogItemInteger* row = dialog.addInteger(label, value, minimum, maximum);
    if (!dialog.create(0))
        return std::nullopt;
    return row->value;
}

// The label here goes through the name rule, whereas AliasDialog's label row uses the folder label
// rule.
bool InputNameLabelDialog::show(std::string nameLabel, std::string& name, std::string& label,
                                const std::vector<std::string>& labels) {
    DialogItemNameText* nameRow = addNameText(std::move(nameLabel), name);
    DialogItemNameComboBox* labelRow = addNameLabel(label);
    // The choices must be in place before create, since the row fills its drop-down list from them
    // at that point.
    labelRow->choices = labels;
    if (!create(0))
        return false;
    name = nameRow->value;
    label = labelRow->value;
    return true;
}

bool MovementSettingDialog::show(const std::vector<std::string>& labels, std::vector<int32_t>& values) {
    std::vector<DialogItemInteger*> rows;
    // The number of values sets the number of rows. With three values and two labels the third row
    // has an empty label; surplus labels are ignored.
    for (std::size_t i = 0; i < values.size(); ++i)
        rows.push_back(
            addInteger(i < labels.size() ? labels[i] : std::string(), values[i], INT32_MIN, INT32_MAX));
    if (!create(0))
        return false;
    // Rows were added in the order of `values`, so the same index fits both and the vector keeps
    // its size.
    for (std::size_t i = 0; i < rows.size(); ++i)
        values[i] = rows[i]->value;
    return true;
}

// ---- EffectPresetDialog

namespace {

// One list line for one item of an effect. It holds references into the target list, so the
// targets and their item vectors must neither go away nor be reallocated while the list has lines.
class EffectPresetItem final : public DialogItemListViewBase::Item {
public:
    EffectPresetItem(const Effect::EffectPresetTarget& effect, Effect::ItemSelection& item)
        : effect_(effect), item_(item) {}
    // Column 0 is the item's name and column 1 its effect's name. Without an active translation
    // the view points straight at the strings in the target list.
    std::string_view getText(int32_t column) override {
        const Translate::TranslateService* translation =
            Translate::isActive() ? Translate::TranslateService::Get() : nullptr;
        if (column == 0)
            return translation != nullptr ? translation->translateEffect(item_.name, effect_.name)
                                          : std::string_view(item_.name);
        if (column == 1)
            return translation != nullptr ? translation->translateEffect(effect_.name, effect_.name)
                                          : std::string_view(effect_.name);
        return {};
    }
    void toEditor(int32_t, DialogItem&) override {}
    void fromEditor(int32_t, DialogItem&) override {}
    // The mark goes into the selection at once rather than at OK, which is why it survives a
    // rebuild of the lines.
    void setCheck(bool checked) override { item_.selected = checked; }
    bool isChecked() override { return item_.selected; }

private:
    const Effect::EffectPresetTarget& effect_;
    Effect::ItemSelection& item_;
};

// Builds the lines anew, dropping the old ones. Without `includeFollowing` only targets marked
// `self` contribute; the marks of the others stay in `targets` and show again when the range is
// widened.
void fillPresetItems(DialogItemListViewBase& list, Effect::EffectPresetTargetList& targets,
                     bool includeFollowing) {
    list.items.clear();
    for (Effect::EffectPresetTarget& target : targets.targets) {
        if (!includeFollowing && !target.self)
            continue;
        for (Effect::ItemSelection& item : target.items)
            list.addListItem(std::make_unique<EffectPresetItem>(target, item));
    }
}

} // namespace

bool EffectPresetDialog::show(std::string& name, std::string& label, const std::vector<std::string>& labels,
                              Effect::EffectPresetTargetList& targets, bool& includeFollowing) {
    DialogItemNameText* nameRow = addNameText("プリセット名", name);
    DialogItemNameComboBox* labelRow = addNameLabel(label);
    labelRow->choices = labels;
    // The index stands for the flag: 0 is the effect's own items, 1 includes the following
    // effects. The order of the two entries below must match.
    DialogItemListBox* rangeRow = addListBox("対象範囲", includeFollowing ? 1 : 0);
    rangeRow->addItem("自身の項目のみ");
    rangeRow->addItem("自身以降のフィルタ効果を含める");
    auto* list = addItem(std::make_unique<DialogItemListViewBase>(480, false, true));
    list->checkBoxes = true;
    list->addColumn("対象項目", 400);
    list->addColumn("", 200);
    fillPresetItems(*list, targets, includeFollowing);
    note = "対象項目から外すとプリセット適用時に元の値が維持されます";
    // The hook captures raw row pointers and a reference to `targets`; they hold because it is
    // needed only while create runs in this call.
    rangeRow->messageHook = [this, list, rangeRow, &targets](Window::WindowControl*, uint32_t message,
                                                             Window::WPARAM wParam, Window::LPARAM) {
        if (message != Window::WM_COMMAND || commandCode(wParam) != CBN_SELCHANGE)
            return false;
        // Read from the control, because the row's selectedIndex changes only when the row is
        // submitted.
        const bool following = selection(rangeRow->control) != 0;
        // The order matters: the view's lines are removed first, then the items behind them are
        // replaced, then lines are made for the new items.
        if (Control::ListViewControl* view = list->listView())
            view->deleteAllItems();
        fillPresetItems(*list, targets, following);
        list->createListViewItem();
        return false;
    };
    if (!create(640))
        return false;
    name = nameRow->value;
    label = labelRow->value;
    includeFollowing = rangeRow->selectedIndex != 0;
    return true;
}

} // namespace Dialog
