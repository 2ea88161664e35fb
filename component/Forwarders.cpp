/*
 * Passes calls from the edit, effect and render layers on to the windows registered in each
 * forwarder's ReceiverList. A call walks all receivers, stops at the first true-like answer, or
 * asks the first receiver alone; that choice decides whether a "no" from one window is final. The
 * dialog, frame length, click and prompt forwarders also hold a substitute, mostly used when no
 * receiver can take the call. AnchorForwarder keeps its own copies of some values behind a mutex,
 * because render threads may read them but must not walk the window list.
 */
#include "component/Forwarders.h"

#include "core/text/TranslateService.h"

#include "edit/EditService.h"
#include "edit/command/EditCommand.h"
#include "render/RenderService.h"

#include <utility>

namespace Component {

// ---- EditRefreshForwarder

void EditRefreshForwarder::resetSection() {
    // With no window registered the walk ends at once, so a refresh may be requested at any time.
    windows.forEach([](Edit::EditRefreshAccess& window) { window.resetSection(); });
}

void EditRefreshForwarder::rebuildSetting() {
    windows.forEach([](Edit::EditRefreshAccess& window) { window.rebuildSetting(); });
}

void EditRefreshForwarder::refreshSetting() {
    windows.forEach([](Edit::EditRefreshAccess& window) { window.refreshSetting(); });
}

void EditRefreshForwarder::refreshTimeSetting(const std::shared_ptr<Edit::Object>& object) {
    // Capturing by reference is enough because forEach calls every window before it returns;
    // nothing here keeps the lambda.
    windows.forEach([&object](Edit::EditRefreshAccess& window) { window.refreshTimeSetting(object); });
}

void EditRefreshForwarder::refreshColorSetting() {
    windows.forEach([](Edit::EditRefreshAccess& window) { window.refreshColorSetting(); });
}

void EditRefreshForwarder::refreshTextSetting() {
    windows.forEach([](Edit::EditRefreshAccess& window) { window.refreshTextSetting(); });
}

// ---- SettingWindowForwarder

Component::EffectItemBaseControl* SettingWindowForwarder::findItemControl(Component::EffectSetting& block,
                                                                          const Effect::EffectItem& item) {
    // A null result sends the search on to the next window, and null is also the result when no
    // window finds the control.
    return windows.firstAnswer(
        [&](Effect::SettingWindowAccess& window) { return window.findItemControl(block, item); });
}

void SettingWindowForwarder::sendItemEvent(Component::EffectItemBaseControl& control) {
    windows.forEach([&control](Effect::SettingWindowAccess& window) { window.sendItemEvent(control); });
}

void SettingWindowForwarder::addFileButton(Component::EffectItemBaseControl& control,
                                           const std::string& caption, std::function<void()> action) {
    // Each window is handed `action` as an lvalue. Moving it would leave an empty function for the
    // second window onwards.
    windows.forEach(
        [&](Effect::SettingWindowAccess& window) { window.addFileButton(control, caption, action); });
}

void SettingWindowForwarder::showToolTipAtCursor(const std::string& text) {
    // Without a window the text is dropped; this forwarder has no fallback.
    if (Effect::SettingWindowAccess* window = windows.first())
        window->showToolTipAtCursor(text);
}

void SettingWindowForwarder::showPopupMenu(Effect::PopupMenuModel menu) {
    // Only one window receives the menu, so it can be moved along instead of copied.
    if (Effect::SettingWindowAccess* window = windows.first())
        window->showPopupMenu(std::move(menu));
}

// ---- AnchorForwarder

Effect::AnchorAccess::Settings AnchorForwarder::settings() const {
    // The returned copy is made before the guard is destroyed, so a reader gets either the old
    // settings or the new ones, never a mixture.
    std::lock_guard lock(mutex_);
    return settings_;
}

std::optional<Anchor::Vector4> AnchorForwarder::getStyleColour(std::string_view name) const {
    std::lock_guard lock(mutex_);
    // The map's transparent comparison (std::less<>) looks the string_view up directly, without
    // building a std::string while the lock is held.
    const auto found = colours_.find(name);
    if (found == colours_.end())
        return std::nullopt;
    // Returned by value: a reference into the map would be read after the lock is gone, while
    // insert_or_assign may be overwriting the colour.
    return found->second;
}

std::shared_ptr<Edit::Object> AnchorForwarder::getSettingObject() const {
    // The shared_ptr copied here keeps the object alive for the caller even if another target is
    // published straight afterwards.
    std::lock_guard lock(mutex_);
    return settingObject_;
}

int32_t AnchorForwarder::getCurrentSection() const {
    std::lock_guard lock(mutex_);
    return section_;
}

int32_t AnchorForwarder::getSectionViewMode() const {
    std::lock_guard lock(mutex_);
    return sectionViewMode_;
}

void AnchorForwarder::publishSectionViewMode(int32_t mode) {
    std::lock_guard lock(mutex_);
    sectionViewMode_ = mode;
}

void AnchorForwarder::getSnapPoints(const Anchor::AnchorEvent& event, std::vector<Anchor::Point2>& sources,
                                    std::vector<Anchor::Point2>& targets) const {
    // Both lists must start empty, since the test below takes any point in them as an offer from
    // the window just asked. Points left by the caller would end the search at the first window.
    sources.clear();
    targets.clear();
    windows.firstAnswer([&](Effect::AnchorAccess& window) {
        window.getSnapPoints(event, sources, targets);
        // One filled list is enough. If the first window adds nothing and the second adds three
        // targets but no sources, the walk stops at the second and the caller gets those three
        // targets.
        return !sources.empty() || !targets.empty();
    });
}

void AnchorForwarder::setCurrentSection(int32_t section) {
    {
        // The lock covers only the store. std::mutex is not recursive, so a window that called
        // getCurrentSection() from its own setCurrentSection() would deadlock if the lock were
        // still held during the walk.
        std::lock_guard lock(mutex_);
        section_ = section;
    }
    windows.forEach([section](Effect::AnchorAccess& window) { window.setCurrentSection(section); });
}

void AnchorForwarder::notifySectionChanged() {
    windows.forEach([](Effect::AnchorAccess& window) { window.notifySectionChanged(); });
}

// The commands run once here, however many previews show the anchors; the windows are told after.
void AnchorForwarder::setCursorFrame(int32_t frame) {
    // The service moves the cursor before the walk, so a window told below can already rely on the
    // service's frame. Without a service the windows are told all the same.
    if (Edit::EditService* edit = Edit::EditService::Get())
        edit->setCursorFrame(frame);
    windows.forEach([frame](Effect::AnchorAccess& window) { window.setCursorFrame(frame); });
}

void AnchorForwarder::toggleClippingObjectDisplay() {
    // The new state is the opposite of the render worker's current value, not of a window's. With
    // a stored 0 the command gets true; with 1 it gets false. It must be worked out once, before
    // the windows are told, so that several previews don't flip it several times.
    if (Edit::EditService::Get() != nullptr)
        Edit::EditCommand::setVisibleClippingObjectView(!isClippingObjectDisplayed());
    windows.forEach([](Effect::AnchorAccess& window) { window.toggleClippingObjectDisplay(); });
}

// Unlike the toggle above, this takes the wanted state, so repeating a call with the same value
// asks for the same result.
void AnchorForwarder::setCameraFreeView(bool on) {
    if (Edit::EditService::Get() != nullptr)
        Edit::EditCommand::setCameraFreeView(on);
    windows.forEach([on](Effect::AnchorAccess& window) { window.setCameraFreeView(on); });
}

// Also asked by render threads while anchors are built: the worker's own value, which the view
// commands write only inside an edit scope, never the window list.
bool AnchorForwarder::isClippingObjectDisplayed() const {
    // The service is fetched on each call, so the answer turns to false when there is none, and no
    // pointer is held between calls.
    Render::RenderService* render = Render::RenderService::Get();
    return render != nullptr && render->video().visibleClippingObject != 0;
}

bool AnchorForwarder::isShiftDown() const {
    // The walk stops at the first yes. A no only passes the question on, and the default false is
    // returned when nobody says yes.
    return windows.firstAnswer([](Effect::AnchorAccess& window) { return window.isShiftDown(); });
}

bool AnchorForwarder::isControlDown() const {
    return windows.firstAnswer([](Effect::AnchorAccess& window) { return window.isControlDown(); });
}

Edit::Scene* AnchorForwarder::getCurrentScene() const {
    // A window returning null is passed over, so the result is null only when no registered window
    // has a scene.
    return windows.firstAnswer([](Effect::AnchorAccess& window) { return window.getCurrentScene(); });
}

void AnchorForwarder::publishSettingTarget(std::shared_ptr<Edit::Object> object, int32_t section) {
    // Declared before the guard on purpose: locals are destroyed in reverse order, so the mutex is
    // unlocked first and the old object released second. Swapping the two lines would run the
    // object's destructor under the lock and could deadlock if it called back into this class.
    std::shared_ptr<Edit::Object> previous;
    std::lock_guard lock(mutex_);
    // The object the copy held is released after the lock: its last owner may be this copy.
    previous = std::exchange(settingObject_, std::move(object));
    // Stored under the same lock as the object, so both belong to one publication.
    section_ = section;
}

void AnchorForwarder::publishSettings(const Settings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

void AnchorForwarder::publishStyleColour(std::string name, const Anchor::Vector4& colour) {
    std::lock_guard lock(mutex_);
    // A name published again replaces its colour; a new name is added. Names that are not
    // published again keep their earlier colour.
    colours_.insert_or_assign(std::move(name), colour);
}

// ---- CommandDialogsForwarder

std::optional<std::string> CommandDialogsForwarder::inputString(const std::string& title,
                                                                const std::string& text) {
    if (windows.empty() && fallback != nullptr)
        return fallback->inputString(title, text);
    // Only the first window is asked, so its cancel is final and no second dialog opens. With
    // neither window nor fallback the empty optional stands for cancel.
    return windows.askFirst([&](Edit::CommandDialogs& dialogs) { return dialogs.inputString(title, text); },
                            std::optional<std::string>());
}

// `values` is passed by reference all the way to the dialog that answers, which can therefore
// write to the caller's vector. With nobody to ask, it is left untouched and the result is false.
bool CommandDialogsForwarder::movementSetting(const std::string& title,
                                              const std::vector<std::string>& labels,
                                              std::vector<std::int32_t>& values) {
    if (windows.empty() && fallback != nullptr)
        return fallback->movementSetting(title, labels, values);
    return windows.askFirst(
        [&](Edit::CommandDialogs& dialogs) { return dialogs.movementSetting(title, labels, values); }, false);
}

// `name` and `label` are in the caller's hands throughout: the chosen dialog gets the same
// references, and they stay as they were when there is no dialog.
bool CommandDialogsForwarder::aliasDialog(const std::string& subject, const std::vector<std::string>& labels,
                                          std::string& name, std::string& label) {
    if (windows.empty() && fallback != nullptr)
        return fallback->aliasDialog(subject, labels, name, label);
    return windows.askFirst(
        [&](Edit::CommandDialogs& dialogs) { return dialogs.aliasDialog(subject, labels, name, label); },
        false);
}

bool CommandDialogsForwarder::confirm(const std::string& text) {
    if (windows.empty() && fallback != nullptr)
        return fallback->confirm(text);
    // A missing dialog counts as a refusal, so the caller does not go ahead with something nobody
    // confirmed.
    return windows.askFirst([&](Edit::CommandDialogs& dialogs) { return dialogs.confirm(text); }, false);
}

void CommandDialogsForwarder::showError(const std::string& text) {
    // The fallback is used only when no window is registered, so one error never brings up two
    // boxes. With neither, the error is not shown.
    if (Edit::CommandDialogs* dialogs = windows.first())
        dialogs->showError(text);
    else if (fallback != nullptr)
        fallback->showError(text);
}

bool CommandDialogsForwarder::isControlDown() {
    if (windows.empty() && fallback != nullptr)
        return fallback->isControlDown();
    // Once a window is registered the fallback is no longer consulted, even if every window
    // answers no.
    return windows.firstAnswer([](Edit::CommandDialogs& dialogs) { return dialogs.isControlDown(); });
}

void CommandDialogsForwarder::startTextEdit(Edit::Object& object) {
    // Here the fallback is no substitute: it is called after the windows whether or not any are
    // registered, unlike in the question methods above.
    windows.forEach([&object](Edit::CommandDialogs& dialogs) { dialogs.startTextEdit(object); });
    // The program's part: its text window.
    if (fallback != nullptr)
        fallback->startTextEdit(object);
}

void CommandDialogsForwarder::setView(View view, bool on) {
    // Inside the command's edit scope: the render threads see the switch only between two frames.
    if (Render::RenderService* render = Render::RenderService::Get()) {
        Render::RenderVideoWorker& video = render->video();
        // A reference, so that the single assignment below writes the selected field itself.
        // setView(View::CameraGrid, true) stores 1 in video.cameraGrid and leaves the other three
        // alone. Any view not named in the chain ends up at visibleClippingObject, so a new View
        // value needs its own branch.
        int32_t& value = view == View::GridXY           ? video.gridXY
                         : view == View::CameraGrid     ? video.cameraGrid
                         : view == View::CameraFreeView ? video.cameraFreeView
                                                        : video.visibleClippingObject;
        value = on ? 1 : 0;
    }
    // Told after the store, so a window that reads the worker's values while handling this sees
    // the new state. They are told even without a render service.
    windows.forEach([view, on](Edit::CommandDialogs& dialogs) { dialogs.setView(view, on); });
}

void CommandDialogsForwarder::runClearCacheHandlers(Edit::EditScope& scope) {
    // All windows work within the caller's one edit scope; none is opened here.
    windows.forEach([&scope](Edit::CommandDialogs& dialogs) { dialogs.runClearCacheHandlers(scope); });
}

// ---- FrameLengthForwarder

std::optional<std::int32_t> FrameLengthForwarder::askFrameLength(const std::string& title,
                                                                 const Edit::Scene& scene,
                                                                 std::int32_t frames) {
    // The same test as windows.empty(): first() skips emptied slots and is null when no receiver
    // is left.
    if (windows.first() == nullptr && fallback != nullptr)
        return fallback->askFrameLength(title, scene, frames);
    return windows.askFirst(
        [&](Edit::FrameLengthAccess& dialog) { return dialog.askFrameLength(title, scene, frames); },
        std::optional<std::int32_t>());
}

// ---- ClickInputForwarder

bool ClickInputForwarder::isControlDown() {
    // ask() picks the window, the router or the given default. As only the first window is asked,
    // its no is final here, unlike in the other forwarders' isControlDown().
    return ask([](Edit::ClickInputAccess& input) { return input.isControlDown(); }, false);
}

bool ClickInputForwarder::isDoubleClick() {
    return ask([](Edit::ClickInputAccess& input) { return input.isDoubleClick(); }, false);
}

bool ClickInputForwarder::isDragMoved() {
    return ask([](Edit::ClickInputAccess& input) { return input.isDragMoved(); }, false);
}

bool ClickInputForwarder::hasKeyboardFocus() {
    return ask([](Edit::ClickInputAccess& input) { return input.hasKeyboardFocus(); }, false);
}

std::int32_t ClickInputForwarder::getWatchedKey() {
    // The default is written as std::int32_t{0} so that the template's answer type is exactly the
    // return type.
    return ask([](Edit::ClickInputAccess& input) { return input.getWatchedKey(); }, std::int32_t{0});
}

void ClickInputForwarder::setKeyWatcher(Window::WindowMouse* control, std::int32_t key) {
    // The router gets the watcher only while the list is empty, and then the walk below has nobody
    // to call. The watcher is therefore set in the router or in the windows, never in both.
    if (windows.first() == nullptr && router != nullptr)
        router->setKeyWatcher(control, key);
    windows.forEach([control, key](Edit::ClickInputAccess& input) { input.setKeyWatcher(control, key); });
}

// ---- TimelineForwarder, PlaybackForwarder

void TimelineForwarder::redrawSelectRange() {
    windows.forEach([](Edit::TimelineAccess& timeline) { timeline.redrawSelectRange(); });
}

void TimelineForwarder::setSelectRange(std::int32_t start, std::int32_t end) {
    // Every timeline gets the same range, passed on as given: `start` and `end` are neither
    // ordered nor clamped here.
    windows.forEach([start, end](Edit::TimelineAccess& timeline) { timeline.setSelectRange(start, end); });
}

void TimelineForwarder::setDisplayLayerFrame(std::int32_t layer, std::int32_t frame) {
    windows.forEach(
        [layer, frame](Edit::TimelineAccess& timeline) { timeline.setDisplayLayerFrame(layer, frame); });
}

bool TimelineForwarder::getMouseLayerFrame(std::int32_t& layer, std::int32_t& frame) {
    // `layer` and `frame` go straight to the first timeline. Without one they are not written, so
    // a caller must check the result before using them.
    return windows.askFirst(
        [&](Edit::TimelineAccess& timeline) { return timeline.getMouseLayerFrame(layer, frame); }, false);
}

bool TimelineForwarder::posToLayerFrame(std::int32_t x, std::int32_t y, std::int32_t& layer,
                                        std::int32_t& frame) {
    return windows.askFirst(
        [&](Edit::TimelineAccess& timeline) { return timeline.posToLayerFrame(x, y, layer, frame); }, false);
}

void PlaybackForwarder::stop() {
    // Stops each player in turn and returns after the last call.
    players.forEach([](Edit::PlaybackAccess& player) { player.stop(); });
}

// ---- PromptForwarder

namespace {

// The first receiver that filled the slot answers; `otherwise` answers without one, and `none` when
// that is empty too.
template <class Prompts, class Slot, class Answer, class... Args>
Answer askPrompt(ReceiverList<Prompts>& list, Slot Prompts::*slot, const Slot& otherwise, const Answer& none,
                 Args&&... args) {
    // This walk only finds the owner; the prompt itself runs after the walk has ended. Slots that
    // are empty don't count, so with A lacking the slot and B filling it, B is asked.
    Prompts* owner =
        list.firstAnswer([slot](Prompts& prompts) { return (prompts.*slot) ? &prompts : nullptr; });
    // `args` may be forwarded in both branches because each returns, so they are used at most
    // once. What the owner answers is final, even a false or an empty optional.
    if (owner != nullptr)
        return (owner->*slot)(std::forward<Args>(args)...);
    if (otherwise)
        return otherwise(std::forward<Args>(args)...);
    return none;
}

// Every receiver that filled the slot is told; `otherwise` only when none did.
template <class Prompts, class Slot, class... Args>
void tellPrompt(ReceiverList<Prompts>& list, Slot Prompts::*slot, const Slot& otherwise,
                const Args&... args) {
    // Being registered is not enough to count: if two receivers are listed and both leave the slot
    // empty, this stays false and the fallback speaks.
    bool told = false;
    list.forEach([&](Prompts& prompts) {
        if (prompts.*slot) {
            (prompts.*slot)(args...);
            told = true;
        }
    });
    if (!told && otherwise)
        otherwise(args...);
}

} // namespace

// Each slot captures `this` and looks up receivers and fallback when it is called, so both may be
// filled in after installation. Earlier contents of the slots are overwritten. `edit` and `scene`
// themselves must not be registered in the lists, or a forwarding slot could find itself and
// recurse without end.
void PromptForwarder::install(Edit::EditPrompts& edit, Edit::ScenePrompts& scene) {
    using E = Edit::EditPrompts;
    using S = Edit::ScenePrompts;
    // Without anyone to ask: Cancel for the dialogs and the save question (no edit is thrown away), OK
    // for the restore question.
    edit.sceneDialog = [this](const std::string& title, Edit::SceneSettings& values) {
        return askPrompt(editWindows, &E::sceneDialog, editFallback.sceneDialog, false, title, values);
    };
    edit.selectSaveFile = [this](const std::string& path, const System::FileFilter& filter) {
        // The default must have the full return type, because the answer type is deduced from it;
        // std::nullopt would not do.
        return askPrompt(editWindows, &E::selectSaveFile, editFallback.selectSaveFile,
                         std::optional<std::string>(), path, filter);
    };
    edit.askSave = [this](const std::string& text) {
        return askPrompt(editWindows, &E::askSave, editFallback.askSave, Edit::SaveAnswer::Cancel, text);
    };
    edit.askRestore = [this](const std::string& text) {
        return askPrompt(editWindows, &E::askRestore, editFallback.askRestore, true, text);
    };
    edit.footer = [this](const char* text) {
        tellPrompt(editWindows, &E::footer, editFallback.footer, text);
    };
    scene.sceneDialog = [this](const std::string& title, Edit::SceneValues& values) {
        return askPrompt(sceneWindows, &S::sceneDialog, sceneFallback.sceneDialog, false, title, values);
    };
    scene.inputString = [this](const std::string& title, const std::string& label, const std::string& text) {
        return askPrompt(sceneWindows, &S::inputString, sceneFallback.inputString,
                         std::optional<std::string>(), title, label, text);
    };
    scene.selectOpenFile = [this](const System::FileFilter& filter) {
        return askPrompt(sceneWindows, &S::selectOpenFile, sceneFallback.selectOpenFile,
                         std::optional<std::string>(), filter);
    };
    scene.confirm = [this](const std::string& text) {
        return askPrompt(sceneWindows, &S::confirm, sceneFallback.confirm, false, text);
    };
    scene.showToolTip = [this](const std::string& text) {
        tellPrompt(sceneWindows, &S::showToolTip, sceneFallback.showToolTip, text);
    };
}

// `text` must not be null, since the untranslated path builds a std::string from it.
std::string translateWindowText(const char* text) {
    // Both an active translation and a service are needed; if either is missing the text comes
    // back unchanged.
    if (Translate::isActive())
        if (const Translate::TranslateService* service = Translate::TranslateService::Get())
            return service->translateText(text);
    return text;
}

// ---- EditMenuInsert

void EditMenuInsert::insertItem(std::string_view label, std::function<void()> action, bool enabled) {
    // The returned item holds the menu and the id, which is what lets the new entry be found again
    // below.
    const Window::BaseMenu::Item item = menu_.insertItem(label, std::move(action));
    // An entry is inserted first and disabled afterwards through its id. If the lookup finds
    // nothing, it stays as inserted.
    if (!enabled)
        if (Window::MenuItem* shown = item.menu->findCommand(item.id))
            shown->enabled = false;
}

void EditMenuInsert::insertSeparator() {
    menu_.insertSeparator();
}

} // namespace Component
