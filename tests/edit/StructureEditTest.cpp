/*
 * Checks how edits reshape a scene: layers moved, deleted and inserted, objects resized, split and
 * joined, and a whole scene copied. The tests build a scene through createObject, call
 * updateLayerObjectList where the layer records must list their objects, make an edit, then
 * compare the layout text or an object's frames, boundaries and keys. An object's end frame is
 * inclusive, and its boundaries are offsets from its start. A moving number holds a key for the
 * start, each boundary and the end, stored in tenths, so edits to the boundaries have to carry the
 * keys along.
 */
#include "edit/model/Scene.h"

#include "EditEffects.h"
#include "edit/EffectManager.h"
#include "edit/model/Object.h"
#include "tests/core/FailureText.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Edit::Object;
using Edit::Scene;

class StructureEditTest : public ::Test::EditRegistry {
protected:
    // An object with the number input on `layer`, its x keys from `x` (a value text).
    std::shared_ptr<Object> numbers(Scene& scene, int layer, int start, int end, std::vector<int> boundaries,
                                    const char* x) {
        auto object = scene.createObject("試験数値入力", layer, start, end);
        // The text in `x` has to suit these boundaries: two of them need four numbers (start, two
        // points, end) before the movement name, while a fixed value is one number alone.
        object->boundaries = std::move(boundaries);
        source(*object).x.fromString(x);
        return object;
    }
    // The cast is unchecked, so this may be called just for objects whose first effect is the
    // number input, as `numbers` makes them.
    static ::Test::NumberSource& source(const Object& object) {
        return static_cast<::Test::NumberSource&>(*object.effects[0]);
    }
};

// Objects' layer indices, and which record holds them, as "record:object layer,...".
std::string layout(const Scene& scene) {
    // The record's own index is printed beside each object's, so an object left with a stale index
    // shows up, as in "1:20@2,". A record without objects still prints, as "3: ".
    std::string text;
    for (std::size_t i = 0; i < scene.layers.size(); ++i) {
        text += std::to_string(scene.layers[i]->getLayerIndex()) + ":";
        for (const auto& object : scene.layers[i]->objects)
            text += std::to_string(object->start) + "@" + std::to_string(object->layerIndex) + ",";
        text += " ";
    }
    return text;
}

TEST_F(StructureEditTest, LayerMovesRenumberRecordsAndObjects) {
    Scene scene(0, 0);
    for (int layer = 0; layer < 4; ++layer)
        scene.createObject("ぼかし", layer, layer * 10, layer * 10 + 5);
    scene.updateLayerObjectList();
    // Refused moves: onto itself, from a negative index, and to 4, one past the last of the four
    // records.
    EXPECT_FALSE(scene.moveLayer(3, 3));
    EXPECT_FALSE(scene.moveLayer(-1, 2));
    EXPECT_FALSE(scene.moveLayer(0, 4));
    // Layer 0 lands on index 2 and the two layers it passes step back by one, so the objects
    // starting at 10 and 20 now lie on 0 and 1. The reverse move below must restore the first
    // layout.
    EXPECT_TRUE(scene.moveLayer(0, 2));
    EXPECT_EQ(layout(scene), "0:10@0, 1:20@1, 2:0@2, 3:30@3, ");
    EXPECT_TRUE(scene.moveLayer(2, 0));
    EXPECT_EQ(layout(scene), "0:0@0, 1:10@1, 2:20@2, 3:30@3, ");

    // Deleting layer 1 detaches its object and shifts the later layers up; inserting puts the
    // properties back and shifts them down again.
    scene.layers[1]->properties->name = "second";
    // Both pointers are taken before the deletion, because afterwards the scene no longer lists
    // this object or these properties.
    std::shared_ptr<Object> detached = scene.layers[1]->objects[0];
    std::shared_ptr<Edit::Layer> removed = scene.layers[1]->properties;
    // The record count stays at four: deleteLayer fills the freed place at the end with new,
    // unnamed properties and returns them.
    std::shared_ptr<Edit::Layer> fresh = scene.deleteLayer(1);
    EXPECT_EQ(detached->layerIndex, -1);
    EXPECT_EQ(layout(scene), "0:0@0, 1:20@1, 2:30@2, 3: ");
    EXPECT_EQ(fresh, scene.layers[3]->properties);
    EXPECT_TRUE(fresh->name.empty());
    scene.updateLayerObjectList();
    // Record 3 exists but is empty, so the last layer in use is 2.
    EXPECT_EQ(scene.lastLayer, 2);
    // The result is a reference to the record's own slot, which now holds the very properties
    // passed in. The deleted object doesn't come back with them: record 1 is empty in the layout
    // below.
    std::shared_ptr<Edit::Layer>& slot = scene.insertLayer(1, removed);
    EXPECT_EQ(slot, removed);
    EXPECT_EQ(removed->layerIndex, 1);
    EXPECT_EQ(layout(scene), "0:0@0, 1: 2:20@2, 3:30@3, ");
    EXPECT_EQ(scene.insertLayer(0)->layerIndex, 0);
    EXPECT_EQ(::Test::failureOf([&] { scene.deleteLayer(9); }),
              "invalid layer index.\n\n[Place]\nEdit::Scene::deleteLayer()");
}

TEST_F(StructureEditTest, ObjectsMoveBetweenLayersAndAreCreatedByName) {
    Scene scene(0, 0);
    auto object = scene.createObject("画像ファイル", 0, 0, 9);
    // Creating by the name of an input also adds the effect that draws it, so the stack has two
    // entries.
    EXPECT_EQ(::Test::stack(*object), "画像ファイル|標準描画");
    // A detached object carries layer index -1, but setObjectLayer doesn't accept that value as a
    // way to detach one.
    EXPECT_EQ(::Test::failureOf([&] { scene.setObjectLayer(object, -1); }),
              "invalid layer index.\n\n[Place]\nEdit::Scene::setObjectLayer()");
    // Setting the layer the object already has must leave it listed once; the move to 3 then has
    // to produce the records up to 3.
    scene.setObjectLayer(object, 0);
    scene.setObjectLayer(object, 3);
    scene.updateLayerObjectList();
    EXPECT_EQ(layout(scene), "0: 1: 2: 3:0@3, ");

    EXPECT_EQ(::Test::failureOf([&] { scene.createObject("ぼかし", -2, 0, 9); }),
              "invalid layer index.\n\n[Place]\nEdit::Scene::createObject()");
    EXPECT_NE(::Test::failureOf([&] { scene.createObject("無い効果", 3, 20, 29); }), "");
    // The drawing effect is known, as the stack above shows, but can't start an object by itself.
    // The layout check after this proves that neither failed call left an object behind.
    EXPECT_NE(::Test::failureOf([&] { scene.createObject("標準描画", 3, 20, 29); }), "");
    scene.updateLayerObjectList();
    EXPECT_EQ(layout(scene), "0: 1: 2: 3:0@3, ");

    auto group = scene.createObject("グループ制御", 1, 0, 50);
    EXPECT_TRUE(group->layerRange);
    scene.updateLayerObjectList();
    // Refreshing the lists also gathers the objects with a layer range into their layer's
    // layerRanges.
    EXPECT_EQ(scene.layers[1]->layerRanges.size(), 1u);
}

TEST_F(StructureEditTest, ObjectLengthFitsTheFreeFrames) {
    // Lengths count both ends, so 20 to 40 is 21 frames. With fromStart the end stays and the
    // start moves: 11 frames give 30 to 40. A length of 0 is raised to 1, giving 40 to 40.
    const struct {
        int frames;
        bool fromStart;
        int start, end;
    } rows[] = {
        {21, false, 20, 40}, // unchanged
        {11, false, 20, 30}, {11, true, 30, 40},  {1, false, 20, 20},
        {0, true, 40, 40},   {31, false, 20, 49}, // up to the next object
        {31, true, 10, 40},  {51, true, 10, 40},  // down to the previous one
    };
    for (const auto& row : rows) {
        Scene scene(0, 0);
        // The neighbours end at 9 and start at 50, so the middle object can reach from 10 to 49 at
        // the most.
        scene.createObject("ぼかし", 0, 0, 9);
        auto object = scene.createObject("ぼかし", 0, 20, 40);
        scene.createObject("ぼかし", 0, 50, 60);
        scene.updateLayerObjectList();
        scene.setObjectLength(*object, row.frames, row.fromStart);
        EXPECT_EQ(object->start, row.start) << row.frames << " " << row.fromStart;
        EXPECT_EQ(object->end, row.end) << row.frames << " " << row.fromStart;
    }
    Scene scene(0, 0);
    auto sections = scene.createObject("ぼかし", 0, 0, 9);
    sections->boundaries = {5};
    // An object with boundaries is left as it is by setObjectLength, even with free room after it;
    // scaleObjectLength and setSectionLength are the calls that resize it.
    scene.setObjectLength(*sections, 30, false);
    EXPECT_EQ(sections->end, 9);
}

TEST_F(StructureEditTest, ScaledAndResizedSectionsStayBeforeTheNextObject) {
    Scene scene(0, 0);
    auto object = scene.createObject("ぼかし", 0, 0, 99);
    object->boundaries = {20, 50, 70};
    scene.createObject("ぼかし", 0, 150, 200);
    scene.updateLayerObjectList();

    // 100 frames become 51, so the end goes from 99 to 50 and the points shrink in proportion,
    // with fractions cut off.
    scene.scaleObjectLength(*object, 51);
    EXPECT_EQ(object->end, 50);
    EXPECT_EQ(object->boundaries, (std::vector<int32_t>{10, 25, 35}));
    scene.scaleObjectLength(*object, 2); // the sections keep a frame each
    EXPECT_EQ(object->boundaries, (std::vector<int32_t>{1, 2, 3}));
    // Three points at 1, 2 and 3 need an end of at least 4, so the request for two frames yields
    // five.
    EXPECT_EQ(object->end, 4);
    scene.scaleObjectLength(*object, 1000); // up to the next object
    EXPECT_EQ(object->end, 149);

    // Section lengths: the later points move with the end; a count below 1 is 1; other sections and
    // the room after the object limit it.
    object->boundaries = {10, 20, 30};
    object->end = 40;
    // Section 1 runs from 10 to 20. At 5 frames its closing point becomes 15, and the same shift
    // of -5 takes 30 to 25 and the end from 40 to 35.
    scene.setSectionLength(*object, 1, 5);
    EXPECT_EQ(object->boundaries, (std::vector<int32_t>{10, 15, 25}));
    EXPECT_EQ(object->end, 35);
    // Section 3 is the last one and starts at 25, so a count raised from 0 to 1 puts the end at
    // 26.
    scene.setSectionLength(*object, 3, 0);
    EXPECT_EQ(object->end, 26);
    // Three points make sections 0 to 3; the indices 4 and -1 are ignored without an error.
    scene.setSectionLength(*object, 4, 10);
    scene.setSectionLength(*object, -1, 10);
    EXPECT_EQ(object->end, 26);
    // The end can go from 26 to 149, a growth of 123, so section 0 gets 10 + 123 = 133 frames
    // instead of 500 and the later points shift by the same 123.
    scene.setSectionLength(*object, 0, 500);
    EXPECT_EQ(object->end, 149);
    EXPECT_EQ(object->boundaries, (std::vector<int32_t>{133, 138, 148}));

    // When the sections need more room than there is before the next object, nothing changes.
    object->boundaries = {100, 110, 120};
    object->end = 140;
    scene.scaleObjectLength(*object, 5000);
    EXPECT_EQ(object->end, 149);
    object->boundaries = {1, 2, 3};
    object->end = 4;
    scene.layers[0]->objects[1]->start = 6;
    scene.scaleObjectLength(*object, 2);
    EXPECT_EQ(object->end, 4);
    EXPECT_EQ(object->boundaries, (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(StructureEditTest, RandomLengthChangesKeepTheInvariants) {
    Scene scene(0, 0);
    auto object = scene.createObject("ぼかし", 0, 10, 109);
    object->boundaries = {20, 50, 70};
    auto next = scene.createObject("ぼかし", 0, 160, 200);
    scene.updateLayerObjectList();
    // The fixed seed and plain remainders give the same sequence in each run, so the step number
    // in a failure message is enough to find the case again.
    std::mt19937 random(32);
    for (int step = 0; step < 2000; ++step) {
        if (random() % 2 == 0) {
            // The cast comes before the subtraction so that negative lengths can occur; the range
            // is -20 to 279.
            scene.scaleObjectLength(*object, static_cast<int>(random() % 300) - 20);
        } else {
            // With three points this gives -1 to 4, one index beyond the valid sections on either
            // side.
            const int section = static_cast<int>(random() % (object->boundaries.size() + 3)) - 1;
            scene.setSectionLength(*object, section, static_cast<int>(random() % 120) - 10);
        }
        scene.updateLayerObjectList();
        ASSERT_LT(object->end, next->start) << step;
        int previous = 0;
        for (int32_t boundary : object->boundaries) {
            // Starting from 0, this demands rising points with none at the object's start.
            // Together with the check after the loop, every section keeps at least one frame.
            ASSERT_GT(boundary, previous) << step;
            previous = boundary;
        }
        ASSERT_LT(previous, object->end - object->start) << step;
    }
}

TEST_F(StructureEditTest, SectionsAddAndRemoveKeys) {
    Scene scene(0, 0);
    auto single = numbers(scene, 0, 0, 0, {}, "5");
    // A one-frame object has no place for a point between its start and its end.
    EXPECT_FALSE(single->addSection(0));

    auto object = numbers(scene, 1, 0, 30, {1, 20}, "0,1,20,30,直線移動,0");
    // Section 0 is one frame long: the point goes into the next long section.
    EXPECT_TRUE(object->addSection(0));
    EXPECT_EQ(object->boundaries, (std::vector<int32_t>{1, 2, 20}));
    // The new key goes in at index 2, matching the new boundary 2, and the keys after it move back
    // by one.
    EXPECT_EQ(source(*object).x.keyValues, (std::vector<int32_t>{0, 10, 0, 200, 300}));
    // Values given for an item set its new key: 7.5 is stored as 75.
    Effect::PointValueMap values{{&source(*object).x, {7.5, -1}}};
    EXPECT_TRUE(object->addSection(40, &values)); // beyond the end: the last frame before it
    EXPECT_EQ(object->boundaries, (std::vector<int32_t>{1, 2, 20, 29}));
    EXPECT_EQ(source(*object).x.keyValues, (std::vector<int32_t>{0, 10, 0, 200, 75, 300}));
    EXPECT_EQ(source(*object).y.keyValues.size(), 1u) << "a fixed key count stays";

    // Section 0 begins at the object's start and has no point of its own to remove, and four
    // boundaries make 4 the last section. Both calls change nothing.
    object->removeSection(0);
    object->removeSection(5);
    EXPECT_EQ(object->boundaries.size(), 4u);
    // Removing section 2 takes the point that begins it, boundary 2, and the key at index 2.
    object->removeSection(2);
    EXPECT_EQ(object->boundaries, (std::vector<int32_t>{1, 20, 29}));
    EXPECT_EQ(source(*object).x.keyValues, (std::vector<int32_t>{0, 10, 200, 75, 300}));

    // Without keys the removal must fail before it touches the boundaries, which the count of 3
    // below confirms.
    source(*object).x.keyValues.clear();
    EXPECT_EQ(::Test::failureOf([&] { object->removeSection(1); }),
              "item value index out of range.\n\n[Place]\nEffect::EffectItemNumber::clampValueIndex()");
    EXPECT_EQ(object->boundaries.size(), 3u);
}

TEST_F(StructureEditTest, SplitGivesEachPieceItsPointsAndTheValueAtTheCut) {
    Scene scene(0, 0);
    auto object = numbers(scene, 2, 0, 29, {10, 20}, "0,10,20,30,直線移動,0");
    object->clipping = true;
    object->camera = false;
    scene.updateLayerObjectList();
    Object left(&registry());
    Object right(&registry());
    // The cut frame becomes the first of the right piece, so a cut at 0 would leave the left one
    // empty, and 30 lies past the end.
    EXPECT_FALSE(object->split(0, left, right, scene));
    EXPECT_FALSE(object->split(30, left, right, scene));
    EXPECT_TRUE(left.effects.empty());

    ASSERT_TRUE(object->split(15, left, right, scene));
    EXPECT_EQ(left.start, 0);
    EXPECT_EQ(left.end, 14);
    EXPECT_EQ(left.boundaries, (std::vector<int32_t>{10}));
    // The left piece ends at frame 14, four tenths of the way from 100 to 200, hence 140. The
    // right one starts at 15 with 150, and its boundary 20 becomes 20 - 15 = 5.
    EXPECT_EQ(source(left).x.keyValues, (std::vector<int32_t>{0, 100, 140}));
    EXPECT_EQ(right.start, 15);
    EXPECT_EQ(right.end, 29);
    EXPECT_EQ(right.boundaries, (std::vector<int32_t>{5}));
    EXPECT_EQ(source(right).x.keyValues, (std::vector<int32_t>{150, 200, 300}));
    EXPECT_TRUE(left.clipping && right.clipping);
    EXPECT_FALSE(left.camera || right.camera);
    EXPECT_EQ(left.layerIndex, 2);
    EXPECT_NE(left.effects[0], object->effects[0]);

    Object last(&registry());
    Object first(&registry());
    ASSERT_TRUE(object->split(29, first, last, scene));
    EXPECT_EQ(last.start, 29);
    EXPECT_EQ(last.end, 29);
    EXPECT_TRUE(last.boundaries.empty());
    // A one-frame piece still has a start key and an end key, both with the value at frame 29.
    EXPECT_EQ(source(last).x.keyValues, (std::vector<int32_t>{300, 300}));
    EXPECT_EQ(first.boundaries, (std::vector<int32_t>{10, 20}));
}

TEST_F(StructureEditTest, ChainsJoinIntoOneObjectWithAPointAtTheJoin) {
    Scene scene(0, 0);
    auto previous = numbers(scene, 0, 0, 9, {}, "0,1,直線移動,0");
    auto next = numbers(scene, 0, 10, 19, {}, "2,3,直線移動,0");
    auto apart = numbers(scene, 0, 21, 30, {}, "4");
    auto other = numbers(scene, 1, 20, 30, {}, "4");
    scene.updateLayerObjectList();
    // Frame 20 lies free between the two, so they don't touch. The next object does start right
    // after `next`, but on another layer.
    EXPECT_FALSE(apart->joinChain(*next));
    EXPECT_FALSE(other->joinChain(*next));
    ASSERT_TRUE(next->joinChain(*previous));
    EXPECT_EQ(previous->end, 19);
    EXPECT_EQ(previous->boundaries, (std::vector<int32_t>{10}));
    // The join point keeps the end value of the first object, 10; the start value of the second,
    // 20, is dropped.
    EXPECT_EQ(source(*previous).x.keyValues, (std::vector<int32_t>{0, 10, 30}));
}

TEST_F(StructureEditTest, CopyFromMakesNewGroupsOfTheSameMembership) {
    Scene from(0, 0);
    from.videoWidth = 640;
    from.background = {1, 2, 3, 4};
    from.gridX = {8, -8};
    auto a = numbers(from, 0, 0, 9, {5}, "1,2,3,直線移動,0");
    auto b = from.createObject("ぼかし", 2, 0, 9);
    auto c = from.createObject("ぼかし", 2, 20, 29);
    from.createObject("グループ制御", 3, 0, 9);
    auto first = std::make_shared<Edit::Group>();
    auto second = std::make_shared<Edit::Group>();
    // Two objects on different layers share one group and the third has its own, so the copy has
    // to map groups across layers rather than per object.
    a->setGroup(first);
    b->setGroup(first);
    c->setGroup(second);
    a->name = "named";
    from.layers[2]->properties->name = "layer three";
    from.layers[2]->properties->hide = true;
    from.updateLayerObjectList();

    Scene to(1, 1);
    to.copyFrom(from);
    // Name and index stay those of the target scene, while the settings come from the source.
    EXPECT_EQ(to.name, "Scene1");
    EXPECT_EQ(to.index, 1);
    EXPECT_EQ(to.videoWidth, 640);
    EXPECT_EQ(to.gridX, from.gridX);
    EXPECT_EQ(to.lastLayer, 3);
    EXPECT_EQ(layout(to), "0:0@0, 1: 2:0@2,20@2, 3:0@3, ");
    const Object& copyA = *to.layers[0]->objects[0];
    const Object& copyB = *to.layers[2]->objects[0];
    const Object& copyC = *to.layers[2]->objects[1];
    // Object names aren't copied, though layer names are, as checked further down.
    EXPECT_TRUE(copyA.name.empty());
    EXPECT_EQ(copyA.boundaries, a->boundaries);
    EXPECT_EQ(source(copyA).x.keyValues, source(*a).x.keyValues);
    EXPECT_NE(copyA.effects[0], a->effects[0]);
    ASSERT_NE(copyA.getGroup(), nullptr);
    EXPECT_EQ(copyA.getGroup(), copyB.getGroup());
    // Sharing the source's group would tie objects of both scenes together, so the copies need a
    // new group with the same members.
    EXPECT_NE(copyA.getGroup(), first);
    ASSERT_NE(copyC.getGroup(), nullptr);
    EXPECT_NE(copyC.getGroup(), copyA.getGroup());
    EXPECT_EQ(to.layers[3]->objects[0]->getGroup(), nullptr);
    EXPECT_TRUE(to.layers[3]->objects[0]->layerRange);
    // The test doesn't refresh the lists of `to` itself; copyFrom must leave them ready.
    EXPECT_EQ(to.layers[3]->layerRanges.size(), 1u);
    EXPECT_EQ(to.layers[2]->properties->name, "layer three");
    EXPECT_TRUE(to.layers[2]->properties->hide);
    EXPECT_EQ(to.layers[2]->properties->layerIndex, 2);
}

} // namespace
