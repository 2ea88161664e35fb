/*
 * Shows position, volume, balance and lock state of one layer and writes changes back to it.
 * Scene, cursor and layer events lead to updateTarget, which picks the layer, keeps it in target_
 * and loads its values into the sliders. A slider change runs the other way in three calls:
 * beginChange opens an undo step, changeValue writes to the layer inside an edit scope, and
 * endChange commits. The lock button goes through an edit command instead.
 */
#include "component/tool/LayerSettingComponent.h"

#include "component/ComponentWiring.h"
#include "component/Forwarders.h"
#include "component/preview/PreviewWindowParts.h"
#include "component/setting/SettingComponent.h"
#include "edit/EditScope.h"
#include "edit/command/EditCommand.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Scene.h"
#include "window/StyleValue.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <cmath>

namespace Component {

namespace {

using Brushes = Resource::ColorBrushList;

struct RowSpec {
    const char* label;
    double minimum, maximum, step;
};
// Indexed by the Row values, as are the sliders and labels, so the order here must match that
// enumeration. Each entry gives the label, the range and the step passed to the slider.
constexpr std::array<RowSpec, 4> kRows{{
    {"X", -10000, 10000, 1},
    {"Y", -10000, 10000, 1},
    {"音量", 0, 1000, 0.1},
    {"左右", -100, 100, 0.1},
}};

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t roundPixels(double value) {
    return static_cast<int32_t>(std::lround(value));
}

} // namespace

LayerSettingComponent::LayerSettingComponent(const Window::DockBuiltin& builtin)
    : WindowClientRenderTarget(builtin.title, builtin.section, builtin.layout, builtin.flags),
      controls(hostWindow, depth, &clientRect, &clientRect),
      focusGroup_(std::make_shared<Control::EditFocusGroup::Members>()) {
    takesContextMenu = true;
    binding_ = std::make_unique<System::Config::Binding>(settings_, previewStateFile());
    // A style without a positive item height falls back to 20 pixels, so the rows keep a usable
    // size.
    itemHeight = Window::Style::SettingItemHeight > 0 ? Window::Style::SettingItemHeight : 20;
    marginWidth = settingStyleValue("SettingItemMarginWidth", 4);
    headerWidth = settingStyleValue("SettingItemHeaderWidth", 110);
    const int32_t h = itemHeight, m = marginWidth, w = headerWidth;

    // Floating, the window has no caption: the bar moves it.
    title = std::make_unique<WindowTitleControl>(controls, *this, h, "レイヤー設定", nullptr, true);
    lockButton = &title->addCheckBitmapButton();
    if (bitmapList != nullptr) {
        lockButton->checkedBitmap = &(*bitmapList)[Resource::BitmapList::LockClosed];
        lockButton->uncheckedBitmap = &(*bitmapList)[Resource::BitmapList::LockOpen];
    }
    lockButton->tooltipText = translateWindowText("レイヤーのロック");
    lockButton->setCheckCallback([this](Control::CheckButtonControl&) { toggleLock(); });
    title->addMenuButton([this] { WindowClient::procContextMenu(0, 0); });
    separator = std::make_unique<Control::RectControl>(controls, 0, h, 0, 2);
    separator->fillBrush = &(*brushList)[Brushes::Background];
    // Starts below the title bar and the 2 pixel separator, plus the margin: with a height of 20
    // and a margin of 4 that is y = 26.
    body = std::make_unique<Control::LayoutControl>(controls, m, m + h + 2, -m, -m);

    const Control::SliderSettings options = Control::SliderSettings::read();
    for (std::size_t r = 0; r < kRows.size(); ++r) {
        // Rows are one item high with a 2 pixel gap: at a height of 20 they start at 0, 22, 44 and
        // 66.
        const int32_t y = static_cast<int32_t>(r) * (h + 2);
        labels[r] =
            std::make_unique<Control::TextControl>(*body, 0, y, w, h, translateWindowText(kRows[r].label), 1);
        labels[r]->backgroundBrush = &(*brushList)[Brushes::ButtonBody];
        auto slider = std::make_unique<Control::SliderInputControl>(*body, w + m, y, h);
        const double initial = r == RowVolume ? 100.0 : 0.0;
        slider->setRange(initial, kRows[r].minimum, kRows[r].maximum, kRows[r].step);
        slider->hideMouse = options.mouseHidden;
        slider->showCursorBar = !options.cursorHidden;
        // The four edit fields share one focus group, created in the initialiser list before any
        // slider joins it.
        slider->edit.joinGroup(focusGroup_);
        const Row row = static_cast<Row>(r);
        slider->beginChangeCallback = [this](Control::SliderInputControl&) { beginChange(); };
        slider->valueChangedCallback = [this, row](Control::SliderInputControl&) { changeValue(row); };
        slider->endChangeCallback = [this](Control::SliderInputControl&) { endChange(); };
        sliders[r] = std::move(slider);
    }
    if (Event::EventService* events = eventService()) {
        // The cursor moves the target only when the menu option is on; the window is repainted
        // either way.
        addListener(events->cursorLayer, [this](int) {
            if (clickLayerChangeTarget == 1)
                updateTarget(true);
            procPaint();
        });
        // Forced, because the old target belongs to the scene that was left.
        addListener(events->changeScene, [this](int) {
            updateTarget(true);
            procPaint();
        });
        // Not forced: a target that is still in the scene is kept and just has its values read
        // again, whichever layer the cursor is on.
        addListener(events->layerChange, [this] {
            updateTarget(false);
            procPaint();
        });
    }
    controls.updateLayout();
}

LayerSettingComponent::~LayerSettingComponent() {
    target_.reset();
}

// The index alone is not enough, since another layer may now sit there. The layer at that index
// must share the very same properties object, so a target from another scene fails. A negative
// index fails too, which makes an unforced updateTarget pick again.
bool LayerSettingComponent::targetValid() const {
    if (!target_ || target_->layerIndex < 0)
        return false;
    Edit::EditService* edit = editService();
    if (edit == nullptr)
        return false;
    const Edit::Scene& scene = *edit->getCurrentScene();
    const auto index = static_cast<std::size_t>(target_->layerIndex);
    return index < scene.layers.size() && scene.layers[index]->properties == target_;
}

// Does nothing while hidden, so the target can fall behind; setVisible makes up for that with a
// forced update.
void LayerSettingComponent::updateTarget(bool force) {
    if (isHidden())
        return;
    Edit::EditService* edit = editService();
    if (edit == nullptr)
        return;
    if (force || !targetValid()) {
        const Edit::Scene& scene = *edit->getCurrentScene();
        if (scene.layers.empty()) {
            target_ = Edit::LayerObjectList::getDefault().properties;
        } else {
            // The cursor may stand beyond the existing layers: with three layers and a cursor at
            // 5, layer 2 is taken. The empty case is handled first because the clamp needs last to
            // be at least 0.
            const int32_t last = static_cast<int32_t>(scene.layers.size()) - 1;
            target_ =
                scene.layers[static_cast<std::size_t>(std::clamp(scene.cursorLayer, 0, last))]->properties;
        }
    }
    // target_ is set by now: either it was just chosen, or targetValid has confirmed it.
    const Edit::Layer& layer = *target_;
    lockButton->checked = layer.lock;
    // A layer with an index shows its name as the title; the default properties used for an empty
    // scene fall back to the window's own title.
    if (layer.layerIndex >= 0) {
        edit->getLayerName(layer.layerIndex, name_);
        title->setTitle(name_);
    } else {
        title->updateTitle();
    }
    sliders[RowX]->setValue(layer.x);
    sliders[RowY]->setValue(layer.y);
    sliders[RowVolume]->setValue(layer.volume);
    sliders[RowBalance]->setValue(layer.balance);
}

// Records the layer before the first write, so the undo step holds the values from before the
// change.
void LayerSettingComponent::beginChange() {
    Undo::UndoService* undo = undoService();
    if (!targetWritable() || undo == nullptr)
        return;
    undo->openStep();
    undo->addLayerUpdate(target_);
}

// Needs the step from beginChange to be open; without it the value is dropped, so no change
// bypasses undo.
void LayerSettingComponent::changeValue(Row row) {
    Undo::UndoService* undo = undoService();
    Edit::EditService* edit = editService();
    if (!targetWritable() || undo == nullptr || !undo->isStepOpen() || edit == nullptr)
        return;
    // The scope's layer event shows the values again; the target stays what it is.
    const std::shared_ptr<Edit::Layer> layer = target_;
    // Declared after the local layer pointer and therefore destroyed before it: the scope closes
    // once the value is written, while the layer is still held.
    Edit::EditScope scope = edit->beginEdit();
    scope.notifyObject = true;
    scope.notifyLayer = true;
    scope.refreshTimeSetting = true;
    const double value = sliders[row]->getValue();
    switch (row) {
    case RowX:
        // Positions are stored as whole pixels, so they are rounded; volume and balance keep their
        // fractions as float.
        layer->x = roundPixels(value);
        break;
    case RowY:
        layer->y = roundPixels(value);
        break;
    case RowVolume:
        layer->volume = static_cast<float>(value);
        break;
    case RowBalance:
        layer->balance = static_cast<float>(value);
        break;
    }
}

// Closes the step that beginChange opened, so the changeValue calls in between are undone
// together.
void LayerSettingComponent::endChange() {
    Undo::UndoService* undo = undoService();
    if (targetWritable() && undo != nullptr && undo->isStepOpen())
        undo->commit();
}

void LayerSettingComponent::toggleLock() {
    if (!targetWritable()) {
        // The click may have changed the button already, so it is set back to the layer's real
        // state, or to unlocked when there is no target.
        lockButton->checked = target_ && target_->lock;
        return;
    }
    Edit::EditCommand::toggleLockLayer(target_->layerIndex);
    // The layer event has shown the flag again; a refused flip shows the old one.
    lockButton->checked = target_->lock;
    lockButton->procPaint();
}

void LayerSettingComponent::appendContextMenu(Window::BaseMenu& menu) {
    {
        Window::BaseMenu options(menu, "オプション");
        addCheckItem(options, "レイヤー選択時に設定対象レイヤーを変更", clickLayerChangeTarget == 1,
                     [this] { clickLayerChangeTarget = clickLayerChangeTarget == 1 ? 0 : 1; });
    }
    WindowClient::appendContextMenu(menu);
}

// The base call must come first, because updateTarget returns early while the window is still
// hidden.
void LayerSettingComponent::setVisible(bool show) {
    WindowClient::setVisible(show);
    if (show)
        updateTarget(true);
}

void LayerSettingComponent::procPaint() {
    const Window::Rect& r = clientRect;
    if (isHidden() || target == nullptr || r.width <= 0 || r.height <= 0)
        return;
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    fillArea((*brushList)[Brushes::Grouping]);
    for (Window::WindowControl* control : controls.controls)
        if (control->visible)
            control->procPaint();
    // The labels and sliders hang below the body layout, so they are painted here on their own,
    // after the direct children.
    for (std::size_t i = 0; i < sliders.size(); ++i) {
        labels[i]->procPaint();
        sliders[i]->procPaint();
    }
}

void LayerSettingComponent::procMove() {
    controls.updateLayout();
}

void LayerSettingComponent::recreateClient() {
    ComponentWiring::recreateOrThrow(
        *this, "System::Singleton<class Component::LayerSettingComponent>::recreateInstance");
}

} // namespace Component
