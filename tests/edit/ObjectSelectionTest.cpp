/*
 * Checks how a scene's selection grows and shrinks through single objects, whole groups and
 * removal. The fixture puts one object on each of the layers 0 to 3 and locks layer 2, and the
 * tests work on the scene's own selection through a reference. The list keeps the order of
 * selecting, and the objects' selected flags, the highest layer, the layer range flag and the
 * deselect candidate have to follow it.
 */
#include "edit/model/ObjectSelection.h"

#include "SceneKit.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Edit::Object;
using Objects = std::vector<std::shared_ptr<Object>>;

class Selection : public ::testing::Test {
protected:
    Selection() {
        low = ::Test::place(scene, 1, 0, 9);
        high = ::Test::place(scene, 3, 0, 9);
        locked = ::Test::place(scene, 2, 0, 9);
        control = ::Test::placeLayerRange(scene, 0, 0, 9, 1);
        scene.updateLayerObjectList();
        // Locked after the objects are placed; what the lock has to prevent is selecting.
        scene.layers[2]->properties->lock = true;
    }

    Edit::Scene scene{0, 0};
    Edit::ObjectSelection& selection = scene.selection;
    std::shared_ptr<Object> low, high, locked, control;
};

TEST_F(Selection, AddObject) {
    Object candidate(nullptr);
    selection.deselectCandidate = &candidate;
    selection.addObject(high, scene);
    selection.addObject(low, scene);
    selection.addObject(high, scene); // already selected
    selection.addObject(locked, scene);
    // Selecting order, not layer order: high on layer 3 comes before low on layer 1.
    EXPECT_EQ(selection.objects, (Objects{high, low}));
    EXPECT_TRUE(high->selected);
    EXPECT_FALSE(locked->selected);
    EXPECT_EQ(selection.highestSelectedLayer, 3);
    EXPECT_EQ(selection.deselectCandidate, nullptr);
    EXPECT_FALSE(selection.hasLayerRangeObject);

    selection.addObject(control, scene);
    EXPECT_TRUE(selection.hasLayerRangeObject);
    // The control object sits on layer 0, so the maximum stays at 3.
    EXPECT_EQ(selection.highestSelectedLayer, 3);
}

TEST_F(Selection, AddObjectAndGroup) {
    auto group = std::make_shared<Edit::Group>();
    for (const auto& object : {low, high, locked})
        object->setGroup(group);

    selection.addObject(high, scene);
    EXPECT_FALSE(selection.addObjectAndGroup(high, scene)); // already selected: nothing more
    EXPECT_EQ(selection.objects, (Objects{high}));

    EXPECT_TRUE(selection.addObjectAndGroup(low, scene));
    EXPECT_EQ(selection.objects, (Objects{high, low})); // the locked member stays out
    EXPECT_FALSE(locked->selected);

    // Ungrouped: only the object itself; on a locked layer nothing is added, still true.
    EXPECT_TRUE(selection.addObjectAndGroup(control, scene));
    // Frames 20..29 avoid the object already on locked layer 2.
    auto alone = ::Test::place(scene, 2, 20, 29);
    scene.updateLayerObjectList();
    EXPECT_TRUE(selection.addObjectAndGroup(alone, scene));
    EXPECT_EQ(selection.objects, (Objects{high, low, control}));
}

TEST_F(Selection, RemoveObject) {
    selection.addObject(low, scene);
    selection.addObject(high, scene);
    // Set after the adds, because adding an object clears the candidate.
    selection.deselectCandidate = high.get();
    selection.removeObject(*locked); // not selected: nothing, the candidate stays
    EXPECT_EQ(selection.deselectCandidate, high.get());

    selection.removeObject(*low);
    EXPECT_EQ(selection.objects, (Objects{high}));
    EXPECT_FALSE(low->selected);
    EXPECT_EQ(selection.deselectCandidate, nullptr);
}

} // namespace
