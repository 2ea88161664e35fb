#include "component/ComponentWiring.h"

#include "component/preview/PreviewEditComponent.h"
#include "component/preview/ScenePreviewComponent.h"
#include "component/setting/SettingComponent.h"
#include "component/timeline/EditComponent.h"

#include "core/app/Application.h"
#include "dialog/ErrorBox.h"
#include "dialog/frame/FilePicker.h"
#include "edit/EditService.h"
#include "edit/model/Project.h"
#include "platform/KeyMap.h"
#include "platform/MessageBox.h"
#include "platform/Pointer.h"
#include "window/ModalLock.h"
#include "window/ToolTips.h"
#include "window/WindowService.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace Component {

namespace {

ComponentWiring* instance = nullptr;

// A question box of the program under the modal lock; none without a real box.
std::optional<int> askQuestion(const std::string& text, const std::vector<std::string>& buttons,
                               int defaultButton) {
    Window::ModalLock lock;
    return Platform::showQuestionBox(System::Application::kName, text, Platform::MessageIcon::Warning,
                                     buttons, defaultButton);
}

// The edit service's questions, save picker and footer as the program shows them while no window
// answers them. The scene dialog comes with the dialogs.
Edit::EditPrompts programPrompts() {
    Edit::EditPrompts prompts;
    prompts.askSave = [](const std::string& text) {
        const std::optional<int> answer = askQuestion(text, {"Yes", "No", "Cancel"}, 2);
        return !answer || *answer == 2 ? Edit::SaveAnswer::Cancel
               : *answer == 0          ? Edit::SaveAnswer::Yes
                                       : Edit::SaveAnswer::No;
    };
    prompts.askRestore = [](const std::string& text) {
        const std::optional<int> answer = askQuestion(text, {"OK", "Cancel"}, 0);
        return !answer || *answer == 0;
    };
    prompts.selectSaveFile = [](const std::string& path, const System::FileFilter& filter) {
        // Without a display nobody could answer: Cancel, as the boxes do.
        if (!Platform::hasDisplay())
            return std::optional<std::string>();
        std::string chosen = path;
        return Dialog::selectSaveFile(chosen, filter, {}, nullptr, true, Dialog::OFN_OVERWRITEPROMPT)
                   ? std::optional<std::string>(chosen)
                   : std::nullopt;
    };
    prompts.footer = [](const char* text) {
        if (Window::WindowService* windows = Window::WindowService::Get())
            windows->getFooter().setProgress(text, nullptr, 0.0f);
    };
    return prompts;
}

// The scene commands' questions and picker as the program shows them; the dialogs answer Cancel until
// their windows exist.
Edit::ScenePrompts programScenePrompts() {
    Edit::ScenePrompts prompts;
    prompts.selectOpenFile = [](const System::FileFilter& filter) {
        if (!Platform::hasDisplay())
            return std::optional<std::string>();
        std::string chosen;
        return Dialog::selectOpenFile(chosen, filter) ? std::optional<std::string>(chosen) : std::nullopt;
    };
    prompts.confirm = [](const std::string& text) { return Dialog::showConfirm(text, false); };
    prompts.showToolTip = [](const std::string& text) { Window::ToolTips::showAtCursor(text, 0); };
    return prompts;
}

// The program's answers to the object commands: the boxes and the Ctrl key; the dialogs answer
// Cancel and the window-side calls do nothing until their windows take them.
class ProgramDialogs final : public Edit::CommandDialogs {
public:
    std::optional<std::string> inputString(const std::string&, const std::string&) override { return {}; }
    bool movementSetting(const std::string&, const std::vector<std::string>&,
                         std::vector<std::int32_t>&) override {
        return false;
    }
    bool aliasDialog(const std::string&, const std::vector<std::string>&, std::string&,
                     std::string&) override {
        return false;
    }
    bool confirm(const std::string& text) override { return Dialog::showConfirm(text, false); }
    void showError(const std::string& text) override { Dialog::showError("%s", text.c_str()); }
    bool isControlDown() override { return Platform::isVirtualKeyDown(Platform::VK_CONTROL); }
    void startTextEdit(Edit::Object&) override {}
    void setView(View, bool) override {}
    void runClearCacheHandlers(Edit::EditScope&) override {}
};

// Removes `ours` from a slot that still holds it.
template <class T> void uninstall(T* (*get)(), void (*set)(T*), T* ours) {
    if (get() == ours)
        set(nullptr);
}

} // namespace

ComponentWiring::ComponentWiring() {
    Edit::setEditRefreshAccess(&editRefresh);
    Effect::setSettingWindowAccess(&settingWindow);
    Effect::setAnchorAccess(&anchor);
    Edit::setCommandDialogs(&commandDialogs);
    Edit::setFrameLengthAccess(&frameLength);
    Edit::setClickInputAccess(&clickInput);
    clickInput.router = &mouseClickInput_;
    Edit::setTimelineAccess(&timeline);
    Edit::setPlaybackAccess(&playback);
    prompts.editFallback = programPrompts();
    prompts.sceneFallback = programScenePrompts();
    programDialogs_ = std::make_unique<ProgramDialogs>();
    commandDialogs.fallback = programDialogs_.get();
    if (Edit::EditService* edit = Edit::EditService::Get())
        prompts.install(edit->prompts, edit->scenePrompts);
    Edit::Project::setRelocationQuestion([](const std::string& text) {
        const std::optional<int> answer = askQuestion(text, {"OK", "Cancel"}, 0);
        return answer && *answer == 0;
    });
    publishEditSettings();
    registerToolWindows();
    previous_ = std::exchange(instance, this);
}

ComponentWiring::~ComponentWiring() {
    instance = previous_;
    if (Edit::EditService* edit = Edit::EditService::Get()) {
        edit->prompts = prompts.editFallback;
        edit->scenePrompts = prompts.sceneFallback;
    }
    uninstall(&Edit::getPlaybackAccess, &Edit::setPlaybackAccess,
              static_cast<Edit::PlaybackAccess*>(&playback));
    uninstall(&Edit::getTimelineAccess, &Edit::setTimelineAccess,
              static_cast<Edit::TimelineAccess*>(&timeline));
    uninstall(&Edit::getClickInputAccess, &Edit::setClickInputAccess,
              static_cast<Edit::ClickInputAccess*>(&clickInput));
    uninstall(&Edit::getFrameLengthAccess, &Edit::setFrameLengthAccess,
              static_cast<Edit::FrameLengthAccess*>(&frameLength));
    uninstall(&Edit::getCommandDialogs, &Edit::setCommandDialogs,
              static_cast<Edit::CommandDialogs*>(&commandDialogs));
    if (&Effect::getAnchorAccess() == &anchor)
        Effect::setAnchorAccess(nullptr);
    uninstall(&Effect::getSettingWindowAccess, &Effect::setSettingWindowAccess,
              static_cast<Effect::SettingWindowAccess*>(&settingWindow));
    uninstall(&Edit::getEditRefreshAccess, &Edit::setEditRefreshAccess,
              static_cast<Edit::EditRefreshAccess*>(&editRefresh));
}

ComponentWiring* ComponentWiring::Get() {
    return instance;
}

void ComponentWiring::publishEditSettings() {
    const Edit::EditService* edit = Edit::EditService::Get();
    if (edit == nullptr)
        return;
    const Edit::EditSettings& values = edit->settings;
    Effect::AnchorAccess::Settings settings;
    settings.anchorObjectMoveSnap = values.anchorObjectMoveSnap != 0;
    settings.displayObjectMovePoint = values.displayObjectMovePoint != 0;
    settings.displayObjectCenterAnchor = values.displayObjectCenterAnchor != 0;
    settings.mediaMoveDelta = values.mediaMoveDelta;
    settings.mediaZoomDelta = values.mediaZoomDelta;
    settings.mediaRotateDelta = values.mediaRotateDelta;
    anchor.publishSettings(settings);
}

// The real tool windows, one line each; every other section keeps its stand-in.
void ComponentWiring::registerToolWindows() {
    registerToolWindow(EditComponent::kSection, [](const Window::DockBuiltin& builtin) {
        return Edit::EditService::Get() != nullptr ? std::make_unique<EditComponent>(builtin) : nullptr;
    });
    registerToolWindow("Window.setting", [](const Window::DockBuiltin& builtin) {
        return std::make_unique<SettingComponent>(builtin);
    });
    registerToolWindow(PreviewEditComponent::kSection, [](const Window::DockBuiltin& builtin) {
        return Edit::EditService::Get() != nullptr ? std::make_unique<PreviewEditComponent>(builtin)
                                                   : nullptr;
    });
    registerToolWindow(ScenePreviewComponent::kSection, [](const Window::DockBuiltin& builtin) {
        return Edit::EditService::Get() != nullptr ? std::make_unique<ScenePreviewComponent>(builtin)
                                                   : nullptr;
    });
}

void ComponentWiring::registerToolWindow(std::string section, ToolWindowFactory make) {
    toolWindows_.push_back({std::move(section), std::move(make)});
}

bool ComponentWiring::hasToolWindow(const std::string& section) const {
    return std::any_of(toolWindows_.begin(), toolWindows_.end(),
                       [&section](const ToolWindow& window) { return window.section == section; });
}

std::unique_ptr<Window::DockPlaceholders> ComponentWiring::makeToolWindows(int32_t explorers) {
    auto windows = std::make_unique<Window::DockPlaceholders>(
        explorers, [this](const Window::DockBuiltin& builtin) -> std::unique_ptr<Window::WindowClient> {
            // The newest registration of a section wins.
            for (auto window = toolWindows_.rbegin(); window != toolWindows_.rend(); ++window)
                if (window->section == builtin.section)
                    return window->make(builtin);
            return nullptr;
        });
    madeToolWindows_ = windows.get();
    return windows;
}

bool ComponentWiring::recreateToolWindow(Window::WindowClient& window) {
    return madeToolWindows_ != nullptr && madeToolWindows_->recreate(window);
}

} // namespace Component
