// One undo step per gesture: a drag that edits on every pointer move, and the item events it fires on a
// real movie input (read through the real input service from an AVI FFmpeg's muxer wrote), undo at
// once; an owner that goes mid-gesture leaves no step open, so the shortcuts run again.

#include "edit/undo/GestureStep.h"
#include "CommandKit.h"
#include "effect/input/MediaInputs.h"
#include "media/cache/CacheService.h"
#include "plugin/InputService.h"
#include "tests/core/TempFolder.h"
#include "tests/plugin/MediaFixtures.h"
#include "window/popup/Shortcut.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

using Edit::EditScope;
using Edit::Object;
using Effect::EffectEvent;

// A drag as the timeline and the setting window run one: the step opens on the press, the first move
// records the before-state, every move edits in a scope of its own and tells the input what changed,
// the release ends the step.
class Drag {
public:
    using Move = std::function<void(EditScope&, int step)>;

    Drag(Edit::EditService& edit, std::function<void(Undo::UndoService&)> record, Move move)
        : edit_(edit), record_(std::move(record)), move_(std::move(move)) {
        gesture_.begin();
    }
    void moveTo(int step) {
        EditScope scope = edit_.beginEdit();
        scope.notifyObject = true;
        if (moves_++ == 0)
            if (Undo::UndoService* undo = scope.openUndo())
                record_(*undo);
        move_(scope, step);
    }
    void release() { gesture_.end(); }

private:
    Edit::EditService& edit_;
    std::function<void(Undo::UndoService&)> record_;
    Move move_;
    Undo::GestureStep gesture_;
    int moves_ = 0;
};

class GestureStepTest : public ::Test::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (IsSkipped())
            return;
        input_.emplace(std::make_shared<System::IniFile>());
        Plugin::InputService::Get()->updateExtTypeList();
        caches_.emplace(Plugin::InputService::Get(), std::make_shared<System::IniFile>());
        // Four seconds at 25 fps.
        path_ = folder_ / "clip.avi";
        ::Test::writeMuxed(path_, "avi", {::Test::rawVideo(16, 8, 100)});
    }
    void TearDown() override {
        caches_.reset();
        input_.reset();
        CommandTest::TearDown();
    }

    // A movie object with the file set as a drop sets it: the play range is the whole file and the
    // object as long as it plays. Records nothing.
    std::pair<std::shared_ptr<Object>, std::shared_ptr<Effect::MovieLoad>> movieObject() {
        std::shared_ptr<Object> object = place(0, 0, 9, Effect::MovieLoad::kName);
        auto movie = std::dynamic_pointer_cast<Effect::MovieLoad>(object->effects.front());
        EditScope scope = edit().beginEdit();
        event(scope, *object, movie, EffectEvent::FileDropped, &path_);
        return {object, movie};
    }

    static bool event(EditScope& scope, Object& object, const std::shared_ptr<Effect::MovieLoad>& movie,
                      int32_t kind, EffectEvent::Payload payload) {
        EffectEvent event;
        event.kind = kind;
        event.scope = &scope;
        event.object = &object;
        event.effect = movie;
        event.payload = payload;
        return movie->itemEvent(event);
    }

    ::Test::TempFolder folder_;
    std::string path_;
    std::optional<System::Singleton<Plugin::InputService>::Holder> input_;
    std::optional<System::Singleton<Cache::CacheService>::Holder> caches_;
};

TEST_F(GestureStepTest, ADragAndTheItemEventsItFiresUndoAsOneStep) {
    struct Case {
        const char* name;
        // What the drag records on its first move, and what each move changes.
        std::function<void(Undo::UndoService&, const std::shared_ptr<Object>&,
                           const std::shared_ptr<Effect::MovieLoad>&)>
            record;
        std::function<void(EditScope&, Object&, const std::shared_ptr<Effect::MovieLoad>&, int step)> move;
    };
    const Case cases[] = {
        // The start edge moves by 10 frames a step; the input keeps each frame on its media time, so
        // the play range starts later.
        {"edge drag",
         [](Undo::UndoService& undo, const std::shared_ptr<Object>& object, const auto&) {
             undo.addObjectUpdate(object);
         },
         [](EditScope& scope, Object& object, const auto& movie, int step) {
             const int64_t old = object.start;
             scope.scene->setObjectLength(object, object.end - 10 * step + 1, true);
             scope.updateLayerObject = true;
             EXPECT_TRUE(event(scope, object, movie, EffectEvent::StartMoved, old));
         }},
        // The speed slider: each step is faster; the input fits the object's length to the speed.
        {"speed slider drag",
         [](Undo::UndoService& undo, const auto&, const std::shared_ptr<Effect::MovieLoad>& movie) {
             undo.addEffectUpdate(movie);
         },
         [](EditScope& scope, Object& object, const auto& movie, int step) {
             movie->speed.setValue(100 + 50 * step, 0);
             EXPECT_TRUE(event(scope, object, movie, EffectEvent::ItemChanged,
                               static_cast<Effect::EffectItem*>(&movie->speed)));
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        edit().clearProject();
        auto [object, movie] = movieObject();
        ASSERT_TRUE(movie->mediaFacts()->usable);
        const std::string before = savedText();
        const int32_t start = object->start;
        const int32_t end = object->end;
        const Effect::PlayRange play = movie->getPlayRange();

        Drag drag(
            edit(),
            [&, object = object, movie = movie](Undo::UndoService& undo) {
                test.record(undo, object, movie);
            },
            [&, object = object, movie = movie](EditScope& scope, int step) {
                test.move(scope, *object, movie, step);
            });
        for (int step = 1; step <= 3; ++step) {
            drag.moveTo(step);
            EXPECT_TRUE(undo().isStepOpen());
        }
        drag.release();
        EXPECT_FALSE(undo().isStepOpen());
        // Both the object and the input's range changed, in one step.
        EXPECT_TRUE(object->start != start || object->end != end);
        EXPECT_TRUE(movie->getPlayRange().start != play.start || movie->speed.valueAt(0) != 100);
        EXPECT_EQ(stepCount(), 1u);
        expectUndoRedo(before);
        undo().undo();
        EXPECT_EQ(object->start, start);
        EXPECT_EQ(object->end, end);
        EXPECT_DOUBLE_EQ(movie->getPlayRange().start, play.start);
        EXPECT_DOUBLE_EQ(movie->getPlayRange().end, play.end);
    }
}

TEST_F(GestureStepTest, AnOwnerGoneMidGestureCommitsWhatItHasAndLeavesNoStepOpen) {
    auto [object, movie] = movieObject();
    auto other = place(1, 0, 9);
    const std::string before = savedText();
    // The shortcut table as the program sets it up: no shortcut inside an open edit.
    Window::Shortcut shortcuts;
    Window::Shortcut::editInProgress = [this] { return undo().isStepOpen(); };
    int deletes = 0;
    shortcuts.registerShortcut(
        "delete", 46, [&] { ++deletes; }, nullptr, 0);
    {
        Drag drag(
            edit(), [object = object](Undo::UndoService& undo) { undo.addObjectUpdate(object); },
            [object = object, movie = movie](EditScope& scope, int step) {
                const int64_t old = object->start;
                scope.scene->setObjectLength(*object, object->end - 10 * step + 1, true);
                scope.updateLayerObject = true;
                event(scope, *object, movie, EffectEvent::StartMoved, old);
            });
        drag.moveTo(1);
        // A scope inside the gesture that puts its change back drops only its own records.
        {
            EditScope scope = edit().beginEdit();
            scope.openUndo()->addObjectUpdate(other);
            other->end = 20;
            other->end = 9;
            scope.discardUndo();
            EXPECT_FALSE(scope.undoOpen);
        }
        drag.moveTo(2);
        EXPECT_FALSE(shortcuts.execute(46, 0));
        // The block holding the drag goes before the release (its object deleted, its window rebuilt).
    }
    EXPECT_FALSE(undo().isStepOpen());
    EXPECT_EQ(stepCount(), 1u);
    EXPECT_TRUE(shortcuts.execute(46, 0));
    EXPECT_EQ(deletes, 1);
    Window::Shortcut::editInProgress = nullptr;
    const std::string dragged = savedText();

    // The next edit opens and commits a step of its own.
    {
        EditScope scope = edit().beginEdit();
        scope.openUndo()->addObjectUpdate(other);
        EXPECT_TRUE(scope.undoOpen);
        other->end = 30;
    }
    EXPECT_EQ(stepCount(), 2u);
    undo().undo();
    EXPECT_EQ(savedText(), dragged);
    undo().undo();
    EXPECT_EQ(savedText(), before);
    EXPECT_EQ(object->start, 0);
    EXPECT_DOUBLE_EQ(movie->getPlayRange().start, 0);
}

} // namespace
