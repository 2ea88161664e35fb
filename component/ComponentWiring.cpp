/*
 * Connects the edit, effect, dialog and window layers to each other. The constructor puts the
 * instance's forwarders into the access slots of those layers, gives them fallbacks built from
 * dialogs and message boxes, and lists a factory for each real tool window. makeToolWindows()
 * later turns that list into windows, and recreateToolWindow() works on the last set made. The
 * destructor empties the slots again, so that no layer keeps a pointer into a dead object. The
 * edit and module services are looked up at construction and skipped when absent, so they have to
 * exist first for their questions to be installed.
 */
#include "component/ComponentWiring.h"

#include "component/preview/PreviewEditComponent.h"
#include "component/preview/ScenePreviewComponent.h"
#include "component/setting/ColorSettingComponent.h"
#include "component/setting/EffectTimeSettingComponent.h"
#include "component/setting/SettingComponent.h"
#include "component/setting/TextSettingComponent.h"
#include "component/timeline/EditComponent.h"
#include "component/timeline/ObjectListComponent.h"
#include "component/timeline/SceneListComponent.h"
#include "component/tool/ExplorerComponent.h"
#include "component/tool/HistogramComponent.h"
#include "component/tool/LayerSettingComponent.h"
#include "component/tool/LogComponent.h"

#include "core/app/Application.h"
#include "core/log/Exception.h"
#include "dialog/ErrorBox.h"
#include "dialog/edit/EditDialogs.h"
#include "dialog/frame/FilePicker.h"
#include "dialog/frame/ListDialogs.h"
#include "edit/EditService.h"
#include "edit/model/Project.h"
#include "edit/model/Scene.h"
#include "effect/EffectPresetManager.h"
#include "plugin/ModuleService.h"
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

// Head of a chain: each instance keeps the former head in previous_ and puts it back when it goes.
// Instances therefore have to be destroyed in the reverse order of their construction.
ComponentWiring* instance = nullptr;

// A question box of the program under the modal lock; none without a real box.
std::optional<int> askQuestion(const std::string& text, const std::vector<std::string>& buttons,
                               int defaultButton) {
    // Held until the function returns, so for the whole time the box is open.
    Window::ModalLock lock;
    return Platform::showQuestionBox(System::Application::kName, text, Platform::MessageIcon::Warning,
                                     buttons, defaultButton);
}

// The scene dialog over `values`, with a name row when `name` is given; nothing changes on Cancel.
// Without a display nobody could answer: Cancel, as the boxes do.
bool askScene(const std::string& title, std::string* name, Edit::SceneSettings& values) {
    if (!Platform::hasDisplay())
        return false;
    Dialog::SceneDialog dialog(title);
    // The dialog edits rate and scale as one pair, while the settings hold two separate fields;
    // the pair is split again after OK.
    std::pair<std::int32_t, std::int32_t> rateScale{values.videoRate, values.videoScale};
    // The dialog writes through pointers, so it works on this copy. `name` has no such copy and
    // goes to the dialog directly; a caller that must keep its name on Cancel passes a copy of its
    // own.
    Edit::SceneSettings chosen = values;
    if (!dialog.show(name, &chosen.width, &chosen.height, &rateScale, &chosen.audioRate, &chosen.background))
        return false;
    chosen.videoRate = rateScale.first;
    chosen.videoScale = rateScale.second;
    // The single point where the caller's settings change, reached only after OK. The name is not
    // part of this assignment.
    values = chosen;
    return true;
}

// The edit service's questions, save picker, scene dialog and footer as the program shows them while
// no window answers them.
Edit::EditPrompts programPrompts() {
    Edit::EditPrompts prompts;
    prompts.sceneDialog = [](const std::string& title, Edit::SceneSettings& values) {
        return askScene(title, nullptr, values);
    };
    prompts.askSave = [](const std::string& text) {
        // The answer is the index of the button: 0 is Yes, 1 is No, 2 is Cancel, which is also the
        // default. No answer at all counts as Cancel, so nothing is decided about the user's
        // unsaved work when no box could be shown.
        const std::optional<int> answer = askQuestion(text, {"Yes", "No", "Cancel"}, 2);
        return !answer || *answer == 2 ? Edit::SaveAnswer::Cancel
               : *answer == 0          ? Edit::SaveAnswer::Yes
                                       : Edit::SaveAnswer::No;
    };
    prompts.askRestore = [](const std::string& text) {
        // Here a missing box counts as OK, unlike in askSave: no answer gives true, 0 gives true,
        // 1 gives false.
        const std::optional<int> answer = askQuestion(text, {"OK", "Cancel"}, 0);
        return !answer || *answer == 0;
    };
    prompts.selectSaveFile = [](const std::string& path, const System::FileFilter& filter) {
        // Without a display nobody could answer: Cancel, as the boxes do.
        if (!Platform::hasDisplay())
            return std::optional<std::string>();
        // Starts as the proposed path and is overwritten by the picker; it is returned only when
        // the picker reports success.
        std::string chosen = path;
        return Dialog::selectSaveFile(chosen, filter, {}, nullptr, true, Dialog::OFN_OVERWRITEPROMPT)
                   ? std::optional<std::string>(chosen)
                   : std::nullopt;
    };
    prompts.footer = [](const char* text) {
        // The service is looked up on each call, because the footer text may come while there is
        // no window service; the text is then dropped.
        if (Window::WindowService* windows = Window::WindowService::Get())
            windows->getFooter().setProgress(text, nullptr, 0.0f);
    };
    return prompts;
}

// The scene commands' dialogs, questions and picker as the program shows them.
Edit::ScenePrompts programScenePrompts() {
    Edit::ScenePrompts prompts;
    prompts.sceneDialog = [](const std::string& title, Edit::SceneValues& values) {
        // askScene() lets the dialog write into the name directly, so a copy keeps values.name
        // unchanged on Cancel. It is written back only after OK.
        std::string name = values.name;
        if (!askScene(title, &name, values))
            return false;
        values.name = name;
        return true;
    };
    prompts.inputString = [](const std::string& title, const std::string& label, const std::string& text) {
        if (!Platform::hasDisplay())
            return std::optional<std::string>();
        return Dialog::InputStringDialog::ask(title, label, text);
    };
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

// The program's answers to the object commands: the dialogs, the boxes and the Ctrl key; the
// window-side calls do nothing until their windows take them. Without a display every dialog answers
// Cancel.
class ProgramDialogs final : public Edit::CommandDialogs {
public:
    std::optional<std::string> inputString(const std::string& title, const std::string& text) override {
        if (!Platform::hasDisplay())
            return std::nullopt;
        return Dialog::InputStringDialog::ask(title, {}, text);
    }
    bool movementSetting(const std::string& title, const std::vector<std::string>& labels,
                         std::vector<std::int32_t>& values) override {
        if (!Platform::hasDisplay())
            return false;
        Dialog::MovementSettingDialog dialog(title);
        return dialog.show(labels, values);
    }
    bool aliasDialog(const std::string& subject, const std::vector<std::string>& labels, std::string& name,
                     std::string& label) override {
        if (!Platform::hasDisplay())
            return false;
        Dialog::AliasDialog dialog(subject);
        return dialog.show(name, label, labels);
    }
    bool confirm(const std::string& text) override { return Dialog::showConfirm(text, false); }
    // The text goes in as an argument and not as the format, since a percent sign in it would
    // otherwise be read as a conversion.
    void showError(const std::string& text) override { Dialog::showError("%s", text.c_str()); }
    bool isControlDown() override { return Platform::isVirtualKeyDown(Platform::VK_CONTROL); }
    // Passes the object on to the text setting window, and does nothing while that window does not
    // exist.
    void startTextEdit(Edit::Object& object) override {
        if (EffectTextSettingComponent* window = EffectTextSettingComponent::Get())
            window->startTextEdit(object);
    }
    void setView(View, bool) override {}
    void runClearCacheHandlers(Edit::EditScope&) override {}
};

// The length and time question of the section and cursor commands.
class ProgramFrameLength final : public Edit::FrameLengthAccess {
public:
    std::optional<std::int32_t> askFrameLength(const std::string& title, const Edit::Scene& scene,
                                               std::int32_t frames) override {
        if (!Platform::hasDisplay())
            return std::nullopt;
        return Dialog::FrameLengthDialog::ask(title, scene.videoRate, scene.videoScale, frames);
    }
};

// The preset dialog of the effect blocks' create flow: the target choice is the dialog's range row.
class ProgramPresetDialog final : public Effect::EffectPresetDialogAccess {
public:
    bool show(const std::string& title, std::string& name, std::string& folder, bool& all,
              Effect::EffectPresetTargetList& targets, const std::vector<std::string>& folders) override {
        if (!Platform::hasDisplay())
            return false;
        Dialog::EffectPresetDialog dialog(title);
        return dialog.show(name, folder, folders, targets, all);
    }
    bool confirm(const std::string& text) override { return Dialog::showConfirm(text, false); }
};

// Removes `ours` from a slot that still holds it.
template <class T> void uninstall(T* (*get)(), void (*set)(T*), T* ours) {
    // Another instance may have put its own object into the slot since; clearing it then would cut
    // off the new owner, so only our own pointer is removed.
    if (get() == ours)
        set(nullptr);
}

} // namespace

// The slots receive plain pointers to members of this object, which is why it cannot be copied and
// has to outlive every use of them. The fallbacks are owned by the unique_ptr members, and the
// forwarders only point at them. `instance` is set last, so during construction Get() still
// returns the former instance.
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
    programFrameLength_ = std::make_unique<ProgramFrameLength>();
    frameLength.fallback = programFrameLength_.get();
    programPresetDialog_ = std::make_unique<ProgramPresetDialog>();
    // The preset dialog has no forwarder in between: the manager points straight at this object's
    // dialog.
    Effect::EffectPresetManager::setPresetDialog(programPresetDialog_.get());
    // A picker with no folder of its own, and none used before for its kind of file, opens beside the
    // project.
    Dialog::setPickerProjectFolder([] {
        // Looked up each time a picker asks, so the answer follows the project that is open at
        // that moment.
        Edit::EditService* edit = Edit::EditService::Get();
        if (edit == nullptr)
            return std::string();
        const std::string& path = edit->getProject().filePath.str();
        const std::size_t slash = path.rfind('/');
        // Cuts the path before its last slash but keeps at least one character, so that a file in
        // the root still gives a folder: "/work/a.prj" gives "/work", "/a.prj" gives "/". An empty
        // path or one without a slash gives an empty string.
        return slash == std::string::npos ? std::string() : path.substr(0, std::max<std::size_t>(slash, 1));
    });
    // These prompts are static, so one set serves every explorer and can be filled before the
    // first one is made.
    ExplorerComponent::prompts.bookmarkName = [](const std::string& title, const std::string& name) {
        if (!Platform::hasDisplay())
            return std::optional<std::string>();
        return Dialog::InputStringDialog::ask(title, "名前", name, true);
    };
    ExplorerComponent::prompts.showError = [](const std::string& text) {
        Dialog::showError("%s", text.c_str());
    };
    PreviewEditComponent::prompts.gridDialog = [](Edit::Scene& scene) {
        if (!Platform::hasDisplay())
            return false;
        Dialog::GridDialog dialog;
        return dialog.show(scene);
    };
    // Without a display the answer is empty and not false, which lets the caller tell that nobody
    // was asked from a refusal.
    if (Plugin::ModuleService* modules = Plugin::ModuleService::Get())
        modules->confirmPackage = [](const std::vector<std::string>& files) -> std::optional<bool> {
            if (!Platform::hasDisplay())
                return std::nullopt;
            return Dialog::ConfirmTrustModule::confirmPackage(files);
        };
    if (Edit::EditService* edit = Edit::EditService::Get())
        prompts.install(edit->prompts, edit->scenePrompts);
    // No answer counts as a refusal here, the opposite of askRestore. The function captures
    // nothing, so it stays valid after this object is gone.
    Edit::Project::setRelocationQuestion([](const std::string& text) {
        const std::optional<int> answer = askQuestion(text, {"OK", "Cancel"}, 0);
        return answer && *answer == 0;
    });
    // Gives the anchor forwarder its first copy of the settings; without an edit service nothing
    // is published.
    publishEditSettings();
    registerToolWindows();
    previous_ = std::exchange(instance, this);
}

// All of this runs before the members are destroyed, so each slot is emptied while the forwarder
// it points at is still alive.
ComponentWiring::~ComponentWiring() {
    // Comes first, so that Get() no longer hands out this object while it is being taken apart.
    instance = previous_;
    if (Plugin::ModuleService* modules = Plugin::ModuleService::Get())
        modules->confirmPackage = nullptr;
    // The manager must let go of the dialog before programPresetDialog_ frees it.
    Effect::EffectPresetManager::setPresetDialog(nullptr);
    PreviewEditComponent::prompts.gridDialog = nullptr;
    ExplorerComponent::prompts = {};
    Dialog::setPickerProjectFolder(nullptr);
    // Replaces the forwarding calls with the program's own boxes instead of leaving them empty.
    // Those functions capture nothing, so the edit service can go on asking questions after this
    // object is gone.
    if (Edit::EditService* edit = Edit::EditService::Get()) {
        edit->prompts = prompts.editFallback;
        edit->scenePrompts = prompts.sceneFallback;
    }
    // The cast makes all three arguments agree on the interface type; with the forwarder's own
    // type the template argument could not be deduced.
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
    // getAnchorAccess() returns a reference and not a pointer, so it does not fit uninstall() and
    // the addresses are compared here.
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

// Copies the values into a separate struct, so readers of the published copy do not touch the edit
// service's own settings.
void ComponentWiring::publishEditSettings() {
    const Edit::EditService* edit = Edit::EditService::Get();
    if (edit == nullptr)
        return;
    const Edit::EditSettings& values = edit->settings;
    Effect::AnchorAccess::Settings settings;
    // The flags are stored as numbers: 0 becomes false, any other value true. The deltas further
    // down are passed on as they are.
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
    // The edit service is checked when the window is made, not when it is registered. Without one
    // the factory returns null, the same result makeToolWindows() gives for a section with no
    // registration.
    registerToolWindow(EditComponent::kSection, [](const Window::DockBuiltin& builtin) {
        return Edit::EditService::Get() != nullptr ? std::make_unique<EditComponent>(builtin) : nullptr;
    });
    registerToolWindow("Window.setting", [](const Window::DockBuiltin& builtin) {
        return std::make_unique<SettingComponent>(builtin);
    });
    registerToolWindow(EffectColorSettingComponent::kSection, [](const Window::DockBuiltin& builtin) {
        return std::make_unique<EffectColorSettingComponent>(builtin);
    });
    registerToolWindow(EffectTextSettingComponent::kSection, [](const Window::DockBuiltin& builtin) {
        return std::make_unique<EffectTextSettingComponent>(builtin);
    });
    registerToolWindow(EffectTimeSettingComponent::kSection, [](const Window::DockBuiltin& builtin) {
        return std::make_unique<EffectTimeSettingComponent>(builtin);
    });
    registerToolWindow(SceneListComponent::kSection, [](const Window::DockBuiltin& builtin) {
        return std::make_unique<SceneListComponent>(builtin);
    });
    registerToolWindow(ObjectListComponent::kSection, [](const Window::DockBuiltin& builtin) {
        return std::make_unique<ObjectListComponent>(builtin);
    });
    registerToolWindow(PreviewEditComponent::kSection, [](const Window::DockBuiltin& builtin) {
        return Edit::EditService::Get() != nullptr ? std::make_unique<PreviewEditComponent>(builtin)
                                                   : nullptr;
    });
    registerToolWindow(ScenePreviewComponent::kSection, [](const Window::DockBuiltin& builtin) {
        return Edit::EditService::Get() != nullptr ? std::make_unique<ScenePreviewComponent>(builtin)
                                                   : nullptr;
    });
    registerToolWindow(LayerSettingComponent::kSection, [](const Window::DockBuiltin& builtin) {
        return std::make_unique<LayerSettingComponent>(builtin);
    });
    registerToolWindow(HistogramComponent::kSection, [](const Window::DockBuiltin& builtin) {
        return std::make_unique<HistogramComponent>(builtin);
    });
    registerToolWindow(LogComponent::kSection, [](const Window::DockBuiltin& builtin) {
        return std::make_unique<LogComponent>(builtin);
    });
    // As many explorers as the layout may ask for.
    for (int32_t n = 1; n <= 16; ++n)
        registerToolWindow(
            std::string(ExplorerComponent::kSection) + ":" + std::to_string(n),
            [](const Window::DockBuiltin& builtin) { return std::make_unique<ExplorerComponent>(builtin); });
}

// Appends even if the section is already listed; the older entry stays but is passed over, because
// the search starts from the end. Do not call this from inside a factory: growing the list could
// move the very function that is running.
void ComponentWiring::registerToolWindow(std::string section, ToolWindowFactory make) {
    toolWindows_.push_back({std::move(section), std::move(make)});
}

// Tells only that a factory is registered, not that a window was made or that the factory would
// return one.
bool ComponentWiring::hasToolWindow(const std::string& section) const {
    return std::any_of(toolWindows_.begin(), toolWindows_.end(),
                       [&section](const ToolWindow& window) { return window.section == section; });
}

// The callback captures this object and reads the list when it is called, so the wiring has to
// stay alive as long as the callback can be used.
std::unique_ptr<Window::DockPlaceholders> ComponentWiring::makeToolWindows(int32_t explorers) {
    auto windows = std::make_unique<Window::DockPlaceholders>(
        explorers, [this](const Window::DockBuiltin& builtin) -> std::unique_ptr<Window::WindowClient> {
            // The newest registration of a section wins.
            for (auto window = toolWindows_.rbegin(); window != toolWindows_.rend(); ++window)
                if (window->section == builtin.section)
                    return window->make(builtin);
            return nullptr;
        });
    // The caller owns the windows and this is only a pointer to them, replaced by the next call.
    // recreateToolWindow() may be used only while that set is alive.
    madeToolWindows_ = windows.get();
    return windows;
}

// Before the first makeToolWindows() there is no set to search, and the result is false.
bool ComponentWiring::recreateToolWindow(Window::WindowClient& window) {
    return madeToolWindows_ != nullptr && madeToolWindows_->recreate(window);
}

// One message covers three cases: no wiring is alive, no tool windows were made yet, or the window
// is not in the last set. `place` tells the callers apart.
void ComponentWiring::recreateOrThrow(Window::WindowClient& window, const char* place) {
    ComponentWiring* wiring = Get();
    if (wiring == nullptr || !wiring->recreateToolWindow(window))
        throw System::Exception::fromMessage(place, "singleton instance not created.");
}

} // namespace Component
