#pragma once

// The program's one implementation of each interface the edit, effect and render layers ask of the
// windows. Each is installed once at start-up (ComponentWiring) and forwards to the windows that have
// registered with its `windows` list, so a window adds itself instead of installing over another. With
// no window registered every call answers as the layers do without a window.
//
// Which receiver a call reaches, in every class below:
// - a call that returns nothing goes to every receiver, in registration order;
// - a call that returns an answer goes to the one receiver that owns the request, named at the call:
//   mostly the first registered receiver, or the first whose answer is not empty;
// - a yes/no question about held keys or shown state is yes when any receiver says yes.
//
// Threads: main thread, except where a class says otherwise.

#include "component/ReceiverList.h"
#include "edit/EditPrompts.h"
#include "edit/EditScope.h"
#include "edit/EditService.h"
#include "edit/EditWindowAccess.h"
#include "edit/ScenePrompts.h"
#include "edit/command/CommandDialogs.h"
#include "edit/command/FrameLengthAccess.h"
#include "effect/anchor/AnchorAccess.h"
#include "effect/output/VideoContext.h"
#include "window/popup/Menu.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Component {

// The setting windows' refreshes after an edit scope closes: every call to every window.
class EditRefreshForwarder final : public Edit::EditRefreshAccess {
public:
    void resetSection() override;
    void rebuildSetting() override;
    void refreshSetting() override;
    void refreshTimeSetting(const std::shared_ptr<Edit::Object>& object) override;
    void refreshColorSetting() override;
    void refreshTextSetting() override;

    ReceiverList<Edit::EditRefreshAccess> windows;
};

class SettingWindowForwarder final : public Effect::SettingWindowAccess {
public:
    // The window that shows the block: the first receiver that finds the control.
    Component::EffectItemBaseControl* findItemControl(Component::EffectSetting& block,
                                                      const Effect::EffectItem& item) override;
    // Every window; each acts only on a control of its own.
    void sendItemEvent(Component::EffectItemBaseControl& control) override;
    void addFileButton(Component::EffectItemBaseControl& control, const std::string& caption,
                       std::function<void()> action) override;
    // There is one tooltip and one menu at the mouse: the first receiver shows them.
    void showToolTipAtCursor(const std::string& text) override;
    void showPopupMenu(Effect::PopupMenuModel menu) override;

    ReceiverList<Effect::SettingWindowAccess> windows;
};

// Render threads read the settings, the style colours, the setting window's object and its section
// while anchors are built: they read a copy that the main thread publishes under a small lock, never
// a window's own fields.
class AnchorForwarder final : public Effect::AnchorAccess {
public:
    // ---- any thread: the published copy
    Settings settings() const override;
    std::optional<Anchor::Vector4> getStyleColour(std::string_view name) const override;
    std::shared_ptr<Edit::Object> getSettingObject() const override;
    int32_t getCurrentSection() const override;
    int32_t getSectionViewMode() const override;

    // ---- main thread
    // The first receiver that offers points (the preview that has the drag).
    void getSnapPoints(const Anchor::AnchorEvent& event, std::vector<Anchor::Point2>& sources,
                       std::vector<Anchor::Point2>& targets) const override;
    // Every receiver; the section is published before they are told.
    void setCurrentSection(int32_t section) override;
    void notifySectionChanged() override;
    // The edit service's cursor frame and the view commands, run once, then every receiver is told.
    void setCursorFrame(int32_t frame) override;
    void toggleClippingObjectDisplay() override;
    void setCameraFreeView(bool on) override;
    // Any thread: the video render worker's "VisibleClippingObject"; false without a render service.
    bool isClippingObjectDisplayed() const override;
    bool isShiftDown() const override;
    bool isControlDown() const override;
    // The first receiver that shows a scene.
    Edit::Scene* getCurrentScene() const override;

    // Main thread: what the render threads read from now on. The setting window publishes its object
    // and section whenever either changes; the settings and colours whenever they are loaded.
    void publishSettingTarget(std::shared_ptr<Edit::Object> object, int32_t section);
    void publishSettings(const Settings& settings);
    // The setting window's "SectionViewMode", whenever it changes.
    void publishSectionViewMode(int32_t mode);
    void publishStyleColour(std::string name, const Anchor::Vector4& colour);

    mutable ReceiverList<Effect::AnchorAccess> windows;

private:
    mutable std::mutex mutex_;
    Settings settings_;
    std::shared_ptr<Edit::Object> settingObject_;
    int32_t section_ = 0;
    int32_t sectionViewMode_ = 0;
    std::map<std::string, Anchor::Vector4, std::less<>> colours_;
};

// The edit-side dialogs: one dialog answers each question, that of the first receiver; Cancel without
// one.
class CommandDialogsForwarder final : public Edit::CommandDialogs {
public:
    std::optional<std::string> inputString(const std::string& title, const std::string& text) override;
    bool movementSetting(const std::string& title, const std::vector<std::string>& labels,
                         std::vector<std::int32_t>& values) override;
    bool aliasDialog(const std::string& subject, const std::vector<std::string>& labels, std::string& name,
                     std::string& label) override;
    bool confirm(const std::string& text) override;
    // One box, by the first receiver.
    void showError(const std::string& text) override;
    bool isControlDown() override;
    // Every receiver: the text setting window, the preview's render options and the plug-in host each
    // take their part.
    void startTextEdit(Edit::Object& object) override;
    // Stores the switch in the video render worker's "Render.video" values first.
    void setView(View view, bool on) override;
    void runClearCacheHandlers(Edit::EditScope& scope) override;

    ReceiverList<Edit::CommandDialogs> windows;
    // Answers the questions, boxes and the Ctrl key while no window is registered.
    Edit::CommandDialogs* fallback = nullptr;
};

// The first receiver's dialog; without one the fallback's (the program's dialog), else Cancel.
class FrameLengthForwarder final : public Edit::FrameLengthAccess {
public:
    std::optional<std::int32_t> askFrameLength(const std::string& title, const Edit::Scene& scene,
                                               std::int32_t frames) override;

    ReceiverList<Edit::FrameLengthAccess> windows;
    Edit::FrameLengthAccess* fallback = nullptr;
};

// The click state of the first receiver; without one, the router's (start-up sets it), else a plain
// click.
class ClickInputForwarder final : public Edit::ClickInputAccess {
public:
    bool isControlDown() override;
    bool isDoubleClick() override;
    bool isDragMoved() override;
    bool hasKeyboardFocus() override;
    std::int32_t getWatchedKey() override;
    void setKeyWatcher(Window::WindowMouse* control, std::int32_t key) override;

    ReceiverList<Edit::ClickInputAccess> windows;
    Edit::ClickInputAccess* router = nullptr;

private:
    template <class F, class Answer> Answer ask(F&& question, Answer none) {
        if (windows.first() == nullptr)
            return router != nullptr ? question(*router) : none;
        return windows.askFirst(question, none);
    }
};

class TimelineForwarder final : public Edit::TimelineAccess {
public:
    void redrawSelectRange() override;
    void setDisplayLayerFrame(std::int32_t layer, std::int32_t frame) override;
    void setSelectRange(std::int32_t start, std::int32_t end) override;
    // The first timeline answers.
    bool getMouseLayerFrame(std::int32_t& layer, std::int32_t& frame) override;
    bool posToLayerFrame(std::int32_t x, std::int32_t y, std::int32_t& layer, std::int32_t& frame) override;

    ReceiverList<Edit::TimelineAccess> windows;
};

// Stops every registered player before an edit.
class PlaybackForwarder final : public Edit::PlaybackAccess {
public:
    void stop() override;

    ReceiverList<Edit::PlaybackAccess> players;
};

// The edit service's questions and the scene operations' dialogs. A receiver fills the slots it
// answers; each slot goes to the first receiver that filled it (the footer and the tooltip to each),
// and without one to the fallback's slot, which start-up fills with the program's own boxes and
// footer; an empty fallback answers as an empty slot of the edit service does.
class PromptForwarder {
public:
    // Fills every slot of `edit` and `scene` with a forwarding call; this outlives them.
    void install(Edit::EditPrompts& edit, Edit::ScenePrompts& scene);

    ReceiverList<Edit::EditPrompts> editWindows;
    ReceiverList<Edit::ScenePrompts> sceneWindows;
    Edit::EditPrompts editFallback;
    Edit::ScenePrompts sceneFallback;
};

// A window's own text (tooltips, captions), translated while a language is active.
std::string translateWindowText(const char* text);

// Fills a popup menu of the window layer for the edit side's menu builders.
class EditMenuInsert final : public Edit::EditMenuAccess {
public:
    explicit EditMenuInsert(Window::BaseMenu& menu) : menu_(menu) {}
    void insertItem(std::string_view label, std::function<void()> action, bool enabled) override;
    void insertSeparator() override;

private:
    Window::BaseMenu& menu_;
};

} // namespace Component
