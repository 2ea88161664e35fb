// The commands on sections and lengths through the edit service with its real services: where points
// and objects land, the log lines, the undo records, undo and redo, the frame length question (a
// scripted double), the frame-range guard and the cursor moves by sections.

#include "CommandKit.h"
#include "edit/EffectManager.h"
#include "edit/command/FrameLengthAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

using Edit::Object;
namespace Command = Edit::EditCommand;
using Strings = std::vector<std::string>;
using Frames = std::vector<std::int32_t>;

// Answers each question with the next scripted answer (none: Cancel) and notes what it was asked.
class ScriptedFrameLength : public Edit::FrameLengthAccess {
public:
    std::optional<std::int32_t> askFrameLength(const std::string& title, const Edit::Scene&,
                                               std::int32_t frames) override {
        asked.push_back(title + " " + std::to_string(frames));
        if (answers.empty())
            return std::nullopt;
        std::optional<std::int32_t> answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::optional<std::int32_t>> answers;
    Strings asked;
};

using ::Test::RecordingMenu;

class SectionCommandTest : public ::Test::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (IsSkipped())
            return;
        Edit::setFrameLengthAccess(&dialog);
    }
    void TearDown() override {
        Edit::setFrameLengthAccess(nullptr);
        CommandTest::TearDown();
    }

    // A fresh project with the number input 0..99 on layer 0, x moving straight from 0 to 99 over its
    // points, as the focus.
    std::shared_ptr<Object> freshObject(const Frames& boundaries, int start = 0, int end = 99) {
        edit().clearProject();
        log->entries.clear();
        refresh->steps.clear();
        std::shared_ptr<Object> object = place(0, start, end);
        object->boundaries = boundaries;
        std::string keys = "0";
        for (std::size_t i = 0; i < boundaries.size(); ++i)
            keys += "," + std::to_string(boundaries[i]);
        source(*object).x.fromString(keys + ",99,直線移動,0");
        edit().setFocusObject(object);
        return object;
    }
    static ::Test::NumberSource& source(const Object& object) {
        return static_cast<::Test::NumberSource&>(*object.effects[0]);
    }
    // x at every frame of the object.
    std::vector<double> playback(const std::shared_ptr<Object>& object) {
        std::vector<double> values;
        const Edit::EffectManager manager(*object);
        for (int frame = object->start; frame <= object->end; ++frame)
            values.push_back(
                manager.getValuesAtFrame(scene(), *object, frame, false).at(&source(*object).x).value);
        return values;
    }
    // The command changed nothing: no log line, no step, the same text.
    void expectNothing(const std::string& before, std::size_t steps) {
        EXPECT_EQ(infoLines(), Strings{});
        EXPECT_EQ(stepCount(), steps);
        EXPECT_EQ(savedText(), before);
    }

    ScriptedFrameLength dialog;
};

TEST_F(SectionCommandTest, CreateSectionForOneObject) {
    struct Case {
        const char* name;
        Frames boundaries;
        int end;
        int frame;
        Frames after;
        std::vector<int32_t> keys; // empty: nothing happens
        bool samePlayback;         // the boundary stayed at the frame
    };
    // A moved boundary still takes the value at the frame asked for.
    const Case cases[] = {
        {"inside", {}, 99, 40, {40}, {0, 400, 990}, true},
        {"first frame of a section", {50}, 99, 50, {50, 51}, {0, 500, 500, 990}, false},
        {"object start", {}, 99, 0, {1}, {0, 0, 990}, false},
        {"last frame", {}, 99, 99, {98}, {0, 990, 990}, false},
        {"section of length 1", {1}, 99, 0, {1, 2}, {0, 10, 0, 990}, false},
        {"no long section left", {1, 2}, 3, 0, {}, {}, false},
        {"outside", {}, 99, 120, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Object> object = freshObject(c.boundaries, 0, c.end);
        const std::vector<double> before = playback(object);
        const std::string text = savedText();
        const std::size_t steps = stepCount();
        Command::createSection(object, c.frame);
        if (c.keys.empty()) {
            expectNothing(text, steps);
            EXPECT_EQ(object->boundaries, c.boundaries);
            continue;
        }
        EXPECT_EQ(object->boundaries, c.after);
        EXPECT_EQ(source(*object).x.keyValues, c.keys);
        EXPECT_EQ(infoLines(), Strings{"Edit::EditCommand::createSection: create section layer=0 frame=" +
                                       std::to_string(c.frame)});
        EXPECT_EQ(records(), (Strings{"section", "other"})); // the object's points and its effect's keys
        EXPECT_EQ(refresh->steps, (Strings{"rebuildSetting", "refreshTimeSetting", "refreshColorSetting",
                                           "refreshTextSetting"}));
        if (c.samePlayback) {
            const std::vector<double> after = playback(object);
            ASSERT_EQ(after.size(), before.size());
            for (std::size_t i = 0; i < after.size(); ++i)
                EXPECT_NEAR(after[i], before[i], 0.051) << "frame " << i;
        }
        expectUndoRedo(text);
    }
}

TEST_F(SectionCommandTest, SectionCommandsForTheTargets) {
    // a: 0..99 without points; b: 0..99 with a point at 40; c: 0..99 with a point at 60.
    std::shared_ptr<Object> a = freshObject({});
    std::shared_ptr<Object> b = place(1, 0, 99);
    b->boundaries = {40};
    source(*b).x.fromString("1,2,3,直線移動,0");
    std::shared_ptr<Object> c = place(2, 0, 99);
    c->boundaries = {60};
    source(*c).x.fromString("1,2,3,直線移動,0");
    select({a, b, c});

    // Frame 40 lies inside a and c only; b has its boundary there.
    EXPECT_TRUE(Command::canCreateSection(scene(), 40));
    EXPECT_TRUE(Command::canDeleteSection(scene(), 40));
    std::string before = savedText();
    Command::createSection(40);
    EXPECT_EQ(a->boundaries, Frames{40});
    EXPECT_EQ(b->boundaries, Frames{40});
    EXPECT_EQ(c->boundaries, (Frames{40, 60}));
    EXPECT_EQ(infoLines(), Strings{"Edit::EditCommand::createSection: create section frame=40 num=3"});
    EXPECT_EQ(records(), (Strings{"section", "other", "section", "other"}));
    expectUndoRedo(before);

    // Frame 60: a boundary of c only; a frame off every boundary and the start delete nothing.
    log->entries.clear();
    before = savedText();
    Command::deleteSection(60);
    EXPECT_EQ(a->boundaries, Frames{40});
    EXPECT_EQ(c->boundaries, Frames{40});
    EXPECT_EQ(source(*c).x.keyValues, (std::vector<int32_t>{10, 17, 30})); // 17: c's value at 40
    EXPECT_EQ(infoLines(), Strings{"Edit::EditCommand::deleteSection: delete section frame=60 num=3"});
    EXPECT_EQ(records(), (Strings{"section", "other"}));
    expectUndoRedo(before);
    for (int frame : {50, 0}) {
        SCOPED_TRACE(frame);
        log->entries.clear();
        before = savedText();
        const std::size_t steps = stepCount();
        Command::deleteSection(frame);
        // The targets' variant logs before it finds no target qualifies; the step stays empty.
        EXPECT_EQ(infoLines(), Strings{"Edit::EditCommand::deleteSection: delete section frame=" +
                                       std::to_string(frame) + " num=3"});
        EXPECT_EQ(stepCount(), steps);
        EXPECT_EQ(savedText(), before);
    }
}

TEST_F(SectionCommandTest, DeleteSectionOfOneObject) {
    std::shared_ptr<Object> object = freshObject({20, 50});
    const std::string before = savedText();
    const std::size_t steps = stepCount();
    for (int section : {0, 3, -1})
        Command::deleteSection(object, section);
    expectNothing(before, steps);

    Command::deleteSection(object, 2);
    EXPECT_EQ(object->boundaries, Frames{20});
    EXPECT_EQ(source(*object).x.keyValues, (std::vector<int32_t>{0, 200, 990}));
    EXPECT_EQ(infoLines(),
              Strings{"Edit::EditCommand::deleteSection: delete section layer=0 frame=0 section=2"});
    EXPECT_EQ(records(), (Strings{"section", "other"}));
    expectUndoRedo(before);
}

TEST_F(SectionCommandTest, MenuTestsAndItems) {
    struct Case {
        Frames boundaries;
        int frame;
        bool add;
        bool remove;
    };
    const Case cases[] = {
        {{}, 40, true, false},    // inside the only section
        {{}, 0, false, true},     // the start counts as a section's first frame
        {{40}, 40, false, true},  // on a boundary
        {{}, 99, false, false},   // the last frame is the last section's end point
        {{}, 120, false, false},  // after the end
        {{98}, 98, false, false}, // the last section measures 1: nothing long from there on
        {{1, 2}, 1, false, true}, // section 1 measures 1, the last one more
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame << " with " << c.boundaries.size() << " points");
        freshObject(c.boundaries);
        EXPECT_EQ(Command::canCreateSection(scene(), c.frame), c.add);
        EXPECT_EQ(Command::canDeleteSection(scene(), c.frame), c.remove);
    }

    // Without targets only the empty frames are offered; they go in at the clicked frame.
    freshObject({});
    place(1, 100, 109);
    scene().focusObject = nullptr;
    scene().cursorFrame = 40;
    RecordingMenu menu;
    Command::insertSectionMenu(menu, 100);
    EXPECT_EQ(menu.items, (Strings{"中間点を追加 (greyed)", "中間点を削除 (greyed)", "左側に詰める (greyed)",
                                   "空のフレームを挿入", "長さを変更 (greyed)"}));
    dialog.answers = {5};
    menu.actions[3]();
    EXPECT_EQ(layout(), "0:0..99 1:105..114 ");

    // With the focus: the section entries test the cursor frame.
    edit().setFocusObject(scene().getLayer(0).objects.front());
    RecordingMenu focused;
    Command::insertSectionMenu(focused, 0);
    EXPECT_EQ(focused.items, (Strings{"中間点を追加", "中間点を削除 (greyed)", "左側に詰める",
                                      "空のフレームを挿入", "長さを変更"}));
    focused.actions[0]();
    EXPECT_EQ(scene().getLayer(0).objects.front()->boundaries, Frames{40});
}

TEST_F(SectionCommandTest, RemoveLeftGapMovesTheLaterObjectsToo) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> objects; // layer 0; the second one is the target
        std::string layout;
        std::size_t moved;
    };
    const Case cases[] = {
        {"after 29",
         {{0, 29}, {50, 59}, {70, 79}, {100, 109}},
         "0:0..29 0:30..39 0:50..59 0:80..89 1:5..9 ",
         3},
        {"first on its layer", {{200, 209}, {10, 19}}, "0:0..9 0:190..199 1:5..9 ", 2},
        {"no gap", {{0, 29}, {30, 39}}, "0:0..29 0:30..39 1:5..9 ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit().clearProject();
        log->entries.clear();
        std::vector<std::shared_ptr<Object>> objects;
        for (auto [start, end] : c.objects)
            objects.push_back(place(0, start, end));
        place(1, 5, 9); // another layer stays
        select({objects[1]});
        const std::string before = savedText();
        Command::removeObjectLeftGap();
        EXPECT_EQ(layout(), c.layout);
        EXPECT_TRUE(scene().selection.objects.empty());
        EXPECT_EQ(infoLines(), Strings{"Edit::EditCommand::removeObjectLeftGap: remove left gap num=1"});
        EXPECT_EQ(records(), Strings(c.moved, "update"));
        if (c.moved > 0)
            expectUndoRedo(before);
    }
}

TEST_F(SectionCommandTest, InsertNullFrameMovesWhatStartsThereOrLater) {
    place(0, 90, 120);
    place(0, 130, 140);
    place(1, 100, 109);
    place(2, 50, 60);
    const std::string before = savedText();
    dialog.answers = {std::nullopt, 0, 10};
    Command::insertNullFrame(100);
    Command::insertNullFrame(100);
    EXPECT_EQ(stepCount(), 0u);
    EXPECT_EQ(infoLines(), Strings{});
    Command::insertNullFrame(100);
    EXPECT_EQ(dialog.asked, Strings(3, "空のフレームを挿入 0"));
    EXPECT_EQ(layout(), "0:90..120 0:140..150 1:110..119 2:50..60 ");
    EXPECT_EQ(infoLines(), Strings{"Edit::EditCommand::insertNullFrame: insert null frame length=10"});
    EXPECT_EQ(records(), (Strings{"update", "update"}));
    EXPECT_EQ(refresh->steps, (Strings{"resetSection", "refreshTimeSetting"}));
    expectUndoRedo(before);
}

TEST_F(SectionCommandTest, FrameMovesStayInsideTheFrameRange) {
    // The dialog's largest count still fits; an answer past it is taken as the largest.
    place(0, 0, 99);
    place(1, 10, 19);
    dialog.answers = {INT32_MAX};
    Command::insertNullFrame(0);
    EXPECT_EQ(layout(), "0:2000000000..2000000099 1:2000000010..2000000019 ");

    // Another 2,000,000,000 frames would take them past the last frame number: nothing moves, not even
    // the early objects that would fit.
    std::shared_ptr<Object> late = scene().getLayer(0).objects.front();
    place(0, 0, 9);
    place(2, 0, 9);
    struct Case {
        const char* name;
        std::function<void()> run;
        std::int32_t answer;
    };
    const Case cases[] = {
        {"empty frames", [] { Command::insertNullFrame(0); }, 2000000000},
        {"object length", [] { Command::changeObjectLength(); }, 2000000000},
        {"section length", [late] { Command::changeSectionLength(late, 0); }, 1000000000},
    };
    edit().setFocusObject(late);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->entries.clear();
        const std::string before = savedText();
        const std::size_t steps = stepCount();
        dialog.answers = {c.answer};
        c.run();
        EXPECT_EQ(savedText(), before);
        EXPECT_EQ(stepCount(), steps);
        EXPECT_EQ(infoLines(), Strings{});
        EXPECT_EQ(std::count_if(log->entries.begin(), log->entries.end(),
                                [](const ::Test::LogEntry& entry) { return entry.level == "WARN"; }),
                  1);
    }

    // An object after it bounds the end instead, so the change goes ahead.
    place(0, 2100000000, 2100000009);
    dialog.answers = {2000000000};
    Command::changeObjectLength();
    EXPECT_EQ(late->end, 2099999999);
}

TEST_F(SectionCommandTest, ChangeObjectLengthScalesPoints) {
    struct Case {
        const char* name;
        Frames boundaries;
        int next; // start of the next object on the layer; 0: none
        std::int32_t answer;
        int end;
        Frames after;
    };
    const Case cases[] = {
        {"100 to 50", {60}, 0, 50, 49, {29}},
        {"stopped by the next object", {60}, 120, 200, 119, {72}},
        {"0 becomes 1, two frames at least", {}, 0, 0, 1, {}},
        {"points need room", {1, 2, 3}, 0, 1, 4, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Object> object = freshObject(c.boundaries);
        if (c.next > 0)
            place(0, c.next, c.next + 9);
        dialog.asked.clear();
        dialog.answers = {c.answer};
        const std::string before = savedText();
        Command::changeObjectLength();
        EXPECT_EQ(dialog.asked, Strings{"オブジェクトの長さを変更 100"});
        EXPECT_EQ(object->end, c.end);
        EXPECT_EQ(object->boundaries, c.after);
        EXPECT_EQ(infoLines(),
                  Strings{"Edit::EditCommand::changeObjectLength: change object length num=1 length=" +
                          std::to_string(std::max(c.answer, 1))});
        EXPECT_EQ(records(), Strings{"update"});
        EXPECT_EQ(source(*object).x.keyValues.size(), c.boundaries.size() + 2) << "keys stay";
        expectUndoRedo(before);
    }
    // Without targets nothing is asked.
    scene().focusObject = nullptr;
    dialog.asked.clear();
    Command::changeObjectLength();
    EXPECT_TRUE(dialog.asked.empty());
}

TEST_F(SectionCommandTest, ChangeSectionLengthMovesTheLaterPoints) {
    struct Case {
        const char* name;
        int section;
        int next;
        std::optional<std::int32_t> answer;
        std::string asked;
        int end;
        Frames after;
    };
    const Case cases[] = {
        {"last section, same length", 1, 0, 59, "区間の長さを変更 59", 99, {40}},
        {"last section shorter", 1, 0, 30, "区間の長さを変更 59", 70, {40}},
        {"first section longer", 0, 0, 50, "区間の長さを変更 40", 109, {50}},
        {"stopped by the next object", 0, 105, 50, "区間の長さを変更 40", 104, {45}},
        {"0 becomes 1", 0, 0, 0, "区間の長さを変更 40", 60, {1}},
        {"cancelled", 0, 0, std::nullopt, "区間の長さを変更 40", 99, {40}},
        {"no such section", 2, 0, 50, "", 99, {40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Object> object = freshObject({40});
        if (c.next > 0)
            place(0, c.next, c.next + 9);
        dialog.asked.clear();
        dialog.answers = {c.answer};
        const std::string before = savedText();
        const std::size_t steps = stepCount();
        Command::changeSectionLength(object, c.section);
        EXPECT_EQ(dialog.asked, c.asked.empty() ? Strings{} : Strings{c.asked});
        EXPECT_EQ(object->end, c.end);
        EXPECT_EQ(object->boundaries, c.after);
        if (c.end == 99) {
            expectNothing(before, steps);
            continue;
        }
        EXPECT_EQ(infoLines(),
                  Strings{"Edit::EditCommand::changeSectionLength: change section length section=" +
                          std::to_string(c.section) + " length=" + std::to_string(std::max(*c.answer, 1))});
        EXPECT_EQ(records(), Strings{"update"});
        expectUndoRedo(before);
    }
}

TEST_F(SectionCommandTest, CursorMovesBySections) {
    // 10..99 with points at 40 and 70; a longer object elsewhere lets the cursor stand past its end.
    std::shared_ptr<Object> object = freshObject({30, 60}, 10, 99);
    place(1, 0, 199);
    struct Case {
        int cursor;
        int next;
        int previous;
    };
    const Case cases[] = {
        {0, 10, 10},  {10, 40, 10}, {39, 40, 10}, {40, 70, 10},  {41, 70, 40},
        {70, 99, 40}, {98, 99, 70}, {99, 99, 70}, {150, 99, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cursor);
        scene().cursorFrame = c.cursor;
        Command::moveCursorToNextSection();
        EXPECT_EQ(scene().cursorFrame, c.next);
        scene().cursorFrame = c.cursor;
        Command::moveCursorToPrevSection();
        EXPECT_EQ(scene().cursorFrame, c.previous);
    }
    EXPECT_EQ(stepCount(), 0u);
    EXPECT_EQ(infoLines(), Strings{});

    // Without a focus object nothing moves.
    scene().focusObject = nullptr;
    scene().cursorFrame = 50;
    Command::moveCursorToNextSection();
    Command::moveCursorToPrevSection();
    EXPECT_EQ(scene().cursorFrame, 50);
    (void)object;
}

TEST_F(SectionCommandTest, MoveToSpecifiedTimeAsksFromTheCursor) {
    place(0, 0, 199);
    scene().cursorFrame = 25;
    dialog.answers = {120, std::nullopt, 5000};
    Command::moveToSpecifiedTime();
    EXPECT_EQ(scene().cursorFrame, 120);
    Command::moveToSpecifiedTime();
    EXPECT_EQ(scene().cursorFrame, 120);
    Command::moveToSpecifiedTime(); // past the scene: its last frame
    EXPECT_EQ(scene().cursorFrame, 199);
    EXPECT_EQ(dialog.asked, (Strings{"指定時間に移動 25", "指定時間に移動 120", "指定時間に移動 120"}));
    EXPECT_EQ(stepCount(), 0u);

    // Without a dialog every question is cancelled.
    Edit::setFrameLengthAccess(nullptr);
    Command::moveToSpecifiedTime();
    EXPECT_EQ(scene().cursorFrame, 199);
}

} // namespace
