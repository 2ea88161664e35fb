#pragma once

// The layer setting window: the position offset (x, y), volume and balance of one layer of the current
// scene in four slider rows, and its lock, under a title bar that names the layer. Each slider gesture
// is one undo step. The window shows the cursor layer when it is shown and when the scene changes; with
// "ClickLayerChangeTarget" 1 it also follows the cursor layer.
//
// Threads: main thread only. Ownership: one instance in the "Window.layer.setting" section's place; it
// owns its controls and shares its target layer's record with the scene.

#include "core/app/Config.h"
#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "edit/undo/UndoService.h"
#include "window/WindowClient.h"
#include "window/control/LayoutControl.h"
#include "window/control/SliderInputControl.h"
#include "window/control/TitleControl.h"
#include "window/dock/DockLayout.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Component {

class LayerSettingComponent : public Window::WindowClientRenderTarget,
                              public Edit::EditInstance,
                              public Event::EventInstance,
                              public Undo::UndoInstance {
public:
    static constexpr const char* kSection = "Window.layer.setting";
    enum Row : int32_t { RowX, RowY, RowVolume, RowBalance };

    explicit LayerSettingComponent(const Window::DockBuiltin& builtin);
    ~LayerSettingComponent() override;

    // Nothing while hidden. A new target when `force`, when there is none or it is no longer the layer
    // at its number; then the values, the lock and the title show it.
    void updateTarget(bool force);
    // The lock button: the shown layer's lock flips, as one undo step.
    void toggleLock();

    void procPaint() override;
    void procMove() override;
    void appendContextMenu(Window::BaseMenu& menu) override;
    void setVisible(bool show) override;
    void recreateClient() override;
    void show() { setVisible(true); }

    // The shown layer; the shared default record while the scene has no layer.
    const std::shared_ptr<Edit::Layer>& targetLayer() const { return target_; }

    int32_t clickLayerChangeTarget = 0;
    int32_t itemHeight = 0;
    int32_t marginWidth = 0;
    int32_t headerWidth = 0;

    Window::ControlContainer controls;
    std::unique_ptr<WindowTitleControl> title;
    std::unique_ptr<Control::RectControl> separator;
    std::unique_ptr<Control::LayoutControl> body;
    std::array<std::unique_ptr<Control::TextControl>, 4> labels;
    std::array<std::unique_ptr<Control::SliderInputControl>, 4> sliders;
    Control::CheckBitmapButtonControl* lockButton = nullptr;

private:
    void beginChange();
    void changeValue(Row row);
    void endChange();
    // A record of the current scene's layers that `target_` still is.
    bool targetValid() const;
    // The shared default record: shown, never written.
    bool targetWritable() const { return target_ && target_->layerIndex >= 0; }

    std::shared_ptr<Edit::Layer> target_;
    System::Config::ParameterSet settings_{kSection};
    System::Config::Int clickParameter_{settings_, "ClickLayerChangeTarget", &clickLayerChangeTarget, 0};
    std::unique_ptr<System::Config::Binding> binding_;
    std::shared_ptr<Control::EditFocusGroup::Members> focusGroup_;
    std::string name_;
};

} // namespace Component
