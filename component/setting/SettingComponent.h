#pragma once

// The object setting window: the focus object of the current scene, one block per effect (an input
// with its output in one block), stacked under a header strip and scrolled by a bar at the right. It
// follows the focus object, the cursor frame and the object events; it owns the section at the cursor
// that its rows and the preview anchors share, and the slider and display options, which it keeps in
// the section "Setting" of the state file.
//
// Threads: main thread. The render threads read the shown object and section through the anchor
// forwarder's published copy, never this window's fields.

#include "component/Forwarders.h"
#include "component/setting/SettingHeader.h"
#include "core/app/EventService.h"
#include "effect/EffectPresetManager.h"
#include "window/WindowClient.h"
#include "window/control/EditFocusGroup.h"
#include "window/control/LayoutControl.h"
#include "window/control/RangeControl.h"
#include "window/dock/DockLayout.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace System {
class IniFile;
} // namespace System

namespace Edit {
class Object;
} // namespace Edit

namespace Dialog {
class SliderSettingDialog;
} // namespace Dialog

namespace Effect {
class EffectBase;
} // namespace Effect

namespace Component {

class EffectSetting;
class EffectItemBaseControl;

// The window's options, as integers; loaded values out of range take the nearest limit, bad texts the
// default.
struct SettingOptions {
    int32_t sectionViewMode = 2;
    int32_t slideMouseHidden = 0;
    int32_t sliderButtonHidden = 0;
    int32_t sliderCursorHidden = 0;
    int32_t sliderMoveMode = 1;
    int32_t sliderMoveRatio = 100;
    int32_t displayPositionByFrame = 0;
    int32_t sliderDirectMove = 0;
    int32_t visibleSubGroupLabel = 1;

    static constexpr const char* kSection = "Setting";
    static SettingOptions load(const System::IniFile& file);
    void save(System::IniFile& file) const;
};

// The section of an object at a frame: the number of sections, the section (mode 2) or point nearest
// to the frame (other modes), and the nearest point in every mode.
struct SectionPlace {
    int32_t sectionCount = 0;
    int32_t sectionIndex = 0;
    int32_t nearestIndex = 0;
};
SectionPlace findSectionPlace(const Edit::Object& object, int32_t frame, int32_t sectionViewMode);

// A "Layout" value of the style settings, or `fallback` without one or for an unreadable one.
int32_t settingStyleValue(const char* key, int32_t fallback);

class SettingComponent final : public Window::WindowClientRenderTarget,
                               public Event::EventInstance,
                               public Edit::EditRefreshAccess,
                               public Effect::SettingWindowAccess,
                               public Effect::AnchorAccess {
public:
    // A docked tool window of `builtin`; registers with the program's forwarders when they exist and
    // installs the item control factory.
    explicit SettingComponent(const Window::DockBuiltin& builtin);
    // Saves the options; the blocks go before the window's controls.
    ~SettingComponent() override;

    // The newest window alive, or null.
    static SettingComponent* Get();

    void setTarget(const std::shared_ptr<Edit::Object>& object);
    void updateCursorFrame(int32_t frame);
    void updateSection(int32_t frame);
    void createSettings();
    void layoutSettings();
    void updateScroll(int32_t position);
    void scrollTo(int32_t position);
    void redrawItems();
    void toggleAllFolding();
    // Every block remakes its rows (a group was folded), then the window lays them out.
    void remakeRows();
    // Stores changed options, then rebuilds the blocks; a changed section mode also tells every
    // object listener.
    void setOptions(const SettingOptions& changed);
    // The slider step dialog; OK stores its two options.
    void showSliderSetting();

    // "フィルタ効果を追加" for the target, adding before `position` (null: at the end).
    void appendFilterMenu(Window::BaseMenu& menu, Effect::EffectBase* position);
    // The filter effects for the target, straight into `menu`.
    void insertFilterEffects(Window::BaseMenu& menu, Effect::EffectBase* position);
    // "貼り付け", greyed while nothing is copied.
    void appendPasteItem(Window::BaseMenu& menu);

    // The object event's reaction (`object` empty: every object).
    void onObjectChanged(const std::shared_ptr<Edit::Object>& object);

    // ---- Window::WindowClient
    void procPaint() override;
    void procMove() override;
    void procRButtonDown(int32_t x, int32_t y) override;
    void procMouseDrag(int32_t dx, int32_t dy) override;
    void procMouseWheel(int32_t x, int32_t y, int32_t delta) override;
    // Over the header strip: the options; elsewhere, with a target, the window menu.
    void procContextMenu(int32_t x, int32_t y) override;
    // The "オプション" submenu, then the common window entries.
    void appendContextMenu(Window::BaseMenu& menu) override;
    void setVisible(bool show) override;
    void recreateClient() override;

    // ---- Edit::EditRefreshAccess
    void resetSection() override { sectionCount = 0; }
    void rebuildSetting() override;
    void refreshSetting() override;
    void refreshTimeSetting(const std::shared_ptr<Edit::Object>&) override {}
    void refreshColorSetting() override {}
    void refreshTextSetting() override {}

    // ---- Effect::SettingWindowAccess
    EffectItemBaseControl* findItemControl(EffectSetting& block, const Effect::EffectItem& item) override;
    void sendItemEvent(EffectItemBaseControl& control) override;
    void showToolTipAtCursor(const std::string& text) override;
    // The caption icon of a file, folder or media-file row.
    void addFileButton(EffectItemBaseControl& control, const std::string& caption,
                       std::function<void()> action) override;
    // Entries first, then the submenus; the choice runs after the menu closes.
    void showPopupMenu(Effect::PopupMenuModel menu) override;

    // The preset menu of a block or the header: the presets in their folders, then the create entry.
    static void showPresetMenu(const std::vector<Effect::EffectPresetManager::PresetEntry>& presets,
                               const std::function<void(const std::string&)>& apply,
                               const std::function<void()>& create);

    // ---- Effect::AnchorAccess (the setting half)
    std::shared_ptr<Edit::Object> getSettingObject() const override { return targetObject; }
    int32_t getCurrentSection() const override { return sectionIndex; }
    void setCurrentSection(int32_t section) override;

    // The row height unit (the style's "SettingItemHeight").
    int32_t itemHeight() const;
    // Whether `block` is one of this window's blocks.
    bool ownsBlock(const EffectSetting* block) const;

    std::shared_ptr<Edit::Object> targetObject;
    std::vector<std::unique_ptr<EffectSetting>> effectSettings;
    std::vector<std::shared_ptr<Effect::EffectBase>> copiedEffects;
    int32_t sectionIndex = 0;
    int32_t nearestIndex = 0;
    int32_t sectionCount = 0;
    int32_t contentHeight = 0;
    int32_t scrollPosition = 0;
    int32_t dragScrollStart = 0;
    int32_t headerHeight = 0;
    SettingOptions options;
    // Every text field of the rows takes turns with Tab in this one group.
    std::shared_ptr<Control::EditFocusGroup::Members> focusGroup;
    int32_t paintCount = 0;
    // While a row's edit scope runs: its object event repaints only the rows whose values moved.
    bool rowEditing = false;
    // While the slider step dialog runs.
    Dialog::SliderSettingDialog* sliderDialog = nullptr;

    Window::ControlContainer controls;
    SettingHeader header;
    Control::LayoutControl viewport;
    Control::ScrollBarControl scrollBar;
    Window::ControlContainer blockContainer;

private:
    void publishTarget();
    // Paints the blocks, the strip below them and the bar, inside an open draw section.
    void paintContent();
    // Blocks whose effects or rows are gone: none until the next object event.
    void dropBlocks();

    ReceiverList<Edit::EditRefreshAccess>::Registration refreshRegistration_;
    ReceiverList<Effect::SettingWindowAccess>::Registration settingRegistration_;
    ReceiverList<Effect::AnchorAccess>::Registration anchorRegistration_;
    SettingComponent* previous_ = nullptr;
};

} // namespace Component
