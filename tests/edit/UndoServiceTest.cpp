// Undo records, steps and the history: what each record keeps, when commit keeps it, what undo and redo
// put back and raise on the scope, and how the history grows, trims and forgets redo.

#include "edit/undo/UndoService.h"
#include "RefreshRecorder.h"
#include "SceneKit.h"
#include "edit/EditService.h"
#include "edit/undo/EffectUndoUpdate.h"
#include "edit/undo/UndoItem.h"
#include "edit/undo/UndoStates.h"
#include "effect/EditCommandAccess.h"
#include "effect/item/EffectItem.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Edit::EditScope;
using Flag = Effect::EditScopeAccess::Flag;

// An effect with a number, a text and a layer range.
class TextEffect : public Effect::EffectBase {
public:
    static constexpr const char* kName = "取消試験";
    TextEffect() : EffectBase(kName, kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<TextEffect>(); }
    Effect::EffectItemLayerRange& getLayerRange() override { return range; }

    // Items enter itemList in the order they are declared, so in an undo record items[0] is the
    // size and items[1] the text. The typing test relies on that order.
    Effect::EffectItemInteger size{itemList, "サイズ", 10, 0, 100};
    Effect::EffectItemText text{itemList, "テキスト", "abcdef"};
    Effect::EffectItemLayerRange range{itemList, "対象レイヤー数", 3, 0, 100};
};

// Keeps both colours in plain fields, so a test can change one directly, as a pick in the window
// would, and read back what a restore has set.
class TestColorWindow : public Component::ColorSetting::Window {
public:
    using Color = Component::ColorSetting::Color;
    virtual ~TestColorWindow() = default;
    Color getCurrentColor() const override { return current; }
    Color getPreviousColor() const override { return previous; }
    void setColors(const Color& now, const Color& before) override {
        current = now;
        previous = before;
    }
    Color current{1.0f, 0.0f, 0.0f, 1.0f};
    Color previous{0.0f, 0.0f, 0.0f, 1.0f};
};

// Packs the scope's switches into one number, so a single comparison catches an unexpected flag as
// well as a missing one.
std::uint32_t flagsOf(const EditScope& scope) {
    std::uint32_t flags = 0;
    const std::pair<bool, Flag> table[] = {
        {scope.updateLayerObject, Flag::UpdateLayerObject},
        {scope.rebuildSetting, Flag::RebuildSetting},
        {scope.resetSection, Flag::ResetSection},
        {scope.refreshSetting, Flag::RefreshSetting},
        {scope.refreshTimeSetting, Flag::RefreshTimeSetting},
        {scope.refreshColorSetting, Flag::RefreshColorSetting},
        {scope.refreshTextSetting, Flag::RefreshTextSetting},
        {scope.notifyObject, Flag::NotifyObject},
        {scope.notifyLayer, Flag::NotifyLayer},
        {scope.notifyScene, Flag::NotifyScene},
        {scope.notifyFocus, Flag::NotifyFocus},
        {scope.notifyCursorFrame, Flag::NotifyCursorFrame},
        {scope.notifyCursorLayer, Flag::NotifyCursorLayer},
    };
    for (const auto& [set, bit] : table)
        flags |= set ? static_cast<std::uint32_t>(bit) : 0u;
    return flags;
}

// Runs the real event, undo and edit services on one scene. Inherited `steps` logs the refreshes
// that closing an edit causes.
class UndoServiceTest : public ::testing::Test, public ::Test::RefreshRecorder {
protected:
    // One edit with an undo step: `recordAndChange` records and changes inside it.
    void editStep(const std::function<void()>& recordAndChange) {
        // The step is committed when this scope is destroyed at the end of the function, so a
        // caller can read the history as soon as editStep returns.
        EditScope scope = edit.beginEdit();
        scope.openUndo();
        recordAndChange();
        // Has the closing scope rebuild the layer lists, so that a changed layer index also shows
        // in the `objects` lists.
        scope.updateLayerObject = true;
    }
    // Goes through `scene` at each call, because one test replaces the scene for every case.
    Undo::UndoHistory& history() { return scene->undoHistory; }

    // The flags the restores of the front step raise, before (undo) or after (redo).
    std::uint32_t restoreFront(bool before) {
        // No undo step is opened here, so restoring adds nothing to the history, and the flags
        // returned are the ones the records raised.
        EditScope scope = edit.beginEdit();
        Undo::UndoStep& step = history().steps.front();
        if (before) {
            // Undo walks the records from last to first, since a later record may build on an
            // earlier change; redo takes them in recorded order.
            for (auto item = step.rbegin(); item != step.rend(); ++item)
                (*item)->restoreBefore(scope);
        } else {
            for (auto& item : step)
                item->restoreAfter(scope);
        }
        // The flags are read while the scope is still open; its closing, after this, carries out
        // the layer list update they ask for.
        return flagsOf(scope);
    }

    // Members are built in declaration order: the services must exist before the references below
    // call Get(). The holders go in reverse order, the edit service first.
    System::Singleton<Event::EventService>::Holder events_;
    // A state file of its own: a test's UndoMax stays with it.
    System::Singleton<Undo::UndoService>::Holder undoHolder_{std::make_shared<System::IniFile>()};
    System::Singleton<Edit::EditService>::Holder editHolder_;

public:
    Edit::EditService& edit = *Edit::EditService::Get();
    Undo::UndoService& undo = *Undo::UndoService::Get();
    std::shared_ptr<Edit::Scene> scene = edit.getCurrentScene();
};

// Puts every kind of record through the same course: recorded without a change it leaves no step,
// with a change it leaves one step of one record, and restoring both ways must bring back the
// state and raise the expected flags.
TEST_F(UndoServiceTest, EveryStateTypeRecordsCommitsAndRestores) {
    using Undo::UndoItemTemplate;
    constexpr std::uint32_t kEffectFlags = Flag::RebuildSetting | Flag::RefreshTimeSetting |
                                           Flag::RefreshColorSetting | Flag::RefreshTextSetting;
    constexpr std::uint32_t kLayerFlags = Flag::RefreshTimeSetting | Flag::NotifyObject | Flag::NotifyLayer;

    // Empty for now: the lambdas capture these variables by reference, and the loop fills them
    // with new objects before each case runs.
    std::shared_ptr<Edit::Object> object;
    std::shared_ptr<Edit::Object> created;
    auto effect = std::make_shared<TextEffect>();
    TestColorWindow window;
    auto color = std::make_shared<Component::ColorSetting>(&window);
    std::shared_ptr<Edit::Layer> layer;
    auto layerAt = [this](int index) { return scene->layers[static_cast<std::size_t>(index)]->properties; };
    auto objectsOn = [this](int index) {
        return scene->layers[static_cast<std::size_t>(index)]->objects.size();
    };

    // `state` has to show what `change` alters, since its text before and after is what the
    // restores are checked against.
    struct Case {
        const char* name;
        std::function<void()> record;
        std::function<void()> change;
        std::function<std::string()> state;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {"object update", [&] { undo.addObjectUpdate(object); },
         [&] {
             object->end = 19;
             object->name = "moved";
             scene->setObjectLayer(object, 2);
         },
         [&] {
             // The last two digits count the objects on layers 0 and 2. They go from 10 to 01 with
             // the move, which proves that the lists follow the index.
             return std::to_string(object->layerIndex) + " " + std::to_string(object->end) + " " +
                    object->name + " " + std::to_string(objectsOn(0)) + std::to_string(objectsOn(2));
         },
         Flag::UpdateLayerObject | Flag::ResetSection | Flag::RefreshTimeSetting},
        {"object create", [&] { undo.addObjectCreate(created); }, [&] { scene->setObjectLayer(created, 1); },
         [&] { return std::to_string(created->layerIndex) + " " + std::to_string(objectsOn(1)); },
         Flag::UpdateLayerObject},
        {"object delete", [&] { undo.addObjectDelete(object); },
         [&] {
             // Deleting is done by marking: the object gets layer -1 and the layer it leaves gets
             // needPurge. The list drops the object when the closing scope rebuilds it.
             scene->layers[0]->needPurge = true;
             object->layerIndex = -1;
         },
         [&] { return std::to_string(object->layerIndex) + " " + std::to_string(objectsOn(0)); },
         Flag::UpdateLayerObject},
        {"object section", [&] { undo.addObjectSection(object); }, [&] { object->boundaries = {5}; },
         [&] { return std::to_string(object->boundaries.size()); },
         Flag::ResetSection | Flag::RefreshTimeSetting},
        {"object group", [&] { undo.addObjectGroup(object); },
         [&] { object->setGroup(std::make_shared<Edit::Group>()); },
         [&] {
             // Goes from "00" to "11": a group exists and has the object as its one member. Undo
             // has to take away both.
             return std::to_string(object->getGroup() != nullptr) +
                    std::to_string(object->getGroup() ? object->getGroup()->members().size() : 0);
         },
         0},
        {"object effects", [&] { undo.addObjectEffect(object); }, [&] { object->effects.push_back(effect); },
         [&] { return std::to_string(object->effects.size()); }, kEffectFlags},
        {"object flags", [&] { undo.addObjectFlag(object); },
         [&] {
             object->clipping = true;
             object->camera = false;
         },
         [&] { return std::to_string(object->clipping) + std::to_string(object->camera); }, kEffectFlags},
        {"object layer range", [&] { undo.addObjectLayerRange(object); },
         [&] { object->effects.front()->getLayerRange().value = 7; },
         [&] { return std::to_string(object->effects.front()->getLayerRange().value); },
         Flag::UpdateLayerObject | kEffectFlags},
        {"effect update", [&] { undo.addEffectUpdate(effect); },
         [&] {
             effect->size.value = 40;
             effect->disable = true;
         },
         [&] { return std::to_string(effect->size.value) + " " + std::to_string(effect->disable); },
         kEffectFlags},
        {"layer update", [&] { undo.addLayerUpdate(layer); },
         [&] {
             layer->x = 5;
             layer->volume = 50.0f;
             layer->name = "声";
             layer->lock = true;
         },
         [&] { return std::to_string(layer->x) + " " + std::to_string(layer->volume) + layer->name; },
         kLayerFlags},
        {"layer move",
         [&] { undo.addItem(std::make_unique<UndoItemTemplate<Edit::Layer, Edit::LayerUndoMove>>(layer)); },
         [&] { scene->moveLayer(1, 3); },
         [&] { return std::to_string(layer->layerIndex) + layerAt(3)->name; },
         Flag::UpdateLayerObject | kLayerFlags},
        {"layer delete",
         [&] {
             // Undo must bring back this same Layer and not an equal one, which is why the state
             // compares pointers.
             undo.addItem(
                 std::make_unique<UndoItemTemplate<Edit::Layer, Edit::LayerUndoCreateDelete>>(layer));
         },
         [&] { scene->deleteLayer(1); },
         [&] { return std::to_string(layer->layerIndex) + std::to_string(layerAt(1) == layer); },
         Flag::UpdateLayerObject | kLayerFlags},
        {"colour window", [&] { undo.addColorSetting(color); }, [&] { window.current[2] = 0.5f; },
         [&] { return std::to_string(window.current[2]); }, Flag::RefreshSetting | Flag::RefreshColorSetting},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh scene state for every case.
        edit.getProject().scenes.clear();
        // The project has no scenes at this point, so this call has to supply one. The pointer is
        // then fetched again, as the old one would still lead to the previous case's scene and
        // history.
        edit.setCurrentScene(0);
        scene = edit.getCurrentScene();
        // A control effect with a layer range of 3; the layer range case changes it to 7 through
        // getLayerRange.
        object = ::Test::place(*scene, 0, 0, 9, {::Test::TestEffect{4, 1, false, 3}});
        created = std::make_shared<Edit::Object>(nullptr);
        // Makes records up to index 3, which the layer move needs as its target and other cases
        // use at 1 and 2.
        scene->expandLayer(3);
        layer = layerAt(1);
        // The name makes this layer recognisable: after the move from 1 to 3 the state finds it at
        // index 3.
        layer->name = "一";
        scene->updateLayerObjectList();

        // Recorded but unchanged: no step.
        editStep(test.record);
        EXPECT_TRUE(history().steps.empty());
        const std::string before = test.state();
        editStep([&] {
            test.record();
            test.change();
        });
        const std::string after = test.state();
        // Guards the test itself: if the state text missed the change, the comparisons after the
        // restores would pass without proving anything.
        ASSERT_NE(before, after);
        ASSERT_EQ(history().steps.size(), 1u);
        EXPECT_EQ(history().steps.front().size(), 1u);

        // Undo and redo raise the same flags, because both directions alter the same data.
        EXPECT_EQ(restoreFront(true), test.flags);
        EXPECT_EQ(test.state(), before);
        EXPECT_EQ(restoreFront(false), test.flags);
        EXPECT_EQ(test.state(), after);
    }
}

// An object update compares boundaries by value just when their number is unchanged. A list that
// got shorter isn't its concern; addObjectSection records such changes.
TEST_F(UndoServiceTest, ObjectUpdateKeepsMidPointsOnlyWhenAValueMoved) {
    std::shared_ptr<Edit::Object> object = ::Test::place(*scene, 0, 0, 99);
    object->boundaries = {10, 20};
    scene->updateLayerObjectList();
    using Record = Undo::UndoItemTemplate<Edit::Object, Edit::ObjectUndoUpdate>;
    struct Case {
        std::vector<std::int32_t> after;
        bool changed;
        bool listsKept;
    } cases[] = {{{10, 20}, false, false}, {{10, 30}, true, true}, {{10}, false, false}, {{}, false, false}};
    for (const Case& test : cases) {
        object->boundaries = {10, 20};
        // The constructor takes the state before the change and commit() the state after it, so
        // the record has to be made before the boundaries are set.
        Record record(object);
        object->boundaries = test.after;
        EXPECT_EQ(record.commit(), test.changed);
        // Both lists are stored or neither is, so an update without moved points doesn't carry
        // copies of them.
        EXPECT_EQ(record.getBefore().boundaries.has_value(), test.listsKept);
        EXPECT_EQ(record.getAfter().boundaries.has_value(), test.listsKept);
    }
    // A changed list restores the list; the range alone restores the range.
    object->boundaries = {10, 20};
    editStep([&] {
        undo.addObjectUpdate(object);
        object->boundaries = {10, 30};
    });
    undo.undo();
    EXPECT_EQ(object->boundaries, (std::vector<std::int32_t>{10, 20}));
}

// Effect lists on both sides of the length a record keeps in itself: a change is any other instance or
// length, and undo and redo give back the same instances in order.
TEST_F(UndoServiceTest, EffectListsShortAndLongRestoreTheSameInstances) {
    std::shared_ptr<Edit::Object> object = ::Test::place(*scene, 0, 0, 99);
    scene->updateLayerObjectList();
    using List = std::vector<std::shared_ptr<Effect::EffectBase>>;
    auto listOf = [](std::size_t count) {
        List list;
        for (std::size_t i = 0; i < count; ++i)
            list.push_back(std::make_shared<TextEffect>());
        return list;
    };
    const List four = listOf(4);
    const List six = listOf(6);
    // Differs from `six` in the last entry alone, so a comparison that stopped after the first few
    // effects would miss the change.
    List sixOther = six;
    sixOther[5] = std::make_shared<TextEffect>();
    const struct {
        List before;
        List after;
        bool changed;
    } cases[] = {{List(four.begin(), four.begin() + 3), four, true}, {four, four, false},
                 {four, List(six.begin(), six.begin() + 5), true}, {six, List(six.begin(), six.begin() + 4), true},
                 {six, six, false}, {six, sixOther, true}, {six, List{}, true}};
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.before.size()) + " -> " + std::to_string(test.after.size()));
        object->effects = test.before;
        // This record belongs to no step; the test commits and restores it directly.
        Undo::UndoItemTemplate<Edit::Object, Edit::ObjectUndoEffect> record(object);
        object->effects = test.after;
        EXPECT_EQ(record.commit(), test.changed);
        EditScope scope = edit.beginEdit();
        record.restoreBefore(scope);
        // Comparing shared pointers checks identity, so a restore that gave back clones would fail
        // here.
        EXPECT_EQ(object->effects, test.before);
        record.restoreAfter(scope);
        EXPECT_EQ(object->effects, test.after);
    }
}

// An edit that announces its records gets them in one batch: more records than announced, one that did
// not change, undo and redo, and the step going on another thread must all leave it whole and freed.
TEST_F(UndoServiceTest, AnnouncedRecordsShareABatchThatGoesWithTheLastOfThem) {
    std::vector<std::shared_ptr<Edit::Object>> objects;
    for (int i = 0; i < 80; ++i)
        objects.push_back(::Test::place(*scene, 0, i * 10, i * 10 + 4));
    scene->updateLayerObjectList();
    editStep([&] {
        // 80 records follow an announcement of 70, so the last ten have to find room beyond it.
        undo.reserveObjectUpdates(70);
        for (const auto& object : objects) {
            undo.addObjectUpdate(object);
            // The sixth object is recorded but not moved, so its record is dropped at commit and
            // 79 of the 80 remain. The shift by 3 keeps the objects apart: each ends at 7 past its
            // ten, and the next starts at 13.
            if (object != objects[5]) {
                object->start += 3;
                object->end += 3;
            }
        }
    });
    ASSERT_EQ(history().steps.size(), 1u);
    EXPECT_EQ(history().steps.front().size(), 79u);
    undo.undo();
    EXPECT_EQ(objects[0]->start, 0);
    // Object 79 started out as 790 to 794, so redo must put its end at 797. Object 5 stays at 50
    // in both directions.
    EXPECT_EQ(objects[79]->end, 794);
    undo.redo();
    EXPECT_EQ(objects[0]->start, 3);
    EXPECT_EQ(objects[79]->end, 797);
    EXPECT_EQ(objects[5]->start, 50);

    // Moving the step out keeps its records alive when the history is cleared, so they are
    // destroyed on the other thread. The join makes sure that is over before `step` goes out of
    // scope.
    Undo::UndoStep step = std::move(history().steps.front());
    history().steps.clear();
    std::thread([&step] { step.clear(); }).join();
    // A batch that got no record goes when the step closes.
    editStep([&] { undo.reserveObjectUpdates(100); });
    // The history was emptied above, so this shows that an announcement by itself adds no step.
    EXPECT_TRUE(history().steps.empty());
}

TEST_F(UndoServiceTest, HistoryDropsRedoTrimsAndMarksModified) {
    std::shared_ptr<Edit::Object> object = ::Test::place(*scene, 0, 0, 9);
    scene->updateLayerObjectList();
    auto rename = [&](const std::string& name) {
        editStep([&] {
            undo.addObjectUpdate(object);
            object->name = name;
        });
    };
    // A step that changes nothing leaves history and modified alone.
    editStep([&] { undo.addObjectUpdate(object); });
    EXPECT_FALSE(undo.isModified());
    EXPECT_FALSE(undo.isStepOpen());

    rename("a");
    rename("b");
    rename("c");
    EXPECT_TRUE(undo.isModified());
    // Cleared so that the check after the two undos shows whether undo sets it again.
    undo.setModified(false);
    undo.undo();
    undo.undo();
    EXPECT_EQ(object->name, "a");
    // The newest step is at the front and position counts the undone ones: with c and b undone it
    // is 2 and the name is back to "a".
    EXPECT_EQ(history().position, 2u);
    EXPECT_FALSE(undo.isModified()); // undo does not mark, nor clear

    // A new step first discards the two undone ones, so "a" and "d" remain and position returns to
    // 0.
    rename("d");
    EXPECT_EQ(history().position, 0u);
    ASSERT_EQ(history().steps.size(), 2u);
    undo.redo(); // nothing to redo
    EXPECT_EQ(object->name, "d");
    undo.undo();
    EXPECT_EQ(object->name, "a");
    undo.redo();
    EXPECT_EQ(object->name, "d");

    // UndoMax 3: a fourth step drops the oldest.
    undo.setUndoMax(3);
    rename("e");
    rename("f");
    ASSERT_EQ(history().steps.size(), 3u);
    // Steps d, e and f are left. Three undos use them up and the fourth finds nothing to do, so
    // the name stops at the value it had before "d".
    for (int i = 0; i < 4; ++i)
        undo.undo();
    EXPECT_EQ(object->name, "a"); // the step that named it "a" is gone

    // UndoMax 0 keeps nothing, yet the project is modified.
    undo.setUndoMax(0);
    // Cleared after the limit is set, so the rename below is what marks the project as modified.
    undo.setModified(false);
    rename("g");
    EXPECT_TRUE(history().steps.empty());
    EXPECT_TRUE(undo.isModified());
}

TEST_F(UndoServiceTest, TypingStepKeepsOnlyTheChangedCharactersAndUndoesAsText) {
    auto effect = std::make_shared<TextEffect>();
    editStep([&] {
        undo.addEffectUpdate(effect);
        effect->text.text = "abXdef";
    });
    ASSERT_EQ(history().steps.size(), 1u);
    const Undo::UndoStep& step = history().steps.front();
    using Record = Undo::UndoItemTemplate<Effect::EffectBase, Effect::EffectUndoUpdate>;
    // A cast to a reference throws if the record is of another type, so the test stops here rather
    // than reading wrong data.
    const auto& record = dynamic_cast<const Record&>(*step.front());
    const auto& before = dynamic_cast<const Effect::EffectItemText&>(*record.getBefore().items[1]);
    const auto& after = dynamic_cast<const Effect::EffectItemText&>(*record.getAfter().items[1]);
    EXPECT_EQ(before.text, "c");
    EXPECT_EQ(after.text, "X");
    // "abcdef" and "abXdef" share the first two and the last three characters, so each side stores
    // the one character between them and the two counts. Undo rebuilds the text as "ab" + "c" +
    // "def".
    EXPECT_EQ(before.keepFirst, 2);
    EXPECT_EQ(before.keepLast, 3);
    EXPECT_EQ(after.keepFirst, 2);
    EXPECT_EQ(after.keepLast, 3);
    EXPECT_EQ(record.getBefore().items[0], nullptr); // unchanged items leave no clone

    // The question is asked per item: the same step counts for the text, its one changed item, and
    // not for the size.
    EXPECT_TRUE(Undo::UndoService::isSingleEffectItemStep(step, effect->text));
    EXPECT_FALSE(Undo::UndoService::isSingleEffectItemStep(step, effect->size));

    // Another item's box does nothing; the text's box undoes with only the text window and the event.
    undo.undoText(effect->size);
    EXPECT_EQ(effect->text.text, "abXdef");
    // Empties the log so that the check below sees the refreshes of this undo alone.
    steps.clear();
    undo.undoText(effect->text);
    EXPECT_EQ(effect->text.text, "abcdef");
    EXPECT_EQ(steps, std::vector<std::string>{"refreshTextSetting"});
    undo.redoText(effect->size);
    // The text undo made position 1. It is still 1, so the redo asked for by the size box did
    // nothing.
    EXPECT_EQ(history().position, 1u);
    undo.redoText(effect->text);
    EXPECT_EQ(effect->text.text, "abXdef");

    // A step of two items is no typing step.
    editStep([&] {
        undo.addEffectUpdate(effect);
        effect->text.text = "abYdef";
        effect->size.value = 1;
    });
    EXPECT_FALSE(Undo::UndoService::isSingleEffectItemStep(history().steps.front(), effect->text));

    // An item count that no longer matches the record is an error.
    Effect::EffectItemInteger extra(effect->itemList, "追加", 0, 0, 1);
    // Caught by hand because the message is checked as well as the fact that it throws.
    try {
        Undo::UndoService::isSingleEffectItemStep(history().steps.front(), effect->text);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& failure) {
        EXPECT_NE(std::string(failure.what()).find("different number of items."), std::string::npos);
    }
    EXPECT_THROW(undo.undo(), std::exception);
    // The list holds a pointer to the local `extra`, so it must be taken out before that goes
    // away.
    effect->itemList.pop_back();
}

TEST_F(UndoServiceTest, UndoAndRedoOfADeletion) {
    std::shared_ptr<Edit::Object> object = ::Test::place(*scene, 2, 0, 9);
    scene->updateLayerObjectList();
    editStep([&] {
        undo.addObjectDelete(object);
        scene->layers[2]->needPurge = true;
        object->layerIndex = -1;
    });
    EXPECT_TRUE(scene->layers[2]->objects.empty());
    undo.undo();
    EXPECT_EQ(object->layerIndex, 2);
    // Looks the object up through the layer, which shows that undo put it back in the list and not
    // just its index.
    EXPECT_EQ(scene->getLayer(2).findObjectAt(5), object);
    undo.redo();
    EXPECT_EQ(object->layerIndex, -1);
    EXPECT_TRUE(scene->layers[2]->objects.empty());

    // Deleted and put back within one edit: the layer holds it once.
    undo.undo();
    {
        // The lists are rebuilt when this scope closes, so layer 2 still holds the object while it
        // is marked as deleted and put back. Restoring mustn't enter it a second time.
        EditScope scope = edit.beginEdit();
        undo.addObjectDelete(object);
        scene->layers[2]->needPurge = true;
        object->layerIndex = -1;
        Undo::UndoItemTemplate<Edit::Object, Edit::ObjectUndoCreateDelete> back(object);
        // The record was made after the deletion and saw layer -1, so the layer to return to is
        // set by hand.
        back.getBefore().layer = 2;
        back.restoreBefore(scope);
        scope.updateLayerObject = true;
    }
    EXPECT_EQ(scene->layers[2]->objects.size(), 1u);
}

TEST_F(UndoServiceTest, ClosingCommitsLockedThenRefreshesAndAFailingRecordIsDropped) {
    // The colour window's record reads the window while committing: that happens under the lock.
    class ObservedColor : public TestColorWindow {
    public:
        explicit ObservedColor(UndoServiceTest& test) : test_(test) {}
        Color getCurrentColor() const override {
            // The log entry also tells whether the edit lock was held at that moment, as the
            // expected "commit (locked)" below shows.
            test_.record("commit");
            return current;
        }
        UndoServiceTest& test_;
    };
    ObservedColor window(*this);
    auto color = std::make_shared<Component::ColorSetting>(&window);
    auto effect = std::make_shared<TextEffect>();
    // The constructor adds the item to the list, so it is removed again at once: the record must
    // first see the normal three items.
    Effect::EffectItemInteger extra(effect->itemList, "追加", 0, 0, 1);
    effect->itemList.pop_back();
    {
        EditScope scope = edit.beginEdit();
        scope.openUndo();
        undo.addEffectUpdate(effect);
        undo.addColorSetting(color);
        // Making the colour record reads the window too, so the log is emptied here to keep just
        // what happens at closing.
        steps.clear();
        window.current[0] = 0.25f;
        effect->itemList.push_back(&extra); // the count changes under the record: its commit throws
        scope.refreshColorSetting = true;
    }
    effect->itemList.pop_back();
    // The refresh entry has no "(locked)", so it runs after the lock is released. The colour
    // record commits even though the record added before it failed.
    EXPECT_EQ(steps, (std::vector<std::string>{"commit (locked)", "refreshColorSetting"}));
    ASSERT_EQ(history().steps.size(), 1u);
    EXPECT_EQ(history().steps.front().size(), 1u); // the colour record; the failed one is gone
    EXPECT_FALSE(edit.getLock().holdsExclusive());

    // An exception inside the edit still commits.
    try {
        // The scope is destroyed as the exception unwinds, which is when the change from 0.25 to
        // 0.75 becomes the second step.
        EditScope scope = edit.beginEdit();
        scope.openUndo();
        undo.addColorSetting(color);
        window.current[0] = 0.75f;
        throw std::runtime_error("edit failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(history().steps.size(), 2u);

    // A window that went while its record was open records nothing, and undo leaves it alone.
    editStep([&] {
        undo.addColorSetting(color);
        // The record finds no window at commit, so it has nothing to compare and the step is
        // dropped.
        color->window = nullptr;
    });
    EXPECT_EQ(history().steps.size(), 2u);
    // Undoes the step that set 0.75. With the window detached its restore has nothing to write to,
    // so the colour stays.
    undo.undo();
    EXPECT_EQ(window.current[0], 0.75f);
}

TEST_F(UndoServiceTest, TheEffectFrameworkEditsThroughRealScopes) {
    Effect::EditCommandAccess* commands = Effect::getEditCommandAccess();
    // Asserted because the calls below go through this pointer.
    ASSERT_NE(commands, nullptr);
    auto effect = std::make_shared<TextEffect>();
    std::shared_ptr<Edit::Object> object = ::Test::place(*scene, 0, 0, 9);
    {
        // Effect code gets its scope through this interface and doesn't open an undo step itself:
        // addEffectUpdate is enough for the change to be recorded.
        std::unique_ptr<Effect::EditScopeAccess> scope =
            commands->beginEdit(Effect::EditScopeAccess::RefreshColorSetting);
        EXPECT_TRUE(edit.getLock().holdsExclusive());
        scope->addEffectUpdate(effect);
        scope->addFlags(Effect::EditScopeAccess::RefreshTextSetting);
        scope->setObject(object);
        effect->size.value = 3;
    }
    // Flags given at the start and flags added later both lead to their refresh when the scope
    // closes.
    EXPECT_EQ(steps, (std::vector<std::string>{"refreshColorSetting", "refreshTextSetting"}));
    EXPECT_EQ(history().steps.size(), 1u);

    // A rolled-back change leaves no step.
    {
        std::unique_ptr<Effect::EditScopeAccess> scope = commands->beginEdit(0);
        scope->addEffectUpdate(effect);
        effect->size.value = 4;
        // Drops the record, so although the size went from 3 to 4 there is nothing to commit. The
        // history keeps the one step of the first edit, and no step is left open for the next.
        scope->discardUndo();
    }
    EXPECT_EQ(history().steps.size(), 1u);
    EXPECT_FALSE(undo.isStepOpen());
}

} // namespace
