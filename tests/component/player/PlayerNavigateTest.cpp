// The playback bar over the real edit service and player on the main window: which buttons are
// enabled, the frame range buttons, the greyed menu items, the seek bar and time during either
// playback, and the play button of a hidden window.

#include "tests/component/player/PlayerBarKit.h"

#include "edit/model/Object.h"
#include "media/draw/VectorIcons.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

using Component::PlayerNavigateControl;
using PlayerBarKit::findItem;

class PlayerNavigateTest : public PlayerBarKit::PlayerBarTest {
protected:
    void SetUp() override {
        PlayerBarTest::SetUp();
        if (IsSkipped())
            return;
        scene().videoRate = 30;
        scene().videoScale = 1;
        scene().lastFrame = 99;
        Event::EventService::Get()->selectRange.add(
            nullptr, [this](int start, int end) { notified_.emplace_back(start, end); });
    }
    void setCursor(int32_t frame) { services().edit().setCursorFrame(frame); }
    // The enabled flags of buttons 2 to 5.
    std::array<bool, 4> enabled() {
        return {bar().button(PlayerNavigateControl::PreviousFrame).enabled,
                bar().button(PlayerNavigateControl::NextFrame).enabled,
                bar().button(PlayerNavigateControl::PreviousSection).enabled,
                bar().button(PlayerNavigateControl::NextSection).enabled};
    }
    // The enabled state of the context menu's items, by label.
    std::vector<std::pair<std::string, bool>> menuItems() {
        std::vector<std::pair<std::string, bool>> items;
        Window::PopupMenu::track = [&](Window::MenuHandle& menu, Window::POINT) {
            for (const Window::MenuItem& item : menu.items())
                if (item.kind == Window::MenuItem::Kind::String)
                    items.emplace_back(item.label(), item.enabled);
            return 0;
        };
        bar().procContextMenu(0, 0);
        return items;
    }

    std::vector<std::pair<int, int>> notified_;
};

TEST_F(PlayerNavigateTest, ButtonsFollowTheCursorAndTheFocusObject) {
    std::shared_ptr<Edit::Object> object = scene().createEmptyObject(0, 10, 40);
    scene().updateLayerObjectList();
    scene().lastFrame = 99;
    const struct {
        int32_t cursor;
        bool focus;
        std::array<bool, 4> enabled;
    } cases[] = {
        {0, false, {false, true, false, false}},
        {99, false, {true, false, false, false}},
        {50, false, {true, true, false, false}},
        {10, true, {true, true, false, true}}, // on the focus object's first frame
        {40, true, {true, true, true, false}}, // on its last
        {25, true, {true, true, true, true}},
        {5, true, {true, true, false, true}},
        {0, true, {false, true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cursor);
        services().edit().setFocusObject(c.focus ? object : nullptr);
        setCursor(c.cursor);
        EXPECT_EQ(enabled(), c.enabled);
    }
    // The frame buttons move the cursor; the section buttons jump between the object's points.
    setCursor(25);
    click(bar().button(PlayerNavigateControl::NextFrame));
    EXPECT_EQ(scene().cursorFrame, 26);
    click(bar().button(PlayerNavigateControl::PreviousSection));
    EXPECT_EQ(scene().cursorFrame, 10);
    click(bar().button(PlayerNavigateControl::NextSection));
    EXPECT_EQ(scene().cursorFrame, 40);
    EXPECT_EQ(bar().seekBar.position, 40);
}

TEST_F(PlayerNavigateTest, FrameRangeFromTheCursor) {
    using Range = std::pair<int32_t, int32_t>;
    const struct {
        int32_t cursor;
        int32_t start;
        int32_t end;
        Range fromStart;
        Range fromEnd;
    } cases[] = {
        {50, -1, -1, {50, 200}, {0, 50}},  // no range
        {50, 80, 120, {50, 120}, {0, 50}}, // the start after the cursor is dropped
        {50, 10, 20, {50, 200}, {10, 50}}, // the end before the cursor is dropped
        {50, 10, 120, {50, 120}, {10, 50}},
        {250, -1, -1, {200, 250}, {0, 250}}, // past the scene's end: exchanged
        {-5, 10, 20, {-5, -1}, {-1, -5}},
    };
    Edit::Scene& scene = this->scene();
    scene.lastFrame = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cursor);
        scene.cursorFrame = c.cursor;
        scene.selectFrameStart = c.start;
        scene.selectFrameEnd = c.end;
        EXPECT_EQ(Component::frameRangeFromStart(scene), c.fromStart);
        EXPECT_EQ(Component::frameRangeFromEnd(scene), c.fromEnd);
    }
}

TEST_F(PlayerNavigateTest, FrameRangeButtonsAndClearing) {
    const struct {
        int32_t start, end, cursor;
        PlayerNavigateControl::Button button;
        std::pair<int, int> range;
    } cases[] = {
        {-1, -1, 50, PlayerNavigateControl::RangeStart, {50, 99}},
        {-1, -1, 50, PlayerNavigateControl::RangeEnd, {0, 50}},
        {80, 90, 50, PlayerNavigateControl::RangeEnd, {0, 50}},
        {10, 20, 50, PlayerNavigateControl::RangeStart, {50, 99}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        scene().selectFrameStart = c.start;
        scene().selectFrameEnd = c.end;
        setCursor(c.cursor);
        notified_.clear();
        click(bar().button(c.button));
        EXPECT_EQ(std::make_pair(scene().selectFrameStart, scene().selectFrameEnd), c.range);
        EXPECT_EQ(notified_, (std::vector<std::pair<int, int>>{c.range}));
        // The seek bar's second band shows it.
        EXPECT_EQ(std::make_pair(bar().seekBar.highlightFirst, bar().seekBar.highlightLast), c.range);
        // The same range again notifies nothing.
        notified_.clear();
        click(bar().button(c.button));
        EXPECT_TRUE(notified_.empty());
    }

    // Clearing is offered while both ends are set.
    const auto clearEnabled = [&] {
        for (const auto& [label, on] : menuItems())
            if (label == "フレーム範囲選択を解除")
                return on;
        ADD_FAILURE() << "no clear item";
        return false;
    };
    EXPECT_TRUE(clearEnabled());
    scene().selectFrameEnd = -1;
    EXPECT_FALSE(clearEnabled());
    scene().selectFrameEnd = 60;
    notified_.clear();
    Window::PopupMenu::track = [](Window::MenuHandle& menu, Window::POINT) {
        return findItem(menu, "フレーム範囲選択を解除")->id;
    };
    bar().procContextMenu(0, 0);
    EXPECT_EQ(scene().selectFrameStart, -1);
    EXPECT_EQ(scene().selectFrameEnd, -1);
    EXPECT_EQ(notified_, (std::vector<std::pair<int, int>>{{-1, -1}}));
}

TEST_F(PlayerNavigateTest, MenuGreysByPlayback) {
    using Items = std::vector<std::pair<std::string, bool>>;
    scene().selectFrameStart = 5;
    scene().selectFrameEnd = 9;
    const Items stopped = {{"再生", true},           {"一時停止", false},
                           {"停止", false},          {"再生バッファの最大まで取得して再生", true},
                           {"指定時間に移動", true}, {"フレーム範囲選択を解除", true}};
    EXPECT_EQ(menuItems(), stopped);
    // Any playback counts, the scene preview's too.
    for (int32_t type : {3, 4}) {
        scene().playing = true;
        scene().playMode = type;
        const Items playing = {{"再生", false},          {"一時停止", true},
                               {"停止", true},           {"再生バッファの最大まで取得して再生", false},
                               {"指定時間に移動", true}, {"フレーム範囲選択を解除", true}};
        EXPECT_EQ(menuItems(), playing) << type;
        scene().playing = false;
    }
}

TEST_F(PlayerNavigateTest, SeekBarAndTimeDuringEitherPlayback) {
    scene().displayFrame = 20;
    scene().visibleFrameCount = 30;
    setCursor(45);
    Control::TrackBarControl& seek = bar().seekBar;
    EXPECT_EQ(seek.position, 45);
    EXPECT_EQ(seek.maximum, 99);
    EXPECT_EQ(std::make_pair(seek.selectionFirst, seek.selectionLast), std::make_pair(20, 50));
    EXPECT_DOUBLE_EQ(bar().timeCounter.timeSource(), 1.5);

    // Type 3: the bar follows the playing frame, without the visible-range band.
    scene().playing = true;
    scene().playMode = 3;
    scene().playingFrame = 60;
    bar().updatePosition();
    EXPECT_EQ(seek.position, 60);
    EXPECT_EQ(seek.selectionFirst, seek.selectionLast);
    EXPECT_DOUBLE_EQ(bar().timeCounter.timeSource(), 2.0);

    // Type 4: the bar stays at the cursor; the time is the playing frame's.
    scene().playMode = 4;
    scene().playingFrame = 75;
    bar().updatePosition();
    EXPECT_EQ(seek.position, 45);
    EXPECT_EQ(std::make_pair(seek.selectionFirst, seek.selectionLast), std::make_pair(20, 50));
    EXPECT_DOUBLE_EQ(bar().timeCounter.timeSource(), 2.5);
    scene().playing = false;

    // A press on the seek bar moves the cursor to the frame there.
    const int32_t x = seek.fullRect.x + static_cast<int32_t>(seek.handleHalfWidth) + seek.trackLength / 2;
    mouse(Platform::InputEventType::MouseMove, x, seek.fullRect.y + 10);
    mouse(Platform::InputEventType::MouseDown, x, seek.fullRect.y + 10);
    mouse(Platform::InputEventType::MouseUp, x, seek.fullRect.y + 10);
    EXPECT_NEAR(scene().cursorFrame, 49, 1);
    EXPECT_EQ(seek.position, scene().cursorFrame);

    // A scene whose rate is no number of frames shows time 0.
    scene().videoRate = 0;
    EXPECT_EQ(bar().timeCounter.timeSource(), 0.0);
}

TEST_F(PlayerNavigateTest, PlayButtonFollowsPlaybackAndAHiddenWindow) {
    services().addImage(0);
    Control::IconButtonControl& play = bar().button(PlayerNavigateControl::Play);
    EXPECT_EQ(play.icon, &Media::IconTriangleRight);
    click(play);
    ASSERT_TRUE(scene().playing);
    EXPECT_EQ(play.icon, &Media::IconPause);
    EXPECT_EQ(play.tooltipText, "プレビュー一時停止");
    click(play); // pauses where it is
    EXPECT_FALSE(scene().playing);
    EXPECT_EQ(play.icon, &Media::IconTriangleRight);
    EXPECT_EQ(play.tooltipText, "プレビュー再生");

    // The scene preview's playback leaves the icon alone.
    Event::EventService::Get()->playState.notify(4, true);
    EXPECT_EQ(play.icon, &Media::IconTriangleRight);

    // A hidden window's bar does not play.
    struct HiddenWindow : Window::WindowClient {
        HiddenWindow() : WindowClient(nullptr) { layout.hide = 1; }
        void procPaint() override {}
        void recreateClient() override {}
    } window;
    bar().window = &window;
    click(play);
    EXPECT_FALSE(scene().playing);
}

} // namespace
