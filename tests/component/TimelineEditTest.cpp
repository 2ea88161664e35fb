// Mouse editing of the timeline's object area through the real input router, edit and undo services:
// clicks, body, edge and mid-point drags with their limits, snapping, right drags, the wheel and the
// arrow keys during a drag. After each gesture the scene and the history are compared: a drag that
// changed something is exactly one undo step that gives back the saved scene, one that changed
// nothing leaves none.

#include "TimelineKit.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"
#include "effect/input/MediaInputs.h"
#include "media/cache/CacheService.h"
#include "plugin/InputService.h"
#include "tests/core/TempFolder.h"
#include "tests/plugin/MediaFixtures.h"
#include "window/ToolTips.h"

#include <climits>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Component::EditComponent;
using Component::EditLayerObjectControl;
using Platform::InputEventType;
using Part = EditLayerObjectControl::HitPart;

constexpr uint16_t kCtrl = Platform::ModControl, kShift = Platform::ModShift, kAlt = Platform::ModAlt;
// The last frame an object can end on: the body drag case at this limit stops with an end of
// exactly kMax.
constexpr int32_t kMax = INT32_MAX;

// Fixture for one timeline window fed with synthetic events. A test adds objects, takes watch(),
// sends a gesture in object area coordinates and then hands the watch to expectSteps(). Adding
// objects through add() leaves no undo step, so the step count starts from the gestures alone.
class TimelineEditTest : public TimelineKit::TimelineTest {
protected:
    // Leaves early when the window could not be set up, with timeline_ and undo_ still unset. The
    // undo service is made before the edit service, and open() comes after the services and
    // settings because the timeline works on the scene they hold.
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
        undo_.emplace(std::make_shared<System::IniFile>());
        startMediaServices();
        edit_.emplace();
        wiring_.emplace();
        // Snapping, related neighbours and group selection start switched off so that a drag lands
        // exactly where the pointer arithmetic says. A test that needs one of them turns it on
        // itself.
        Edit::EditSettings& s = edit().settings;
        s.layerObjectMoveSnap = s.cursorFrameMoveSnap = s.moveStartEndWithRelatedObject = 0;
        s.clickLayerObjectSelectGroup = 0;
        s.singleClickFocusLayerObject = 1;
        open(900, 400);
        view(0, 0, 10000);
    }
    // GoogleTest runs this even after SetUp returned early; resetting the empty undo_ then does
    // nothing. Otherwise the undo service, made first in SetUp, goes after the edit and media
    // services have stopped.
    void TearDown() override {
        stopEditAndMediaServices();
        undo_.reset();
        MainWindowKit::TearDown();
    }

    Edit::EditService& edit() { return *Edit::EditService::Get(); }
    Undo::UndoService& undo() { return *Undo::UndoService::Get(); }
    EditLayerObjectControl& area() { return *timeline_->objectArea; }
    // Shows the given layer and frame at the top left. A zoom of 10000 is one pixel a frame, which
    // lets the tests use frame differences as pixel distances. Positions from xOf() and yOf()
    // depend on the view, so take them after this call.
    void view(int32_t layer, int32_t frame, int32_t zoom) {
        scene().displayZoom = zoom;
        timeline_->refreshAll();
        timeline_->setDisplayPosition(layer, frame);
    }
    int32_t xOf(int64_t frame) { return static_cast<int32_t>(timeline_->frameToX(frame)); }
    // The middle of the layer's row, counted from the first layer shown: with layer 10 at the top,
    // layer 12 gives two and a half row heights. A layer above the view gives a negative y.
    int32_t yOf(int32_t layer) {
        return (layer - scene().displayLayer) * timeline_->layerHeight + timeline_->layerHeight / 2;
    }

    // A pointer event at an object area point.
    void pointer(InputEventType type, int32_t x, int32_t y, uint16_t keys = 0,
                 Platform::MouseButton button = Platform::MouseButton::Left, int32_t delta = 0) {
        // areaX and areaY turn the object area point into a window point, so negative or oversized
        // values stand for places outside the area, as the scroll and limit drags need.
        pointerEvent(hwnd(), type, areaX(x), areaY(y), keys, delta, button);
    }
    // Moves to the first point, presses, moves through the rest and releases at the last; `during`
    // runs before the release.
    void gesture(const std::vector<std::pair<int32_t, int32_t>>& points, uint16_t keys = 0,
                 Platform::MouseButton button = Platform::MouseButton::Left,
                 const std::function<void()>& during = {}) {
        // The approach carries no button, so the pointer is already over the target when the press
        // comes.
        pointer(InputEventType::MouseMove, points.front().first, points.front().second, keys);
        pointer(InputEventType::MouseDown, points.front().first, points.front().second, keys, button);
        // Starts at the second point: a gesture of a single point is a press and release in place,
        // which is what click() builds on.
        for (std::size_t i = 1; i < points.size(); ++i)
            pointer(InputEventType::MouseMove, points[i].first, points[i].second, keys, button);
        // The button is still held here, so keys sent from this callback arrive in the middle of
        // the drag.
        if (during)
            during();
        pointer(InputEventType::MouseUp, points.back().first, points.back().second, keys, button);
    }
    // A click; `doubleClick` makes it the second press of a double click with the click before.
    void click(int32_t x, int32_t y, uint16_t keys = 0, bool doubleClick = false) {
        // Needs an ordinary click at the same point just before it, since only the time distance
        // to that press makes this a double click. No move is sent in between.
        if (doubleClick) {
            eventTime_ -= 1000; // 400 ms after the press before
            pointer(InputEventType::MouseDown, x, y, keys);
            pointer(InputEventType::MouseUp, x, y, keys);
            return;
        }
        gesture({{x, y}}, keys);
    }

    // The scene as text, made by a real save to a new numbered file in the application data folder
    // and read back. Two scenes count as equal when this text is equal, so anything the save
    // format leaves out goes unnoticed.
    std::string savedText() {
        const std::string path = appData().string() + "/scene-" + std::to_string(++saves_) + ".tvs2";
        edit().getProject().saveSceneFile(path, scene());
        std::ifstream file(path, std::ios::binary);
        std::string text;
        // Lines starting with file=, focus= or cursor. are dropped, so a gesture that only moves
        // the focus or the cursor still compares as unchanged.
        for (std::string line; std::getline(file, line);)
            if (line.rfind("file=", 0) != 0 && line.rfind("focus=", 0) != 0 && line.rfind("cursor.", 0) != 0)
                text += line + "\n";
        return text;
    }
    std::size_t steps() { return scene().undoHistory.steps.size(); }

    // The history around one gesture: `expected` new steps; one step undoes to the text before.
    struct Watch {
        std::size_t steps;
        std::string text;
    };
    // Take this after all direct setup and right before the gesture. Changes made to objects
    // outside the edit services have no undo step, and if made later they would show up as a
    // difference after the undo.
    Watch watch() { return {steps(), savedText()}; }
    // With 0 expected, the saved text must be unchanged as well as the step count. Otherwise a
    // single undo has to give back the old text and a redo the new one, so it suits an expectation
    // of one step. It ends on the redo, leaving the scene as the gesture left it for checks and
    // drags that follow. A failed ASSERT_EQ leaves this helper, not the calling test.
    void expectSteps(const Watch& before, std::size_t expected) {
        ASSERT_EQ(steps(), before.steps + expected);
        if (expected == 0) {
            EXPECT_EQ(savedText(), before.text);
            return;
        }
        const std::string after = savedText();
        undo().undo();
        EXPECT_EQ(savedText(), before.text);
        undo().redo();
        EXPECT_EQ(savedText(), after);
    }

    using Frames = std::tuple<int32_t, int32_t, int32_t>; // layer, start, end
    static Frames framesOf(const Edit::Object& object) { return {object.layerIndex, object.start, object.end}; }
    // Boundaries are mid-point offsets from the object's start: 5 on an object starting at 100 is
    // frame 105. They are written directly to the object, without an undo step.
    std::shared_ptr<Edit::Object> addWith(int32_t layer, int32_t start, int32_t end,
                                          std::vector<int32_t> boundaries = {}) {
        std::shared_ptr<Edit::Object> object = add(layer, start, end);
        object->boundaries = std::move(boundaries);
        return object;
    }
    // Gives a table case an empty project in the standard view. Objects held from the case before
    // no longer belong to the scene. Options in edit().settings stay as they are: the snapping
    // test sets its option once before its loop and relies on that.
    void reset() {
        edit().clearProject();
        open(900, 400);
        view(0, 0, 10000);
    }

    // Optional so that SetUp and TearDown choose when the service begins and ends.
    std::optional<System::Singleton<Undo::UndoService>::Holder> undo_;
    int saves_ = 0;
};

// The hit test is asked directly, without events. The two objects share their frames, and only the
// one on layer 0 has mid-points, at frames 105 and 150.
TEST_F(TimelineEditTest, HitPartsPreferTheNearerMidPointAndLockedLayersAreBodies) {
    std::shared_ptr<Edit::Object> a = addWith(0, 100, 199, {5, 50});
    std::shared_ptr<Edit::Object> b = addWith(1, 100, 199);
    struct Case {
        int32_t layer, x;
        Part part;
        int32_t midPoint;
    };
    // End frames are inclusive, so the right edge of 100..199 lies at the x of frame 200.
    // Mid-points are reported counting from 1, and -1 means none. At xOf(100) + 3 both the edge
    // and the first mid-point are within reach, and the shorter distance decides.
    const Case cases[] = {
        {0, xOf(100) + 3, Part::MidPoint, 1}, // the edge 3 px away, the mid-point 2
        {0, xOf(100), Part::StartEdge, -1},   // on the edge, the mid-point 5 px away
        {0, xOf(150) + 4, Part::MidPoint, 2},
        {0, xOf(200) - 2, Part::EndEdge, -1},
        {0, xOf(120), Part::Body, -1},
        {1, xOf(100) + 1, Part::StartEdge, -1},
        {1, xOf(200) - 1, Part::EndEdge, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        std::shared_ptr<Edit::Object> hit = area().hitTestObject(c.x, yOf(c.layer));
        ASSERT_EQ(hit, c.layer == 0 ? a : b);
        // Starts at 0, which no case expects, so a hit test that leaves the output unwritten fails
        // on the -1 cases too.
        int32_t midPoint = 0;
        EXPECT_EQ(area().hitTestPart(*hit, c.x, midPoint), c.part);
        EXPECT_EQ(midPoint, c.midPoint);
    }
    // xOf(100) was the start edge in the table above; with the layer locked the same point has to
    // be the body.
    scene().getLayer(0).properties->lock = true;
    int32_t midPoint = 0;
    EXPECT_EQ(area().hitTestPart(*a, xOf(100), midPoint), Part::Body);
    EXPECT_EQ(midPoint, -1);
    // Above the rows (the time gauge) and left of them (the headers) there is no object.
    EXPECT_EQ(area().hitTestObject(xOf(150), -3), nullptr);
    EXPECT_EQ(area().hitTestObject(-3, yOf(0)), nullptr);
}

TEST_F(TimelineEditTest, ClicksFocusAndSelectWithoutHistory) {
    std::shared_ptr<Edit::Object> a = add(0, 100, 199), b = add(0, 300, 399), c = add(0, 500, 599);
    std::shared_ptr<Edit::Object> d = add(1, 100, 199);
    const Watch before = watch();
    // Focus by a single click, or only by a double click.
    edit().settings.singleClickFocusLayerObject = 0;
    click(xOf(150), yOf(0));
    EXPECT_EQ(scene().focusObject, nullptr);
    // Pairs with the plain click before it, which alone changed nothing while the option is off.
    click(xOf(150), yOf(0), 0, true);
    EXPECT_EQ(scene().focusObject, a);
    edit().settings.singleClickFocusLayerObject = 1;
    click(xOf(350), yOf(0));
    EXPECT_EQ(scene().focusObject, b);

    // Ctrl-clicks add; a Ctrl-click on a selected object without a drag takes it out again.
    click(xOf(150), yOf(0), kCtrl);
    click(xOf(150), yOf(1), kCtrl);
    // Compared as an ordered list, in the order of the clicks. b is missing although the plain
    // click focused it: focus and selection are separate.
    EXPECT_EQ(scene().selection.objects, (std::vector<std::shared_ptr<Edit::Object>>{a, d}));
    click(xOf(150), yOf(0), kCtrl);
    EXPECT_EQ(scene().selection.objects, (std::vector<std::shared_ptr<Edit::Object>>{d}));
    // Checked before e is added and grouped, as those direct changes would alter the saved text.
    // The focus and selection have changed by now, yet neither the history nor the text may show
    // it.
    expectSteps(before, 0);

    // A Ctrl double click: the body takes the layer, a start edge what lies before, an end edge what
    // lies after, each with its group (c is grouped with e, two layers down).
    std::shared_ptr<Edit::Object> e = add(2, 700, 799);
    auto group = std::make_shared<Edit::Group>();
    c->setGroup(group);
    e->setGroup(group);
    struct Case {
        const char* name;
        int32_t x;
        std::vector<std::shared_ptr<Edit::Object>> selected;
    };
    // Row 0 holds a, b and c from left to right, and each case presses on b, which is itself part
    // of every result. e comes along only when c is taken, through their group; d on row 1 stays
    // out throughout.
    const Case cases[] = {
        {"body", xOf(350), {a, b, c, e}},
        {"start edge", xOf(300) + 1, {a, b}},
        {"end edge", xOf(400) - 1, {b, c, e}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        edit().clearSelectObject(false);
        // The first press of the double click. It has its own effect on the selection, which the
        // second press must end up overriding or extending to the listed result.
        click(k.x, yOf(0), kCtrl);
        click(k.x, yOf(0), kCtrl, true);
        for (const auto& object : {a, b, c, d, e})
            EXPECT_EQ(object->selected, std::find(k.selected.begin(), k.selected.end(), object) != k.selected.end());
    }
}

TEST_F(TimelineEditTest, RubberBandOnlyAddsAndAGaugeDoubleClickClearsTheRange) {
    std::shared_ptr<Edit::Object> a = add(0, 100, 199), b = add(1, 300, 399), c = add(2, 600, 699);
    click(xOf(650), yOf(2), kCtrl);
    ASSERT_TRUE(c->selected);
    // The band starts on empty space at frame 50 and ends inside b at frame 350, so an object it
    // covers in part is selected as well. c lies outside it and was selected beforehand.
    gesture({{xOf(50), yOf(0)}, {xOf(120), yOf(0) + 5}, {xOf(350), yOf(1)}}, kCtrl);
    EXPECT_TRUE(a->selected);
    EXPECT_TRUE(b->selected);
    EXPECT_TRUE(c->selected) << "the band never deselects";
    EXPECT_EQ(area().rubberLeft, area().rubberRight) << "the band is gone after the release";

    scene().cursorFrame = 10;
    timeline_->setSelectRange(20, 80);
    // The gauge forwards its press with a negative y.
    pointer(InputEventType::MouseMove, xOf(300), yOf(4));
    Window::WindowMouseService& router = *Window::WindowMouseService::Get();
    // procLButtonDown is called directly here, past the router, so the router's double-click flag
    // is set by hand for the call and cleared straight after so that it does not affect later
    // presses.
    router.doubleClick = true;
    area().procLButtonDown(xOf(300), -4);
    router.doubleClick = false;
    EXPECT_EQ(scene().selectFrameStart, -1);
    EXPECT_EQ(scene().selectFrameEnd, -1);
    EXPECT_EQ(scene().cursorFrame, 10) << "the cursor stays";
    // The press started no drag, so no release follows it.
    EXPECT_EQ(area().dragMode, EditLayerObjectControl::DragMode::None);
}

TEST_F(TimelineEditTest, BodyDragsAvoidOtherObjectsAndStayInTheFrameRange) {
    struct Case {
        const char* name;
        int32_t displayFrame;
        std::vector<Frames> others;
        Frames grabbed;
        int32_t layerTo, frameBy;
        uint16_t keys;
        Frames expected;
        std::size_t steps;
    };
    // Moving 100..199 onto a row with 180..299 overlaps. Ending at 179 shifts it by 20 frames and
    // starting at 300 by 200, so it goes left to 80..179. With 100..199 in the way both sides are
    // 100 frames off, and the right one wins. A 0..5000 blocker leaves no room in view, so the
    // object stays put without an undo step. Shift holds the drag to one direction: 20 frames
    // sideways with two rows down keeps the frames, 150 frames with one row keeps the layer.
    const Case cases[] = {
        {"free", 0, {}, {0, 100, 199}, 1, 50, 0, {1, 150, 249}, 1},
        {"nearer free place left", 0, {{1, 180, 299}}, {0, 100, 199}, 1, 0, 0, {1, 80, 179}, 1},
        {"equal distance takes the right", 0, {{1, 100, 199}}, {0, 100, 199}, 1, 0, 0, {1, 200, 299}, 1},
        {"no free place in view stays", 0, {{1, 0, 5000}}, {0, 100, 199}, 1, 0, 0, {0, 100, 199}, 0},
        {"stops at frame 0", 0, {}, {0, 100, 199}, 0, -300, 0, {0, 0, 99}, 1},
        {"shift keeps the frames", 0, {}, {0, 100, 199}, 2, 20, kShift, {2, 100, 199}, 1},
        {"shift keeps the layer", 0, {}, {0, 100, 199}, 1, 150, kShift, {0, 250, 349}, 1},
        {"stops at the last frame", kMax - 600, {}, {0, kMax - 100, kMax - 1}, 0, 300, 0, {0, kMax - 99, kMax}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        for (const auto& [layer, start, end] : c.others)
            add(layer, start, end);
        const auto& [layer, start, end] = c.grabbed;
        std::shared_ptr<Edit::Object> object = add(layer, start, end);
        // The last case can only be reached by showing frames near kMax: its object is pressed at
        // kMax - 80, which is x 520 when the view starts at kMax - 600.
        view(0, c.displayFrame, 10000);
        const Watch before = watch();
        // Twenty frames inside the object, well away from both edges, so the press takes the body.
        const int32_t x = xOf(start + 20);
        // frameBy is added to x as pixels, which holds because the view is at one pixel a frame.
        // The move halfway stays on the starting row; the row changes with the last move.
        gesture({{x, yOf(layer)}, {x + c.frameBy / 2, yOf(layer)}, {x + c.frameBy, yOf(c.layerTo)}}, c.keys);
        EXPECT_EQ(framesOf(*object), c.expected);
        expectSteps(before, c.steps);
    }
}

TEST_F(TimelineEditTest, DraggingAboveTheRowsScrollsAtLeastOneLayerPerEvent) {
    std::shared_ptr<Edit::Object> object = add(12, 100, 199);
    add(60, 0, 10);
    view(10, 0, 10000);
    ASSERT_EQ(scene().displayLayer, 10);
    pointer(InputEventType::MouseMove, xOf(150), yOf(12));
    pointer(InputEventType::MouseDown, xOf(150), yOf(12));
    pointer(InputEventType::MouseMove, xOf(150), yOf(11));
    const int32_t first = scene().displayLayer;
    // Three row heights above the area. What counts is that the event scrolls, so the checks set a
    // least distance and leave the exact one open.
    pointer(InputEventType::MouseMove, xOf(150), -timeline_->layerHeight * 3);
    EXPECT_LE(scene().displayLayer, first - 1);
    const int32_t second = scene().displayLayer;
    // Just one pixel further than the last event, and it must still scroll by a layer: scrolling
    // goes by the pointer being outside, not by how far it moved.
    pointer(InputEventType::MouseMove, xOf(150), -timeline_->layerHeight * 3 - 1);
    EXPECT_LE(scene().displayLayer, second - 1);
    pointer(InputEventType::MouseUp, xOf(150), -timeline_->layerHeight * 3 - 1);
    EXPECT_LT(object->layerIndex, 12);
    // The scrolling and the changes of row on the way all belong to one drag, and so to one undo
    // step.
    EXPECT_EQ(steps(), 1u);
}

TEST_F(TimelineEditTest, EdgeAndMidPointDragsStopAtTheirLimits) {
    struct Case {
        const char* name;
        std::vector<Frames> others;
        std::vector<int32_t> boundaries; // of the dragged object, 0 100..199 on layer 0
        int32_t pressX, toX;             // frames of the view
        uint16_t keys;
        int related;
        Frames expected;
        std::vector<int32_t> expectedBoundaries;
        Frames neighbour; // the first other object after the drag
    };
    // Mid-points 30 and 60 are frames 130 and 160. Dragging the start to 180 stops at 129, and the
    // offsets become 1 and 31 so that the mid-points keep their frames. The end stops at 161 and
    // the last mid-point at offset 98 (frame 198), both leaving two frames for the last section.
    // With the related option a touching neighbour gives way: the end going to 249 moves its start
    // to 250 while its own end stays at 299.
    const Case cases[] = {
        // The start stops one frame before the first mid-point, which keeps its frame.
        {"start shrinks to the first mid-point", {}, {30, 60}, 101, 180, 0, 0, {0, 129, 199}, {1, 31}, {}},
        {"end shrinks to after the last mid-point", {}, {30, 60}, 199, 110, 0, 0, {0, 100, 161}, {30, 60}, {}},
        {"end stops at the next object", {{0, 230, 299}}, {}, 199, 260, 0, 0, {0, 100, 229}, {}, {0, 230, 299}},
        {"start stops at the previous object", {{0, 0, 59}}, {}, 101, 20, 0, 0, {0, 60, 199}, {}, {0, 0, 59}},
        {"related neighbour follows the end", {{0, 200, 299}}, {}, 199, 249, 0, 1, {0, 100, 249}, {}, {0, 250, 299}},
        {"related neighbour follows the start", {{0, 0, 99}}, {}, 101, 151, 0, 1, {0, 150, 199}, {}, {0, 0, 149}},
        {"without the option the neighbour stays", {{0, 200, 299}}, {}, 199, 149, 0, 0, {0, 100, 149}, {}, {0, 200, 299}},
        {"shift moves the whole object by its start", {}, {30}, 101, 131, kShift, 0, {0, 130, 229}, {30}, {}},
        {"mid-point stops before the next one", {}, {30, 60}, 130, 200, 0, 0, {0, 100, 199}, {59, 60}, {}},
        {"last mid-point keeps two frames", {}, {30, 60}, 160, 250, 0, 0, {0, 100, 199}, {30, 98}, {}},
        // With Shift right of the mid-point the end moves along, up to the next object.
        {"shift after: the end follows", {{0, 210, 300}}, {30, 60}, 131, 151, kShift, 0, {0, 100, 209}, {40, 70}, {0, 210, 300}},
        // Left of it the start moves along, down to the previous object; later mid-points stay.
        {"shift before: the start follows", {{0, 0, 89}}, {30, 60}, 129, 109, kShift, 0, {0, 90, 199}, {30, 70}, {0, 0, 89}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        edit().settings.moveStartEndWithRelatedObject = c.related;
        std::vector<std::shared_ptr<Edit::Object>> others;
        for (const auto& [layer, start, end] : c.others)
            others.push_back(add(layer, start, end));
        std::shared_ptr<Edit::Object> object = addWith(0, 100, 199, c.boundaries);
        const Watch before = watch();
        // The presses at 101 and 199 are one pixel inside the edges, which lie at 100 and 200, so
        // what moves is the pointer's distance: 101 to 151 takes the start from 100 to 150.
        gesture({{xOf(c.pressX), yOf(0)}, {xOf(c.pressX + (c.toX - c.pressX) / 2), yOf(0)}, {xOf(c.toX), yOf(0)}},
                c.keys);
        EXPECT_EQ(framesOf(*object), c.expected);
        EXPECT_EQ(object->boundaries, c.expectedBoundaries);
        // Cases without other objects leave the neighbour column at its default, which stands for
        // nothing.
        if (!others.empty()) {
            EXPECT_EQ(framesOf(*others.front()), c.neighbour);
        }
        EXPECT_FALSE(object->moveMark) << "the related marks end with the drag";
        expectSteps(before, 1);
    }
}

TEST_F(TimelineEditTest, EdgesOfTheExistingSelectionMoveTogetherAndLockedLayersOnlyTakeBodies) {
    std::shared_ptr<Edit::Object> a = add(0, 100, 199), b = add(1, 120, 219);
    click(xOf(150), yOf(0), kCtrl);
    click(xOf(150), yOf(1), kCtrl);
    Watch before = watch();
    // The end of a, grabbed at frame 199 with both selected: both ends go to the same frame.
    gesture({{xOf(200) - 1, yOf(0)}, {xOf(240), yOf(0)}, {xOf(260), yOf(0)}});
    EXPECT_EQ(framesOf(*a), Frames(0, 100, 260));
    EXPECT_EQ(framesOf(*b), Frames(1, 120, 260));
    expectSteps(before, 1);

    edit().clearSelectObject(false);
    scene().getLayer(0).properties->lock = true;
    // Taken again after the lock is set, since that is a direct change with no undo step of its
    // own.
    before = watch();
    gesture({{xOf(100) + 1, yOf(0)}, {xOf(150), yOf(0)}, {xOf(180), yOf(0)}});
    EXPECT_EQ(framesOf(*a), Frames(0, 100, 260)) << "a press on a locked layer selects nothing to move";
    expectSteps(before, 0);
}

TEST_F(TimelineEditTest, DragsSnapToObjectPointsTheCursorAndTheTempoGrid) {
    edit().settings.layerObjectMoveSnap = 1;
    struct Case {
        const char* name;
        int32_t by;
        int32_t cursor;
        bool grid;
        int32_t expectedStart;
    };
    // The snap distance is 8 pixels plus a frame: 9 frames at one pixel a frame.
    const Case cases[] = {
        {"end onto the other start", 95, 0, false, 200},       // 295 -> 300
        {"start onto the cursor", 147, 250, false, 250},       // 247 -> 250
        {"too far for a snap", 80, 0, false, 180},             // 280: 20 frames from 300
        {"start onto a beat", 57, 0, true, 160},               // beats every 40 frames from 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        std::shared_ptr<Edit::Object> object = add(0, 100, 199);
        add(1, 300, 399);
        // Set in each case, with 0 keeping the cursor out of reach of the dragged object.
        scene().cursorFrame = c.cursor;
        timeline_->settings.tempoGrid = c.grid ? 1 : 0;
        scene().videoRate = 30;
        scene().videoScale = 1;
        scene().tempoBeatPerMinute = 45.0f; // 40 frames a beat
        scene().tempoOffsetTime = 0.0f;
        scene().tempoBeatTime = 4;
        // Pressed 20 frames into the object, so before snapping the start moves by exactly c.by:
        // 57 gives 157, which snaps to the beat at 160.
        gesture({{xOf(120), yOf(0)}, {xOf(120 + c.by / 2), yOf(0)}, {xOf(120 + c.by), yOf(0)}});
        EXPECT_EQ(object->start, c.expectedStart);
    }
    // The cursor snaps to object points when its option is on.
    reset();
    add(0, 100, 199);
    edit().settings.cursorFrameMoveSnap = 1;
    // Row 3 is empty, so the drag moves the cursor and no object. Frame 205 is within reach of the
    // object's end at 200, and 104 in the next drag is within reach of its start.
    gesture({{xOf(400), yOf(3)}, {xOf(300), yOf(3)}, {xOf(205), yOf(3)}});
    EXPECT_EQ(scene().cursorFrame, 199) << "200 is past the scene's last frame";
    gesture({{xOf(400), yOf(3)}, {xOf(300), yOf(3)}, {xOf(104), yOf(3)}});
    EXPECT_EQ(scene().cursorFrame, 100);
}

TEST_F(TimelineEditTest, RightDragsPanZoomAndSizeLayers) {
    add(30, 0, 5000);
    view(5, 500, 10000);
    const auto right = Platform::MouseButton::Right;
    // The content follows the pointer: 100 pixels to the left at one pixel a frame shows 100
    // frames further on, 500 to 600, and two row heights up goes from layer 5 to 7.
    gesture({{300, 100}, {250, 80}, {200, 100 - 2 * timeline_->layerHeight}}, 0, right);
    EXPECT_EQ(scene().displayFrame, 600);
    EXPECT_EQ(scene().displayLayer, 7);

    view(5, 500, 10000);
    // With Ctrl the same button zooms: dragging 200 pixels to the right, from 200 to 400, doubles
    // the zoom.
    gesture({{200, 100}, {300, 100}, {400, 100}}, kCtrl, right);
    EXPECT_EQ(scene().displayZoom.get(), 20000);
    EXPECT_EQ(scene().displayFrame, 500) << "the first frame shown stays";

    // Over the layer headers (forwarded with a negative x): the height follows the distance from the
    // top of the object area.
    timeline_->maxLayerHeight = 200;
    // The handlers below are called directly and get no modifier argument, so Ctrl has to be held
    // down through a key event first.
    keyDown(Platform::VK_CONTROL, kCtrl);
    area().procRButtonDown(-10, 40);
    area().procMouseDrag(0, 40);
    // Ends the drag by hand, as no release event comes through the router.
    area().procDragCancel();
    EXPECT_EQ(timeline_->layerHeight, 52);
    EXPECT_EQ(steps(), 0u);
}

TEST_F(TimelineEditTest, WheelZoomsScrollsFramesOrLayers) {
    add(40, 0, 5000);
    struct Case {
        const char* name;
        uint16_t keys;
        int layerMode;
        int32_t delta;
        int32_t layer, frame, zoom;
    };
    // Every case starts at layer 5, frame 500 and zoom 10000. One notch is a delta of 120 and
    // moves 100 frames or one layer; a negative delta goes forward. Alt swaps the two directions
    // whatever the layer mode is. With Ctrl the frame is -1, meaning it is not checked, because
    // zooming may shift it.
    const Case cases[] = {
        {"down scrolls frames forward", 0, 0, -120, 5, 600, 10000},
        {"up scrolls frames back", 0, 0, 120, 5, 400, 10000},
        {"alt scrolls layers", kAlt, 0, -120, 6, 500, 10000},
        {"layer mode scrolls layers", 0, 1, 120, 4, 500, 10000},
        {"layer mode with alt scrolls frames", kAlt, 1, -120, 5, 600, 10000},
        {"ctrl up zooms in a step", kCtrl, 0, 120, 5, -1, 15000},
        {"ctrl down zooms out a step", kCtrl, 0, -120, 5, -1, 7500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view(5, 500, 10000);
        timeline_->settings.layerWheelMode = c.layerMode;
        pointer(InputEventType::MouseWheel, 300, 100, c.keys, Platform::MouseButton::None, c.delta);
        EXPECT_EQ(scene().displayLayer, c.layer);
        if (c.frame >= 0) {
            EXPECT_EQ(scene().displayFrame, c.frame);
        }
        EXPECT_EQ(scene().displayZoom.get(), c.zoom);
        eventTime_ += 2000; // the wheel rests
    }
}

TEST_F(TimelineEditTest, ArrowKeysMoveOneFrameDuringADragAndAPressAloneAddsNoStep) {
    std::shared_ptr<Edit::Object> a = add(0, 100, 199), b = add(1, 100, 199);
    Watch before = watch();
    // A press and release without movement, first on a body and then on an end edge.
    gesture({{xOf(150), yOf(0)}}, 0);
    gesture({{xOf(200) - 1, yOf(1)}}, 0);
    expectSteps(before, 0);

    struct Case {
        const char* name;
        int32_t pressX;
        std::vector<int32_t> keys;
        Frames expected;
    };
    // The cases build on each other, as expectSteps() ends with the drag redone. Each drag moves
    // the pointer by 5 and every key adds or takes one frame: the body goes from 100 to 105 and
    // then by +1 +1 -1 to 106, the start from 106 to 111 and on to 113, the end from 205 to 210
    // and back to 209.
    const Case cases[] = {
        {"body", 150, {Platform::VK_RIGHT, Platform::VK_RIGHT, Platform::VK_LEFT}, {0, 106, 205}},
        {"start edge", 107, {Platform::VK_RIGHT, Platform::VK_RIGHT}, {0, 113, 205}},
        {"end edge", 205, {Platform::VK_LEFT}, {0, 113, 209}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        before = watch();
        gesture({{xOf(c.pressX), yOf(0)}, {xOf(c.pressX + 5), yOf(0)}}, 0, Platform::MouseButton::Left, [&] {
            for (int32_t key : c.keys)
                keyDown(key);
        });
        EXPECT_EQ(framesOf(*a), c.expected);
        expectSteps(before, 1);
    }
    EXPECT_EQ(framesOf(*b), Frames(1, 100, 199));
}

TEST_F(TimelineEditTest, AMovieEdgeDragUndoesTheEdgeAndThePlayRangeAtOnce) {
    ::Test::TempFolder folder;
    const std::string path = folder.path() + "/clip.avi";
    ::Test::writeMuxed(path, "avi", {::Test::rawVideo(16, 8, 100)}); // four seconds at 25 fps
    scene().videoRate = 25;
    scene().videoScale = 1;
    std::shared_ptr<Edit::Object> object;
    std::shared_ptr<Effect::MovieLoad> movie;
    {
        Edit::EditScope scope = edit().beginEdit();
        object = scope.scene->createObject(Effect::MovieLoad::kName, 0, 0, 9);
        movie = std::dynamic_pointer_cast<Effect::MovieLoad>(object->effects.front());
        // Delivers the file the way a drop on the object does. The event holds bare pointers to
        // the scope, the object and the path, so the scope must still be open and the path alive
        // when itemEvent() runs.
        Effect::EffectEvent event;
        event.kind = Effect::EffectEvent::FileDropped;
        event.scope = &scope;
        event.object = object.get();
        event.effect = movie;
        event.payload = &path;
        movie->itemEvent(event);
        scope.updateLayerObject = true;
    }
    ASSERT_TRUE(movie->mediaFacts()->usable);
    timeline_->refreshAll();
    const int32_t end = object->end;
    // The object was created as 0..9, so this shows that the drop stretched it to the clip and
    // that the drag to frame 20 has room.
    ASSERT_GT(end, 50);
    const Watch before = watch();
    const Effect::PlayRange play = movie->getPlayRange();
    // Pressed one pixel inside the edge at 0 and released at 20, so the start moves by 19.
    gesture({{xOf(0) + 1, yOf(0)}, {xOf(10), yOf(0)}, {xOf(20), yOf(0)}});
    EXPECT_EQ(object->start, 19);
    EXPECT_GT(movie->getPlayRange().start, play.start) << "what stays on screen keeps its media time";
    const std::string after = savedText();
    // Counts the step directly instead of calling expectSteps(), because the edge and the play
    // range have to be looked at between the undo and the redo.
    ASSERT_EQ(steps(), before.steps + 1);
    undo().undo();
    EXPECT_EQ(object->start, 0);
    EXPECT_DOUBLE_EQ(movie->getPlayRange().start, play.start);
    EXPECT_EQ(savedText(), before.text) << "the play range comes back with the edge";
    undo().redo();
    EXPECT_EQ(savedText(), after);
}

} // namespace

namespace {

TEST_F(TimelineEditTest, TooltipsShowTheNameTheTimeAndTheLength) {
    scene().videoRate = 25;
    scene().videoScale = 1;
    std::shared_ptr<Edit::Object> object;
    {
        Edit::EditScope scope = edit().beginEdit();
        // At 25 frames a second the start at 100 is 4 seconds and the length of 1500 frames is one
        // minute, the two times in the hover text.
        object = scope.scene->createObject(Effect::MovieLoad::kName, 0, 100, 1599);
        object->name = "clip";
        object->boundaries = {50};
        scope.updateLayerObject = true;
    }
    timeline_->refreshAll();
    pointer(InputEventType::MouseMove, xOf(300), yOf(0));
    // Called directly instead of waiting for a hover. It takes no point, so the move before it has
    // to put the pointer on the object.
    area().procMouseHover();
    EXPECT_EQ(Window::ToolTips::text(), std::string(Effect::MovieLoad::kName) + " : clip\n00:00:04.00 ( 01:00.00 )");
    // While an edge or mid-point is dragged: the time of the moved point and its distance from the start.
    pointer(InputEventType::MouseMove, xOf(150), yOf(0));
    pointer(InputEventType::MouseDown, xOf(150), yOf(0));
    // The mid-point at offset 50 is frame 150. Moved to 175 it lies at 7 seconds, 75 frames or 3
    // seconds after the start.
    pointer(InputEventType::MouseMove, xOf(175), yOf(0));
    EXPECT_EQ(Window::ToolTips::text(), "00:00:07.00 ( 00:03.00 )");
    pointer(InputEventType::MouseUp, xOf(175), yOf(0));
    EXPECT_FALSE(Window::ToolTips::isShown());
}

} // namespace
