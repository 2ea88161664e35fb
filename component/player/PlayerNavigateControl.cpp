/*
 * Connects the playback bar's controls to the edit service, the movie player and the event
 * service. Clicks and seeks go out as requests or scene changes, and the display is brought up to
 * date by listeners that read the current scene again. updatePosition gathers the seek bar's
 * values, compares them with `shown_` and repaints only on a difference; updateButtons does the
 * same with each button's enabled flag. Frame range changes all pass through storeFrameRange,
 * which writes the scene before it tells others.
 */
#include "component/player/PlayerNavigateControl.h"

#include "component/player/NavigateParts.h"
#include "component/preview/PreviewControl.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "media/draw/VectorIcons.h"
#include "window/popup/Menu.h"

#include <functional>
#include <optional>

namespace Component {
namespace {

constexpr int32_t kPlayback = 3; // the render task type of the current scene's playback

// Indexed by the Button enum, as is buttons_, so the order of the entries must follow the enum.
constexpr NavigateButton kButtons[PlayerNavigateControl::ButtonCount] = {
    {&Media::IconTriangleRight, "プレビュー再生"},
    {&Media::IconStop, "プレビュー停止"},
    {&Media::IconLeftBar, "前のフレームに移動"},
    {&Media::IconBarRight, "次のフレームに移動"},
    {&Media::IconBackward, "前のセクションに移動"},
    {&Media::IconForward, "次のセクションに移動"},
    {&Media::IconToStart, "範囲選択の開始フレームに設定"},
    {&Media::IconToEnd, "範囲選択の終了フレームに設定"},
};

// The seek bar follows the playing frame only in the main preview's playback.
bool playsHere(const Edit::Scene& scene) {
    return scene.playing && scene.playMode == kPlayback;
}

} // namespace

// Keeps the old end if it is not before the cursor, otherwise runs to the last frame. With
// lastFrame 200: cursor 50 and end 80 give {50, 80}; cursor 50 and end 30 give {50, 200}. A cursor
// past the last frame swaps the two, so cursor 250 gives {200, 250} and the range stays ascending.
std::pair<int32_t, int32_t> frameRangeFromStart(const Edit::Scene& scene) {
    const int32_t cursor = scene.cursorFrame;
    if (cursor < 0)
        return {cursor, -1};
    const int32_t end = scene.selectFrameEnd;
    if (end >= 0 && end >= cursor)
        return {cursor, end};
    if (scene.lastFrame < cursor)
        return {scene.lastFrame, cursor};
    return {cursor, scene.lastFrame};
}

// Keeps the old start if it is set and not after the cursor, otherwise begins at frame 0. Cursor
// 50 gives {20, 50} with start 20, but {0, 50} with start 70 or -1.
std::pair<int32_t, int32_t> frameRangeFromEnd(const Edit::Scene& scene) {
    const int32_t cursor = scene.cursorFrame;
    if (cursor < 0)
        return {-1, cursor};
    const int32_t start = scene.selectFrameStart;
    return {start >= 0 && start <= cursor ? start : 0, cursor};
}

// The negative offsets fit together as distances from the right edge of `inner`. For height 40 the
// button area runs from -318 to -52, which is 266 px: eight buttons of 28 and seven gaps of 6. The
// seek bar ends 6 px before it at -324, and the right area starts 6 px after it at -46, holding
// two 20 px buttons and a gap of 6. Another button or size means changing these terms together.
// Members are initialised in declaration order, so timeCounter must stay declared before seekBar,
// which reads its width.
PlayerNavigateControl::PlayerNavigateControl(Window::ControlContainer& container, PreviewControl& preview,
                                             int32_t y, int32_t height)
    : WindowControlRenderTarget(container, 0, y, 0, height), preview(preview), inner(*this, 6, 0, -6, 0),
      timeCounter(inner, 0), seekBar(inner, timeCounter.w + 8, 76 - 10 * height),
      buttonArea(inner, 82 - 10 * height, 6, 28 - 2 * height, -6),
      playButton(buttonArea, navigateButtonX(Play, height), 0, height - 12, 0, kButtons[Play].icon),
      stopButton(buttonArea, navigateButtonX(Stop, height), 0, height - 12, 0, kButtons[Stop].icon),
      previousFrameButton(buttonArea, navigateButtonX(PreviousFrame, height), height - 12,
                          kButtons[PreviousFrame].icon),
      nextFrameButton(buttonArea, navigateButtonX(NextFrame, height), height - 12, kButtons[NextFrame].icon),
      previousSectionButton(buttonArea, navigateButtonX(PreviousSection, height), 0, height - 12, 0,
                            kButtons[PreviousSection].icon),
      nextSectionButton(buttonArea, navigateButtonX(NextSection, height), 0, height - 12, 0,
                        kButtons[NextSection].icon),
      rangeStartButton(buttonArea, navigateButtonX(RangeStart, height), 0, height - 12, 0,
                       kButtons[RangeStart].icon),
      rangeEndButton(buttonArea, navigateButtonX(RangeEnd, height), 0, height - 12, 0,
                     kButtons[RangeEnd].icon),
      rightArea(inner, 34 - 2 * height, 10, 0, -10), volumeButton(moviePlayer(), rightArea, height - 20),
      zoomButton(preview, rightArea, height - 14, height - 20), buttons_{&playButton,
                                                                         &stopButton,
                                                                         &previousFrameButton,
                                                                         &nextFrameButton,
                                                                         &previousSectionButton,
                                                                         &nextSectionButton,
                                                                         &rangeStartButton,
                                                                         &rangeEndButton} {
    takesContextMenu = true;
    timeCounter.timeSource = [this] { return shownTime(); };
    // Only passes the request on; the bar's own position is set in updatePosition, which the
    // cursorFrame listener runs.
    seekBar.positionCallback = [this](Control::TrackBarControl&, int32_t requested) {
        editService()->setCursorFrame(requested);
    };
    volumeButton.tooltipText = "プレビュー再生の音量を変更";
    zoomButton.tooltipText = "プレビュー表示の拡大率を変更";
    setUpButtons();
    // The defaults in shown_ use -2 for the range, while a cleared range is -1, so this first call
    // does not mistake a scene without a range for one already shown.
    updatePosition();

    // Without an event service the bar keeps working for clicks but no longer follows changes made
    // elsewhere.
    Event::EventService* events = eventService();
    if (events == nullptr)
        return;
    addListener(events->playState, [this](int type, bool started) {
        if (type != kPlayback)
            return;
        setPlayIcon(started);
        playButton.procPaint();
    });
    // The event carries a start and a count, while the seek bar takes a start and an end: 100 and
    // 50 become 100..150. This handler and the next write to the seek bar without touching shown_,
    // so a later updatePosition can find a difference and set the same values again.
    addListener(events->timelineRange, [this](int first, int count) {
        const int32_t last = first + count;
        if (first == seekBar.selectionFirst && last == seekBar.selectionLast)
            return;
        seekBar.setSelectionRange(first, last);
        seekBar.procPaint();
    });
    addListener(events->selectRange, [this](int start, int end) {
        if (start == seekBar.highlightFirst && end == seekBar.highlightLast)
            return;
        seekBar.setHighlightRange(start, end);
        seekBar.procPaint();
    });
    addListener(events->cursorFrame, [this](int) { updatePosition(); });
    addListener(events->objectChange, [this](const std::shared_ptr<Edit::Object>&) { updatePosition(); });
    addListener(events->changeScene, [this](int) { updatePosition(); });
    addListener(events->focusObject, [this](const std::shared_ptr<Edit::Object>&) { updateButtons(); });
    // The scene preview's playback leaves the seek bar at the cursor, but the time shows its frame.
    addListener(events->previewFrame, [this](int type, int) {
        if (type != kPlayback)
            timeCounter.procPaint();
    });
}

PlayerNavigateControl::~PlayerNavigateControl() = default;

// The loop gives the play button its "play" tooltip too, so setPlayIcon has to come after it or a
// running playback would lose its pause tooltip.
void PlayerNavigateControl::setUpButtons() {
    for (std::size_t k = 0; k < ButtonCount; ++k)
        buttons_[k]->tooltipText = kButtons[k].tooltip;
    playButton.clickCallback = [this](Control::ButtonControl&) { clickPlay(); };
    stopButton.clickCallback = [this](Control::ButtonControl&) {
        if (Render::MoviePlayer* player = moviePlayer())
            player->stop(true);
    };
    // The service and the cursor are read at each click, so repeated clicks add up from the
    // current frame. There is no range check here; updateButtons disables the buttons at frame 0
    // and at the last frame.
    const auto step = [this](int32_t delta) {
        Edit::EditService* edit = editService();
        edit->setCursorFrame(edit->getCurrentScene()->cursorFrame + delta);
    };
    previousFrameButton.clickCallback = [step](Control::ButtonControl&) { step(-1); };
    nextFrameButton.clickCallback = [step](Control::ButtonControl&) { step(1); };
    previousSectionButton.clickCallback = [](Control::ButtonControl&) {
        Edit::EditCommand::moveCursorToPrevSection();
    };
    nextSectionButton.clickCallback = [](Control::ButtonControl&) {
        Edit::EditCommand::moveCursorToNextSection();
    };
    rangeStartButton.clickCallback = [this](Control::ButtonControl&) { setFrameRangeStart(); };
    rangeEndButton.clickCallback = [this](Control::ButtonControl&) { setFrameRangeEnd(); };
    // A playback that is already running was announced before the listeners existed, so the first
    // icon comes from asking the player.
    Render::MoviePlayer* player = moviePlayer();
    setPlayIcon(player != nullptr && player->isPlaying(kPlayback));
}

void PlayerNavigateControl::setPlayIcon(bool playing) {
    setNavigatePlayIcon(playButton, kButtons[Play], playing);
}

// Frame 300 at rate 30000 and scale 1001 gives 300 * 1001 / 30000 = 10.01 seconds. A missing
// service or a rate or scale that is not positive gives 0. Unlike the seek bar, the time follows
// the playing frame in every kind of playback.
double PlayerNavigateControl::shownTime() const {
    Edit::EditService* edit = editService();
    if (edit == nullptr)
        return 0.0;
    const Edit::Scene& scene = *edit->getCurrentScene();
    if (scene.videoRate <= 0 || scene.videoScale <= 0)
        return 0.0;
    const int32_t frame = scene.playing ? scene.playingFrame.load() : scene.cursorFrame;
    return static_cast<double>(frame) * scene.videoScale / scene.videoRate;
}

void PlayerNavigateControl::updatePosition() {
    if (editService() == nullptr)
        return;
    const Edit::Scene& scene = *editService()->getCurrentScene();
    SeekValues values;
    values.end = scene.lastFrame;
    values.rangeStart = scene.selectFrameStart;
    values.rangeEnd = scene.selectFrameEnd;
    // While the main playback runs, the band of visible frames is collapsed to 0..0 and the cursor
    // follows the playing frame.
    if (playsHere(scene)) {
        values.cursor = scene.playingFrame;
        values.first = values.last = 0;
    } else {
        values.cursor = scene.cursorFrame;
        values.first = scene.displayFrame;
        values.last = scene.displayFrame + scene.visibleFrameCount;
    }
    if (values == shown_)
        return;
    shown_ = values;
    seekBar.setRange(0, values.end);
    seekBar.setPosition(values.cursor);
    seekBar.setSelectionRange(values.first, values.last);
    seekBar.setHighlightRange(values.rangeStart, values.rangeEnd);
    seekBar.updateGeometry();
    // Even when nothing can be painted the enabled flags are updated, so that a later full paint
    // finds them right.
    if (!Control::canPaintControl(*this)) {
        updateButtons();
        return;
    }
    // One scope spans the repaints of the seek bar, the time and the buttons.
    Control::ControlPaintScope scope(*this);
    seekBar.procPaint();
    timeCounter.procPaint();
    updateButtons();
}

void PlayerNavigateControl::updateButtons() {
    if (editService() == nullptr)
        return;
    const Edit::Scene& scene = *editService()->getCurrentScene();
    const int32_t cursor = scene.cursorFrame;
    const Edit::Object* focus = scene.focusObject.get();
    // In enum order from PreviousFrame to NextSection, because the loop adds its index to
    // PreviousFrame. The section buttons need a focused object with the cursor strictly past its
    // start or before its end: for an object at 100..200 and cursor 100, previous is off and next
    // is on.
    const std::array<bool, 4> enabled = {cursor != 0, cursor != scene.lastFrame,
                                         focus != nullptr && cursor > focus->start,
                                         focus != nullptr && cursor < focus->end};
    // Opened at the first button that changed, so a call that changes nothing starts no painting.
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

void PlayerNavigateControl::clickPlay() {
    if (window != nullptr && window->isHidden())
        return;
    Render::MoviePlayer* player = moviePlayer();
    if (player == nullptr)
        return;
    // Tests the scene's flag whatever the play mode, so a click during the scene preview's
    // playback pauses that instead of starting the main one.
    if (editService()->getCurrentScene()->playing)
        player->stop(false);
    else
        player->play(kPlayback, false);
}

// An unchanged range returns early, without a redraw or a notification. The scene is written first
// because listeners and the timeline may read it back; the bar's own band is then repainted by its
// selectRange listener.
void PlayerNavigateControl::storeFrameRange(std::pair<int32_t, int32_t> range) {
    Edit::Scene& scene = *editService()->getCurrentScene();
    if (range.first == scene.selectFrameStart && range.second == scene.selectFrameEnd)
        return;
    scene.selectFrameStart = range.first;
    scene.selectFrameEnd = range.second;
    if (Edit::TimelineAccess* timeline = Edit::getTimelineAccess())
        timeline->redrawSelectRange();
    if (Event::EventService* events = eventService())
        events->selectRange.notify(range.first, range.second);
}

void PlayerNavigateControl::setFrameRangeStart() {
    storeFrameRange(frameRangeFromStart(*editService()->getCurrentScene()));
}

void PlayerNavigateControl::setFrameRangeEnd() {
    storeFrameRange(frameRangeFromEnd(*editService()->getCurrentScene()));
}

// Goes through the same path as setting a range, with -1 at both ends meaning none.
void PlayerNavigateControl::clearFrameRange() {
    storeFrameRange({-1, -1});
}

void PlayerNavigateControl::procContextMenu(int32_t, int32_t) {
    const Edit::Scene& scene = *editService()->getCurrentScene();
    const bool playing = scene.playing;
    // One negative end is enough to count as no range, and the clearing item is then greyed.
    const bool noRange = scene.selectFrameStart < 0 || scene.selectFrameEnd < 0;
    Window::PopupMenu menu;
    addPlaybackItems(menu, kPlayback, playing, [this] { return moviePlayer(); });
    addNavigateItem(
        menu, "指定時間に移動", [] { Edit::EditCommand::moveToSpecifiedTime(); }, false);
    addNavigateItem(
        menu, "フレーム範囲選択を解除", [this] { clearFrameRange(); }, noRange);
    menu.show();
}

void PlayerNavigateControl::procPaint() {
    if (!Control::canPaintControl(*this))
        return;
    Control::ControlPaintScope scope(*this);
    // The background has to come first, since it would cover the child controls painted below.
    fillArea((*brushList)[Resource::ColorBrushList::Background]);
    timeCounter.procPaint();
    seekBar.procPaint();
    for (Control::IconButtonControl* control : buttons_)
        control->procPaint();
    volumeButton.procPaint();
    zoomButton.procPaint();
}

} // namespace Component
