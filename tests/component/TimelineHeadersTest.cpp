// The timeline's time gauge and layer headers on the main window (SDL's offscreen driver) over the real
// edit and undo services and the real input router: the gauge's ticks, labels, range band and cursor
// against the pixels its rules give, its menu and the hand-over of presses to the object area; the
// headers' rows, presses, drags, held keys, wheel, tooltip, menu and layer operations with their undo.

#include "TimelineKit.h"

#include "component/timeline/EditLayerHeaderControl.h"
#include "component/timeline/TimeGaugeControl.h"
#include "edit/undo/UndoService.h"
#include "platform/KeyMap.h"
#include "tests/core/AllocationCount.h"
#include "window/ToolTips.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using Component::EditComponent;
using Component::TimeGaugeControl;
using Platform::InputEventType;

// Records the selection-range events.
struct RangeWatch : Event::EventInstance {
    // The listener keeps a reference to `out`, so the vector has to outlive this object. Without
    // an event service nothing is registered and the vector stays empty.
    explicit RangeWatch(std::vector<std::pair<int, int>>& out) {
        if (Event::EventService* events = eventService())
            addListener(events->selectRange, [&out](int start, int end) { out.push_back({start, end}); });
    }
};

// The undo service and the range listener live in optionals, so that SetUp and TearDown decide
// when they start and end around the timeline window. Tests open the window themselves with open()
// and reach the undo history through undo().
class TimelineHeadersTest : public TimelineKit::TimelineTest {
protected:
    void SetUp() override {
        TimelineTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before anything is built on it. TearDown still runs afterwards, and its
        // resets do nothing on empty optionals.
        if (IsSkipped() || HasFatalFailure())
            return;
        undo_.emplace(std::make_shared<System::IniFile>());
        watch_.emplace(ranges);
        // A right button's release asks for a context menu: it closes at once.
        answerMenu();
    }
    void TearDown() override {
        // The hook captures this fixture, so it is dropped first and no later menu can call into a
        // destroyed object.
        Window::PopupMenu::track = nullptr;
        watch_.reset();
        // The timeline goes while the undo service still exists, and the service goes before the
        // base tears down the rest.
        timeline_.reset();
        undo_.reset();
        TimelineTest::TearDown();
    }

    // Get() is dereferenced unchecked, so this works only between the emplace in SetUp and the
    // reset in TearDown.
    Undo::UndoService& undo() { return *Undo::UndoService::Get(); }
    // Tests compare this count before and after an action, which shows both a missing step and a
    // surplus one.
    std::size_t steps() { return undo().getHistory()->steps.size(); }

    // The next popup menu is copied into `menu` and answers the item `choose` finds (none: closed).
    void answerMenu(std::function<int32_t(Window::MenuHandle&)> choose = nullptr) {
        // The hook stays installed until it is replaced, so it answers later menus too. The items
        // are copied before `choose` runs, and `menu` therefore shows the state the menu opened
        // with, not what the chosen item changed.
        Window::PopupMenu::track = [this, choose](Window::MenuHandle& shown, Window::POINT) {
            menu.clear();
            for (const Window::MenuItem& item : shown.items())
                menu.push_back({item.text, item.kind, item.enabled, item.checked,
                                item.subMenu ? item.subMenu->size() : 0});
            return choose ? choose(shown) : 0;
        };
    }
    // Searches the top level and takes the first match, which matters where two items share a
    // text. A missing text gives 0, the same answer as closing the menu without a choice.
    static int32_t idOf(Window::MenuHandle& shown, const std::string& text) {
        for (const Window::MenuItem& item : shown.items())
            if (item.text == text)
                return item.id;
        return 0;
    }

    // The gauge's pixel (x, y) in the window.
    uint32_t gaugePixel(int32_t x, int32_t y) {
        // fullRect is in window coordinates, so adding its origin lets the tests count from the
        // gauge's own top left corner.
        const Window::Rect& r = timeline_->timeGauge->fullRect;
        return pixel(r.x + x, r.y + y);
    }
    int32_t gaugeHeight() { return timeline_->timeGauge->fullRect.height; }
    // Paints the gauge alone. Tests that write scene fields directly call it before they read
    // pixels.
    void paintGauge() { timeline_->timeGauge->procPaint(); }

    // The middle of a layer's header row in the window.
    int32_t headerX() { return timeline_->layerHeaders->fullRect.x + 20; }
    // Rows count from the first displayed layer: with displayLayer 1, layer 3 is two row heights
    // down, plus half a row to reach its middle. The result is outside the column for a layer
    // scrolled out of view.
    int32_t headerY(int32_t layer) {
        return timeline_->layerHeaders->fullRect.y + (layer - scene().displayLayer) * timeline_->layerHeight +
               timeline_->layerHeight / 2;
    }
    // Sends the event through the window, so the router picks the control that gets it. The fixed
    // 0 is the wheel delta, which these events do not use.
    void pointer(InputEventType type, int32_t x, int32_t y, uint16_t modifiers = 0,
                 Platform::MouseButton button = Platform::MouseButton::Left) {
        pointerEvent(hwnd(), type, x, y, modifiers, 0, button);
    }
    // Press and release fall on the same row, so this is a click and not a drag. The modifiers go
    // with all three events, as they would with a key held throughout.
    void clickHeader(int32_t layer, uint16_t modifiers = 0) {
        pointer(InputEventType::MouseMove, headerX(), headerY(layer), modifiers);
        pointer(InputEventType::MouseDown, headerX(), headerY(layer), modifiers);
        pointer(InputEventType::MouseUp, headerX(), headerY(layer), modifiers);
    }

    // Each layer's objects by start frame, and its name and flags: what an undo must give back. Empty
    // default layers at the end (the window adds them as it scrolls) are left out.
    std::string layout() {
        // `pending` gathers layers that may turn out to be trailing ones. Objects are written in
        // their stored order, so a change of order shows in the text as well.
        std::string text, pending;
        for (const auto& record : scene().layers) {
            pending += record->properties->name + (record->properties->hide ? "h" : "") + "[";
            for (const std::shared_ptr<Edit::Object>& object : record->objects)
                pending += std::to_string(object->start) + " ";
            pending += "]";
            // A layer with content also releases the empty ones before it. Layer 0 empty and layer
            // 1 with objects at 0 and 20 give "[][0 20 ]", while empty default layers after them
            // stay in `pending` and are dropped.
            if (!record->objects.empty() || !record->properties->isDefault()) {
                text += pending;
                pending.clear();
            }
        }
        return text;
    }

    // Plain values copied out of the menu, so a test can check them after the menu has closed.
    struct ShownItem {
        std::string text;
        Window::MenuItem::Kind kind;
        bool enabled;
        bool checked;
        std::size_t subItems;
    };
    std::vector<ShownItem> menu;
    // Declared before watch_, whose listener writes into it, so it is also destroyed after it.
    std::vector<std::pair<int, int>> ranges;
    std::optional<System::Singleton<Undo::UndoService>::Holder> undo_;
    std::optional<RangeWatch> watch_;
};

// ---- the time gauge

TEST_F(TimelineHeadersTest, GaugeTicksEveryTenPixelsWithLabelsEveryTenthAtEachZoom) {
    EditComponent& timeline = open(900, 300);
    scene().cursorFrame = 1 << 30; // out of view
    struct Case {
        int32_t zoom;
        int64_t tickFrames;
    };
    // 10 pixels per tick at 96 DPI whatever the zoom; a tick spans the frames those pixels hold.
    const Case cases[] = {{10000, 10}, {100000, 1}, {20, 5000}};
    // The three heights probed below: the bottom row, the middle where label ticks end, and the
    // three-quarter line where short ticks end.
    const int32_t H = gaugeHeight(), half = H / 2, threeQuarter = H * 3 / 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        // Zoom 10000 is one pixel per frame, so 10 pixels hold 10 frames. Zoom 100000 is 10 pixels
        // per frame and gives 1, and zoom 20 is 0.002 pixels per frame and gives 5000.
        EXPECT_EQ(TimeGaugeControl::tickStep(c.zoom, 1.0), c.tickFrames);
        timeline.applyFrameZoom(c.zoom);
        paintGauge();
        // A label tick at 0 and 100 reaches up to the middle, the others to three quarters.
        for (int32_t x : {0, 100, 200}) {
            EXPECT_EQ(gaugePixel(x, half), colour("Border")) << x;
            EXPECT_EQ(gaugePixel(x, H - 1), colour("Border")) << x;
        }
        for (int32_t x : {10, 50, 190}) {
            // The row at three quarters is drawn and the row above it is not, which fixes the
            // exact top of a short tick.
            EXPECT_EQ(gaugePixel(x, threeQuarter), colour("Border")) << x;
            EXPECT_EQ(gaugePixel(x, threeQuarter - 1), colour("Background")) << x;
        }
        // Column 115 lies between the ticks at 110 and 120, so even the bottom row is empty there.
        EXPECT_EQ(gaugePixel(115, H - 1), colour("Background"));
        // The labels are kept: painting the same view again lays nothing out.
        const uint64_t before = ::Test::allocationCount();
        paintGauge();
        EXPECT_EQ(::Test::allocationCount() - before, 0u) << "a repaint of the same view";
    }
    // At twice the scale a tick is 20 pixels wide, and at one pixel per frame that holds 20
    // frames.
    EXPECT_EQ(TimeGaugeControl::tickStep(10000, 2.0), 20);
}

TEST_F(TimelineHeadersTest, GaugeLabelsReadTheSceneRateAndLeaveBrokenRatesUnlabelled) {
    struct Case {
        int64_t frame;
        int32_t rate, scale;
        const char* text; // null: no label
    };
    // Seconds are frame * scale / rate: 5400 / 30 is 180 s, and 1800 * 1001 / 30000 is 60.06 s.
    // Hours may grow past two digits, as 360000 s shows. In the extreme case the true quotient is
    // about 1.28e15 hours, so the text expected there is an upper limit and not the quotient. A
    // rate or scale that is zero or negative gives no text.
    const Case cases[] = {
        {5400, 30, 1, "00:03:00.00"},
        {1800, 30000, 1001, "00:01:00.06"},
        {45, 30, 1, "00:00:01.50"},
        {360000 * 30LL, 30, 1, "100:00:00.00"},
        // Frames past 32 bits at an extreme scale stay a finite text.
        {std::numeric_limits<int32_t>::max() + 10LL, 1, std::numeric_limits<int32_t>::max(),
         "2500000000000:00:00.00"},
        {100, 0, 1, nullptr},
        {100, 30, 0, nullptr},
        {100, -30, 1, nullptr},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so text left by an earlier case cannot satisfy the comparison.
        TimeGaugeControl::TimeText text{};
        const bool labelled = TimeGaugeControl::formatTime(c.frame, c.rate, c.scale, text);
        EXPECT_EQ(labelled, c.text != nullptr) << c.frame;
        if (c.text != nullptr) {
            EXPECT_STREQ(text.data(), c.text) << c.frame;
        }
    }

    // In the window: a rate of 0 (a project file can carry it) draws the ticks and no label.
    open(900, 300);
    const int32_t H = gaugeHeight();
    // Counts label text alone: column 0 is skipped because its label tick reaches the middle, and
    // the short ticks up to column 70 stay below the rows scanned.
    const auto labelInk = [&] {
        int count = 0;
        for (int32_t y = 1; y < H / 2; ++y)
            for (int32_t x = 1; x < 80; ++x)
                count += gaugePixel(x, y) != colour("Background");
        return count;
    };
    paintGauge();
    EXPECT_GT(labelInk(), 0);
    // Written straight into the scene, so the repaint has to notice the changed rate and not show
    // the label it kept for the same view.
    scene().videoRate = 0;
    paintGauge();
    EXPECT_EQ(labelInk(), 0);
    EXPECT_EQ(gaugePixel(100, H - 1), colour("Border"));
}

TEST_F(TimelineHeadersTest, GaugeStartsAtTheLabelLeftOfTheView) {
    EditComponent& timeline = open(900, 300);
    add(0, 0, 5000);
    timeline.refreshAll();
    const int32_t H = gaugeHeight(), half = H / 2, threeQuarter = H * 3 / 4;
    // Zoom 10000, display frame 95: the label frame 0 lies at x -95; frames 100 and 110 at 5 and 15.
    timeline.setDisplayPosition(0, 95);
    paintGauge();
    EXPECT_EQ(gaugePixel(5, half), colour("Border"));
    EXPECT_EQ(gaugePixel(15, threeQuarter), colour("Border"));
    EXPECT_EQ(gaugePixel(15, threeQuarter - 1), colour("Background"));
    // Zoom 100000, display frame 95: the label of frame 90 starts at x -50 and its text shows at the left.
    timeline.applyFrameZoom(100000);
    timeline.setDisplayPosition(0, 95);
    // The columns below are worked out from frame 95, so a position that was clamped elsewhere
    // must stop the test here.
    ASSERT_EQ(scene().displayFrame, 95);
    paintGauge();
    // In these columns nothing but text can reach above the middle: the nearest label ticks are at
    // -50 and 50, and short ticks stay lower. Any ink is therefore the tail of frame 90's label.
    int ink = 0;
    for (int32_t y = 1; y < half; ++y)
        for (int32_t x = 0; x < 8; ++x)
            ink += gaugePixel(x, y) != colour("Background");
    EXPECT_GT(ink, 0);
    EXPECT_EQ(gaugePixel(50, half), colour("Border")); // frame 100's label tick
}

TEST_F(TimelineHeadersTest, GaugeCursorIsALineOrABlockByWidthAndOption) {
    EditComponent& timeline = open(900, 300);
    add(0, 0, 500);
    timeline.refreshAll();
    scene().cursorFrame = 3;
    const int32_t H = gaugeHeight(), threeQuarter = H * 3 / 4;
    // The wide colour is composed over the background, so its pixels are compared with `near` and
    // not for equality.
    const uint32_t line = colour("FrameCursor"), block = colour("FrameCursorWide", colour("Background"));
    struct Case {
        int32_t zoom, wide;
        uint32_t top, bottom; // at x K + 2 (the frame's third pixel when it has more)
    };
    // With the option off, the frame's width is filled only near the bottom, below a line at its
    // first pixel. With it on, the block fills the full height and also covers the line's column.
    const Case cases[] = {
        {50000, 0, colour("Background"), block},
        {50000, 1, block, block},
    };
    // One pixel per frame: a single line whatever the option.
    for (int32_t wide : {0, 1}) {
        timeline.settings.displayFrameCursorWide = wide;
        timeline.applyFrameZoom(10000);
        paintGauge();
        EXPECT_EQ(gaugePixel(3, 1), line) << wide;
        EXPECT_EQ(gaugePixel(4, 1), colour("Background")) << wide;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wide);
        timeline.settings.displayFrameCursorWide = c.wide;
        timeline.applyFrameZoom(c.zoom);
        paintGauge();
        const int32_t K = 15; // frame 3 at 5 pixels a frame
        // Column 17 is inside frame 3, which covers 15 to 19, and clear of the ticks at 10 and 20.
        EXPECT_PRED2(near, gaugePixel(K + 2, 1), c.top);
        EXPECT_PRED2(near, gaugePixel(K + 2, H - 1), c.bottom);
        EXPECT_PRED2(near, gaugePixel(K + 2, threeQuarter), c.wide ? block : colour("Background"));
        EXPECT_PRED2(near, gaugePixel(K, 1), c.wide ? block : line);
        // Column 22 belongs to frame 4 and is no tick, so it shows that the block ends with its
        // own frame.
        EXPECT_PRED2(near, gaugePixel(K + 7, H - 1), colour("Background"));
    }
}

TEST_F(TimelineHeadersTest, GaugeRangeBandsTheLowerHalf) {
    EditComponent& timeline = open(900, 300);
    add(0, 0, 500);
    timeline.refreshAll();
    // Keeps the cursor away from the columns probed below.
    scene().cursorFrame = 400;
    const int32_t H = gaugeHeight(), half = H / 2;
    paintGauge();
    EXPECT_EQ(gaugePixel(25, H - 1), colour("Background"));
    // The pixels are read straight after this call with no paintGauge(), so setting the range has
    // to repaint the gauge by itself.
    timeline.setSelectRange(20, 29);
    // The colours are layered: the outside tint lies over the background, and the selection tint
    // lies over that result.
    const uint32_t outside = colour("FrameRangeOutside", colour("Background"));
    EXPECT_PRED2(near, gaugePixel(5, H - 1), outside);
    EXPECT_PRED2(near, gaugePixel(25, H - 1), colour("FrameRangeSelect", outside));
    // The end frame is part of the range: column 29 is selected and 31 is outside. Column 30 is
    // avoided because a tick stands there.
    EXPECT_PRED2(near, gaugePixel(29, half + 1), colour("FrameRangeSelect", outside));
    EXPECT_PRED2(near, gaugePixel(31, H - 1), outside);
    // The band starts one row below the middle, so the middle row keeps the plain background.
    EXPECT_EQ(gaugePixel(25, half), colour("Background"));
}

TEST_F(TimelineHeadersTest, GaugeMenuClearsTheRangeOnceAndIsGreyedWithoutOne) {
    EditComponent& timeline = open(900, 300);
    add(0, 0, 500);
    timeline.refreshAll();
    const auto clear = [](Window::MenuHandle& shown) { return idOf(shown, "フレーム範囲選択を解除"); };
    answerMenu(clear);
    // The hook answers with the item's id although the item is greyed, so this also checks that
    // the command does nothing when no range is set.
    timeline.timeGauge->procContextMenu(10, 10);
    ASSERT_GE(menu.size(), 3u);
    EXPECT_EQ(menu[0].text, "フレーム範囲選択を解除");
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_EQ(menu[1].kind, Window::MenuItem::Kind::Separator);
    EXPECT_EQ(menu[2].text, "グリッド(BPM)の表示");
    EXPECT_TRUE(ranges.empty());

    timeline.setSelectRange(40, 60);
    // Drops the event that setSelectRange itself sent, leaving those the menu causes.
    ranges.clear();
    timeline.timeGauge->procContextMenu(10, 10);
    // The copy was made before the command ran, so the item reads as enabled although the range is
    // gone by now.
    EXPECT_TRUE(menu[0].enabled);
    // A second clear finds no range. The single {-1, -1} expected below shows that it sends no
    // further event.
    timeline.timeGauge->procContextMenu(10, 10);
    EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{-1, -1}}));
    EXPECT_EQ(scene().selectFrameStart, -1);
    EXPECT_EQ(scene().selectFrameEnd, -1);
}

TEST_F(TimelineHeadersTest, PressesOnTheGaugeAndRightPressesOnTheHeadersGoToTheObjectArea) {
    EditComponent& timeline = open(900, 300);
    Window::WindowMouseService& router = *Window::WindowMouseService::Get();
    struct Case {
        const char* name;
        int32_t x, y;
        Platform::MouseButton button;
    };
    const Window::Rect& gauge = timeline.timeGauge->fullRect;
    const Case cases[] = {
        {"gauge left", gauge.x + 40, gauge.y + 5, Platform::MouseButton::Left},
        {"gauge right", gauge.x + 40, gauge.y + 5, Platform::MouseButton::Right},
        {"header right", headerX(), headerY(1), Platform::MouseButton::Right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings the pointer over the control first, as a real press would.
        pointer(InputEventType::MouseMove, c.x, c.y);
        pointer(InputEventType::MouseDown, c.x, c.y, 0, c.button);
        // The pressed target is read while the button is down, which shows that the object area
        // has taken over the press; the release must then let it go.
        EXPECT_EQ(router.pressedTarget, timeline.objectArea.get());
        pointer(InputEventType::MouseUp, c.x, c.y, 0, c.button);
        EXPECT_EQ(router.pressedTarget, nullptr);
    }
    // A left press on a header is the header's own.
    pointer(InputEventType::MouseDown, headerX(), headerY(1));
    EXPECT_EQ(router.pressedTarget, timeline.layerHeaders.get());
    pointer(InputEventType::MouseUp, headerX(), headerY(1));
}

// ---- the layer headers

TEST_F(TimelineHeadersTest, HeaderRowsShowHoverCursorHiddenNameAndLock) {
    EditComponent& timeline = open(900, 300);
    {
        // The edit ends with this block, before the window is painted. expandLayer(4) makes sure
        // the layers indexed below exist.
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        scope.scene->expandLayer(4);
        scope.scene->layers[2]->properties->hide = true;
        scope.scene->layers[3]->properties->lock = true;
    }
    scene().cursorLayer = 1;
    timeline.hoverLayer = 4;
    timeline.procPaint();
    const int32_t W = timeline.layerHeaders->fullRect.width, h = timeline.layerHeight;
    const auto row = [&](int32_t layer, int32_t x, int32_t y) {
        return pixel(timeline.layerHeaders->fullRect.x + x, timeline.layerHeaders->fullRect.y + layer * h + y);
    };
    // Gives a plain, a cursor, a hidden and a hovered row one state each, so no colour depends on
    // which state wins. The locked row 3 is probed further down.
    const struct {
        int32_t layer;
        const char* background;
    } cases[] = {{0, "LayerHeader"}, {1, "LayerSelect"}, {2, "LayerDisable"}, {4, "LayerHover"}};
    for (const auto& c : cases)
        EXPECT_EQ(row(c.layer, W - 10, h / 2), colour(c.background)) << c.layer;
    // Each row's name, in the text colour or the disabled one.
    const auto ink = [&](int32_t layer, const char* key) {
        // Scans inside the row's outline and accepts near matches of the text colour, since glyph
        // edges are blended.
        int count = 0;
        for (int32_t y = 2; y < h - 2; ++y)
            for (int32_t x = 4; x < 60; ++x)
                count += near(row(layer, x, y), colour(key));
        return count;
    };
    EXPECT_GT(ink(0, "Text"), 0);
    EXPECT_GT(ink(2, "TextDisable"), 0);
    EXPECT_EQ(ink(2, "Text"), 0);
    // The white padlock in the square right of the name; the unlocked row has none.
    const int32_t half = h / 2, quarter = half / 2, side = 2 * quarter;
    const auto lockPixel = [&](int32_t layer) {
        return row(layer, W - half - 1 + side / 4, half - quarter + side * 13 / 16);
    };
    // Asks for more than 0xC0 in red, green and blue, which leaves room for blended edges.
    const auto whiteish = [](uint32_t c) { return (c >> 16 & 0xFF) > 0xC0 && (c >> 8 & 0xFF) > 0xC0 && (c & 0xFF) > 0xC0; };
    EXPECT_PRED1(whiteish, lockPixel(3));
    EXPECT_EQ(lockPixel(0), colour("LayerHeader"));
    // The outline shared by neighbouring rows.
    EXPECT_EQ(row(1, W / 2, 0), colour("Border"));
    // The names are kept: painting the column again lays nothing out.
    const uint64_t before = ::Test::allocationCount();
    timeline.layerHeaders->procPaint();
    EXPECT_EQ(::Test::allocationCount() - before, 0u) << "a repaint of unchanged names";
}

TEST_F(TimelineHeadersTest, HoverFollowsTheMouseAndShowsTheLayersValues) {
    EditComponent& timeline = open(900, 300);
    add(0, 0, 2000); // rows show their own colour, not the scene end's
    timeline.refreshAll();
    pointer(InputEventType::MouseMove, headerX(), headerY(2));
    EXPECT_EQ(timeline.hoverLayer, 2);
    // The object area highlights the same row.
    EXPECT_EQ(pixel(areaX(300), rowTop(2) + timeline.layerHeight / 2), colour("LayerHover"));
    {
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        Edit::Layer& layer = *scope.scene->layers[2]->properties;
        layer.x = 5;
        layer.y = -3;
        layer.volume = 50.0f;
        layer.balance = -25.5f;
    }
    // Called directly, so the test need not wait for the mouse to rest.
    timeline.layerHeaders->procMouseHover();
    // A layer without a name shows its index plus one, so index 2 reads "Layer3". Volume and
    // balance have one decimal.
    EXPECT_EQ(Window::ToolTips::text(), "Layer3\nX: 5  Y: -3\n音量: 50.0  左右: -25.5");
    Edit::EditService::Get()->getCurrentScene()->layers[2]->properties->name = "BG";
    timeline.layerHeaders->procMouseHover();
    EXPECT_EQ(Window::ToolTips::text(), "BG\nX: 5  Y: -3\n音量: 50.0  左右: -25.5");
    Window::ToolTips::hide();
    // Leaving has to reset the hover and repaint the object area too, because the row's pixel is
    // read next without a paint in between.
    timeline.layerHeaders->procMouseLeave();
    EXPECT_EQ(timeline.hoverLayer, -1);
    EXPECT_EQ(pixel(areaX(300), rowTop(2) + timeline.layerHeight / 2), colour("Layer"));
}

TEST_F(TimelineHeadersTest, DraggingALayerOverTwoOthersMovesItStepByStepAsOneUndoStep) {
    EditComponent& timeline = open(900, 300);
    add(1, 0, 10);
    add(2, 20, 30);
    add(3, 40, 50);
    timeline.refreshAll();
    const std::string before = layout();
    const std::size_t history = steps();
    pointer(InputEventType::MouseMove, headerX(), headerY(1));
    pointer(InputEventType::MouseDown, headerX(), headerY(1));
    EXPECT_EQ(scene().cursorLayer, 1);
    // The layer moves while the button is still down. The starts on layers 1, 2, 3 go from 0, 20,
    // 40 to 20, 0, 40, and the next move makes them 20, 40, 0.
    pointer(InputEventType::MouseMove, headerX(), headerY(2));
    EXPECT_EQ(scene().layers[2]->objects.front()->start, 0);
    EXPECT_EQ(scene().layers[1]->objects.front()->start, 20);
    pointer(InputEventType::MouseMove, headerX(), headerY(3));
    pointer(InputEventType::MouseUp, headerX(), headerY(3));
    // Layer 2 (index 1) is now 4; 3 and 4 moved up; the hover went with it; the click did not hide it.
    EXPECT_EQ(scene().layers[3]->objects.front()->start, 0);
    EXPECT_EQ(scene().layers[1]->objects.front()->start, 20);
    EXPECT_EQ(scene().layers[2]->objects.front()->start, 40);
    // An object stores its layer's index itself, so a move has to update that number along with
    // the object's place in the layer list.
    EXPECT_EQ(scene().layers[3]->objects.front()->layerIndex, 3);
    EXPECT_EQ(timeline.hoverLayer, 3);
    EXPECT_FALSE(scene().layers[3]->properties->hide);
    EXPECT_FALSE(timeline.layerHeaders->moving);
    EXPECT_FALSE(undo().isStepOpen());
    // Two moves were made, yet the history grows by one, so a single undo restores the order from
    // before the press.
    EXPECT_EQ(steps(), history + 1);
    undo().undo();
    EXPECT_EQ(layout(), before);
}

TEST_F(TimelineHeadersTest, AClickShowsOrHidesTheLayerAndACtrlClickSelectsItsObjects) {
    struct Case {
        const char* name;
        int32_t layer;
        uint16_t modifiers;
        bool hiddenAfter;
        std::size_t selected;
    };
    // Both layers start hidden with two objects. The plain click shows its layer and selects
    // nothing, while the Ctrl click leaves the flag alone and selects both objects.
    const Case cases[] = {{"plain", 2, 0, false, 0}, {"ctrl", 4, Platform::ModControl, true, 2}};
    EditComponent& timeline = open(900, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t layer = static_cast<std::size_t>(c.layer);
        add(c.layer, 0, 10);
        add(c.layer, 20, 30);
        {
            Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
            scope.scene->layers[layer]->properties->hide = true;
        }
        // Starts from an empty selection, so the expected count comes from the click alone.
        Edit::EditService::Get()->clearSelectObject(false);
        scene().cursorLayer = 0;
        timeline.refreshAll();
        clickHeader(c.layer, c.modifiers);
        EXPECT_EQ(scene().layers[layer]->properties->hide, c.hiddenAfter);
        EXPECT_EQ(scene().cursorLayer, c.layer);
        EXPECT_EQ(scene().selection.objects.size(), c.selected);
        // The hidden flag is one undo step of its own.
        if (!c.hiddenAfter) {
            undo().undo();
            EXPECT_TRUE(scene().layers[layer]->properties->hide);
        }
    }
}

TEST_F(TimelineHeadersTest, DeleteAndF2WhileTheButtonIsHeldRemoveAndRenameTheLayer) {
    EditComponent& timeline = open(900, 300);
    // Holding the pointer keeps the object inspectable after its layer is removed, and later shows
    // that undo brings back this same object.
    std::shared_ptr<Edit::Object> doomed = add(2, 0, 10);
    add(2, 20, 30);
    add(3, 40, 50);
    Edit::EditService::Get()->selectObject(doomed, false);
    timeline.refreshAll();
    const std::string before = layout();
    const std::size_t history = steps();

    pointer(InputEventType::MouseMove, headerX(), headerY(2));
    pointer(InputEventType::MouseDown, headerX(), headerY(2));
    keyDown(Platform::VK_DELETE);
    // The release comes after the layer has gone. It must not count as a click on the row that
    // moved up, which the single new step below confirms.
    pointer(InputEventType::MouseUp, headerX(), headerY(2));
    // The layer went with its objects, and out of the selection; the layer below moved up.
    EXPECT_EQ(doomed->layerIndex, -1);
    EXPECT_TRUE(scene().selection.objects.empty());
    EXPECT_FALSE(doomed->selected);
    ASSERT_EQ(scene().layers[2]->objects.size(), 1u);
    EXPECT_EQ(scene().layers[2]->objects.front()->start, 40);
    EXPECT_EQ(steps(), history + 1);
    undo().undo();
    EXPECT_EQ(layout(), before);
    EXPECT_EQ(doomed->layerIndex, 2);

    std::vector<std::string> asked;
    // Takes the place of the name dialog: it records what it was offered and answers "Voice".
    // `asked` is captured by reference and lives to the end of the test.
    Edit::EditService::Get()->scenePrompts.inputString = [&](const std::string& title, const std::string& label,
                                                             const std::string& text) {
        asked.push_back(title + "|" + label + "|" + text);
        return std::optional<std::string>("Voice");
    };
    scene().layers[3]->properties->name = "Old";
    pointer(InputEventType::MouseMove, headerX(), headerY(3));
    pointer(InputEventType::MouseDown, headerX(), headerY(3));
    keyDown(0x71);
    pointer(InputEventType::MouseUp, headerX(), headerY(3));
    // One entry means the dialog opened once, and its last part shows that the current name was
    // offered for editing.
    EXPECT_EQ(asked, (std::vector<std::string>{"レイヤー名を変更|名前|Old"}));
    EXPECT_EQ(scene().layers[3]->properties->name, "Voice");
    // Cancel changes nothing and leaves no step.
    Edit::EditService::Get()->scenePrompts.inputString = [](const std::string&, const std::string&,
                                                            const std::string&) {
        return std::optional<std::string>();
    };
    // Counted after the successful rename, so that step is not mistaken for one left by the
    // cancelled call.
    const std::size_t renamed = steps();
    timeline.layerHeaders->renameLayer(3);
    EXPECT_EQ(scene().layers[3]->properties->name, "Voice");
    EXPECT_EQ(steps(), renamed);
}

TEST_F(TimelineHeadersTest, ToggleOtherLayersHidesAllButOneThenShowsAll) {
    EditComponent& timeline = open(900, 300);
    // An object on layer 6 makes layers 0 to 6 exist, so there are others on both sides of layer
    // 4.
    add(6, 0, 10);
    timeline.refreshAll();
    timeline.layerHeaders->toggleOtherLayers(4);
    for (std::size_t i = 0; i < scene().layers.size(); ++i)
        EXPECT_EQ(scene().layers[i]->properties->hide, i != 4) << i;
    // The other layers are hidden by now, so the same call takes the opposite direction and shows
    // them.
    timeline.layerHeaders->toggleOtherLayers(4);
    for (std::size_t i = 0; i < scene().layers.size(); ++i)
        EXPECT_FALSE(scene().layers[i]->properties->hide) << i;
    // Takes back the second toggle alone, which returns to the state with layer 4 as the one
    // visible layer.
    undo().undo();
    EXPECT_TRUE(scene().layers[0]->properties->hide);
    EXPECT_FALSE(scene().layers[4]->properties->hide);
}

TEST_F(TimelineHeadersTest, InsertMovesTheFirstEmptyLayerInAndStopsAtTheLayerLimit) {
    EditComponent& timeline = open(900, 300);
    for (int32_t layer = 0; layer < 7; ++layer)
        add(layer, layer * 10, layer * 10 + 5);
    // A name on layer 6 shows whether the properties travel together with the objects.
    scene().layers[7 - 1]->properties->name = "Last";
    timeline.refreshAll();
    const std::string before = layout();
    // Layer 7 is the first empty one and moves to index 2, so the former layers 2 to 6 become 3 to
    // 7.
    timeline.layerHeaders->insertLayer(2);
    EXPECT_TRUE(scene().layers[2]->objects.empty());
    EXPECT_TRUE(scene().layers[2]->properties->name.empty());
    for (int32_t layer = 3; layer < 8; ++layer) {
        ASSERT_EQ(scene().layers[static_cast<std::size_t>(layer)]->objects.size(), 1u) << layer;
        // Layer n started with its object at n * 10, so what is now on layer 3 came from layer 2
        // and starts at 20.
        EXPECT_EQ(scene().layers[static_cast<std::size_t>(layer)]->objects.front()->start, (layer - 1) * 10);
        EXPECT_EQ(scene().layers[static_cast<std::size_t>(layer)]->objects.front()->layerIndex, layer);
    }
    EXPECT_EQ(scene().layers[7]->properties->name, "Last");
    undo().undo();
    EXPECT_EQ(layout(), before);

    // With the last layer the model allows in use, nothing changes and nothing escapes.
    add(Edit::Scene::kMaxLayerCount - 1, 0, 10);
    timeline.refreshAll();
    const std::string full = layout();
    const std::size_t history = steps();
    // The layout and the step count are both compared afterwards, so a partial shift or a stray
    // undo step would show.
    EXPECT_NO_THROW(timeline.layerHeaders->insertLayer(2));
    EXPECT_EQ(layout(), full);
    EXPECT_EQ(steps(), history);
}

TEST_F(TimelineHeadersTest, WheelScrollsOneLayerANotchAndStopsAtBothEnds) {
    EditComponent& timeline = open(900, 300);
    // An object on layer 40 makes the column longer than the window, so there is something to
    // scroll.
    add(40, 0, 10);
    timeline.refreshAll();
    // The topmost layer once the view is scrolled to the end: the layers in the extent less those
    // that fit in the window.
    const int32_t last = timeline.layerExtent - timeline.visibleLayerCount;
    ASSERT_GT(last, 2);
    struct Case {
        int32_t from, delta, to;
    };
    // A delta of 120 is one notch up and -120 one notch down. Two notches down from last - 1 would
    // reach last + 1 and must stop at last.
    const Case cases[] = {{0, 120, 0}, {0, -120, 1}, {5, 120, 4}, {last, -120, last}, {last - 1, -240, last}};
    for (const Case& c : cases) {
        timeline.setDisplayPosition(c.from, 0);
        timeline.layerHeaders->procMouseWheel(10, 10, c.delta);
        EXPECT_EQ(scene().displayLayer, c.to) << c.from << " " << c.delta;
    }
}

TEST_F(TimelineHeadersTest, TheWheelOverTheGaugeActsAsOverTheObjectAreaAtTheSameFrame) {
    EditComponent& timeline = open(900, 300);
    add(3, 0, 20000);
    timeline.refreshAll();
    timeline.setDisplayPosition(0, 500);
    timeline.settings.zoomFrameByCursorFrame = 0; // zoom about the pointer
    const Window::Rect& gauge = timeline.timeGauge->fullRect;
    const int32_t x = gauge.x + 300;
    // xToFrame counts from the object area's left edge, so the window coordinate is converted
    // first.
    const auto frameUnderX = [&] { return timeline.xToFrame(x - timeline.objectArea->fullRect.x); };
    pointer(InputEventType::MouseMove, x, gauge.y + 5);
    pointerEvent(hwnd(), InputEventType::MouseWheel, x, gauge.y + 5, 0, -120, Platform::MouseButton::None);
    EXPECT_GT(scene().displayFrame, 500) << "down scrolls frames forward";
    eventTime_ += 2000; // the wheel rests
    // Read after the scroll and before the zoom, because the scroll has already changed the frame
    // under the pointer.
    const int64_t under = frameUnderX();
    pointerEvent(hwnd(), InputEventType::MouseWheel, x, gauge.y + 5, Platform::ModControl, 120,
                 Platform::MouseButton::None);
    EXPECT_GT(scene().displayZoom.get(), 10000);
    // One frame of tolerance covers the rounding between pixels and whole frames.
    EXPECT_NEAR(static_cast<double>(frameUnderX()), static_cast<double>(under), 1.0)
        << "Ctrl zooms about the frame under the pointer";
}

TEST_F(TimelineHeadersTest, HeaderMenuListsTheLayerOperationsAndGreysTheHeightsWithoutEntries) {
    struct Case {
        bool entries;
    };
    for (const Case& c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.entries);
        // The layout value is emptied before open(), so the window of the second round is built
        // without height entries.
        if (!c.entries)
            setLayout("LayerHeightMenu0", "");
        EditComponent& timeline = open(900, 300);
        {
            Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
            scope.scene->expandLayer(3);
            scope.scene->layers[3]->properties->lock = true;
        }
        // The end of the first round installs another hook, so the one that records and closes has
        // to be set again.
        answerMenu();
        // The menu acts on the hovered layer, not on the coordinates passed in, and makes it the
        // cursor layer.
        timeline.hoverLayer = 3;
        timeline.layerHeaders->procContextMenu(10, 10);
        EXPECT_EQ(scene().cursorLayer, 3);
        // Empty texts are separators. "レイヤーの表示" stands here twice: index 1 is the checked show
        // item and index 9 the submenu of heights.
        const std::vector<std::string> texts = {
            "レイヤーのロック", "レイヤーの表示", "レイヤーを設定", "レイヤー名を変更",
            "他のレイヤーを表示/非表示", "", "レイヤーを挿入", "レイヤーを削除", "", "レイヤーの表示", "",
            "グリッド(BPM)の表示"};
        // Further items may follow the listed ones. A shorter menu stops the test before the loop
        // can index past its end.
        ASSERT_GE(menu.size(), texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(menu[i].text, texts[i]) << i;
        EXPECT_TRUE(menu[0].checked);  // locked
        EXPECT_TRUE(menu[1].checked);  // shown
        EXPECT_EQ(menu[9].kind, Window::MenuItem::Kind::Popup);
        EXPECT_EQ(menu[9].enabled, c.entries);
        EXPECT_EQ(menu[9].subItems, c.entries ? 3u : 0u);

        // Choosing an item runs it on the layer the menu opened for.
        Window::PopupMenu::track = [](Window::MenuHandle& shown, Window::POINT) { return idOf(shown, "レイヤーのロック"); };
        // Layer 3 was locked above, so choosing the lock item has to release it.
        timeline.layerHeaders->procContextMenu(10, 10);
        EXPECT_FALSE(scene().layers[3]->properties->lock);
        // Closes this round's timeline before the next round opens its own.
        timeline_.reset();
    }
}

} // namespace
