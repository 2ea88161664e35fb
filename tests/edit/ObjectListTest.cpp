// Object lists: finding a free place for the whole list (later in time, further down in layers) and
// inserting copies into a scene as one undoable edit with fresh groups.

#include "edit/ObjectList.h"

#include "EditEffects.h"
#include "edit/EditScope.h"
#include "edit/EditService.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Edit::Object;
using Edit::ObjectList;
using Edit::Scene;

// The scene under test is the one the edit service creates, so the services are real and the scene
// pointer is fetched after edit_ exists.
class ObjectListTest : public ::Test::EditRegistry {
protected:
    void SetUp() override {
        EditRegistry::SetUp();
        // A skip raised in the base set-up only returns from that function, so it has to be
        // checked here before services are built for a test that will not run.
        if (IsSkipped())
            return;
        // Built as events, undo, edit and torn down in the reverse order, so no service outlives
        // one that was created before it.
        events_.emplace();
        undo_.emplace(std::make_shared<System::IniFile>());
        edit_.emplace();
        scene = Edit::EditService::Get()->getCurrentScene();
    }
    void TearDown() override {
        // The fixture drops its own reference first, so that it does not keep the scene alive past
        // the edit service.
        scene.reset();
        edit_.reset();
        undo_.reset();
        events_.reset();
        EditRegistry::TearDown();
    }

    // A free object of the list's kind.
    static void add(ObjectList& list, Scene& from, int layer, int start, int end,
                    const std::shared_ptr<Edit::Group>& group = nullptr) {
        // The group is set before addObject because the list takes a copy that joins the group the
        // object has at that moment. A grouped source therefore counts twice among the members:
        // once itself and once as its copy.
        std::shared_ptr<Object> object = from.createObject(::Test::NumberSource::kName, layer, start, end);
        object->setGroup(group);
        list.addObject(*object);
    }

    std::shared_ptr<Object> at(int layer, int frame) { return scene->getLayer(layer).findObjectAt(frame); }

    // The paste loop of the edit commands: the list's first layer and frame go to (layer, frame).
    std::shared_ptr<Object> paste(ObjectList& list, int layer, int frame) {
        // The offsets are differences to the measured range, so the measuring comes first. A list
        // that starts at layer 5, frame 100 and goes to (0, 20) gets offsets -5 and -80.
        list.calcRange();
        const std::int32_t layerOffset = layer - list.range.lowestLayer;
        std::int32_t frameOffset = frame - list.range.earliestStart;
        // The body is empty because a failed check moves frameOffset itself, past the object in
        // the way. The layer offset stays fixed, so a paste gives way in time and not in layers.
        while (!list.checkSpace(*scene, layerOffset, frameOffset)) {
        }
        return list.insertToSceneWithScope(layerOffset, frameOffset, false);
    }

    std::optional<System::Singleton<Event::EventService>::Holder> events_;
    std::optional<System::Singleton<Undo::UndoService>::Holder> undo_;
    std::optional<System::Singleton<Edit::EditService>::Holder> edit_;
    std::shared_ptr<Scene> scene;
};

TEST_F(ObjectListTest, CopiesKeepFramesFlagsSectionsAndGroupButNotName) {
    Scene source(0, 0);
    std::shared_ptr<Object> object = source.createObject(::Test::NumberSource::kName, 2, 10, 50);
    object->addSection(30);
    object->name = "名前";
    object->clipping = true;
    object->camera = false;
    auto group = std::make_shared<Edit::Group>();
    object->setGroup(group);
    ObjectList list;
    list.addObject(*object);
    const Object& copy = *list.objects.at(0);
    // The copy is an object of its own with a new id, while frames, section boundaries, flags and
    // group carry over.
    EXPECT_NE(copy.id, object->id);
    EXPECT_EQ(copy.layerIndex, 2);
    EXPECT_EQ(copy.start, 10);
    EXPECT_EQ(copy.end, 50);
    EXPECT_EQ(copy.boundaries, object->boundaries);
    EXPECT_TRUE(copy.clipping);
    EXPECT_FALSE(copy.camera);
    EXPECT_TRUE(copy.name.empty());
    EXPECT_EQ(copy.getGroup(), group);
    EXPECT_EQ(::Test::stack(copy), ::Test::stack(*object));
    // The effect stacks match in content but the pointers differ, so a change to the copy's effect
    // does not reach the source.
    EXPECT_NE(copy.effects[0], object->effects[0]);

    ObjectList empty;
    // An empty list measures as zeros and not as leftover start values of a minimum or maximum
    // search, since callers subtract these fields without asking whether there were objects.
    empty.calcRange();
    EXPECT_EQ(empty.range.lowestLayer, 0);
    EXPECT_EQ(empty.range.latestEnd, 0);
}

TEST_F(ObjectListTest, ABlockedPasteLandsAfterTheBlockerKeepingRelativeTiming) {
    {
        // The inner block ends the edit before the paste begins. Creating the blockers this way
        // records no undo step, which is why the count further down is 1.
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        scene->createObject(::Test::NumberSource::kName, 0, 0, 40);
        scene->createObject(::Test::NumberSource::kName, 1, 60, 70);
        scope.updateLayerObject = true;
    }
    Scene source(0, 0);
    ObjectList list;
    add(list, source, 5, 100, 119);
    add(list, source, 6, 110, 129);
    // Pasted at layer 0, frame 20 (20..39 and 30..49): layer 0 is taken up to 40, which moves the list
    // to 41..60 and 51..70; layer 1 is then taken up to 70.
    std::shared_ptr<Object> first = paste(list, 0, 20);
    // The frame offset goes from -80 to -59 and then to -39, and both objects move by the same
    // amount: 100 - 39 = 61 and 110 - 39 = 71.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->layerIndex, 0);
    EXPECT_EQ(first->start, 61);
    EXPECT_EQ(first->end, 80);
    std::shared_ptr<Object> second = at(1, 71);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->start, 71);
    EXPECT_EQ(second->end, 90);
    EXPECT_EQ(scene->undoHistory.steps.size(), 1u); // the paste's own step

    // Layers 2 and 4 pasted at layer 0 land on 0 and 2.
    ObjectList spread;
    add(spread, source, 2, 0, 9);
    add(spread, source, 4, 0, 9);
    // Frame 200 lies past everything placed so far, so there is no delay and the layer distance is
    // tested alone.
    paste(spread, 0, 200);
    EXPECT_TRUE(at(0, 200));
    EXPECT_TRUE(at(2, 200));
    EXPECT_FALSE(at(4, 200));
}

TEST_F(ObjectListTest, EachPasteMakesOneNewGroupForTheListsGroup) {
    Scene source(0, 0);
    auto group = std::make_shared<Edit::Group>();
    ObjectList list;
    add(list, source, 0, 0, 9, group);
    add(list, source, 1, 0, 9, group);
    add(list, source, 2, 0, 9);
    paste(list, 0, 0);
    // The second paste asks for the same place, finds 0..9 taken by the first and lands on 10..19.
    // The loop below therefore looks at frames 0 and 10.
    paste(list, 0, 0);
    // Raw pointers are enough to tell the groups apart, because the pasted objects keep both
    // groups alive and no address can be used twice.
    std::set<Edit::Group*> groups;
    for (int frame : {0, 10}) {
        std::shared_ptr<Object> a = at(0, frame);
        std::shared_ptr<Object> b = at(1, frame);
        ASSERT_TRUE(a && b);
        ASSERT_TRUE(a->getGroup());
        EXPECT_EQ(a->getGroup(), b->getGroup());
        EXPECT_NE(a->getGroup(), group);
        EXPECT_FALSE(at(2, frame)->getGroup());
        groups.insert(a->getGroup().get());
    }
    EXPECT_EQ(groups.size(), 2u);
    // The pastes added nobody to the list's group: its source objects and their two list copies.
    EXPECT_EQ(group->members().size(), 4u);
}

TEST_F(ObjectListTest, DuplicateMovesDownOneLayerAtATime) {
    {
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        scene->createObject(::Test::NumberSource::kName, 3, 0, 20);
        scene->createObject(::Test::NumberSource::kName, 5, 10, 20);
        scene->createObject(::Test::NumberSource::kName, 7, 15, 15); // blocks layer offset 2 (5 + 2)
        scope.updateLayerObject = true;
    }
    ObjectList list;
    for (const auto& [layer, frame] : {std::pair{3, 0}, std::pair{5, 10}})
        list.addObject(*at(layer, frame));
    list.calcRange();
    // The search starts at the list's layer distance, 5 - 3 = 2, and not at its layer count.
    std::int32_t layerOffset = list.range.highestLayer - list.range.lowestLayer;
    EXPECT_EQ(layerOffset, 2);
    std::vector<std::int32_t> tried{layerOffset};
    // A failed check raises layerOffset by one in place. Recording each value shows that no offset
    // is skipped.
    while (!list.checkLayerSpace(*scene, layerOffset))
        tried.push_back(layerOffset);
    // 2: layer 7 taken; 3: layers 6 and 8 free.
    EXPECT_EQ(tried, (std::vector<std::int32_t>{2, 3}));
    list.insertToSceneWithScope(layerOffset, 0, true);
    EXPECT_TRUE(at(6, 0));
    EXPECT_TRUE(at(8, 10));
    EXPECT_EQ(scene->focusObject, at(6, 0));
}

TEST_F(ObjectListTest, AnEmptiedSpanMapIsMeasuredAgainAndNoLayerBelowZeroIsTaken) {
    Scene source(0, 0);
    ObjectList list;
    add(list, source, 2, 0, 9);
    list.calcRange();
    list.insertToSceneWithScope(0, 0, false);
    EXPECT_TRUE(list.range.spans.empty());
    // The map was emptied by the insert: the check measures again and sees the pasted copy.
    std::int32_t frameOffset = 0;
    EXPECT_FALSE(list.checkSpace(*scene, 0, frameOffset));
    // The pasted copy covers 0..9 on layer 2, so the first free start is 10.
    EXPECT_EQ(frameOffset, 10);
    // The frame check has filled the map again, so it is emptied by hand to make the layer check
    // measure too.
    list.range.spans.clear();
    std::int32_t layerOffset = 0;
    EXPECT_FALSE(list.checkLayerSpace(*scene, layerOffset));
    // The offset already points to the next layer, yet the result is false: the caller has to
    // check again before inserting.
    EXPECT_EQ(layerOffset, 1);

    const std::size_t steps = scene->undoHistory.steps.size();
    // The object sits on layer 2, so -3 leads to layer -1 and the other offset past the limit.
    // Frame 100 is free, which leaves the layer as the reason for the refusal. Neither an object,
    // for instance one clamped to layer 0, nor an undo step may stay behind.
    EXPECT_THROW(list.insertToSceneWithScope(-3, 100, false), std::runtime_error);
    EXPECT_THROW(list.insertToSceneWithScope(Scene::kMaxLayerCount, 100, false), std::runtime_error);
    EXPECT_FALSE(at(0, 100));
    EXPECT_EQ(scene->undoHistory.steps.size(), steps);
}

} // namespace
