// Selection, focus and cursor through the edit service, the object menus, a seeded run of random
// commands with undo and redo, and a user's editing session saved and loaded back.

#include "CommandKit.h"
#include "edit/EffectManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Edit::ClickInputAccess;
using Edit::Object;
namespace Command = Edit::EditCommand;
using Strings = std::vector<std::string>;

// The mouse service's state as a test sets it; the watcher it is given.
class ClickState : public ClickInputAccess {
public:
    // The object installs itself for the whole process and its destructor sets the access back to
    // null, so a test keeps one instance at a time and creates it before the first click.
    ClickState() { Edit::setClickInputAccess(this); }
    ~ClickState() override { Edit::setClickInputAccess(nullptr); }
    bool isControlDown() override { return control; }
    bool isDoubleClick() override { return doubleClick; }
    bool isDragMoved() override { return dragMoved; }
    bool hasKeyboardFocus() override { return focus; }
    std::int32_t getWatchedKey() override { return watchedKey; }
    void setKeyWatcher(Window::WindowMouse* target, std::int32_t key) override {
        watcher = target;
        // The key is stored where getWatchedKey reads it, so the service sees its own watch as
        // still running until a test writes 0 to end it.
        watchedKey = key;
    }

    bool control = false;
    bool doubleClick = false;
    bool dragMoved = false;
    bool focus = false;
    std::int32_t watchedKey = 0;
    Window::WindowMouse* watcher = nullptr;
};

using ::Test::RecordingMenu;

class EditSelectionTest : public ::Test::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // The base set-up may skip the test; the listener then stays empty, and resetting it in
        // TearDown does no harm.
        if (IsSkipped())
            return;
        listener.emplace();
        listener->listen(Event::EventService::Get()->selectObject, [this] { ++selectionEvents; });
        listener->listen(Event::EventService::Get()->focusObject,
                         [this](const std::shared_ptr<Object>& object) { focusEvents.push_back(object); });
    }
    void TearDown() override {
        // The listener has to go before the base class takes down what it listens to.
        listener.reset();
        CommandTest::TearDown();
    }

    // Optional, so that it is built after the base set-up and not together with the fixture.
    std::optional<::Test::Listener> listener;
    int selectionEvents = 0;
    std::vector<std::shared_ptr<Object>> focusEvents;
};

// A control that clicks, by address only.
Window::WindowMouse* const kControl = reinterpret_cast<Window::WindowMouse*>(0x1000);

TEST_F(EditSelectionTest, CursorClampsAndFollowsTheFocusAlongItsLayer) {
    edit().setCursorFrame(50);
    EXPECT_EQ(scene().cursorFrame, 0); // empty scene: last frame 0
    auto a = place(0, 0, 9);
    auto b = place(0, 20, 29);
    // This object makes layer 2 the last record, which the layer clamping at the end of the test
    // relies on.
    place(2, 0, 1);
    edit().setFocusObject(a);
    // Focusing a has already been reported; only changes caused by cursor moves are to be counted.
    focusEvents.clear();
    struct Case {
        int frame;
        int cursor;
        std::shared_ptr<Object> focus;
    };
    // The cases build on one another. Frame 15 lies in the gap between a (0..9) and b (20..29) and
    // keeps a focused, 25 moves the focus to b, 1000 is clamped to the last frame 29 and stays on
    // b, and 3 returns to a.
    const Case cases[] = {{5, 5, a}, {-4, 0, a}, {15, 15, a}, {25, 25, b}, {1000, 29, b}, {3, 3, a}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        edit().setCursorFrame(c.frame);
        EXPECT_EQ(scene().cursorFrame, c.cursor);
        EXPECT_EQ(scene().focusObject, c.focus);
    }
    // Six moves give two events, since the focus changes only at 25 and at 3.
    EXPECT_EQ(focusEvents, (std::vector<std::shared_ptr<Object>>{b, a}));

    // With following off, frame 25 lies inside b but the focus stays on a.
    edit().settings.moveFrameFollowFocusObject = 0;
    edit().setCursorFrame(25);
    EXPECT_EQ(scene().focusObject, a);

    // The result tells whether the cursor changed: it is on layer 0 already.
    EXPECT_FALSE(edit().setCursorLayer(0));
    EXPECT_TRUE(edit().setCursorLayer(500)); // clamped to the last record
    EXPECT_EQ(scene().cursorLayer, 2);
    EXPECT_TRUE(edit().setCursorLayer(-1));
    EXPECT_EQ(scene().cursorLayer, 0);
}

TEST_F(EditSelectionTest, CustomStepTexts) {
    // A long object, so that the largest step, to frame 550, is not cut off at the last frame.
    place(0, 0, 999);
    struct Case {
        const char* text;
        int direction;
        int cursor; // from 100 at 30 frames per second
    };
    // A number with "f" counts frames, a plain one seconds: "1.5" backwards is 1.5 * 30 = 45
    // frames, 100 to 55, and "0.0167" is 0.501 frames, rounded to 1. Malformed texts, such as ".5"
    // or "1." without digits on one side of the point, and numbers too large for a frame leave the
    // cursor at 100.
    const Case cases[] = {{"5f", 1, 105}, {"1", 1, 130}, {"1.5", -1, 55}, {"15", 1, 550}, {"f", 1, 100},
                          {"1x", 1, 100}, {"", 1, 100}, {".5", 1, 100}, {"1.", 1, 100}, {"99999999999f", 1, 100},
                          {"99999999999", 1, 100}, {"0.0167", 1, 101}};
    scene().videoRate = 30;
    scene().videoScale = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        scene().cursorFrame = 100;
        edit().moveCursorFrameCustom(c.text, c.direction);
        EXPECT_EQ(scene().cursorFrame, c.cursor);
    }
}

TEST_F(EditSelectionTest, SelectReportsAdditionsAndLockedLayersRefuse) {
    auto free = place(0, 0, 9);
    auto locked = place(1, 0, 9);
    scene().layers[1]->properties->lock = true;
    EXPECT_TRUE(edit().selectObject(free, true));
    EXPECT_FALSE(edit().selectObject(free, true)); // already selected: no event
    EXPECT_FALSE(edit().selectObject(locked, true));
    // Three calls, two events: the repeated one is silent, while the refused call for the locked
    // object does fire. Code that handles the event cannot take it as proof that something was
    // added.
    EXPECT_EQ(selectionEvents, 2);
    EXPECT_EQ(scene().selection.objects, (Command::ObjectRefs{free}));
    edit().clearSelectObject(true);
    EXPECT_FALSE(free->selected);
    EXPECT_EQ(selectionEvents, 3);
    edit().clearSelectObject(true); // empty: nothing
    EXPECT_EQ(selectionEvents, 3);
}

TEST_F(EditSelectionTest, CtrlClickReleasedWithoutDragDeselects) {
    ClickState click;
    auto a = place(0, 0, 9);
    auto b = place(1, 0, 9);
    edit().clickSelectObject(kControl, a, false);
    EXPECT_EQ(click.watchedKey, ClickInputAccess::kControlKey);
    EXPECT_EQ(click.watcher, kControl);
    // Zero stands for a watch that has ended, so the checks below can see whether a new one is
    // set.
    click.watchedKey = 0;
    click.control = true;
    // With Ctrl held, b joins a in the selection instead of replacing it.
    edit().clickSelectObject(kControl, b, false);
    // A second Ctrl-click on a: remembered, then released without a drag.
    edit().setDeselectCandidate(a);
    click.watchedKey = 0;
    // The candidate a is dropped here because no drag was seen, which leaves only b.
    edit().updateSelectByClick(kControl);
    EXPECT_EQ(scene().selection.objects, (Command::ObjectRefs{b}));
    EXPECT_EQ(click.watchedKey, ClickInputAccess::kControlKey);

    // Dragged, or a double click: kept.
    edit().selectObject(a, false);
    click.dragMoved = true;
    edit().setDeselectCandidate(a);
    edit().updateSelectByClick(kControl);
    EXPECT_EQ(scene().selection.objects.size(), 2u);
    click.dragMoved = false;
    click.doubleClick = true;
    // Emptied by hand, so that a null after the next call can only mean that the double click kept
    // a from becoming a candidate.
    scene().selection.deselectCandidate = nullptr;
    edit().setDeselectCandidate(a);
    EXPECT_EQ(scene().selection.deselectCandidate, nullptr);

    // A plain click with nothing focused clears; with a focused control it waits for the focus loss.
    click.control = false;
    click.watchedKey = 0;
    click.focus = true;
    edit().updateSelectByClick(kControl);
    EXPECT_EQ(click.watchedKey, ClickInputAccess::kFocusLoss);
    EXPECT_EQ(scene().selection.objects.size(), 2u);
    click.focus = false;
    edit().updateSelectByClick(kControl);
    EXPECT_TRUE(scene().selection.objects.empty());
}

TEST_F(EditSelectionTest, GroupClickSelectsMembersInJoinOrder) {
    auto group = std::make_shared<Edit::Group>();
    std::vector<std::shared_ptr<Object>> members;
    // Neither the layer order nor the clicked member matches the join order 3, 0, 2, 1, so a
    // selection sorted by layer or led by the clicked object would fail the comparison.
    for (int layer : {3, 0, 2, 1}) {
        members.push_back(place(layer, 0, 9));
        members.back()->setGroup(group);
    }
    edit().clickSelectObject(kControl, members[2], true);
    EXPECT_EQ(scene().selection.objects, members);
    // Four objects are added with a single event.
    EXPECT_EQ(selectionEvents, 1);
    edit().clickSelectObject(kControl, members[2], true); // already selected: nothing
    EXPECT_EQ(selectionEvents, 1);
}

TEST_F(EditSelectionTest, MenusGreyWithoutTargetsOrClipboard) {
    auto a = place(0, 0, 9);
    auto b = place(1, 0, 9);
    RecordingMenu empty;
    edit().insertObjectEditMenu(empty);
    edit().insertObjectGroupMenu(empty);
    EXPECT_EQ(empty.items, (Strings{"切り取り (greyed)", "コピー (greyed)", "貼り付け (greyed)", "削除 (greyed)",
                                    "複製 (greyed)", "グループ化 (greyed)", "グループ解除 (greyed)"}));

    // The focus alone is enough of a target for the edit items; nothing is selected here.
    edit().setFocusObject(a);
    RecordingMenu focused;
    edit().insertObjectEditMenu(focused);
    // Actions have the same indexes as the items, so 1 is the copy entry. Running it fills the
    // clipboard, which makes paste available in the next menu.
    focused.actions[1](); // copy
    RecordingMenu copied;
    edit().insertObjectEditMenu(copied);
    edit().insertObjectGroupMenu(copied);
    // Grouping stays greyed, as one focused object is not enough for it.
    EXPECT_EQ(copied.items,
              (Strings{"切り取り", "コピー", "貼り付け", "削除", "複製", "グループ化 (greyed)", "グループ解除 (greyed)"}));

    auto group = std::make_shared<Edit::Group>();
    a->setGroup(group);
    select({a, b});
    RecordingMenu grouped;
    edit().insertObjectGroupMenu(grouped);
    EXPECT_EQ(grouped.items, (Strings{"グループ化", "グループ解除 (greyed)"})); // b has no group
    b->setGroup(group);
    // Greying is settled when the items are inserted, so a changed group needs a new menu.
    RecordingMenu both;
    edit().insertObjectGroupMenu(both);
    EXPECT_EQ(both.items, (Strings{"グループ化", "グループ解除"}));
    both.actions[1]();
    EXPECT_FALSE(a->getGroup() || b->getGroup());
    // The same menu is used again after ungrouping: its action works on the selection as it is
    // when called.
    both.actions[0]();
    EXPECT_TRUE(a->getGroup() && a->getGroup() == b->getGroup());
}

// What every command must keep: objects on their layers, sorted, apart; one key per point; groups
// whose members are all in the scene or all gone.
void expectConsistent(const Edit::Scene& scene) {
    for (std::size_t layer = 0; layer < scene.layers.size(); ++layer) {
        const auto& objects = scene.layers[layer]->objects;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const Object& object = *objects[i];
            ASSERT_EQ(object.layerIndex, static_cast<int>(layer));
            ASSERT_LE(object.start, object.end);
            if (i > 0)
                ASSERT_LT(objects[i - 1]->end, object.start) << "layer " << layer;
            for (const auto& effect : object.effects)
                Edit::EffectManager::forEachNumberItem(*effect, [&](const Effect::EffectItemNumber& item) {
                    // As many keys as the item keeps for the object's points.
                    std::unique_ptr<Effect::EffectItem> copy = item.clone();
                    // The cast holds because the copy was cloned from a number item.
                    auto& fitted = static_cast<Effect::EffectItemNumber&>(*copy);
                    // updateValueCount may change the item, so it runs on a copy. If the count it
                    // returns equals the number of keys present, the item already fitted the
                    // object's points.
                    ASSERT_EQ(fitted.updateValueCount(object.getPointCount()), static_cast<int>(item.keyValues.size()));
                });
            if (object.getGroup()) {
                for (Object* member : object.getGroup()->members())
                    ASSERT_TRUE(member->layerIndex < 0 || member->getGroup() == object.getGroup());
            }
        }
    }
}

TEST_F(EditSelectionTest, RandomCommandsKeepTheModelAndUndoBack) {
    // A fixed seed makes a failing round repeatable with the same standard library; the
    // distribution's results are not the same across libraries.
    std::mt19937 random(47);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    // Sixteen objects, four on a layer. Starts lie 0 to 10 and ends 20 to 45 frames past a
    // multiple of 50, so neighbours cannot overlap whatever is drawn.
    for (int layer = 0; layer < 4; ++layer)
        for (int start = 0; start < 200; start += 50)
            place(layer, start + pick(0, 10), start + pick(20, 45));
    const std::string start = savedText();
    int steps = 0;
    for (int round = 0; round < 120; ++round) {
        Edit::Scene& current = scene();
        // Select a few objects, maybe set a range, then one command.
        edit().clearSelectObject(false);
        // About a quarter of the objects is selected, so a round may also run its command on an
        // empty selection.
        for (std::size_t layer = 0; layer < current.layers.size(); ++layer)
            for (const auto& object : current.layers[layer]->objects)
                if (pick(0, 3) == 0)
                    edit().selectObject(object, false);
        const bool range = pick(0, 1) == 0;
        const int first = pick(0, 200);
        // A start and end of -1 mean that no range is set.
        current.selectFrameStart = range ? first : -1;
        current.selectFrameEnd = range ? first + pick(0, 40) : -1;
        const std::size_t before = stepCount();
        // The eight choices are equally likely. Undo and redo are among them, so new commands also
        // get recorded on a history that is partly undone.
        switch (pick(0, 7)) {
        case 0: Command::splitObject(pick(0, 220)); break;
        case 1: Command::cutObject(pick(0, 1) == 1); break;
        case 2: Command::trimObject(); break;
        case 3: Command::copyObject(); Command::pasteObject(pick(0, 5), pick(0, 250)); break;
        case 4: Command::duplicateObject(); break;
        case 5: Command::deleteObject(); break;
        case 6: undo().undo(); break;
        default: undo().redo(); break;
        }
        (void)before;
        SCOPED_TRACE(round);
        expectConsistent(scene());
        // A failed ASSERT returns only from the helper, so the run has to be stopped here.
        if (HasFatalFailure())
            return;
        ++steps;
    }
    // position counts the steps already undone, so it equals the number of steps once nothing is
    // left to undo.
    while (undo().getHistory()->position < undo().getHistory()->steps.size())
        undo().undo();
    EXPECT_EQ(savedText(), start);
    EXPECT_GT(steps, 0);
}

// A user's session: objects on two layers, split, cut with close-up, paste, duplicate; all undone,
// all redone; saved, loaded and compared.
TEST_F(EditSelectionTest, EditingSessionUndoRedoSaveAndLoad) {
    const std::string empty = savedText();
    Command::createObject(::Test::NumberSource::kName, 0, 0);
    // The zoom sets the length of new objects: the first one covers 0..80, and at eight times the
    // zoom the end lies 80 / 8 = 10 frames after the start, giving 0..10 and 30..40 on layer 1.
    scene().displayZoom = 10000 * 8; // 10 frames
    Command::createObject(::Test::NumberSource::kName, 1, 0);
    Command::createObject(::Test::NumberSource::kName, 1, 30);
    edit().clearSelectObject(false);
    edit().setFocusObject(scene().getLayer(0).objects.front());
    // With the selection empty the focus object is split, from 0..80 into 0..39 and 40..80.
    Command::splitObject(40);
    select({scene().getLayer(1).objects.front()});
    // Closing up moves the later object forward by the 11 frames of the one cut, from 30..40 to
    // 19..29.
    Command::cutObject(true);
    Command::pasteObject(2, 5);
    select({scene().getLayer(0).objects.back()});
    // The copy keeps its frames 40..80 and lands on layer 1, where they are free.
    Command::duplicateObject();
    const std::string edited = savedText();
    EXPECT_EQ(layout(), "0:0..39 0:40..80 1:19..29 1:40..80 2:5..15 ");

    const std::size_t steps = stepCount();
    // Three creations, split, cut, paste and duplicate; selecting, focusing and zooming record no
    // step.
    EXPECT_EQ(steps, 7u);
    for (std::size_t i = 0; i < steps; ++i)
        undo().undo();
    scene().displayZoom = 10000; // the view is not undone
    EXPECT_EQ(savedText(), empty);
    for (std::size_t i = 0; i < steps; ++i)
        undo().redo();
    // The saved text contains the zoom, so it has to match the edited state again before
    // comparing.
    scene().displayZoom = 10000 * 8;
    EXPECT_EQ(savedText(), edited);

    const std::string path = appData() + "/session.tvp2";
    ASSERT_TRUE(edit().saveProject(path, false));
    // Clearing first makes sure that the text compared below comes from the file and not from the
    // project still open.
    edit().clearProject();
    ASSERT_TRUE(edit().loadProject(path, false, false, false));
    EXPECT_EQ(savedText(), edited);
}

} // namespace
