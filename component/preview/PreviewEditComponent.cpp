/*
 * Runs the main edit preview window: it asks the render service for the frame under the cursor,
 * shows the result with its anchors and audio levels, and follows the player during playback. Edit
 * events lead to requestFrame; videoCallback and audioCallback store their results on the render
 * side and post an event, after which onFrameRendered and onAudioRendered put them on screen.
 * While the scene plays, requestFrame stands back and the player's own images are shown. The menu,
 * dialogs, shortcut and drops change edit or player state and then rely on the same request,
 * layout and repaint calls.
 */
#include "component/preview/PreviewEditComponent.h"

#include "component/ComponentWiring.h"
#include "component/Forwarders.h"
#include "component/player/LevelMeterControl.h"
#include "component/player/PlayerNavigateControl.h"
#include "component/preview/PreviewDrop.h"
#include "component/preview/PreviewFrames.h"
#include "component/preview/PreviewWindowParts.h"
#include "component/preview/ScenePreviewComponent.h"
#include "component/timeline/EditComponent.h"
#include "component/tool/HistogramComponent.h"
#include "core/app/SettingService.h"
#include "core/log/Log.h"
#include "core/thread/MainThread.h"
#include "dialog/edit/PreviewOptionDialogs.h"
#include "edit/EditScope.h"
#include "edit/ObjectList.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Object.h"
#include "edit/model/Project.h"
#include "edit/model/Scene.h"
#include "platform/KeyMap.h"
#include "platform/MessageBox.h"
#include "render/RenderAudioWorker.h"
#include "render/RenderService.h"
#include "render/RenderVideoWorker.h"
#include "window/ToolTips.h"
#include "window/WindowHandle.h"
#include "window/popup/Menu.h"

#include <algorithm>

namespace Component {

namespace {

// Set near the end of the constructor, so Get() returns null until the children and listeners
// exist.
PreviewEditComponent* liveInstance = nullptr;

} // namespace

// Without a display this returns false, which showCameraGridDialog would treat like a cancelled
// dialog: nothing is changed.
bool askCameraGrid(CameraGridValues& values) {
    if (!Platform::hasDisplay())
        return false;
    Dialog::GridCameraDialog dialog;
    return dialog.show(values.step, values.range);
}

bool askLevelMeterThresholds(LevelMeterThresholds& values) {
    if (!Platform::hasDisplay())
        return false;
    Dialog::LevelMeterDialog dialog;
    return dialog.show(values.red, values.yellow);
}

PreviewEditComponent::PreviewEditComponent(const Window::DockBuiltin& builtin)
    : WindowClientRenderTarget(builtin.title, builtin.section, builtin.layout, builtin.flags),
      area(hostWindow, depth, &clientRect, &clientRect) {
    takesContextMenu = true;
    takesWheel = true;
    takesDrops = true;
    binding_ = std::make_unique<System::Config::Binding>(settings_, previewStateFile());
    playerControlHeight = EditComponent::readLayoutValue("PlayerControlHeight", false);
    levelMeterWidth = EditComponent::readLayoutValue("LevelMeterWidth", false);
    const int32_t h = playerControlHeight;
    // The preview keeps the address of displayZoom, so zoom changes made through it land in this
    // window's own member. It is built before the bar, which takes a reference to it.
    preview = std::make_unique<PreviewControl>(area, 0, 0, -levelMeterWidth, -h, &displayZoom);
    meter = std::make_unique<LevelMeterControl>(moviePlayer(), area, -levelMeterWidth, 0, 0, -h);
    bar = std::make_unique<PlayerNavigateControl>(area, *preview, -h, h);
    bar->window = this;
    layoutChildren();

    if (Event::EventService* events = eventService()) {
        addListener(events->cursorFrame, [this](int frame) { requestFrame(frame); });
        addListener(events->objectChange,
                    [this](const std::shared_ptr<Edit::Object>&) { requestFrame(cursorFrame()); });
        addListener(events->changeScene, [this](int) { requestFrame(cursorFrame()); });
        addListener(events->focusObject,
                    [this](const std::shared_ptr<Edit::Object>&) { requestFrame(cursorFrame()); });
        addListener(events->currentSection, [this](int) { requestFrame(cursorFrame()); });
        // A changed selection needs no new render: the kept frame is repainted with its anchors.
        addListener(events->selectObject, [this] {
            if (!isHidden())
                preview->video.procPaint();
        });
        addListener(events->previewFrame, [this](int type, int frame) { onFrameRendered(type, frame); });
        addListener(events->audioLevel, [this](int type, int frame) { onAudioRendered(type, frame); });
        // When playback stops, the meter would otherwise keep the last played level.
        addListener(events->playState, [this](int type, bool started) {
            if (type == Render::Playback && !started)
                resetMeter();
        });
    }
    liveInstance = this;
    requestFrame(cursorFrame());
}

PreviewEditComponent::~PreviewEditComponent() {
    // The comparison protects a successor: if another instance was constructed before this one is
    // destroyed, liveInstance already points to that one and must stay.
    if (liveInstance == this)
        liveInstance = nullptr;
    // No callback of ours may run once the members it fills are gone.
    if (Render::RenderService* render = Render::RenderService::Get()) {
        render->video().cancelRequests(Render::EditPreview);
        render->audio().cancelRequests(Render::EditPreview);
    }
    // The bar goes first because it was given a reference to the preview.
    bar.reset();
    meter.reset();
    preview.reset();
}

PreviewEditComponent* PreviewEditComponent::Get() {
    return liveInstance;
}

int32_t PreviewEditComponent::cursorFrame() const {
    const Edit::EditService* edit = editService();
    return edit != nullptr ? edit->getCurrentScene()->cursorFrame : 0;
}

// True while the current scene runs in Playback mode. Still-frame requests are then held back, and
// onFrameRendered accepts the player's frames under the same condition, so the two sources don't
// compete for the video area.
bool PreviewEditComponent::playsHere() const {
    const Edit::EditService* edit = editService();
    if (edit == nullptr)
        return false;
    const Edit::Scene& scene = *edit->getCurrentScene();
    return scene.playing && scene.playMode == Render::Playback;
}

// Without a player the meter counts as shown, so the layout has a defined state before a player
// exists.
bool PreviewEditComponent::meterShown() const {
    const Render::MoviePlayer* p = player();
    return p == nullptr || p->getVisibleLevelMeter() == 1;
}

// ---- single frames

void PreviewEditComponent::requestFrame(int32_t frame) {
    Render::RenderService* render = Render::RenderService::Get();
    Edit::EditService* edit = editService();
    // A hidden window asks for nothing; setVisible makes the request on showing, so the frame
    // catches up then.
    if (isHidden() || render == nullptr || edit == nullptr || playsHere())
        return;
    const int32_t scene = edit->getCurrentScene()->index;
    // Stored before the request is made, because videoCallback reads it to find the scene whose
    // grid it draws.
    requestedScene_.store(scene, std::memory_order_relaxed);
    ++statistics_.videoRequests;
    render->video().requestRenderingFrame(
        Render::EditPreview, scene, frame,
        [this](int32_t f, Media::RenderBuffer& buffer, Anchor::AnchorList* anchors) {
            videoCallback(f, buffer, anchors);
        });
    // With the meter reserved for playback, a still frame needs no audio, so that half of the
    // request is dropped.
    const Render::MoviePlayer* p = player();
    if (p != nullptr && p->getLevelMeterOnlyPlayback() == 1)
        return;
    ++statistics_.audioRequests;
    render->audio().requestRenderingFrame(
        Render::EditPreview, scene, frame,
        [this](int32_t f, Media::AudioBuffer& buffer) { audioCallback(f, buffer); });
}

void PreviewEditComponent::videoCallback(int32_t frame, Media::RenderBuffer& buffer,
                                         Anchor::AnchorList* anchors) {
    Render::RenderService* render = Render::RenderService::Get();
    // The grid lines have to be appended before publish, which swaps the list's contents into the
    // hand-over and leaves the caller with the previous, emptied one. A null list means the frame
    // carries no anchors, and then no grid is added either.
    if (anchors != nullptr && render != nullptr && render->video().gridXY == 1)
        if (Edit::EditService* edit = editService())
            // The frame's section holds the edit lock shared: the scene stays as it was rendered.
            if (const std::shared_ptr<Edit::Scene> scene =
                    edit->getProject().findScene(requestedScene_.load(std::memory_order_relaxed)))
                appendGridLines(*anchors, *scene);
    frameImage_.update(buffer);
    if (anchors != nullptr)
        handOver_.publish(*anchors);
    statistics_.lastRenderedFrame.store(frame, std::memory_order_relaxed);
    statistics_.framesRendered.fetch_add(1, std::memory_order_relaxed);
    // Posted last: by the time the main thread handles the event, the pixels and the anchor list
    // of this frame are in place.
    System::MainThread::postEventCommand(Event::EventCommandType::MainPreviewFrame, static_cast<int>(frame));
}

void PreviewEditComponent::audioCallback(int32_t frame, Media::AudioBuffer& buffer) {
    // The levels are measured before the lock is taken, so the main thread waits for no more than
    // the copy of one value.
    const Render::MoviePlayer::LevelMeterValue value = measureFrameLevels(frame, buffer);
    {
        std::lock_guard guard(levelLock_);
        levelValue_ = value;
    }
    System::MainThread::postEventCommand(Event::EventCommandType::MainAudioLevel, static_cast<int>(frame));
}

// Single frames and playback frames arrive through the same event and are told apart by type. An
// EditPreview frame comes from frameImage_ and brings its anchors through the hand-over; a
// Playback frame comes from the player's front image and also moves the bar's position.
void PreviewEditComponent::onFrameRendered(int32_t type, int32_t) {
    if (isHidden())
        return;
    if (type == Render::EditPreview) {
        preview->setImage(frameImage_, handOver_);
        ++statistics_.framesShown;
        if (HistogramComponent* histogram = HistogramComponent::Get())
            histogram->updateFrame(frameImage_);
        return;
    }
    if (type != Render::Playback || !playsHere())
        return;
    Render::MoviePlayer* p = player();
    if (p == nullptr)
        return;
    // The front image may be null. The histogram is then left as it was, while the calls below
    // still run.
    if (Media::ReadbackImage* image = p->getFrontImage()) {
        ++statistics_.framesShown;
        if (HistogramComponent* histogram = HistogramComponent::Get())
            histogram->updateFrame(*image);
    }
    showPlaybackFrame(*p, *preview, *meter, meterShown());
    bar->updatePosition();
}

// Draws the levels of a still frame. Any other type is ignored, as is an event that arrives after
// the meter was hidden or limited to playback, since the request may be older than that change.
void PreviewEditComponent::onAudioRendered(int32_t type, int32_t) {
    const Render::MoviePlayer* p = player();
    if (isHidden() || type != Render::EditPreview || (p != nullptr && p->getLevelMeterOnlyPlayback() != 0) ||
        !meterShown())
        return;
    showFrameLevels(levelLock_, levelValue_, *meter);
}

void PreviewEditComponent::repaintMeter() {
    if (!isHidden() && meter->visible)
        meter->procPaint();
}

// Clears the meter's state even when the window is hidden; the repaint alone depends on
// visibility, so old levels don't return when the window is shown again.
void PreviewEditComponent::resetMeter() {
    meter->reset();
    repaintMeter();
}

// ---- window

void PreviewEditComponent::layoutChildren() {
    layoutPictureAndMeter(area, *preview, *meter, meterShown(), 0, levelMeterWidth, playerControlHeight);
}

void PreviewEditComponent::procMove() {
    layoutChildren();
}

void PreviewEditComponent::procPaint() {
    paintPreviewWindow(*this, area);
}

void PreviewEditComponent::setVisible(bool show) {
    // The base class goes first so that the isHidden() test in requestFrame sees the new state:
    // showing asks for the current frame, hiding asks for nothing.
    WindowClient::setVisible(show);
    requestFrame(cursorFrame());
}

// Hands the rebuild to the wiring object. Both a missing wiring and a refused rebuild end in the
// same exception, so a caller that gets control back normally can count on the rebuild having been
// accepted.
void PreviewEditComponent::recreateClient() {
    ComponentWiring* wiring = ComponentWiring::Get();
    if (wiring == nullptr || !wiring->recreateToolWindow(*this))
        throw System::Exception::fromMessage(
            "System::Singleton<class Component::PreviewEditComponent>::recreateInstance",
            "singleton instance not created.");
}

// With Ctrl held the sign of delta picks the zoom direction, and the cursor stays put. Otherwise
// one event moves the cursor by one frame whatever the size of delta: at frame 100, a delta of 120
// goes to 99 and -120 to 101.
void PreviewEditComponent::procMouseWheel(int32_t, int32_t, int32_t delta) {
    if (isControlHeldNow()) {
        preview->stepZoom(delta);
        return;
    }
    if (Edit::EditService* edit = editService())
        edit->setCursorFrame(cursorFrame() + (delta > 0 ? -1 : 1));
}

// ---- menus

void PreviewEditComponent::procContextMenu(int32_t x, int32_t y) {
    Edit::EditService* edit = editService();
    PreviewVideoControl& video = preview->video;
    // Holding Ctrl opens the menu without touching the selection.
    if (edit != nullptr && !isControlHeldNow()) {
        // The point on the video surface.
        const int32_t vx = x + clientRect.x - video.visibleRect.x;
        const int32_t vy = y + clientRect.y - video.visibleRect.y;
        std::shared_ptr<Edit::Object> object;
        if (const Anchor::AnchorItem* item = video.findAnchorAt(vx, vy)) {
            if (item->id == Anchor::AnchorEvent::kObjectAnchor) {
                object = item->object;
            } else if (item->id < Anchor::AnchorEvent::kObjectAnchor) {
                // An anchor with a lower id stands for its object if the list also holds an object
                // anchor with the same object and effect. Without such a partner, or with a higher
                // id, nothing is selected.
                for (const Anchor::AnchorItem& other : video.getAnchorList())
                    if (other.id == Anchor::AnchorEvent::kObjectAnchor && other.object == item->object &&
                        other.effect == item->effect) {
                        object = other.object;
                        break;
                    }
            }
        }
        if (object)
            edit->clickSelectObject(&video, object, edit->settings.clickAnchorObjectSelectGroup == 1);
    }
    // Called after the selection is settled, because appendContextMenu chooses its entries from
    // the selected objects.
    WindowClient::procContextMenu(x, y);
}

void PreviewEditComponent::appendContextMenu(Window::BaseMenu& menu) {
    Edit::EditService* edit = editService();
    Render::RenderService* render = Render::RenderService::Get();
    if (edit == nullptr) {
        WindowClient::appendContextMenu(menu);
        return;
    }
    const std::shared_ptr<Edit::Scene> scene = edit->getCurrentScene();
    // Copied into the menu actions below, so they work on the frame the menu was built for, even
    // if the cursor moves before an entry is chosen.
    const int32_t cursor = scene->cursorFrame;
    const std::vector<std::shared_ptr<Edit::Object>>& selected = scene->selection.objects;
    if (!selected.empty()) {
        EditMenuInsert insert(menu);
        edit->insertObjectEditMenu(insert);
        menu.insertSeparator();
        // One selected object with the cursor inside a section is enough to enable adding a point;
        // the others need not qualify.
        const bool inside = std::any_of(selected.begin(), selected.end(),
                                        [cursor](const auto& o) { return o->isInsideSection(cursor); });
        // A section starts at the cursor, and it or a later one is long enough to lose a point.
        const bool longFrom = std::any_of(selected.begin(), selected.end(), [cursor](const auto& o) {
            return o->getPointFrame(o->findSectionIndex(cursor)) == cursor && o->hasLongSectionFrom(cursor);
        });
        addMenuItem(
            menu, "中間点を追加", [cursor] { Edit::EditCommand::createSection(cursor); }, inside);
        addMenuItem(
            menu, "中間点を削除", [cursor] { Edit::EditCommand::deleteSection(cursor); }, longFrom);
        menu.insertSeparator();
        edit->insertObjectGroupMenu(insert);
        menu.insertSeparator();
    } else {
        const Edit::Project& project = edit->getProject();
        const bool clipboard = project.objectClipboard && !project.objectClipboard->objects.empty();
        addMenuItem(
            menu, "貼り付け", [] { Edit::EditCommand::pasteObject(); }, clipboard);
        menu.insertSeparator();
    }
    menu.insertItem("クリップボードにイメージをコピー", [this] { copyFrame(false); });
    menu.insertItem("クリップボードにイメージをコピー(背景透過)", [this] { copyFrame(true); });
    menu.insertSeparator();

    const Render::RenderVideoWorker* video = render != nullptr ? &render->video() : nullptr;
    // Reads one view flag of the video worker through a member pointer. Without a render service
    // the flags count as off, so the entries appear unchecked.
    const auto viewOn = [video](int32_t Render::RenderVideoWorker::*value) {
        return video != nullptr && video->*value != 0;
    };
    const bool grid = viewOn(&Render::RenderVideoWorker::gridXY);
    const bool cameraGrid = viewOn(&Render::RenderVideoWorker::cameraGrid);
    const bool freeView = viewOn(&Render::RenderVideoWorker::cameraFreeView);
    const bool clipping = viewOn(&Render::RenderVideoWorker::visibleClippingObject);
    // The toggles capture the state shown in the menu and set its opposite, so a click does what
    // the check mark suggested.
    addCheckItem(menu, "グリッド(XY軸)の表示", grid, [grid] { Edit::EditCommand::setGridXY(!grid); });
    addCheckItem(menu, "グリッド(カメラ制御)の表示", cameraGrid,
                 [cameraGrid] { Edit::EditCommand::setCameraGrid(!cameraGrid); });
    addCheckItem(menu, "編集視点(カメラ制御)表示", freeView,
                 [freeView] { Edit::EditCommand::setCameraFreeView(!freeView); });
    addCheckItem(menu, "クリッピングオブジェクトの視覚化", clipping,
                 [clipping] { Edit::EditCommand::setVisibleClippingObjectView(!clipping); });
    addCheckItem(menu, "音量レベルメーターの表示(プレビュー)", meterShown(),
                 [this] { setVisibleLevelMeter(); });
    menu.insertSeparator();
    {
        // The submenu lives in its own block, so it is destroyed before the next separator goes
        // into the parent menu.
        Window::BaseMenu zoom(menu, "拡大表示");
        preview->appendZoomMenu(zoom);
    }
    menu.insertSeparator();
    {
        Window::BaseMenu options(menu, "オプション");
        options.insertItem("グリッド(XY軸)の設定", [this] { showGridDialog(); });
        options.insertItem("グリッド(カメラ制御)の設定", [this] { showCameraGridDialog(); });
        options.insertItem("音量レベルメーターの設定", [this] { showLevelMeterDialog(); });
        options.insertSeparator();
        Render::MoviePlayer* p = player();
        const bool only = p != nullptr && p->getLevelMeterOnlyPlayback() != 0;
        addCheckItem(options, "再生中のみ音量レベルメーターを反映", only, [this, only] {
            if (Render::MoviePlayer* pl = player())
                pl->setLevelMeterOnlyPlayback(only ? 0 : 1);
            // Turning the restriction off requests the current frame again, which fills the meter
            // from its audio; turning it on clears the level a still frame left behind. The
            // player's setting is changed first because requestFrame tests it.
            if (only)
                requestFrame(cursorFrame());
            else
                resetMeter();
        });
        Edit::EditSettings& s = edit->settings;
        // Builds a check entry bound to one integer setting. The action keeps a reference to that
        // integer, so what it refers to has to outlive the menu: here the edit service's settings
        // and a member of this window. The function `after` may be empty.
        const auto option = [&options](const char* label, int32_t& value, std::function<void()> after) {
            addCheckItem(options, label, value != 0, [&value, after = std::move(after)] {
                // Any non-zero value counts as on, so both 1 and 5 turn into 0, and 0 turns into
                // 1.
                value = value != 0 ? 0 : 1;
                // The anchors on the render threads read the published copy.
                if (ComponentWiring* wiring = ComponentWiring::Get())
                    wiring->publishEditSettings();
                if (after)
                    after();
            });
        };
        // Passed for the options that alter what the render threads add to the frame. It runs
        // after the settings were published, so the new frame is rendered with the new value.
        const auto again = [this] { requestFrame(cursorFrame()); };
        option("シングルクリックでオブジェクトをフォーカス(プレビュー)", s.singleClickFocusAnchorObject,
               nullptr);
        option("クリック時にオブジェクトのグループを選択(プレビュー)", s.clickAnchorObjectSelectGroup,
               nullptr);
        option("オブジェクトのスナップ(プレビュー)", s.anchorObjectMoveSnap, nullptr);
        option("マウスホバー時に対象以外のアンカーを非表示", s.mouseHoverHideOtherAnchor, nullptr);
        option("オブジェクトの移動軌跡に点を表示", s.displayObjectMovePoint, again);
        option("区間のアンカー表示をオブジェクトの中心位置にする", s.displayObjectCenterAnchor, again);
        option("ショートカットキー操作の再生はシーン再生を優先", shortcutScenePlaybackPriority, nullptr);
    }
    WindowClient::appendContextMenu(menu);
}

// Flips the meter's visibility in the player, which meterShown reads back. The layout must follow
// the change, since the picture and the meter share the area, and the repaint must follow the
// layout.
void PreviewEditComponent::setVisibleLevelMeter() {
    Render::MoviePlayer* p = player();
    if (p == nullptr)
        return;
    const int32_t value = meterShown() ? 0 : 1;
    System::Log::info("Component::PreviewEditComponent::setVisibleLevelMeter",
                      "set visible level meter enable=%d", value);
    p->setVisibleLevelMeter(value);
    layoutChildren();
    procPaint();
}

void PreviewEditComponent::copyFrame(bool alpha) {
    if (Edit::EditService* edit = editService())
        edit->copyFrameImage(alpha);
}

void PreviewEditComponent::showGridDialog() {
    Edit::EditService* edit = editService();
    // The dialog is reached through a replaceable function; if none is set, the command does
    // nothing.
    if (edit == nullptr || !prompts.gridDialog)
        return;
    prompts.gridDialog(*edit->getCurrentScene());
}

void PreviewEditComponent::showCameraGridDialog() {
    Edit::EditService* edit = editService();
    if (edit == nullptr)
        return;
    // Held: the dialog's loop runs events that could drop the scene from the project.
    const std::shared_ptr<Edit::Scene> held = edit->getCurrentScene();
    Edit::Scene& scene = *held;
    // The dialog works on a copy, so cancelling leaves the scene untouched.
    CameraGridValues values{scene.gridStep, scene.gridRange};
    if (!prompts.cameraGridDialog || !prompts.cameraGridDialog(values))
        return;
    // Keeps typed values in range before they reach the scene: a step of 0.2 becomes 1, a range of
    // 200000 becomes 100000.
    values.step = std::clamp(values.step, 1.0f, 10000.0f);
    values.range = std::clamp(values.range, 10.0f, 100000.0f);
    // Opened after the dialog has closed, so no edit is in progress while the user types. The
    // scope lasts to the end of the function and so covers the writes to the scene.
    Edit::EditScope scope = edit->beginEdit();
    scope.notifyObject = true;
    scope.refreshTimeSetting = true;
    scene.gridStep = values.step;
    scene.gridRange = values.range;
    // The setting service receives the clamped values too, which keeps it in step with the scene.
    if (Setting::SettingService* settings = Setting::SettingService::Get()) {
        settings->gridStep = values.step;
        settings->gridRange = values.range;
    }
}

void PreviewEditComponent::showLevelMeterDialog() {
    Render::MoviePlayer* p = player();
    if (p == nullptr)
        return;
    LevelMeterThresholds values{p->getLevelMeterThresholdRed(), p->getLevelMeterThresholdYellow()};
    if (!prompts.levelMeterDialog || !prompts.levelMeterDialog(values))
        return;
    // Each threshold is limited to -60 to 0 on its own: 5 becomes 0 and -90 becomes -60.
    p->setLevelMeterThresholdRed(std::clamp(values.red, -60, 0));
    p->setLevelMeterThresholdYellow(std::clamp(values.yellow, -60, 0));
    layoutChildren();
    procPaint();
}

// Chooses which preview the play shortcut drives. The scene preview is taken if it has priority
// and is visible; otherwise the main preview is used if visible, and with neither condition met
// the key does nothing. Without a main preview the scene preview has priority.
void PreviewEditComponent::togglePlayShortcut() {
    Render::RenderService* render = Render::RenderService::Get();
    Edit::EditService* edit = Edit::EditService::Get();
    if (render == nullptr || edit == nullptr)
        return;
    Render::MoviePlayer& p = render->player();
    PreviewEditComponent* main = Get();
    ScenePreviewComponent* scene = ScenePreviewComponent::Get();
    const bool sceneFirst = main == nullptr || main->shortcutScenePlaybackPriority == 1;
    if (sceneFirst && scene != nullptr && !scene->isHidden()) {
        scene->togglePlayback();
        return;
    }
    if (main == nullptr || main->isHidden())
        return;
    // Tests the playing flag alone, not the play mode, so the shortcut also stops a playback
    // started in another mode.
    if (edit->getCurrentScene()->playing)
        p.stop(false);
    else
        p.play(Render::Playback, false);
}

// ---- drops

bool PreviewEditComponent::procDragOver(int32_t, int32_t, Window::DropRecord& record) {
    // A null text marks a drop that would be refused. A tooltip left from an earlier position is
    // hidden, and false reports the refusal.
    const char* text = previewDropToolTip(classifyPreviewDrop(record.files));
    if (text == nullptr) {
        Window::ToolTips::hide();
        return false;
    }
    // A copy is moved down by the cursor's height so that the pointer doesn't cover the text;
    // record.point stays as it was.
    Window::POINT at = record.point;
    at.y += Window::ToolTips::cursorHeight();
    Window::ToolTips::show(at, text, -1);
    return true;
}

bool PreviewEditComponent::procDrop(int32_t, int32_t, Window::DropRecord& record) {
    // Hidden before the drop is handled, so the tooltip doesn't stay up while files load.
    Window::ToolTips::hide();
    const EditComponent* timeline = EditComponent::Get();
    // Without a timeline window, audio is not separated from video.
    return dropOnPreview(record.files, timeline != nullptr && timeline->settings.separateVideoAudio != 0);
}

void PreviewEditComponent::procDragLeave() {
    Window::ToolTips::hide();
}

} // namespace Component
