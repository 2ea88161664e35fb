#pragma once

// The time-control editor: a dockable tool window that edits the time curve of one number item whose
// movement runs through a time curve. Its target follows the focus object (the first such item of its
// first effect, the output effect for an object with an input); the title bar's click picks another
// item of the focus object, its preset button loads a saved curve or saves the current one, and the
// setting window's number rows target it through `Get()`. After each edit the curve is reloaded, or
// forgotten when its object, effect or time-control movement is gone.
//
// Threads: main thread. Ownership: one instance, made at start-up in the "Window.setting.time"
// section's place, hidden by default; it owns its controls and keeps its options in that section of
// the state file.

#include "component/setting/EffectTimeSettingControl.h"
#include "core/app/Config.h"
#include "core/app/EventService.h"
#include "edit/EditScope.h"
#include "component/ReceiverList.h"
#include "window/WindowClient.h"
#include "window/dock/DockLayout.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Edit {
class Object;
} // namespace Edit

namespace Effect {
class EffectBase;
class EffectItemNumber;
class EffectItemNumberGroup;
} // namespace Effect

namespace Component {

class WindowTitleControl;

// The group whose members share `item`'s movement: the item's own link, else the effect's group item
// that lists it; null for an item alone.
Effect::EffectItemNumberGroup* findItemGroup(const Effect::EffectBase& effect, const Effect::EffectItemNumber& item);

// The first time-control number item of `object` as focus tracking takes it: from the first effect, or
// from the second when the first is an input. Null effect when there is none.
struct TimeTarget {
    std::shared_ptr<Effect::EffectBase> effect;
    Effect::EffectItemNumber* item = nullptr;
};
TimeTarget findFocusTimeTarget(const Edit::Object& object);
// Every time-control number item of `object`, in effect and item order, a linked group only by its
// first member.
std::vector<TimeTarget> findTimeTargets(const Edit::Object& object);
// "<effect> [<names from the item around its group>]", translated while a language is active; an
// output effect is named by the object's first effect.
std::string timeTargetLabel(const Edit::Object& object, const Effect::EffectBase& effect,
                            const Effect::EffectItemNumber& item);

class EffectTimeSettingComponent final : public Window::WindowClientRenderTarget,
                                         public Event::EventInstance,
                                         public Edit::EditRefreshAccess {
public:
    static constexpr const char* kSingletonName = "Component::EffectTimeSettingComponent";
    static constexpr const char* kSection = "Window.setting.time";

    // The modal questions of preset creation; the real dialogs unless a caller replaces them.
    struct PresetDialogs {
        // Name and folder ("ラベル") of the new preset, starting from the values given; false for Cancel.
        std::function<bool(std::string& name, std::string& label, const std::vector<std::string>& labels)> ask;
        // OK to overwrite.
        std::function<bool(const std::string& text)> confirm;
    };

    explicit EffectTimeSettingComponent(const Window::DockBuiltin& builtin);
    // Saves the options.
    ~EffectTimeSettingComponent() override;

    // The newest window alive, or null.
    static EffectTimeSettingComponent* Get();

    // `item` of `object` (its effect found in the object) becomes the target; the window is shown.
    void setTarget(const std::shared_ptr<Edit::Object>& object, Effect::EffectItemNumber& item);
    void updateTitle();
    // The focus object's first time-control item, or no target.
    void updateFocusTarget(const std::shared_ptr<Edit::Object>& object);
    // The title bar's click: the focus object's time-control items.
    void showTargetMenu();
    // The preset button: the saved curves, then "現在の設定でプリセットを作成".
    void showPresetMenu();
    void createPreset();
    // Whether the shown editor edits `item` (itself, or a member of the linked group of its target).
    bool editsItem(const Effect::EffectItemNumber& item) const;

    // ---- Window::WindowClient
    void procPaint() override;
    void procMove() override;
    void appendContextMenu(Window::BaseMenu& menu) override;
    void recreateClient() override;
    // What System::Singleton calls after a re-creation.
    void show() { setVisible(true); }

    // ---- Edit::EditRefreshAccess: only the time window's slot
    void resetSection() override {}
    void rebuildSetting() override {}
    void refreshSetting() override {}
    void refreshTimeSetting(const std::shared_ptr<Edit::Object>& object) override;
    void refreshColorSetting() override {}
    void refreshTextSetting() override {}

    int32_t displaySectionPosition = 1;
    int32_t displaySectionTime = 1;
    int32_t showWindowTargetMovement = 1;
    int32_t titleHeight = 0;
    // The title bar's text as last set.
    std::string shownTitle;
    PresetDialogs presetDialogs;

    Window::ControlContainer area;
    std::unique_ptr<WindowTitleControl> title;
    std::unique_ptr<EffectTimeSettingControl> curve;

private:
    // Repaints the object setting window's rows (the caption's active state).
    static void repaintSettingWindow();
    void takeTarget(const std::shared_ptr<Edit::Object>& object, const TimeTarget& target);

    System::Config::ParameterSet settings_{kSection};
    System::Config::Int displaySectionPositionParameter_{settings_, "DisplaySectionPosition", &displaySectionPosition,
                                                         1};
    System::Config::Int displaySectionTimeParameter_{settings_, "DisplaySectionTime", &displaySectionTime, 1};
    System::Config::Int showWindowTargetMovementParameter_{settings_, "ShowWindowTargetMovement",
                                                           &showWindowTargetMovement, 1};
    std::unique_ptr<System::Config::Binding> binding_;
    ReceiverList<Edit::EditRefreshAccess>::Registration refreshRegistration_;
    EffectTimeSettingComponent* previous_ = nullptr;
};

} // namespace Component
