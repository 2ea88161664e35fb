// The timeline window on the main window (SDL's offscreen driver) over the real edit service: its
// construction from style.conf, the view operations at their edges, and the object area's pixels at the
// places the coordinate rules give.

#include "TimelineKit.h"

#include "component/ComponentWiring.h"
#include "component/timeline/EditComponent.h"
#include "component/timeline/EditLayerObjectControl.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectBase.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Component::EditComponent;
using Component::EditLayerObjectControl;
using TimelineKit::TimelineTest;

// Each case spoils one layout value and builds the window directly, so the exception comes out of
// the constructor itself. An empty value, text, zero and a negative height must end in the same
// message.
TEST_F(TimelineTest, MissingOrBadLayoutValuesFailConstruction) {
    struct Case {
        const char* key;
        const char* value;
    };
    const Case cases[] = {{"TimeGaugeHeight", ""},  {"LayerHeaderWidth", "abc"}, {"LayerHeight", ""},
                          {"LayerHeight", "0"},     {"LayerHeight", "-5"},       {"LayerSectionSize", "abc"},
                          {"LayerSectionSize", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // The text is copied before the key is overwritten and put back after the attempt, so a
        // case fails by its own key and not by one spoiled earlier.
        const std::string saved = settings().layout.getValue(c.key).text;
        setLayout(c.key, c.value);
        try {
            // Reached without a throw, the next line records a failure but does not stop the loop,
            // so the remaining cases still run and the saved value is still restored.
            EditComponent window;
            ADD_FAILURE() << "made";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find("ini file parameter invalid format(int) or undefined."),
                      std::string::npos)
                << error.what();
        }
        setLayout(c.key, saved.c_str());
    }
}

// The layout is written before open() because the window takes its heights and menu from it when
// it is made.
TEST_F(TimelineTest, LayerHeightMenuStopsAtTheFirstBadEntryAndStepsBetweenHeights) {
    setLayout("LayerHeight", "30");
    setLayout("LayerHeightMenu0", "S,20");
    setLayout("LayerHeightMenu1", "M,26");
    setLayout("LayerHeightMenu2", "L,36");
    setLayout("LayerHeightMenu3", "bad,x");
    setLayout("LayerHeightMenu4", "XL,48");
    EditComponent& timeline = open();
    // The unreadable fourth entry ends the list, so the well-formed "XL,48" behind it is not taken
    // and the maximum is 36, not 48.
    ASSERT_EQ(timeline.layerHeightMenu.size(), 3u);
    EXPECT_EQ(timeline.minLayerHeight, 20);
    EXPECT_EQ(timeline.maxLayerHeight, 36);
    struct Case {
        int32_t from, step, to;
    };
    // From a height between two entries, +1 goes to the larger and -1 to the smaller one.
    const Case cases[] = {{30, 1, 36},  {30, -1, 26}, {26, 1, 36}, {26, -1, 20},
                          {20, -1, 20}, {36, 1, 36},  {19, 1, 20}};
    for (const Case& c : cases) {
        // The height is set afresh for each case, so the steps do not add up. 20 and 36 hold at
        // the ends of the menu, and 19, below its smallest entry, steps up to 20.
        timeline.layerHeight = c.from;
        timeline.changeLayerHeight(c.step);
        EXPECT_EQ(timeline.layerHeight, c.to) << c.from << " " << c.step;
        // The object area keeps a row height of its own, which has to follow the window's, or rows
        // would be drawn at the old height.
        EXPECT_EQ(timeline.objectArea->rowHeight, c.to);
    }
}

TEST_F(TimelineTest, ZoomStepsCountABetweenZoomAsTheLowerStep) {
    struct Case {
        int32_t zoom, n, expected;
    };
    // 120 lies between the steps 100 and 150 and counts as 100, so +1 gives 150 and -1 gives 75.
    // Values outside the table come back to its ends: 19 goes up to 20, 200000 goes down to
    // 100000.
    const Case cases[] = {{120, 1, 150},     {120, -1, 75},     {100000, 1, 100000}, {20, -1, 20},
                          {10000, 1, 15000}, {10000, -1, 7500}, {19, 1, 20},         {200000, -1, 100000}};
    for (const Case& c : cases)
        EXPECT_EQ(Edit::FrameZoom::stepZoom(c.zoom, c.n).get(), c.expected) << c.zoom << " " << c.n;
    EXPECT_EQ(Edit::FrameZoom::findZoomStep(120), 6);
    EXPECT_EQ(Edit::FrameZoom::findZoomStep(200000), 27);

    // The Display menu's zoom out from 120 lands on 100.
    EditComponent& timeline = open();
    timeline.applyFrameZoom(120);
    // Unlike stepZoom(120, -1), which gives 75, this stops at the step just below the current zoom
    // and does not skip 100.
    timeline.zoomOut();
    EXPECT_EQ(scene().displayZoom.get(), 100);
}

TEST_F(TimelineTest, VisibleCountsAtTheirEdges) {
    EditComponent& timeline = open();
    // The sizes are read from the window, so the cases below sit exactly on the edges whatever
    // style.conf holds.
    const int32_t lhw = timeline.layerHeaderWidth, sb = timeline.scrollBarSize,
                  tgh = timeline.timeGaugeHeight;
    const int32_t lh = timeline.layerHeight;
    struct Case {
        int32_t width, height, zoom, frames, layers;
    };
    // A count is the free pixels divided by the size of one item, cut toward zero, plus one. At
    // zoom 100000 a frame is 10 pixels: -5 pixels give 0 + 1 = 1 frame, -10 give -1 + 1 = 0. In
    // the last case 100 pixels at one pixel a frame give 101 frames, and ten layer heights give 11
    // layers.
    const Case cases[] = {
        {lhw + sb, tgh + sb, 10000, 1, 1},
        {lhw + sb - 1, tgh + sb - lh, 10000, 0, 0},
        // Narrower by less than one frame still shows one.
        {lhw + sb - 5, tgh + sb - 1, 100000, 1, 1},
        {lhw + sb - 10, tgh + sb, 100000, 0, 1},
        {lhw + sb + 100, tgh + sb + 10 * lh, 10000, 101, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " zoom " << c.zoom);
        // The zoom is written straight into the scene, so it must come before the resize, which
        // works the counts out again.
        scene().displayZoom = c.zoom;
        resize(c.width, c.height);
        EXPECT_EQ(timeline.visibleFrameCount, c.frames);
        EXPECT_EQ(timeline.visibleLayerCount, c.layers);
        // An empty scene scrolls exactly its visible part.
        EXPECT_EQ(timeline.frameExtent, c.frames);
        EXPECT_EQ(timeline.layerExtent, c.layers);
        // The scene holds its own copy of the visible frame count, and it must agree with the
        // window's.
        EXPECT_EQ(scene().visibleFrameCount, c.frames);
    }
}

TEST_F(TimelineTest, ExtentsStayInTheModelsRanges) {
    EditComponent& timeline = open();
    // One object sits on the last allowed layer and the next ends at the largest int32_t, so any
    // margin added beyond them would leave the range or overflow.
    add(Edit::Scene::kMaxLayerCount - 1, 0, 10);
    add(3, 100, std::numeric_limits<int32_t>::max());
    timeline.refreshAll();
    EXPECT_EQ(timeline.layerExtent, Edit::Scene::kMaxLayerCount);
    EXPECT_EQ(timeline.frameExtent, std::numeric_limits<int32_t>::max());
    // Scrolled to the far ends, a paint still finds every layer entry it draws.
    timeline.setDisplayPosition(1000000, std::numeric_limits<int32_t>::max());
    // Both requested positions lie past the end and are pulled back until the last visible row and
    // frame meet the extents.
    EXPECT_EQ(scene().displayLayer, timeline.layerExtent - timeline.visibleLayerCount);
    // The sum is made in 64 bits, so a position that is too large shows up as a mismatch and not
    // as an overflow in the test.
    EXPECT_EQ(int64_t{scene().displayFrame} + timeline.visibleFrameCount, timeline.frameExtent);
    EXPECT_NO_THROW(timeline.procPaint());
    // Painting at the far end must not lengthen the layer list beyond the model's limit.
    EXPECT_LE(scene().layers.size(), static_cast<size_t>(Edit::Scene::kMaxLayerCount));
    // The largest zoom step with the last possible frame as its anchor takes the position
    // arithmetic to its limit.
    EXPECT_NO_THROW(timeline.setFrameZoom(100000, std::numeric_limits<int32_t>::max(), false));
}

TEST_F(TimelineTest, ZoomKeepsTheAnchorFrameInPlace) {
    EditComponent& timeline = open();
    add(0, 0, 5000);
    timeline.refreshAll();
    timeline.setDisplayPosition(0, 1000);
    scene().cursorFrame = 1000;
    // The anchor is the first visible frame, at x 0, so it must still be at x 0 once a frame is 5
    // pixels wide.
    timeline.setFrameZoom(50000, 1000, false);
    EXPECT_EQ(scene().displayFrame, 1000);
    EXPECT_EQ(timeline.frameToX(1000), 0);
    // Zooming out near frame 0 stops at frame 0.
    timeline.setDisplayPosition(0, 10);
    // Frame 15 is 5 frames, or 25 pixels, from the left edge. At zoom 20 those 25 pixels span
    // 12500 frames, so keeping the anchor in place would need a negative first frame.
    timeline.setFrameZoom(20, 15, false);
    EXPECT_EQ(scene().displayFrame, 0);
}

TEST_F(TimelineTest, SelectRangeFillsTheMissingEndAndFiresOnce) {
    EditComponent& timeline = open();
    add(0, 0, 199);
    timeline.refreshAll();
    // Declared before the listener, whose callback holds a reference to it, so the vector outlives
    // the listener.
    std::vector<std::pair<int, int>> fired;
    struct Listener : Event::EventInstance {
        void listen(std::vector<std::pair<int, int>>& fired) {
            addListener(eventService()->selectRange, [&fired](int start, int end) {
                fired.push_back({start, end});
            });
        }
    } listener;
    listener.listen(fired);
    // -1 stands for a missing end: a missing last frame becomes the scene's last, 199, a missing
    // first becomes 0, and two of them clear the range. A reversed pair is put in order. The six
    // calls fire four events, since a repeated range fires none.
    timeline.setSelectRange(30, -1);
    timeline.setSelectRange(30, -1);
    EXPECT_EQ(scene().selectFrameStart, 30);
    EXPECT_EQ(scene().selectFrameEnd, 199);
    timeline.setSelectRange(-1, 20);
    timeline.setSelectRange(-1, -1);
    timeline.setSelectRange(-1, -1);
    timeline.setSelectRange(80, 40);
    const std::vector<std::pair<int, int>> expected{{30, 199}, {0, 20}, {-1, -1}, {40, 80}};
    EXPECT_EQ(fired, expected);
}

TEST_F(TimelineTest, PlaybackScrollsOnlyPastTheVisibleRange) {
    EditComponent& timeline = open();
    add(0, 0, 100000);
    timeline.refreshAll();
    scene().playing = true;
    const int32_t visible = timeline.visibleFrameCount;
    struct Case {
        int32_t frame;
        int32_t first;
    };
    // At display.frame + visible nothing scrolls; one past it becomes the first frame shown.
    const Case cases[] = {{visible, 0}, {visible + 1, visible + 1}, {visible + 1 + visible, visible + 1}};
    // The cases build on each other: the second moves the view to visible + 1, and the third is
    // measured from there, landing exactly on the limit again, so nothing scrolls.
    for (const Case& c : cases) {
        scene().playingFrame = c.frame;
        timeline.onPlayerFrame(1, c.frame);
        EXPECT_EQ(scene().displayFrame, c.first) << c.frame;
    }
    // Another preview's frames are not followed.
    scene().playing = false;
    timeline.onPlayerFrame(1, 50000);
    // Frame 50000 is far past the visible range, so only the cleared playing flag keeps the view
    // where the last case left it.
    EXPECT_EQ(scene().displayFrame, visible + 1);
}

TEST_F(TimelineTest, OverlaysComeOffBitForBitAndOneChangeIsOneDrawingPass) {
    EditComponent& timeline = open();
    add(0, 10, 200);
    add(1, 50, 60);
    timeline.refreshAll();
    int passes = 0;
    auto shown = timeline.root->presenter;
    // The presenter is called once per drawing pass, so wrapping it counts passes. The earlier one
    // is still called, and is put back at the end because this lambda refers to locals of the
    // test.
    timeline.root->presenter = [&](std::span<const Media::DirtyRect> rects) {
        ++passes;
        if (shown)
            shown(rects);
    };
    timeline.procPaint();
    ASSERT_EQ(passes, 1);

    cairo_surface_t* surface = timeline.target->surface();
    const auto snapshot = [&] {
        // Cairo requires a flush before the pixels of an image surface are read directly, or
        // pending drawing could be missing from the copy.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        return std::vector<unsigned char>(data, data + cairo_image_surface_get_stride(surface) *
                                                           cairo_image_surface_get_height(surface));
    };
    const std::vector<unsigned char> before = snapshot();
    scene().playingFrame = 30;
    timeline.objectArea->drawPlayerCursor();
    EXPECT_NE(snapshot(), before);
    EXPECT_TRUE(timeline.objectArea->restoreOverlay());
    EXPECT_EQ(snapshot(), before);
    timeline.objectArea->drawGuideLine(40);
    // A second line drawn over the first must not keep the first one's pixels as background: a
    // single restore has to bring back the picture from before both.
    timeline.objectArea->drawGuideLine(70);
    EXPECT_TRUE(timeline.objectArea->restoreOverlay());
    EXPECT_EQ(snapshot(), before);

    passes = 0;
    Edit::EditService::Get()->setCursorFrame(100);
    EXPECT_EQ(passes, 1);
    // Neither setting the same frame again nor repeating the notification by hand may draw
    // anything, so the count stays at one.
    Edit::EditService::Get()->setCursorFrame(100);
    timeline.onCursorFrameChanged(100);
    EXPECT_EQ(passes, 1);
    timeline.root->presenter = shown;
}

TEST_F(TimelineTest, RowsShowBackgroundsBarsSceneEndAndCursor) {
    EditComponent& timeline = open(900, 300);
    scene().displayZoom = 50000; // 5 pixels per frame
    // The zoom was written directly into the scene, so the layout is worked out again before
    // anything is placed by it.
    timeline.procMove();
    std::shared_ptr<Edit::Object> plain = add(0, 10, 29);
    std::shared_ptr<Edit::Object> selected = add(1, 4, 9);
    selected->selected = true;
    add(2, 0, 0);
    scene().cursorFrame = 2;
    // Layer 3 becomes the current row, which is why its background is expected in the selection
    // colour even beyond the scene's end.
    scene().cursorLayer = 3;
    {
        // The braces end the edit scope before the refresh. The layer list must be expanded first,
        // as no object was added on layer 4 and indexing it would otherwise run past the end.
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        scope.scene->expandLayer(4);
        scope.scene->layers[4]->properties->hide = true;
    }
    timeline.refreshAll();
    scene().cursorFrame = 2;
    timeline.refreshView(true, false, false, true, -1);
    const int32_t S = timeline.objectArea->sectionSize, H = timeline.layerHeight;
    const auto x = [&](int64_t frame) { return areaX(static_cast<int32_t>(timeline.frameToX(frame))); };
    // Last frame 29: shading from frame 30 on every row, after a guide line at its edge.
    const int32_t end = x(30);
    EXPECT_EQ(pixel(end + 10, rowTop(0) + H / 2), colour("LayerDisable"));
    EXPECT_EQ(pixel(end + 10, rowTop(3) + H / 2), colour("LayerSelect"));
    EXPECT_PRED2(near, pixel(end, rowTop(2) + H / 2), colour("GuideLine", colour("LayerDisable")));
    // A selected bar is its kind's solid colour below the section band; above it the row shows.
    EXPECT_EQ(pixel(x(6) + 2, rowTop(1) + S + 4), colour("ObjectControlSelect"));
    EXPECT_EQ(pixel(x(6) + 2, rowTop(1) + 1), colour("Layer"));
    // The wide cursor covers frame 2's five pixels on rows without a bar there.
    EXPECT_PRED2(near, pixel(x(2) + 2, rowTop(3) + H / 2), colour("FrameCursorWide", colour("LayerSelect")));
    // A hidden layer's background.
    EXPECT_EQ(pixel(x(35), rowTop(4) + H / 2), colour("LayerDisable"));
    // Frame 20 lies before the scene's end, so here the shade can come only from the hidden layer.
    // Frame 35 alone would look the same on a visible one.
    EXPECT_EQ(pixel(x(20), rowTop(4) + H / 2), colour("LayerDisable"));
    // Each row's top line.
    EXPECT_EQ(pixel(x(20), rowTop(3)), colour("Border"));
    (void)plain;
}

TEST_F(TimelineTest, TakesItsSectionAndIsMadeAgainInPlaceKeepingTheScenesView) {
    std::unique_ptr<Window::DockPlaceholders> tools = wiring_->makeToolWindows(0);
    EXPECT_EQ(tools->find(EditComponent::kSection), nullptr);
    EditComponent* timeline = EditComponent::Get();
    ASSERT_NE(timeline, nullptr);
    EXPECT_EQ(tools->entries.front().real.get(), timeline);
    scene().displayZoom = 75000;
    // The entry owns a new window after this, so the old pointer is not used again and Get() is
    // asked anew.
    timeline->recreateClient();
    EditComponent* again = EditComponent::Get();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(tools->entries.front().real.get(), again);
    // The zoom was set only in the scene, so the new window's gauge must have read it from there.
    EXPECT_EQ(again->zoomGauge->zoom, 75000);
    tools.reset();
    EXPECT_EQ(EditComponent::Get(), nullptr);
}

TEST_F(TimelineTest, RowsVisitOnlyObjectsInTheDrawnFrames) {
    EditComponent& timeline = open(900, 300);
    for (int32_t i = 0; i < 2000; ++i)
        add(0, i * 100, i * 100 + 89);
    timeline.refreshAll();
    // A thousand bars lie before this frame, so a scan from the start of the layer would break the
    // bound below.
    timeline.setDisplayPosition(0, 100000);
    int visited = 0;
    timeline.objectArea->visitHook = [&](const Edit::Object&) { ++visited; };
    timeline.objectArea->drawLayer(0);
    // Pixels turn into frames at 10000 / zoom, and there is one bar per 100 frames. 900 pixels at
    // zoom 10000 would be 901 frames, so at most 9 + 2 visits, the 2 allowing for bars cut by the
    // edges.
    const int64_t frames = timeline.objectArea->fullRect.width * 10000LL / scene().displayZoom.get() + 1;
    EXPECT_LE(visited, frames / 100 + 2);
    // Far out every bar is under a pixel: the run skips what the mark hides.
    scene().displayZoom = 20;
    timeline.procMove();
    visited = 0;
    timeline.objectArea->drawLayer(0);
    const int64_t pixels = timeline.objectArea->fullRect.width;
    // At zoom 20 a pixel spans 500 frames, so five bars. The limit of two visits a pixel holds
    // only if bars falling on a pixel already drawn are skipped.
    EXPECT_LE(visited, 2 * pixels + 2);
}

} // namespace
