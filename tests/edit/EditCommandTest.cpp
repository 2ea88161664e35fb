// The object commands as one undo step each: their targets, log lines, refreshes, undo records and
// results, and undo then redo giving back the same saved scene.

#include "CommandKit.h"
#include "edit/EffectManager.h"
#include "effect/EffectDefine.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using Edit::Object;
namespace Command = Edit::EditCommand;
using Strings = std::vector<std::string>;

// Adds nothing to its base, whose SetUp builds new services for each test, so step counts begin at
// zero.
class EditCommandTest : public ::Test::CommandTest {};

TEST_F(EditCommandTest, SplitCasesWithLogFlagsRecordsAndNotice) {
    struct Case {
        int frame;
        std::string layout;   // after the split
        std::vector<int> leftBoundaries;
        Strings records;
    };
    // The object covers 0..99 with a boundary at 50. A split at 50 uses that boundary up, because
    // the right piece starts there. At 60 it stays inside the left piece. At 0 the left piece
    // would be empty, so nothing is split, while 99 still leaves a right piece one frame long.
    const Case cases[] = {
        {50, "0:0..49 0:50..99 ", {}, {"create", "create", "delete"}},
        {60, "0:0..59 0:60..99 ", {50}, {"create", "create", "delete"}},
        {0, "0:0..99 ", {50}, {}},
        {99, "0:0..98 0:99..99 ", {50}, {"create", "create", "delete"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        // The cases share one fixture, so the project, log, refreshes and input events are emptied
        // by hand before each of them.
        edit().clearProject();
        log->entries.clear();
        refresh->steps.clear();
        ::Test::RecordingInput::events.clear();
        std::shared_ptr<Object> object = place(0, 0, 99, ::Test::RecordingInput::kName);
        // Set directly on the object before the scene text is taken, so it belongs to the state
        // that undo must restore.
        object->boundaries = {50};
        edit().setFocusObject(object);
        const std::size_t steps = stepCount();
        const std::string before = savedText();

        Command::splitObject(c.frame);
        EXPECT_EQ(layout(), c.layout);
        // The line is logged for frame 0 as well, although that split changes nothing.
        EXPECT_EQ(infoLines(), Strings{"Edit::EditCommand::splitObject: split object num=1 frame=" +
                                       std::to_string(c.frame)});
        EXPECT_EQ(refresh->steps, Strings{"refreshTimeSetting"});
        EXPECT_EQ(scene().getLayer(0).objects.front()->boundaries, c.leftBoundaries);
        if (c.records.empty()) {
            EXPECT_EQ(stepCount(), steps);
            // A split that does nothing keeps the very same object in place and in focus, with no
            // step added.
            EXPECT_EQ(scene().focusObject, object);
            continue;
        }
        EXPECT_EQ(records(), c.records);
        // In the splitting cases the right piece starts at 50, 60 or 99, so the old boundary at 50
        // never falls inside it.
        EXPECT_TRUE(scene().getLayer(0).objects.back()->boundaries.empty());
        EXPECT_EQ(scene().focusObject, scene().getLayer(0).objects.back()); // the right piece
        // One event for each new piece. The recorder would add " (no scope)" if they came without
        // the open edit, so this also checks that the scope was passed along.
        EXPECT_EQ(::Test::RecordingInput::events, (Strings{"3", "3"}));
        expectUndoRedo(before);
    }
}

TEST_F(EditCommandTest, GroupedSplitMakesTwoNewGroups) {
    auto a = place(0, 0, 99);
    auto b = place(1, 0, 99);
    auto group = std::make_shared<Edit::Group>();
    a->setGroup(group);
    b->setGroup(group);
    select({a, b});
    Command::splitObject(40);
    // Each object is finished before the next: its two pieces are created, each joins its group,
    // and then the source is deleted.
    EXPECT_EQ(records(), (Strings{"create", "create", "group", "group", "delete", "create", "create", "group",
                                  "group", "delete"}));
    auto left0 = scene().getLayer(0).objects[0];
    auto right0 = scene().getLayer(0).objects[1];
    auto left1 = scene().getLayer(1).objects[0];
    auto right1 = scene().getLayer(1).objects[1];
    ASSERT_TRUE(left0->getGroup() && right0->getGroup());
    EXPECT_EQ(left0->getGroup(), left1->getGroup());
    EXPECT_EQ(right0->getGroup(), right1->getGroup());
    EXPECT_NE(left0->getGroup(), right0->getGroup());
    // Both halves get new groups, so neither piece stays tied to the source objects' group.
    EXPECT_NE(left0->getGroup(), group);
    // Members list in the order they joined.
    EXPECT_EQ(left0->getGroup()->getObjectList(scene()), (Command::ObjectRefs{left0, left1}));
}

TEST_F(EditCommandTest, CreatePlacesAfterCoveringObjectsAndFitsTheGap) {
    place(0, 0, 9);
    place(0, 13, 20);
    const std::string before = savedText();
    // Frame 5 is covered by 0..9, so the start moves to 10. The next object begins at 13, which
    // cuts the end back to 12 and leaves three frames.
    std::shared_ptr<Object> made = Command::createObject(::Test::NumberSource::kName, 0, 5);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->start, 10);
    EXPECT_EQ(made->end, 12);
    EXPECT_EQ(scene().focusObject, made);
    EXPECT_EQ(infoLines(), Strings{"Edit::EditCommand::createObject: create object [試験数値入力] layer=0 frame=5"});
    EXPECT_EQ(records(), Strings{"create"});
    EXPECT_EQ(refresh->steps, Strings{"refreshTimeSetting"});
    expectUndoRedo(before);

    scene().displayZoom = 1000;
    made = Command::createObject(::Test::NumberSource::kName, 2, 100);
    // With nothing in the way the length follows the zoom: 800000 / 1000 = 800 is added to the
    // start, and as the end frame is included that makes 801 frames.
    EXPECT_EQ(made->end - made->start + 1, 801);

    // Near the last frame number nothing is made; an unknown effect throws and leaves nothing.
    const std::string kept = savedText();
    // Only 10 frames are left after this start, far fewer than the 801 wanted. The command returns
    // null with a warning here, whereas the bad arguments below throw.
    EXPECT_EQ(Command::createObject(::Test::NumberSource::kName, 3, INT32_MAX - 10), nullptr);
    EXPECT_EQ(log->entries.back().level, "WARN");
    EXPECT_THROW(Command::createObject("存在しない効果", 3, 0), std::exception);
    EXPECT_THROW(Command::createObject(::Test::NumberSource::kName, -1, 0), std::exception);
    EXPECT_EQ(savedText(), kept);
}

TEST_F(EditCommandTest, BridgeCreatesRealObjectsWithTheScope) {
    // Goes through the effect's own createObject instead of the edit command. ぼかし is a filter, so
    // the new object gets フィルタオブジェクト in front of it.
    Effect::EffectService::Get()->findEffect("ぼかし").createObject(2, 30, true);
    const auto& objects = scene().getLayer(2).objects;
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(::Test::stack(*objects.front()), "フィルタオブジェクト|ぼかし");
    EXPECT_EQ(objects.front()->start, 30);
    EXPECT_EQ(stepCount(), 1u);

    // A dropped file reaches the new object's input with the open scope.
    Command::createObject(::Test::RecordingInput::kName, 4, 0, Command::droppedFileSetUp("/media/clip.avi"));
    // The event carries the dropped path as its payload, and the missing " (no scope)" shows that
    // the edit was still open when it was sent.
    EXPECT_EQ(::Test::RecordingInput::events, Strings{"2:/media/clip.avi"});
}

TEST_F(EditCommandTest, RangeCutWithCloseUpClosesTheGapAndMovesTheCursor) {
    place(0, 0, 29);
    place(0, 40, 49);
    scene().selectFrameStart = 10;
    scene().selectFrameEnd = 19;
    scene().cursorFrame = 25;
    const std::string before = savedText();
    edit().selectObjectInFrameRange(true);
    // Cutting 10..19 out of 0..29 leaves 0..9 and 20..29. Closing the 10-frame gap moves the
    // second piece to 10..19 and the later object from 40..49 to 30..39.
    EXPECT_EQ(layout(), "0:0..9 0:10..19 0:30..39 ");
    ASSERT_EQ(clipboard().objects.size(), 1u);
    // The clipboard piece keeps the frames it had in the scene and is not moved to start at 0.
    EXPECT_EQ(clipboard().objects[0]->start, 10);
    EXPECT_EQ(clipboard().objects[0]->end, 19);
    // The cursor stood behind the range, so it moves back by the same 10 frames, from 25 to 15.
    EXPECT_EQ(scene().cursorFrame, 15);
    EXPECT_EQ(scene().selectFrameStart, -1);
    EXPECT_TRUE(scene().selection.objects.empty());
    EXPECT_EQ(infoLines(), Strings{"Edit::EditCommand::cutObject: cut range object num=1"});
    // The two updates are the right piece and the later object being moved to close the gap.
    EXPECT_EQ(records(), (Strings{"create", "create", "delete", "update", "update"})); // A and C, the source
    EXPECT_EQ(refresh->steps, (Strings{"resetSection", "refreshTimeSetting"}));
    expectUndoRedo(before);
}

TEST_F(EditCommandTest, PlainCutCopiesThenDeletesAndClosesUp) {
    auto a = place(0, 0, 9);
    place(0, 10, 19);
    select({a});
    Command::cutObject(true);
    EXPECT_EQ(layout(), "0:0..9 ");
    // Cutting runs the copy command inside it, so the log has both lines, the cut first.
    EXPECT_EQ(infoLines(), (Strings{"Edit::EditCommand::cutObject: cut object num=1",
                                    "Edit::EditCommand::copyObject: copy object num=1"}));
    // The update is the second object moving from 10..19 to 0..9 once the first is gone.
    EXPECT_EQ(records(), (Strings{"delete", "update"}));
    EXPECT_EQ(clipboard().objects.size(), 1u);
}

TEST_F(EditCommandTest, TrimKeepsTheRangeWhereTheObjectBegan) {
    auto object = place(0, 0, 99);
    edit().setFocusObject(object);
    scene().selectFrameStart = 20;
    scene().selectFrameEnd = 39;
    const std::string before = savedText();
    Command::trimObject();
    // The 20 frames of the range 20..39 are kept and moved back to the object's old start, giving
    // 0..19.
    EXPECT_EQ(layout(), "0:0..19 ");
    // Trimming fills the clipboard as well, with two objects, although only one stays in the
    // scene.
    EXPECT_EQ(clipboard().objects.size(), 2u);
    EXPECT_EQ(scene().focusObject, scene().getLayer(0).objects.front());
    EXPECT_EQ(scene().selectFrameStart, -1);
    EXPECT_EQ(infoLines(), Strings{"Edit::EditCommand::trimObject: clip object num=1"});
    EXPECT_EQ(records(), (Strings{"create", "delete", "update"}));
    expectUndoRedo(before);

    // Without a range it does nothing.
    Command::trimObject();
    EXPECT_EQ(layout(), "0:0..19 ");
}

TEST_F(EditCommandTest, DuplicateAndPasteFindFreePlaces) {
    auto object = place(3, 0, 9);
    select({object});
    Command::duplicateObject();
    EXPECT_EQ(layout(), "3:0..9 4:0..9 ");
    place(5, 5, 15);
    Command::duplicateObject();
    // The copy keeps its frames and looks for a free layer further down. Layer 5 is refused
    // because 5..15 overlaps 0..9, so it lands on layer 6.
    EXPECT_EQ(layout(), "3:0..9 4:0..9 5:5..15 6:0..9 ");
    EXPECT_EQ(infoLines().back(), "Edit::EditCommand::duplicateObject: duplicate object num=1");

    Command::copyObject();
    const std::size_t steps = stepCount();
    Command::pasteObject(-3, 0); // the layer is clamped to 0
    EXPECT_NE(layout().find("0:0..9"), std::string::npos);
    Command::pasteObject(0, 5); // blocked by 0..9: moves after it
    EXPECT_NE(layout().find("0:10..19"), std::string::npos);
    EXPECT_EQ(stepCount(), steps + 2);
    EXPECT_EQ(records(), Strings{"create"});
    // The copied object is 10 frames long, so its end would be INT32_MAX + 6. The paste is dropped
    // and no step is added.
    Command::pasteObject(0, INT32_MAX - 3); // would end past the last frame number
    EXPECT_EQ(stepCount(), steps + 2);

    // Pasting from an empty clipboard must not leave an empty undo step.
    clipboard().objects.clear();
    Command::pasteObject();
    EXPECT_EQ(stepCount(), steps + 2);
}

TEST_F(EditCommandTest, SeparatingTwoAudioTracks) {
    ::Test::RecordingInput::tracks = 2;
    auto movie = place(0, 0, 9, ::Test::RecordingInput::kName);
    // Occupies layer 1, so the two audio objects have to skip it and go to layers 2 and 3.
    place(1, 0, 5);
    edit().setFocusObject(movie);
    ASSERT_EQ(::Test::stack(*movie), "試験動画入力|映像再生");
    ASSERT_TRUE(Command::canSeparateAudioObject());
    Command::separateAudioObject();
    EXPECT_EQ(layout(), "0:0..9 1:0..5 2:0..9 3:0..9 ");
    // The source object is kept, but its output effect changes from the combined playback to plain
    // drawing.
    EXPECT_EQ(::Test::stack(*movie), "試験動画入力|標準描画");
    EXPECT_EQ(::Test::stack(*scene().getLayer(2).objects[0]), "試験動画入力|音声再生");
    EXPECT_EQ(::Test::stack(*scene().getLayer(3).objects[0]), "試験動画入力|音声再生");
    // Each audio object's input gets one event with its track number, counted from 0.
    EXPECT_EQ(::Test::RecordingInput::events, (Strings{"6:0", "6:1"}));
    // Each audio object adds a create and an effect record. The last effect record is the source's
    // changed output.
    EXPECT_EQ(records(), (Strings{"create", "effect", "create", "effect", "effect"}));
    EXPECT_EQ(infoLines(), Strings{"Edit::EditCommand::separateAudioObject: separate audio layer=0"});
    // The source now has a video-only output.
    EXPECT_FALSE(Command::canSeparateAudioObject());
}

TEST_F(EditCommandTest, NudgesChangeTheFocusObjectsMoveEffect) {
    auto object = place(0, 0, 9);
    std::shared_ptr<Effect::MoveEffect> move = Edit::EffectManager(*object).getMoveEffect();
    ASSERT_TRUE(move && move->zoomItem && move->positionGroup);
    // Nothing has focus yet, so the call must not even leave an empty undo step.
    Command::zoomMediaObject(1); // no focus: nothing
    EXPECT_EQ(stepCount(), 0u);
    edit().setFocusObject(object);
    edit().settings.mediaZoomDelta = 5;
    // The values are taken before the nudges, since the checks below compare directions and not
    // exact amounts.
    const int zoom = move->zoomItem->keyValues.at(0);
    const int x = move->positionGroup->members[0]->keyValues.at(0);
    const int y = move->positionGroup->members[1]->keyValues.at(0);
    Command::zoomMediaObject(-1);
    EXPECT_LT(move->zoomItem->keyValues.at(0), zoom);
    Command::moveMediaObject(2, -1);
    EXPECT_GT(move->positionGroup->members[0]->keyValues.at(0), x);
    EXPECT_LT(move->positionGroup->members[1]->keyValues.at(0), y);
    // records() looks at the newest step only, so this is the move and not the zoom. A change of
    // effect values matches none of the kinds it names, hence "other".
    EXPECT_EQ(records(), Strings{"other"}); // the effect's values
    EXPECT_EQ(refresh->steps.back(), "refreshColorSetting");
}

TEST_F(EditCommandTest, CommandsWithoutTargetsDoNothing) {
    // The object exists but is neither selected nor focused, so the commands below have something
    // in the scene and still no target.
    place(0, 0, 9);
    const std::string before = savedText();
    Command::deleteObject();
    Command::splitObject(5);
    Command::cutObject(true);
    Command::copyObject();
    Command::duplicateObject();
    Command::separateAudioObject();
    Command::moveMediaObject(1, 1);
    EXPECT_EQ(savedText(), before);
    // A command without a target returns before it logs, so its log line also means that it had
    // something to work on.
    EXPECT_TRUE(infoLines().empty());
    EXPECT_EQ(stepCount(), 0u);
}

TEST_F(EditCommandTest, DeleteClearsTheSelectionAndUndoes) {
    auto a = place(0, 0, 9);
    auto b = place(1, 0, 9);
    const std::string before = savedText();
    select({a, b});
    int selectionEvents = 0;
    ::Test::Listener watcher;
    // Listening starts after the selection is made, so only events from the delete are counted.
    // The watcher is declared after the counter it captures and is therefore destroyed before it.
    watcher.listen(Event::EventService::Get()->selectObject, [&] { ++selectionEvents; });
    Command::deleteObject();
    EXPECT_EQ(layout(), "");
    EXPECT_TRUE(scene().selection.objects.empty());
    // Two objects leave the selection, but listeners are told once for the whole command.
    EXPECT_EQ(selectionEvents, 1);
    EXPECT_EQ(records(), (Strings{"delete", "delete"}));
    expectUndoRedo(before);
}

} // namespace
