// The commands on names, groups, layer ranges, effects, switches, movements, layers and views through
// the edit service with its real services; the dialogs, the Ctrl key, the view switches and the plug-in
// handlers through a scripted double.

#include "CommandKit.h"
#include "edit/EffectManager.h"
#include "ScriptedDialogs.h"
#include "effect/movement/MovementBase.h"
#include "media/cache/CacheService.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

using Edit::Object;
namespace Command = Edit::EditCommand;
using Strings = std::vector<std::string>;

// The input files as the cache service drops them.
class RecordingFiles : public Cache::FileSource {
public:
    // Keeps only a reference, so the list handed in must outlive this object.
    explicit RecordingFiles(Strings& calls) : calls_(calls) {}
    std::shared_ptr<Plugin::InputFile> getFile(const std::string&, int32_t) override { return nullptr; }
    void clearFileCache() override {
        // The generation is read at the moment of clearing, so the entry shows whether the files
        // were dropped before or after the cache service raised it. Without a running service the
        // entry says -1.
        Cache::CacheService* cache = Cache::CacheService::Get();
        calls_.push_back("input files generation=" + std::to_string(cache ? cache->getMediaGeneration() : -1));
    }
    bool isVideoFile(const std::string&) const override { return false; }

private:
    // A reference rather than a list of its own: the cache test passes dialogs.calls, so these
    // entries and those of the scripted handlers stand in one list in the order they happened.
    Strings& calls_;
};

// A movement with two parameters, not registered: items only point at it.
class ParamMove : public Effect::MovementBase {
public:
    // The defaults and the names pair up by position, which the dialog script shows as "幅=3 高さ=4".
    ParamMove() : MovementBase("試験移動") {
        defaultParams = {3, 4};
        paramNames = {"幅", "高さ"};
    }
};

// A filter whose three numbers form one item group, unlinked.
class GroupedFilter : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験組フィルタ";
    // The back pointers are set in the constructor's body, when the three items and the group have
    // all been constructed.
    GroupedFilter() : EffectBase(kName, kFilter, kVideo) { x.group = y.group = z.group = &group; }
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<GroupedFilter>(); }
    Effect::EffectItemNumber x{itemList, "X", 0, -1000, 1000, 1};
    Effect::EffectItemNumber y{itemList, "Y", 0, -1000, 1000, 1};
    Effect::EffectItemNumber z{itemList, "Z", 0, -1000, 1000, 1};
    // Must stay declared after x, y and z: members are built in order of declaration, and this one
    // takes the addresses of the three. The trailing false is the linked state it starts with.
    Effect::EffectItemNumberGroup group{itemList, "座標", {&x, &y, &z}, false};
};

// Fixture for the object commands. It adds the grouped filter to the registry that the base
// fixture sets up, so tests can put that filter on an object by name like any other effect.
class ObjectCommandTest : public ::Test::DialogCommandTest {
protected:
    void SetUp() override {
        DialogCommandTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked for here
        // before the registry is used.
        if (IsSkipped())
            return;
        registry().registerEffect<GroupedFilter>();
    }

    // An object with one mid-point (three points) whose last effect is the grouped filter.
    std::pair<std::shared_ptr<Object>, GroupedFilter*> groupedObject() {
        auto object = place(0, 0, 99);
        Edit::EffectManager(*object).setEffectByName(GroupedFilter::kName);
        {
            // The scope is closed again before the test's own command opens one. It takes no undo
            // record, so the new section leaves no step: the movement settings test still counts
            // zero steps after calling this.
            Edit::EditScope scope = edit().beginEdit();
            object->addSection(50);
        }
        // The pointer is null if the last effect is of another type, so callers assert on it
        // first. It is owned by the object in the pair and is valid only while that object keeps
        // the effect.
        return {object, dynamic_cast<GroupedFilter*>(object->effects.back().get())};
    }
};

TEST_F(ObjectCommandTest, RenameAsksAndCancelChangesNothing) {
    auto object = place(2, 10, 40);
    object->name = "前";
    // Two answers in the order they are asked for: nullopt is Cancel, the empty string is an
    // accepted, empty name.
    dialogs.strings = {std::nullopt, std::string()};
    Command::renameObject(object);
    EXPECT_EQ(object->name, "前");
    EXPECT_TRUE(infoLines().empty());
    EXPECT_EQ(stepCount(), 0u);

    // Taken after the cancelled call and before the accepted one, so it is the state that a single
    // undo has to bring back.
    const std::string before = savedText();
    Command::renameObject(object);
    // An empty answer clears the name; only a missing answer counts as Cancel.
    EXPECT_EQ(object->name, "");
    // Both questions offer "前", so the cancelled one had left the name alone.
    EXPECT_EQ(dialogs.calls, (Strings{"input オブジェクト名を変更 [前]", "input オブジェクト名を変更 [前]"}));
    EXPECT_EQ(infoLines(), Strings{"Edit::EditCommand::renameObject: rename object layer=2 frame=10"});
    EXPECT_EQ(records(), Strings{"update"});
    expectUndoRedo(before);
}

TEST_F(ObjectCommandTest, GroupsNeedTwoSelectedAndClearLogsWithoutTargets) {
    auto a = place(0, 0, 9);
    auto b = place(1, 0, 9);
    auto c = place(2, 0, 9);
    auto old = std::make_shared<Edit::Group>();
    a->setGroup(old);
    // A fourth object, never selected, shares the old group with a. It shows below what regrouping
    // leaves behind.
    place(3, 0, 9)->setGroup(old);

    // One selected object is too few: no log line, and a stays in the group it had.
    select({a});
    Command::setGroup();
    EXPECT_TRUE(infoLines().empty());
    EXPECT_EQ(a->getGroup(), old);

    select({a, b, c});
    const std::string before = savedText();
    Command::setGroup();
    EXPECT_EQ(infoLines(), Strings{"Edit::EditCommand::setGroup: set group object num=3"});
    // One record for each regrouped object. The unselected member of the old group gets none,
    // although its group shrinks.
    EXPECT_EQ(records(), (Strings{"group", "group", "group"}));
    EXPECT_NE(a->getGroup(), old);
    EXPECT_EQ(a->getGroup(), b->getGroup());
    EXPECT_EQ(a->getGroup(), c->getGroup());
    // Moving a into the new group took it out of the old one, which went from two members to the
    // fourth object alone.
    EXPECT_EQ(old->members().size(), 1u);
    expectUndoRedo(before);

    log->entries.clear();
    edit().clearSelectObject(false);
    // The focus is dropped as well as the selection, so that the command is left with no target at
    // all.
    scene().focusObject = nullptr;
    Command::clearGroup();
    // Unlike setGroup, which stays silent when it has too little to work on, clearGroup logs even
    // without a target.
    EXPECT_EQ(infoLines(), Strings{"Edit::EditCommand::clearGroup: clear group object"});
    select({a, b});
    Command::clearGroup();
    // Two records, not five: records() tells of the latest step, not of the grouping before it.
    EXPECT_EQ(records(), (Strings{"group", "group"}));
    EXPECT_FALSE(a->getGroup());
    // A group is not dissolved when it shrinks to one: c was not selected and stays in it alone.
    EXPECT_EQ(c->getGroup()->members().size(), 1u);
}

TEST_F(ObjectCommandTest, LayerRangeReachesTheHighestSelectedLayer) {
    auto control = place(1, 0, 9, "グループ制御");
    auto other = place(2, 0, 9, "グループ制御");
    auto top = place(5, 0, 9);
    ASSERT_TRUE(control->layerRange);
    select({control, other});
    // Two objects with a layer range are enough; no plain object has to be among the selected
    // ones.
    EXPECT_TRUE(Command::canAdjustTargetLayerRange(scene()));
    select({control, other, top});
    const std::string before = savedText();
    Command::adjustTargetLayerRange();
    // The range counts the layers from the object's own layer to the highest selected one: 5 - 1 =
    // 4 here, and 5 - 2 = 3 for the one on layer 2.
    EXPECT_EQ(control->effects.front()->getLayerRange().value, 4);
    EXPECT_EQ(other->effects.front()->getLayerRange().value, 3);
    EXPECT_EQ(records(), (Strings{"other", "other"}));
    // The layer still lists one range for its one control object, so the adjustment replaced the
    // entry and did not add a second.
    EXPECT_EQ(scene().getLayer(1).layerRanges.size(), 1u);
    expectUndoRedo(before);

    // Neither of these two objects has a layer range, so there is nothing to adjust however many
    // are selected.
    select({top, place(6, 0, 9)});
    EXPECT_FALSE(Command::canAdjustTargetLayerRange(scene()));
}

TEST_F(ObjectCommandTest, EnableAndLockSwitchTheRightEffects) {
    auto movie = place(0, 0, 9, ::Test::RecordingInput::kName);
    // This object starts with a filter, not an input. With the second filter added below, both of
    // its effects are filters, which is the case the enable switch treats differently.
    auto filterObject = place(1, 0, 9, "ぼかし");
    ASSERT_GE(movie->effects.size(), 2u);
    Edit::EffectManager(*filterObject).setEffectByName(::Test::NumberFilter::kName);
    ASSERT_EQ(filterObject->effects.size(), 2u);
    ASSERT_EQ(filterObject->effects.front()->effectType, Effect::EffectBase::kFilter);

    const std::string before = savedText();
    Command::setEnableObject({movie, filterObject}, false);
    // The number in the log counts the objects (2), not the effects that change (3).
    EXPECT_EQ(infoLines(), Strings{"Edit::EditCommand::setEnableObject: set enable effect num=2 enable=0"});
    // With an input at the front only that first effect is switched and the ones after it keep
    // their state. An object made of filters has no such front, so all of its effects are
    // switched.
    EXPECT_TRUE(movie->effects[0]->disable);
    EXPECT_FALSE(movie->effects[1]->disable);
    EXPECT_TRUE(filterObject->effects[0]->disable);
    EXPECT_TRUE(filterObject->effects[1]->disable);
    // One record for each switched effect: one for the movie and two for the filter object.
    EXPECT_EQ(records().size(), 3u);
    expectUndoRedo(before);

    Command::setLockObject({movie}, true);
    // Locking makes no difference between input and filter: it reaches every effect of the movie,
    // where disabling stopped at the first.
    EXPECT_TRUE(movie->effects[0]->lock && movie->effects[1]->lock);
    EXPECT_EQ(records().size(), movie->effects.size());
}

TEST_F(ObjectCommandTest, CtrlTogglesAllTargetsOnlyFromATarget) {
    auto a = place(0, 0, 9);
    auto b = place(1, 0, 9);
    auto outside = place(2, 0, 9);
    select({a, b});
    dialogs.control = true;
    // Ctrl is held, but the clicked object is not among the selected ones, so it alone is switched
    // and a stays enabled.
    Command::toggleEnableObject(outside, false);
    EXPECT_TRUE(outside->effects[0]->disable);
    EXPECT_FALSE(a->effects[0]->disable);
    // Now the clicked object is one of the targets, so Ctrl carries the lock over to b.
    Command::toggleLockObject(a, true);
    EXPECT_TRUE(a->effects[0]->lock && b->effects[0]->lock);
    dialogs.control = false;
    // Without Ctrl only the clicked object changes, even though it belongs to the selection.
    Command::toggleEnableObject(b, false);
    EXPECT_TRUE(b->effects[0]->disable);
    EXPECT_FALSE(a->effects[0]->disable);
}

TEST_F(ObjectCommandTest, SetEffectBeforeAnEffectOnThreeObjects) {
    std::vector<std::shared_ptr<Object>> objects;
    for (int layer = 0; layer < 3; ++layer) {
        objects.push_back(place(layer, 0, 9));
        Edit::EffectManager(*objects.back()).setEffectByName(::Test::NumberFilter::kName);
    }
    const std::string plain = ::Test::stack(*objects[0]);
    select(objects);
    const std::string before = savedText();
    // The last argument chooses between inserting in front of the given effect (false) and
    // replacing it (true). The effect belongs to the first object; the other selected objects use
    // their own matching one.
    Command::setEffect(objects[0], "ぼかし", objects[0]->effects.back().get(), false);
    // One line for the whole command, naming the layer and frame of the clicked object only.
    EXPECT_EQ(infoLines(), Strings{"Edit::EditCommand::setEffect: set effect [ぼかし] layer=0 frame=0"});
    EXPECT_EQ(records(), (Strings{"effect", "effect", "effect"}));
    for (const auto& object : objects) {
        ASSERT_GE(object->effects.size(), 2u);
        // The new effect is second from the end and the old last effect is still last, so it went
        // in directly before it on each object.
        EXPECT_STREQ(object->effects[object->effects.size() - 2]->name, "ぼかし");
        EXPECT_STREQ(object->effects.back()->name, ::Test::NumberFilter::kName);
    }
    expectUndoRedo(before);

    // Replace drops each matched effect.
    Command::setEffect(objects[0], "ぼかし", objects[0]->effects.back().get(), true);
    for (const auto& object : objects)
        EXPECT_STREQ(object->effects.back()->name, "ぼかし");

    // The effect manager's failure passes on; nothing was changed, so no step is left.
    const std::size_t steps = stepCount();
    EXPECT_ANY_THROW(Command::setEffect(objects[0], ::Test::OddKind::kName, nullptr, false));
    EXPECT_EQ(stepCount(), steps);
    // The first object is still as long as the second, so the failed call left no extra effect on
    // it.
    EXPECT_EQ(scene().getLayer(0).objects.front()->effects.size(), objects[1]->effects.size());
}

TEST_F(ObjectCommandTest, SetEffectFailingPartWayKeepsWhatWasDoneAsOneStep) {
    std::vector<std::shared_ptr<Object>> objects{place(0, 0, 9), place(1, 0, 9), place(2, 0, 9)};
    // The third takes no filter: its chain kind lets nothing follow its input.
    objects[2]->effects.front()->objectType = Effect::EffectBase::kNone;
    // The targets are taken in the order given, so the object that refuses must come last for two
    // to be finished before the failure.
    select(objects);
    const std::string third = ::Test::stack(*objects[2]);
    const std::size_t steps = stepCount();
    const std::string before = savedText();
    EXPECT_ANY_THROW(Command::setEffect(objects[0], ::Test::NumberFilter::kName, nullptr, false));
    // The two finished objects still become a step although the command ends by throwing;
    // otherwise their change could not be undone.
    EXPECT_EQ(stepCount(), steps + 1);
    // The third's record was taken before its failure and dropped as unchanged.
    EXPECT_EQ(records(), (Strings{"effect", "effect"}));
    EXPECT_STREQ(objects[0]->effects.back()->name, ::Test::NumberFilter::kName);
    EXPECT_STREQ(objects[1]->effects.back()->name, ::Test::NumberFilter::kName);
    EXPECT_EQ(::Test::stack(*objects[2]), third);
    // One undo has to take the filter off both finished objects.
    expectUndoRedo(before);
}

TEST_F(ObjectCommandTest, RemovingTheInputChangesNothing) {
    auto object = place(0, 0, 9);
    const std::string stack = ::Test::stack(*object);
    Command::removeEffect(object, object->effects.front());
    EXPECT_EQ(::Test::stack(*object), stack);
    // The record is taken; the commit drops it as it changed nothing.
    EXPECT_EQ(stepCount(), 0u);
    // The line is logged although the effect stays, so the log alone does not prove a removal.
    EXPECT_EQ(infoLines(), Strings{std::string("Edit::EditCommand::removeEffect: remove effect [") +
                                   ::Test::NumberSource::kName + "] layer=0 frame=0"});
}

TEST_F(ObjectCommandTest, MovementSettingsGoToTheItemOrTheLinkedGroup) {
    // Static because the item keeps a bare pointer to it, and the object can live on in the
    // fixture after the test body has returned.
    static ParamMove move;
    auto [object, filter] = groupedObject();
    ASSERT_NE(filter, nullptr);
    filter->x.movement = &move;
    // Declared before the listener, so it is destroyed after it; the listener's callback writes
    // into it.
    std::vector<const Object*> changed;
    ::Test::Listener listener;
    listener.listen(Event::EventService::Get()->objectChange,
                    [&](const std::shared_ptr<Object>& target) { changed.push_back(target.get()); });

    // Cancel asks with the movement's defaults (the item has none of its own) and changes nothing.
    Command::openMovementSetting(object, filter->x);
    EXPECT_EQ(dialogs.calls, Strings{"movement 試験移動 [幅=3 高さ=4]"});
    EXPECT_TRUE(filter->x.movementParams.empty());
    EXPECT_TRUE(infoLines().empty());
    EXPECT_EQ(stepCount(), 0u);

    // Unlinked: the item alone.
    dialogs.movementValues = {-7, 2147483647};
    std::string before = savedText();
    // Building the object may already have asked for refreshes; only those of the next command are
    // to be compared.
    refresh->steps.clear();
    Command::openMovementSetting(object, filter->x);
    // Both values arrive as given. The second is the largest 32-bit integer, which a double holds
    // exactly.
    EXPECT_EQ(filter->x.movementParams, (std::vector<double>{-7, 2147483647}));
    EXPECT_TRUE(filter->y.movementParams.empty());
    // The line comes from setMovementSettings, so an accepted dialog ends in the same command that
    // the linked case calls directly.
    EXPECT_EQ(infoLines(), Strings{"Edit::EditCommand::setMovementSettings: set movement settings layer=0 frame=0"});
    EXPECT_EQ(records(), (Strings{"other"})); // the filter's values; the points and other effects did not change
    EXPECT_EQ(refresh->steps, Strings{"refreshTimeSetting"});
    EXPECT_EQ(changed, std::vector<const Object*>{object.get()});
    // The test goes on using filter after this, so undo and redo must put the values back into the
    // same effect and not replace it.
    expectUndoRedo(before);

    // Linked: every member; a member handed its own list keeps it and gives it to the others.
    filter->group.linked = true;
    // Taken after the group was linked by hand, so the undo is compared with a state that is
    // already linked.
    before = savedText();
    Command::setMovementSettings(object, filter->y, {1, 2});
    for (const auto* member : {&filter->x, &filter->y, &filter->z})
        EXPECT_EQ(member->movementParams, (std::vector<double>{1, 2}));
    expectUndoRedo(before);
    // Writing to the item directly skips the group, so z now differs from x and y. The call below
    // passes z's own list, which would be lost if the command emptied z before copying from the
    // argument.
    filter->z.movementParams = {9, 9};
    Command::setMovementSettings(object, filter->z, filter->z.movementParams);
    for (const auto* member : {&filter->x, &filter->y, &filter->z})
        EXPECT_EQ(member->movementParams, (std::vector<double>{9, 9}));
}

TEST_F(ObjectCommandTest, MovementGroupOnCopiesTheMovementAndOffKeepsEach) {
    static ParamMove move;
    auto [object, filter] = groupedObject();
    ASSERT_NE(filter, nullptr);
    Effect::EffectItemNumber& x = filter->x;
    x.movement = &move;
    x.flags = Effect::EffectItemNumber::kAccelerate;
    x.timeCurve = {0.25, 0.75};
    x.movementParams = {5, 6};
    // One value for each of the object's three points, while y below has a single one and z keeps
    // its initial state.
    x.keyValues = {10, 20, 30};
    filter->y.keyValues = {-40};

    const std::string before = savedText();
    refresh->steps.clear();
    Command::toggleMovementGroup(object, filter->group, x);
    EXPECT_TRUE(filter->group.linked);
    for (const auto* member : {&filter->y, &filter->z}) {
        EXPECT_EQ(member->movement, &move);
        EXPECT_EQ(member->flags, x.flags);
        EXPECT_EQ(member->timeCurve, x.timeCurve);
        EXPECT_EQ(member->movementParams, x.movementParams);
        // The new movement needs a value per point, so y grows from one to three. Only the
        // settings come from x; the numbers stay each member's own, as the kept -40 shows.
        EXPECT_EQ(member->keyValues.size(), 3u);
    }
    EXPECT_EQ(filter->y.keyValues.front(), -40);
    EXPECT_EQ(x.keyValues, (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(infoLines(), Strings{"Edit::EditCommand::toggleMovementGroup: toggle move group layer=0 frame=0"});
    EXPECT_EQ(records(), (Strings{"other"}));
    // Linking changes what the setting shows, so it is rebuilt as a whole, where new movement
    // parameters needed only the time part.
    EXPECT_EQ(refresh->steps,
              (Strings{"rebuildSetting", "refreshTimeSetting", "refreshColorSetting", "refreshTextSetting"}));
    expectUndoRedo(before);

    // Off: only the flag; each member keeps what it has.
    filter->y.movement = nullptr;
    filter->y.keyValues = {8};
    Command::toggleMovementGroup(object, filter->group, x);
    EXPECT_FALSE(filter->group.linked);
    EXPECT_EQ(filter->y.movement, nullptr);
    // The list stays at one value: switching off neither fills it up to the three points nor
    // copies from x.
    EXPECT_EQ(filter->y.keyValues, std::vector<int32_t>{8});
    EXPECT_EQ(filter->z.movement, &move);
}

TEST_F(ObjectCommandTest, CursorLayerLockAndHideClampAndUndo) {
    place(1, 0, 9);
    // Beyond the last layer, so the command has to fall back to the last one, index layers - 1.
    scene().cursorLayer = 50;
    const std::size_t layers = scene().layers.size();
    const std::string before = savedText();
    Command::toggleLockLayer();
    EXPECT_TRUE(scene().layers[layers - 1]->properties->lock);
    expectUndoRedo(before);
    // Below the first layer, so the command works on layer 0.
    scene().cursorLayer = -3;
    Command::toggleHideLayer();
    EXPECT_TRUE(scene().layers[0]->properties->hide);
    Command::toggleHideLayer();
    EXPECT_FALSE(scene().layers[0]->properties->hide);
}

TEST_F(ObjectCommandTest, ViewSwitchesLogStoreAndFireWithoutObject) {
    std::vector<const Object*> changed;
    ::Test::Listener listener;
    // Counted apart from the recorded pointers, as each of those is expected to be null.
    int fired = 0;
    listener.listen(Event::EventService::Get()->objectChange, [&](const std::shared_ptr<Object>& object) {
        ++fired;
        changed.push_back(object.get());
    });
    Command::setGridXY(true);
    Command::setCameraGrid(false);
    Command::setCameraFreeView(true);
    Command::setVisibleClippingObjectView(false);
    // Each entry holds the number of the switch and its new state, so this also checks that no
    // command drives another's switch.
    EXPECT_EQ(dialogs.calls, (Strings{"view 0 1", "view 1 0", "view 2 1", "view 3 0"}));
    EXPECT_EQ(infoLines(), (Strings{"Edit::EditCommand::setGridXY: set xy grid enable=1",
                                    "Edit::EditCommand::setCameraGrid: set camera grid enable=0",
                                    "Edit::EditCommand::setCameraFreeView: set camera free view enable=1",
                                    "Edit::EditCommand::setVisibleClippingObjectView: set visible clipping object enable=0"}));
    EXPECT_EQ(fired, 4);
    // The event carries no object because the change concerns the view as a whole; listeners have
    // to accept null.
    EXPECT_EQ(changed, std::vector<const Object*>(4, nullptr));
    EXPECT_EQ(stepCount(), 0u);
}

TEST_F(ObjectCommandTest, DiscardCacheRunsInOrder) {
    // Writes into the same list as the scripted handlers; only so can the order between the two be
    // compared.
    RecordingFiles files(dialogs.calls);
    // Makes the cache service available for this test. It is declared after files and so destroyed
    // before it, as it holds a pointer to it.
    System::Singleton<Cache::CacheService>::Holder cache(&files, std::make_shared<System::IniFile>());
    // Read instead of assumed, so the test does not depend on the count starting at any particular
    // value.
    const int32_t g = Cache::CacheService::getMediaGeneration();
    Command::discardCache();
    Command::discardCache();
    const auto at = [g](const char* what, int32_t step) {
        return std::string(what) + " generation=" + std::to_string(g + step);
    };
    // The input files are dropped while the old generation g still holds, then it is raised, and
    // the handlers already see g + 1. The second call repeats this from g + 1 to g + 2, so each
    // call raises it exactly once.
    EXPECT_EQ(dialogs.calls, (Strings{at("input files", 0), at("handlers", 1), at("input files", 1), at("handlers", 2)}));
    EXPECT_EQ(stepCount(), 0u);
}

TEST_F(ObjectCommandTest, TextEditNeedsOneTargetWithAText) {
    auto plain = place(0, 0, 9);
    auto other = place(1, 0, 9);
    select({plain, other});
    Command::editTextObject();
    // With two targets the command gives up before touching anything, so the selection stays.
    EXPECT_EQ(scene().selection.objects.size(), 2u);
    select({plain});
    Command::editTextObject();
    // With a single target the selection is emptied even if the object has no text; only the
    // editor is not opened.
    EXPECT_TRUE(scene().selection.objects.empty());
    EXPECT_TRUE(dialogs.calls.empty());
    auto text = place(2, 0, 9, "テキスト");
    select({text});
    Command::editTextObject();
    EXPECT_EQ(dialogs.calls, Strings{"text edit"});
    // The edited object gets the focus.
    EXPECT_EQ(scene().focusObject, text);
}

} // namespace
