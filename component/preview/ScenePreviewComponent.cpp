/*
 * Runs the window that shows a chosen scene at that scene's own preview frame. Scrubbing, wheel
 * steps, scene changes and linked cursor moves end in setFrame, which stores the frame in the
 * scene and asks the video and audio workers for it. Their callbacks fill frameImage_ and
 * levelValue_ and post an event, and onFrameRendered and onAudioRendered then show the result on
 * the main thread. While scene playback runs, setFrame does nothing and the movie player's frames
 * are shown instead. refresh brings scene, title, frame and linked objects back in step, in that
 * order.
 */
#include "component/preview/ScenePreviewComponent.h"

#include "component/ComponentWiring.h"
#include "component/player/LevelMeterControl.h"
#include "component/player/SceneNavigateControl.h"
#include "component/preview/PreviewFrames.h"
#include "component/preview/PreviewWindowParts.h"
#include "component/timeline/EditComponent.h"
#include "core/app/SettingService.h"
#include "core/log/Log.h"
#include "core/text/TranslateService.h"
#include "core/thread/MainThread.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Project.h"
#include "edit/model/Scene.h"
#include "effect/EffectBase.h"
#include "platform/KeyMap.h"
#include "render/RenderAudioWorker.h"
#include "render/RenderService.h"
#include "render/RenderVideoWorker.h"
#include "window/WindowHandle.h"
#include "window/WindowMouseService.h"
#include "window/control/TitleControl.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Component {

namespace {

ScenePreviewComponent* liveInstance = nullptr;

// Returns the text unchanged when translation is inactive or its service is absent.
std::string translated(const char* text) {
    if (Translate::isActive())
        if (const Translate::TranslateService* service = Translate::TranslateService::Get())
            return std::string(service->translateText(text));
    return text;
}

} // namespace

// Converts a time within an object to a frame offset from its start, or -1 when it falls on none
// of its `length` frames. At rate 30000 and scale 1001, 2.0 seconds is 59.94 frames and rounds to
// 60, so an object of 60 frames (offsets 0 to 59) gives -1.
int64_t referenceFrameOffset(double seconds, int32_t rate, int32_t scale, int32_t length) {
    if (!std::isfinite(seconds) || rate <= 0 || scale <= 0)
        return -1;
    // A time slightly below 0 still counts as the first frame: -0.01 seconds at 30 frames per
    // second is -0.3, which rounds to -0.0 and passes the test for >= 0.
    const double frames = std::nearbyint(seconds * rate / scale);
    // Beyond the 32-bit frame numbers the time names no frame of the object.
    if (!(frames >= 0.0) || frames > static_cast<double>(std::numeric_limits<int32_t>::max()))
        return -1;
    const auto offset = static_cast<int64_t>(frames);
    return offset < length ? offset : -1;
}

ScenePreviewComponent::ScenePreviewComponent(const Window::DockBuiltin& builtin)
    : WindowClientRenderTarget(builtin.title, builtin.section, builtin.layout, builtin.flags),
      area(hostWindow, depth, &clientRect, &clientRect) {
    takesContextMenu = true;
    takesRightButton = true;
    takesWheel = true;
    binding_ = std::make_unique<System::Config::Binding>(settings_, previewStateFile());
    playerControlHeight = EditComponent::readLayoutValue("PlayerControlHeight", false);
    levelMeterWidth = EditComponent::readLayoutValue("LevelMeterWidth", false);
    titleHeight = EditComponent::readLayoutValue("ListItemHeight", false);
    const int32_t h = playerControlHeight, w = levelMeterWidth, t = titleHeight;
    title = std::make_unique<WindowTitleControl>(area, *this, t, "シーン再生", nullptr, true);
    title->clickCallback = [this](WindowTitleControl&) { showSceneMenu(); };
    title->addMenuButton([this] { WindowClient::procContextMenu(0, 0); });
    preview = std::make_unique<PreviewControl>(area, 0, t, -w, -h, &displayZoom);
    meter = std::make_unique<LevelMeterControl>(moviePlayer(), area, -w, t, 0, -h);
    bar = std::make_unique<SceneNavigateControl>(area, *this, *preview, -h, h);
    // The picture is this window's: scrubbing, clicks and pans, no anchors.
    if (Window::WindowMouseService* mouse = Window::WindowMouseService::Get()) {
        mouse->removeMouse(&preview->video);
        mouse->removeMouse(preview.get());
    }
    layoutChildren();

    if (Event::EventService* events = eventService()) {
        addListener(events->cursorFrame, [this](int frame) { onCursorFrame(frame); });
        // An edit to an object can alter the picture without moving the frame, so the same frame
        // is requested again.
        addListener(events->objectChange, [this](const std::shared_ptr<Edit::Object>&) {
            if (scene_)
                setFrame(scene_->previewFrame);
        });
        addListener(events->changeScene, [this](int) { refresh(); });
        addListener(events->previewFrame, [this](int type, int frame) { onFrameRendered(type, frame); });
        addListener(events->audioLevel, [this](int type, int frame) { onAudioRendered(type, frame); });
        addListener(events->playState, [this](int type, bool started) {
            if (type == Render::ScenePreviewPlayback && !started) {
                meter->reset();
                repaintMeter();
            }
        });
    }
    // refresh returns at once while the window is hidden, so the scene and title are set here for
    // a window that starts hidden.
    if (Edit::EditService* edit = editService())
        selectScene(edit->getProject().previewScene);
    updateTitle();
    setShown(!isHidden());
    // The hook finds the window through Get() instead of capturing it, so a call made while no
    // instance is live does nothing.
    if (Render::RenderService* render = Render::RenderService::Get())
        render->player().hooks.scenePreviewFrame = [](int32_t frame) {
            if (ScenePreviewComponent* window = Get())
                window->setFrame(frame);
        };
    liveInstance = this;
    // Comes last because it reaches setFrame, which uses the controls and the scene set up above.
    refresh();
}

ScenePreviewComponent::~ScenePreviewComponent() {
    if (liveInstance == this)
        liveInstance = nullptr;
    if (Render::RenderService* render = Render::RenderService::Get()) {
        render->player().hooks.scenePreviewFrame = nullptr;
        render->video().scenePreviewShown = false;
        render->audio().scenePreviewShown = false;
        // The request callbacks capture this window and write its image and levels, so requests
        // are cancelled before the controls and members go.
        render->video().cancelRequests(Render::ScenePreview);
        render->audio().cancelRequests(Render::ScenePreview);
    }
    // Controls go in reverse order of their making; the bar was built with a reference to the
    // preview and must not outlive it.
    bar.reset();
    meter.reset();
    preview.reset();
    title.reset();
}

ScenePreviewComponent* ScenePreviewComponent::Get() {
    return liveInstance;
}

bool ScenePreviewComponent::playsHere() const {
    const Edit::EditService* edit = editService();
    if (edit == nullptr)
        return false;
    // The playing state is read from the scene being edited, which need not be the scene shown
    // here. The mode test tells this window's playback from the edit preview's.
    const Edit::Scene& current = *edit->getCurrentScene();
    return current.playing && current.playMode == Render::ScenePreviewPlayback;
}

bool ScenePreviewComponent::meterShown() const {
    const Render::MoviePlayer* p = moviePlayer();
    // Without a player the meter counts as shown.
    return p == nullptr || p->getVisibleLevelMeterScene() == 1;
}

int32_t ScenePreviewComponent::previewFrame() const {
    return scene_ ? scene_->previewFrame : 0;
}

void ScenePreviewComponent::setShown(bool shown) {
    if (Render::RenderService* render = Render::RenderService::Get()) {
        render->video().scenePreviewShown = shown;
        render->audio().scenePreviewShown = shown;
    }
}

// ---- scene and frame

void ScenePreviewComponent::selectScene(int32_t index) {
    Edit::EditService* edit = editService();
    if (edit == nullptr)
        return;
    Edit::Project& project = edit->getProject();
    // An index that names no scene falls back to scene 0, and the corrected index is written to
    // the project so that later calls start from it. If scene 0 is absent too, scene_ becomes
    // null, which the other methods test for.
    std::shared_ptr<Edit::Scene> scene = project.findScene(index);
    if (!scene) {
        index = 0;
        scene = project.findScene(0);
    }
    project.previewScene = index;
    if (scene == scene_)
        return;
    scene_ = std::move(scene);
}

void ScenePreviewComponent::updateTitle() {
    shownTitle_ = translated("シーン再生");
    if (scene_) {
        shownTitle_ += " - ";
        shownTitle_ += scene_->name;
    }
    // Also the floating window's caption.
    if (title)
        title->setTitle(shownTitle_);
}

std::string ScenePreviewComponent::getWindowTitle() const {
    // shownTitle_ is empty until the constructor's first updateTitle; the base title stands in
    // until then.
    return shownTitle_.empty() ? WindowClient::getWindowTitle() : shownTitle_;
}

void ScenePreviewComponent::refresh() {
    if (isHidden() || editService() == nullptr)
        return;
    // Playback is stopped first because setFrame ignores calls while this window plays.
    if (playsHere())
        if (Render::MoviePlayer* p = moviePlayer())
            p->stop(false);
    // The index is read again from the project, which picks up a choice made in the scene menu as
    // well as a project whose scenes have changed.
    selectScene(editService()->getProject().previewScene);
    updateTitle();
    if (scene_)
        setFrame(scene_->previewFrame);
    collectLinkedObjects();
}

// Lists the objects of the shown scene whose effects refer to the scene being edited, so that a
// cursor move searches these alone. An object is added once for each such effect; repeats don't
// alter the nearest frame that findLinkedFrame picks.
void ScenePreviewComponent::collectLinkedObjects() {
    // Cleared before the tests, so with linking off or no scene the list stays empty and no linked
    // frame is found.
    linked_.clear();
    const Edit::EditService* edit = editService();
    if (linkSceneFrame != 1 || !scene_ || edit == nullptr)
        return;
    const int32_t edited = edit->getCurrentScene()->index;
    for (int32_t layer = 0; layer <= scene_->lastLayer; ++layer)
        for (const std::shared_ptr<Edit::Object>& object : scene_->getLayer(layer).objects)
            for (const std::shared_ptr<Effect::EffectBase>& effect : object->effects)
                if (effect->isReferenceScene(edited))
                    linked_.push_back(object);
}

void ScenePreviewComponent::setFrame(int32_t frame) {
    Render::RenderService* render = Render::RenderService::Get();
    if (isHidden() || !scene_ || playsHere())
        return;
    // std::clamp needs an upper bound not below the lower one, so a lastFrame of -1 is raised to
    // 0. The frame is stored and the bar moved even when no render service exists to draw it.
    scene_->previewFrame = std::clamp(frame, 0, std::max(scene_->lastFrame, 0));
    bar->updatePosition();
    if (render == nullptr)
        return;
    const int32_t index = scene_->index, shown = scene_->previewFrame;
    ++statistics_.videoRequests;
    render->video().requestRenderingFrame(
        Render::ScenePreview, index, shown,
        [this](int32_t f, Media::RenderBuffer& buffer, Anchor::AnchorList*) {
            // The image is filled before the event is posted, so the main thread finds the new
            // picture when it handles the event.
            frameImage_.update(buffer);
            statistics_.framesRendered.fetch_add(1, std::memory_order_relaxed);
            System::MainThread::postEventCommand(Event::EventCommandType::ScenePreviewFrame,
                                                 static_cast<int>(f));
        });
    // When the meter is set to work during playback only, a single frame needs no sound and just
    // the picture is requested.
    const Render::MoviePlayer* p = moviePlayer();
    if (p != nullptr && p->getLevelMeterOnlyPlayback() == 1)
        return;
    ++statistics_.audioRequests;
    render->audio().requestRenderingFrame(
        Render::ScenePreview, index, shown, [this](int32_t f, Media::AudioBuffer& buffer) {
            // Measuring happens outside the lock, which covers only the copy. onAudioRendered
            // passes the same lock to showFrameLevels, so the meter can't read a half-written
            // value.
            const Render::MoviePlayer::LevelMeterValue value = measureFrameLevels(f, buffer);
            {
                std::lock_guard guard(levelLock_);
                levelValue_ = value;
            }
            System::MainThread::postEventCommand(Event::EventCommandType::SceneAudioLevel,
                                                 static_cast<int>(f));
        });
}

void ScenePreviewComponent::onCursorFrame(int32_t frame) {
    const Edit::EditService* edit = editService();
    if (isHidden() || edit == nullptr || !scene_)
        return;
    // When the shown scene is also the edited one, the cursor frame applies directly and the
    // search through referring objects is skipped.
    if (linkCursorFrame == 1 && edit->getCurrentScene() == scene_) {
        setFrame(frame);
        return;
    }
    if (linkSceneFrame == 1) {
        const int32_t linked = findLinkedFrame();
        // A result of -1 leaves the preview where it is.
        if (linked >= 0)
            setFrame(linked);
    }
}

// Finds the frame of the shown scene at which a linked object displays the edited scene's cursor
// frame, or -1. With several candidates the one nearest the current preview frame wins, so the
// view moves as little as possible. At 30 frames per second, an object from 100 to 159 and a time
// of 0.5 seconds give offset 15 and candidate 115; with the preview at 120 it beats a candidate at
// 300, by 5 against 180.
int32_t ScenePreviewComponent::findLinkedFrame() const {
    const Edit::EditService* edit = editService();
    if (!scene_ || edit == nullptr || scene_->videoRate <= 0 || scene_->videoScale <= 0)
        return -1;
    const Edit::Scene& edited = *edit->getCurrentScene();
    const int32_t rate = scene_->videoRate, scale = scene_->videoScale;
    const int64_t current = scene_->previewFrame;
    int64_t best = -1, bestDistance = 0;
    for (const std::shared_ptr<Edit::Object>& object : linked_) {
        if (scene_->getLayer(object->layerIndex).properties->hide)
            continue;
        // The end frame is inclusive, hence the + 1; 64 bits keep the difference from overflowing.
        const int64_t length = static_cast<int64_t>(object->end) - object->start + 1;
        const double seconds = static_cast<double>(length) * scale / rate;
        for (const std::shared_ptr<Effect::EffectBase>& effect : object->effects) {
            if (effect->disable) {
                // A disabled filter is skipped alone, while any other disabled effect ends the
                // search through this object's remaining effects.
                if (effect->effectType != Effect::EffectBase::kFilter)
                    break;
                continue;
            }
            if (!effect->isReferenceScene(edited.index))
                continue;
            // Starts from the object's full length for each effect, so one effect's result doesn't
            // carry over to the next.
            double time = seconds;
            if (!effect->getReferenceSceneTime(edited.index, edited.cursorFrame, time))
                continue;
            const int64_t offset = referenceFrameOffset(
                time, rate, scale, static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX)));
            if (offset < 0)
                continue;
            const int64_t candidate = object->start + offset;
            // A start near the 32-bit limit plus an offset can pass it; such a candidate is
            // dropped, which keeps the final cast exact.
            if (candidate > INT32_MAX)
                continue;
            const int64_t distance = candidate > current ? candidate - current : current - candidate;
            // The strict comparison keeps the first candidate found when two are equally near.
            if (best < 0 || distance < bestDistance)
                best = candidate, bestDistance = distance;
        }
    }
    return static_cast<int32_t>(best);
}

void ScenePreviewComponent::onFrameRendered(int32_t type, int32_t) {
    if (isHidden())
        return;
    if (type == Render::ScenePreview) {
        preview->setImage(frameImage_);
        return;
    }
    // Drops frames of another playback type and notifications that arrive after this window's
    // playback has ended.
    if (type != Render::ScenePreviewPlayback || !playsHere())
        return;
    if (Render::MoviePlayer* p = moviePlayer()) {
        showPlaybackFrame(*p, *preview, *meter, meterShown());
        bar->updatePosition();
    }
}

void ScenePreviewComponent::onAudioRendered(int32_t type, int32_t) {
    const Render::MoviePlayer* p = moviePlayer();
    // Tested again here because the meter or its playback-only setting may have been switched
    // while the request was under way.
    if (isHidden() || type != Render::ScenePreview || (p != nullptr && p->getLevelMeterOnlyPlayback() != 0) ||
        !meterShown())
        return;
    showFrameLevels(levelLock_, levelValue_, *meter);
}

void ScenePreviewComponent::repaintMeter() {
    if (!isHidden() && meter->visible)
        meter->procPaint();
}

void ScenePreviewComponent::togglePlayback() {
    Render::MoviePlayer* p = moviePlayer();
    const Edit::EditService* edit = editService();
    if (p == nullptr || edit == nullptr || isHidden())
        return;
    // Stops whichever playback the edited scene is running, including one started for the other
    // preview.
    if (edit->getCurrentScene()->playing)
        p->stop(false);
    else
        p->play(Render::ScenePreviewPlayback, false);
}

// ---- mouse

void ScenePreviewComponent::procLButtonDown(int32_t x, int32_t y) {
    // procMouseDrag adds its distance to this frame, so it must be taken at the press, before
    // setFrame moves it.
    dragStartFrame_ = previewFrame();
    if (router != nullptr)
        router->beginDrag(x, y, Window::Cursor::Program129);
}

void ScenePreviewComponent::procMouseDrag(int32_t dx, int32_t) {
    // One pixel is one frame, counted from the press: from frame 100, a dx of 25 gives 125 and a
    // dx of 0 returns to 100. The sum is made in 64 bits and cut to 32, then setFrame limits it to
    // the scene.
    setFrame(static_cast<int32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(dragStartFrame_) + dx, INT32_MIN, INT32_MAX)));
}

void ScenePreviewComponent::procLButtonUp(int32_t, int32_t) {
    // A release after a drag only ends the scrub; a plain click toggles playback.
    if (router != nullptr && router->dragStarted)
        return;
    togglePlayback();
}

void ScenePreviewComponent::procRButtonDown(int32_t x, int32_t y) {
    Window::WindowMouseService* mouse = router;
    // The right button pans the picture by passing the press on to the preview control. That works
    // only while this window still holds the press and the router agrees to hand it over.
    if (mouse == nullptr || mouse->pressedTarget != this || !mouse->handOverPress(preview.get()))
        return;
    // The area left the router's hit list; the drag it starts goes through the router's press.
    preview->router = mouse;
    // Moves the point from this window's hit rectangle to the preview's. With origins (200, 50)
    // and (200, 80), a press at (10, 40) becomes (10, 10).
    preview->procMButtonDown(x + hitRect->x - preview->hitRect->x, y + hitRect->y - preview->hitRect->y);
    // The router is lent for this one call, since the preview was taken off the mouse service in
    // the constructor.
    preview->router = nullptr;
}

void ScenePreviewComponent::procMouseWheel(int32_t, int32_t, int32_t delta) {
    if (isControlHeldNow()) {
        preview->stepZoom(delta);
        return;
    }
    // Each wheel message moves one frame whatever the size of delta: up goes back, down goes
    // forward. setFrame stops it at the scene's ends.
    setFrame(previewFrame() + (delta > 0 ? -1 : 1));
}

// ---- menus

void ScenePreviewComponent::procContextMenu(int32_t x, int32_t y) {
    if (!scene_)
        return;
    WindowClient::procContextMenu(x, y);
}

void ScenePreviewComponent::appendContextMenu(Window::BaseMenu& menu) {
    if (scene_) {
        addCheckItem(menu, "同じシーンのフレーム移動に連動", linkCursorFrame != 0,
                     [this] { linkCursorFrame = linkCursorFrame != 0 ? 0 : 1; });
        addCheckItem(menu, "参照シーンのフレーム移動に連動", linkSceneFrame != 0,
                     [this] { linkSceneFrame = linkSceneFrame != 0 ? 0 : 1; });
        addCheckItem(menu, "音量レベルメーターの表示(シーン再生)", meterShown(),
                     [this] { setVisibleLevelMeterScene(); });
        menu.insertSeparator();
        {
            // The block ends the submenu object's life before the next separator is added to the
            // parent menu.
            Window::BaseMenu zoom(menu, "拡大表示");
            preview->appendZoomMenu(zoom);
        }
        menu.insertSeparator();
    }
    WindowClient::appendContextMenu(menu);
}

void ScenePreviewComponent::setVisibleLevelMeterScene() {
    Render::MoviePlayer* p = moviePlayer();
    if (p == nullptr)
        return;
    const int32_t value = meterShown() ? 0 : 1;
    System::Log::info("Component::ScenePreviewComponent::setVisibleLevelMeterScene",
                      "set visible level meter enable=%d", value);
    // The player keeps the switch and layoutChildren reads it back through meterShown, so it must
    // be set before the layout.
    p->setVisibleLevelMeterScene(value);
    layoutChildren();
    procPaint();
}

void ScenePreviewComponent::showSceneMenu() {
    Edit::EditService* edit = editService();
    if (edit == nullptr)
        return;
    Window::PopupMenu menu;
    for (const std::shared_ptr<Edit::Scene>& scene : edit->getProject().getSceneList()) {
        const int32_t index = scene->index;
        const Window::BaseMenu::Item item = menu.insertItem(scene->name, [this, index] {
            // selectScene stores the index in the project, where refresh reads it again; the other
            // order would refresh the old scene. Capturing the index instead of the scene lets
            // selectScene look it up afresh when the item is picked.
            selectScene(index);
            refresh();
        });
        item.setRadioCheck();
        if (Window::MenuItem* shown = item.menu->findCommand(item.id))
            shown->checked = scene == scene_;
    }
    menu.show();
}

// ---- window

void ScenePreviewComponent::layoutChildren() {
    layoutPictureAndMeter(area, *preview, *meter, meterShown(), titleHeight, levelMeterWidth,
                          playerControlHeight);
}

void ScenePreviewComponent::procMove() {
    layoutChildren();
}

void ScenePreviewComponent::procPaint() {
    paintPreviewWindow(*this, area);
}

void ScenePreviewComponent::setVisible(bool show) {
    // The base call comes first because refresh asks isHidden.
    WindowClient::setVisible(show);
    setShown(show);
    // Hiding drops the references to the linked objects, as refresh then returns early. Showing
    // collects them again.
    linked_.clear();
    refresh();
}

void ScenePreviewComponent::recreateClient() {
    ComponentWiring* wiring = ComponentWiring::Get();
    // The wiring does the recreating; without one, or when it reports failure, the caller gets an
    // exception.
    if (wiring == nullptr || !wiring->recreateToolWindow(*this))
        throw System::Exception::fromMessage(
            "System::Singleton<class Component::ScenePreviewComponent>::recreateInstance",
            "singleton instance not created.");
}

} // namespace Component
