/*
 * Runs a strip of playback controls whose state comes from the scene that the preview window
 * shows. The constructor wires each child to a callback: seek and step requests go to the window's
 * setFrame, play and stop go to the movie player. Nothing is pushed back by those callbacks;
 * updatePosition reads the frame again, compares it with the last frame and end shown, and
 * repaints on a difference. The play icon takes a separate path, through the playState event, so
 * it also follows playback started or stopped elsewhere.
 */
#include "component/player/SceneNavigateControl.h"

#include "component/player/NavigateParts.h"

#include "component/preview/PreviewControl.h"
#include "component/preview/ScenePreviewComponent.h"
#include "edit/command/FrameLengthAccess.h"
#include "edit/model/Scene.h"
#include "media/draw/VectorIcons.h"
#include "window/popup/Menu.h"

#include <functional>
#include <optional>

namespace Component {
namespace {

constexpr int32_t kScenePlayback = 4; // the render task type of the scene preview's playback

// Indexed by the Button enum and walked in step with buttons_, so the rows must keep the enum's
// order: Play, Stop, PreviousFrame, NextFrame.
constexpr NavigateButton kButtons[SceneNavigateControl::ButtonCount] = {
    {&Media::IconTriangleRight, "プレビュー再生"},
    {&Media::IconStop, "プレビュー停止"},
    {&Media::IconLeftBar, "前のフレームに移動"},
    {&Media::IconBarRight, "次のフレームに移動"},
};

} // namespace

// Members are built in the order the header declares them, and seekBar reads timeCounter.w, so
// timeCounter must stay declared before it. The offsets built from height keep 6 between
// neighbouring areas at any height: for height 30 the seek bar gets -144 and the button area
// starts at -138, then ends at -48 where the right area starts at -42.
SceneNavigateControl::SceneNavigateControl(Window::ControlContainer& container, ScenePreviewComponent& window,
                                           PreviewControl& preview, int32_t y, int32_t height)
    : WindowControlRenderTarget(container, 0, y, 0, height), window(window), preview(preview),
      inner(*this, 6, 0, -6, 0), timeCounter(inner, 0), seekBar(inner, timeCounter.w + 8, 66 - 7 * height),
      buttonArea(inner, 72 - 7 * height, 6, 42 - 3 * height, -6),
      playButton(buttonArea, navigateButtonX(Play, height), 0, height - 12, 0, kButtons[Play].icon),
      stopButton(buttonArea, navigateButtonX(Stop, height), 0, height - 12, 0, kButtons[Stop].icon),
      previousFrameButton(buttonArea, navigateButtonX(PreviousFrame, height), height - 12,
                          kButtons[PreviousFrame].icon),
      nextFrameButton(buttonArea, navigateButtonX(NextFrame, height), height - 12, kButtons[NextFrame].icon),
      rightArea(inner, 48 - 3 * height, 10, 0, -10), volumeButton(moviePlayer(), rightArea, height - 20),
      zoomButton(preview, rightArea, height - 14, height - 20),
      sceneButton(rightArea, 2 * height - 28, 0, height - 20, 0, &Media::IconList),
      buttons_{&playButton, &stopButton, &previousFrameButton, &nextFrameButton} {
    takesContextMenu = true;
    // The counter asks for the time whenever it paints, so no value has to be handed to it; a
    // repaint is enough.
    timeCounter.timeSource = [this] { return shownTime(); };
    // The lambdas write this->window because a plain window here would name the constructor's
    // parameter, which they do not capture.
    seekBar.positionCallback = [this](Control::TrackBarControl&, int32_t requested) {
        this->window.setFrame(requested);
    };
    volumeButton.tooltipText = "プレビュー再生の音量を変更";
    zoomButton.tooltipText = "プレビュー表示の拡大率を変更";
    sceneButton.tooltipText = "シーンを選択";
    if (brushList != nullptr) {
        sceneButton.iconBrush = &(*brushList)[Resource::ColorBrushList::Text];
        sceneButton.backgroundBrush = &(*brushList)[Resource::ColorBrushList::Background];
    }
    for (std::size_t k = 0; k < ButtonCount; ++k)
        buttons_[k]->tooltipText = kButtons[k].tooltip;
    playButton.clickCallback = [this](Control::ButtonControl&) { clickPlay(); };
    // The player is looked up at each click instead of being captured, so a click without a player
    // does nothing.
    stopButton.clickCallback = [this](Control::ButtonControl&) {
        if (Render::MoviePlayer* player = moviePlayer())
            player->stop(true);
    };
    previousFrameButton.clickCallback = [this](Control::ButtonControl&) {
        this->window.setFrame(this->window.previewFrame() - 1);
    };
    nextFrameButton.clickCallback = [this](Control::ButtonControl&) {
        this->window.setFrame(this->window.previewFrame() + 1);
    };
    sceneButton.clickCallback = [this](Control::ButtonControl&) { this->window.showSceneMenu(); };
    // The event below reports changes only, so the icon's first state has to be asked for here.
    Render::MoviePlayer* player = moviePlayer();
    setPlayIcon(player != nullptr && player->isPlaying(kScenePlayback));

    if (Event::EventService* events = eventService())
        addListener(events->playState, [this](int type, bool started) {
            // Playback of other task types raises the same event and must not turn this bar's
            // icon.
            if (type != kScenePlayback)
                return;
            setPlayIcon(started);
            playButton.procPaint();
        });
}

SceneNavigateControl::~SceneNavigateControl() = default;

void SceneNavigateControl::setPlayIcon(bool playing) {
    setNavigatePlayIcon(playButton, kButtons[Play], playing);
}

// Converts the frame to seconds as frame * scale / rate: frame 300 at scale 1001 and rate 30000
// gives 10.01. A missing scene or service, or a rate or scale of 0 or less, gives 0, which also
// keeps the division valid.
double SceneNavigateControl::shownTime() const {
    const Edit::Scene* scene = window.shownScene();
    const Edit::EditService* edit = editService();
    if (scene == nullptr || edit == nullptr || scene->videoRate <= 0 || scene->videoScale <= 0)
        return 0.0;
    const Edit::Scene& current = *edit->getCurrentScene();
    const int32_t frame = current.playing ? current.playingFrame.load() : scene->previewFrame;
    // The cast comes first so that the whole product is computed in double; in int32_t a long
    // scene with a large scale could overflow, and the division would drop the fraction.
    return static_cast<double>(frame) * scene->videoScale / scene->videoRate;
}

// Can be called often: it returns early unless the frame or the scene's last frame differs from
// what was shown before. The playing frame is used only while playback of this bar's type runs;
// otherwise the scene's own preview frame counts.
void SceneNavigateControl::updatePosition() {
    const Edit::Scene* scene = window.shownScene();
    const Edit::EditService* edit = editService();
    if (scene == nullptr || edit == nullptr)
        return;
    const Edit::Scene& current = *edit->getCurrentScene();
    const int32_t end = scene->lastFrame;
    const int32_t frame = current.playing && current.playMode == kScenePlayback ? current.playingFrame.load()
                                                                                : scene->previewFrame;
    // Both values start at -1, so the first call with a real frame gets past this test.
    if (frame == shownFrame_ && end == shownEnd_)
        return;
    shownFrame_ = frame;
    shownEnd_ = end;
    seekBar.setRange(0, end);
    seekBar.setPosition(frame);
    seekBar.updateGeometry();
    // While nothing can be painted, the enabled states must still be brought up to date, because
    // the remembered frame would make the next call return early.
    if (!Control::canPaintControl(*this)) {
        updateButtons(frame, end);
        return;
    }
    Control::ControlPaintScope scope(*this);
    seekBar.procPaint();
    timeCounter.procPaint();
    updateButtons(frame, end);
}

// Previous is enabled away from frame 0 and next away from the end: frame 0 of 100 gives {false,
// true}, and a scene whose last frame is 0 disables both. Index i maps to the button PreviousFrame
// + i, so these two must stay adjacent in the enum.
void SceneNavigateControl::updateButtons(int32_t frame, int32_t end) {
    const std::array<bool, 2> enabled = {frame != 0, frame != end};
    // Opened at the first button that changes and kept for the second, so a call that changes
    // nothing starts no painting.
    std::optional<Control::ControlPaintScope> scope;
    for (std::size_t i = 0; i < enabled.size(); ++i) {
        Control::IconButtonControl& control = *buttons_[PreviousFrame + i];
        if (control.enabled == enabled[i])
            continue;
        control.enabled = enabled[i];
        if (!scope && Control::canPaintControl(*this))
            scope.emplace(*this);
        control.procPaint();
    }
}

// Acts as a toggle: a click during playback stops it instead of starting another one. The running
// test takes no task type, so other playback is stopped by the click as well. A hidden preview
// window ignores the click.
void SceneNavigateControl::clickPlay() {
    if (window.isHidden())
        return;
    Render::MoviePlayer* player = moviePlayer();
    if (player == nullptr)
        return;
    if (player->isPlaying())
        player->stop(false);
    else
        player->play(kScenePlayback, false);
}

void SceneNavigateControl::moveToSpecifiedTime() {
    const Edit::Scene* scene = window.shownScene();
    Edit::FrameLengthAccess* dialog = Edit::getFrameLengthAccess();
    if (scene == nullptr || dialog == nullptr)
        return;
    // The dialog starts from the current preview frame; an empty answer leaves that frame
    // unchanged.
    if (const std::optional<int32_t> frame =
            dialog->askFrameLength("指定時間に移動", *scene, scene->previewFrame))
        window.setFrame(*frame);
}

void SceneNavigateControl::procContextMenu(int32_t, int32_t) {
    Render::MoviePlayer* player = moviePlayer();
    const bool playing = player != nullptr && player->isPlaying();
    Window::PopupMenu menu;
    // The items receive a way to find the player, not the pointer, so the lookup happens when it
    // is called and not when the menu is built.
    addPlaybackItems(menu, kScenePlayback, playing, [this] { return moviePlayer(); });
    addNavigateItem(
        menu, "指定時間に移動", [this] { moveToSpecifiedTime(); }, false);
    menu.show();
}

void SceneNavigateControl::procPaint() {
    if (!Control::canPaintControl(*this))
        return;
    Control::ControlPaintScope scope(*this);
    // The fill covers the whole bar, so it has to come before the children, which all paint inside
    // the same scope.
    fillArea((*brushList)[Resource::ColorBrushList::Background]);
    timeCounter.procPaint();
    seekBar.procPaint();
    for (Control::IconButtonControl* button : buttons_)
        button->procPaint();
    volumeButton.procPaint();
    zoomButton.procPaint();
    sceneButton.procPaint();
}

} // namespace Component
