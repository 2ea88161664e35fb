#pragma once

// Start-up's one place for the windows' seams: makes each program-level forwarder, installs it in its
// slot of the edit, effect and render layers and removes it again when it goes; fills the edit
// service's questions with forwarding calls over the program's own boxes; and makes the tool windows,
// the registered real ones and a stand-in for every other section. A window reaches the forwarders
// through Get() and registers with them; a new tool window adds one line to registerToolWindows().
//
// Threads: main thread. Made after the edit service and before the render service, so that it goes
// after the render threads have stopped reading the anchor forwarder's published copy.

#include "component/Forwarders.h"
#include "component/MouseClickInput.h"
#include "window/dock/DockPlaceholder.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Effect {
class EffectPresetDialogAccess;
} // namespace Effect

namespace Component {

class ComponentWiring {
public:
    using ToolWindowFactory =
        std::function<std::unique_ptr<Window::WindowClient>(const Window::DockBuiltin&)>;

    ComponentWiring();
    ~ComponentWiring();
    ComponentWiring(const ComponentWiring&) = delete;
    ComponentWiring& operator=(const ComponentWiring&) = delete;

    // The newest instance alive, or null.
    static ComponentWiring* Get();

    // Hands the "Edit" settings the anchors read to the render threads; again after they change.
    void publishEditSettings();

    // The real window of a tool window section, made in its place by makeToolWindows. Before that; a
    // later registration of a section replaces an earlier one.
    void registerToolWindow(std::string section, ToolWindowFactory make);
    bool hasToolWindow(const std::string& section) const;
    // The tool windows in start-up order; `explorers` as for Window::DockPlaceholders. Destroy them
    // before the services they show.
    std::unique_ptr<Window::DockPlaceholders> makeToolWindows(int32_t explorers = -1);
    // Makes a registered window again in its place of the last list made, shown; false when it is
    // not one of them.
    bool recreateToolWindow(Window::WindowClient& window);
    // recreateToolWindow of the live wiring; "singleton instance not created." at `place` when there is
    // none or the window is not one of its list.
    static void recreateOrThrow(Window::WindowClient& window, const char* place);

    EditRefreshForwarder editRefresh;
    SettingWindowForwarder settingWindow;
    AnchorForwarder anchor;
    CommandDialogsForwarder commandDialogs;
    FrameLengthForwarder frameLength;
    ClickInputForwarder clickInput;
    TimelineForwarder timeline;
    PlaybackForwarder playback;
    PromptForwarder prompts;

private:
    // The input router answers the click state.
    MouseClickInput mouseClickInput_;

    void registerToolWindows();

    struct ToolWindow {
        std::string section;
        ToolWindowFactory make;
    };
    std::vector<ToolWindow> toolWindows_;
    Window::DockPlaceholders* madeToolWindows_ = nullptr;
    std::unique_ptr<Edit::CommandDialogs> programDialogs_;
    std::unique_ptr<Edit::FrameLengthAccess> programFrameLength_;
    std::unique_ptr<Effect::EffectPresetDialogAccess> programPresetDialog_;
    ComponentWiring* previous_ = nullptr;
};

} // namespace Component
