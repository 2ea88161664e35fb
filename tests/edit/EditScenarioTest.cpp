// A scene built headless goes through the structural edits a user's commands make of it: a split, a
// join, a layer move, a scaled object and a scene copy. Later edit layers extend this scenario.

#include "EditEffects.h"
#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "edit/EffectManager.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Edit::EffectManager;
using Edit::Object;
using Edit::Scene;

// Compares scenes by what they evaluate to instead of by their internal structure. snapshot walks
// the layers and frames of a scene and uses valuesAt to turn the object found there into a string
// of effect names and item values, so two scenes match when those maps are equal. The first test
// edits a Scene directly and has to refresh the layer lists itself. The other two go through
// EditService, where a flag on the edit scope asks for that refresh. Names and object identity are
// not part of a snapshot, so the tests check them separately.
class EditScenario : public ::Test::EditRegistry {};

// Every number item's value at a frame, in stack order.
std::vector<double> valuesAt(const Scene& scene, const Object& object, int frame) {
    // EffectManager takes a non-const Object, hence the cast. The returned map is keyed by the
    // address of the item, so it must be looked up with items of this same object, not of a copy.
    const Effect::PointValueMap map =
        EffectManager(const_cast<Object&>(object)).getValuesAtFrame(scene, object, frame, true);
    std::vector<double> values;
    // Walking the effects and their items gives a stable order that two objects with the same
    // stack share. Iterating the map would not, since its keys are addresses. at() throws if an
    // item got no value, so a missing item fails the test instead of reading as 0.
    for (const auto& effect : object.effects)
        EffectManager::forEachNumberItem(
            *effect, [&](const Effect::EffectItemNumber& item) { values.push_back(map.at(&item).value); });
    return values;
}

// Stack and values of whatever covers each frame of each layer.
std::map<std::pair<int, int>, std::string> snapshot(const Scene& scene) {
    std::map<std::pair<int, int>, std::string> frames;
    // Both bounds are inclusive and come from the scene, so they must be up to date: after a
    // direct edit, call updateLayerObjectList first or frames may be left out.
    for (int layer = 0; layer <= scene.lastLayer; ++layer) {
        for (int frame = 0; frame <= scene.lastFrame; ++frame) {
            // Uncovered frames get no entry, so the size of the map is the number of covered layer
            // and frame pairs, and a scene without objects gives an empty map.
            const std::shared_ptr<Object> object = scene.getLayer(layer).findObjectAt(frame);
            if (!object)
                continue;
            std::string text = ::Test::stack(*object);
            for (double value : valuesAt(scene, *object, frame)) {
                text += ' ';
                // to_string writes six decimals, so snapshots compare values at that precision.
                text += std::to_string(value);
            }
            frames[{layer, frame}] = text;
        }
    }
    return frames;
}

TEST_F(EditScenario, SplitJoinMoveScaleAndCopy) {
    Scene scene(0, 0);
    auto media = scene.createObject("試験数値入力", 0, 0, 59);
    media->boundaries = {20, 40};
    EffectManager(*media).setEffectByName("試験数値フィルタ");
    // Four values for four points: the start, the boundaries at 20 and 40, and the end.
    static_cast<::Test::NumberSource&>(*media->effects[0]).x.fromString("0,20,40,60,直線移動,0");
    static_cast<::Test::NumberSource&>(*media->effects[0]).y.fromString("-10,50,直線移動,0");
    // The count is that of sections, one more than the boundaries: {20, 40} makes 3. y was given
    // just a start and an end value above.
    EffectManager::updateItemValueCount(*media->effects[0], 3);
    auto filter = scene.createObject("試験数値フィルタ", 1, 0, 59);
    static_cast<::Test::NumberFilter&>(*filter->effects[0]).amount.fromString("0,100,直線移動,0");
    auto group = scene.createObject("グループ制御", 2, 0, 99);
    // head ends at 9 and tail starts at 10, leaving no gap, so the two can be joined below.
    auto head = scene.createObject("試験数値フィルタ", 3, 0, 9);
    auto tail = scene.createObject("試験数値フィルタ", 3, 10, 19);
    static_cast<::Test::NumberFilter&>(*head->effects[0]).amount.fromString("0,10,直線移動,0");
    static_cast<::Test::NumberFilter&>(*tail->effects[0]).amount.fromString("20,30,直線移動,0");
    scene.updateLayerObjectList();

    // Split: each frame of the pieces reads what the object read there.
    std::vector<std::vector<double>> before;
    // Recorded before the split, as the reference for both pieces.
    for (int frame = 0; frame <= 59; ++frame)
        before.push_back(valuesAt(scene, *media, frame));
    auto left = std::make_shared<Object>(&registry());
    auto right = std::make_shared<Object>(&registry());
    // Frame 30 becomes the first frame of the right piece. It lies inside the section from 20 to
    // 40, not on a boundary, so the pieces need a value at a place where media had no point.
    ASSERT_TRUE(media->split(30, *left, *right, scene));
    Edit::LayerObjectList& layer0 = *scene.layers[0];
    // split fills the pieces but the test swaps them into the layer: media is taken out and marked
    // as on no layer with -1. Pushing straight into objects bypasses the ordering, so needSort is
    // set before the lists are rebuilt.
    layer0.removeObject(media.get());
    media->layerIndex = -1;
    layer0.objects.push_back(left);
    layer0.objects.push_back(right);
    layer0.needSort = true;
    scene.updateLayerObjectList();
    for (int frame = 0; frame <= 59; ++frame) {
        const Object& piece = frame < 30 ? *left : *right;
        const std::vector<double> after = valuesAt(scene, piece, frame);
        // Must stop here on a mismatch, because the loop below indexes both vectors with one
        // counter.
        ASSERT_EQ(after.size(), before[frame].size());
        for (std::size_t i = 0; i < after.size(); ++i)
            EXPECT_NEAR(after[i], before[frame][i], 0.1) << "frame " << frame << " item " << i;
    }

    // Join the chain on layer 3: one object with a point where the second began.
    ASSERT_TRUE(tail->joinChain(*head));
    // head now covers 10 to 19 as well, so tail has to leave the layer or the two would overlap
    // there.
    scene.layers[3]->removeObject(tail.get());
    tail->layerIndex = -1;
    EXPECT_EQ(head->end, 19);
    EXPECT_EQ(head->boundaries, (std::vector<int32_t>{10}));

    // The group control goes to the top; the filter object is stretched to 120 frames.
    ASSERT_TRUE(scene.moveLayer(2, 0));
    // Ends are inclusive: 120 frames from frame 0 end at 119. That passes the group's end at 99
    // and so sets the scene's last frame.
    scene.scaleObjectLength(*filter, 120);
    scene.updateLayerObjectList();
    // Moving layer 2 to 0 pushes the former layers 0 and 1 down by one, while layer 3 stays.
    EXPECT_EQ(scene.getLayer(0).objects.front(), group);
    EXPECT_EQ(group->layerIndex, 0);
    EXPECT_EQ(left->layerIndex, 1);
    EXPECT_EQ(filter->layerIndex, 2);
    EXPECT_EQ(filter->end, 119);
    EXPECT_EQ(scene.layers[0]->layerRanges.size(), 1u);
    EXPECT_EQ(scene.lastFrame, 119);

    // The copy reads the same at every frame of every layer, with objects and effects of its own.
    Scene copy(1, 1);
    copy.copyFrom(scene);
    const auto original = snapshot(scene);
    EXPECT_EQ(snapshot(copy), original);
    // Covered frames by layer: the group 0 to 99, the two split pieces 0 to 59 together, the
    // stretched filter 0 to 119 and the joined object 0 to 19, 300 in all.
    EXPECT_EQ(original.size(), 100u + 60 + 120 + 20);
    for (int layer = 0; layer <= scene.lastLayer; ++layer) {
        ASSERT_EQ(copy.getLayer(layer).objects.size(), scene.getLayer(layer).objects.size());
        for (std::size_t i = 0; i < scene.getLayer(layer).objects.size(); ++i) {
            // These compare pointers, so they fail if the copy shares an object or its first
            // effect with the source.
            EXPECT_NE(copy.getLayer(layer).objects[i], scene.getLayer(layer).objects[i]);
            EXPECT_NE(copy.getLayer(layer).objects[i]->effects[0],
                      scene.getLayer(layer).objects[i]->effects[0]);
        }
    }
}

// The same kind of work through the edit service: edits in scopes, undo and redo, a save, a close and
// a load that reads back what was saved.
TEST_F(EditScenario, ThroughTheServiceEditUndoSaveCloseAndLoad) {
    // Locals are destroyed in reverse order, so the edit service goes before the undo service, and
    // that before the event service.
    System::Singleton<Event::EventService>::Holder events;
    System::Singleton<Undo::UndoService>::Holder undoHolder(std::make_shared<System::IniFile>());
    System::Singleton<Edit::EditService>::Holder editHolder;
    Edit::EditService& edit = *Edit::EditService::Get();
    Undo::UndoService& undo = *Undo::UndoService::Get();
    std::shared_ptr<Scene> scene = edit.getCurrentScene();

    std::shared_ptr<Object> media;
    {
        Edit::EditScope scope = edit.beginEdit();
        media = scene->createObject("試験数値入力", 0, 0, 59);
        // The step is recorded before x is set, yet the redo check further down expects the x
        // values back as well.
        scope.openUndo()->addObjectCreate(media);
        static_cast<::Test::NumberSource&>(*media->effects[0]).x.fromString("0,20,直線移動,0");
        // Asks for the layer lists to be refreshed, which the snapshots rely on. The scope that
        // just renames a layer leaves it unset.
        scope.updateLayerObject = true;
    }
    {
        Edit::EditScope scope = edit.beginEdit();
        // An update is recorded before the change, while end is still 59, the value undo has to
        // bring back.
        scope.openUndo()->addObjectUpdate(media);
        media->end = 79;
        scope.updateLayerObject = true;
    }
    {
        Edit::EditScope scope = edit.beginEdit();
        scope.openUndo()->addLayerUpdate(scene->layers[0]->properties);
        scene->layers[0]->properties->name = "背景";
    }
    const auto edited = snapshot(*scene);
    // One step per scope. The first two undos take back the name and the length, the third the
    // creation, which leaves media alive but on no layer.
    ASSERT_EQ(scene->undoHistory.steps.size(), 3u);
    undo.undo();
    undo.undo();
    EXPECT_EQ(scene->layers[0]->properties->name, "");
    EXPECT_EQ(media->end, 59);
    undo.undo();
    EXPECT_EQ(media->layerIndex, -1);
    EXPECT_TRUE(snapshot(*scene).empty());
    undo.redo();
    undo.redo();
    undo.redo();
    EXPECT_EQ(snapshot(*scene), edited);
    EXPECT_EQ(scene->layers[0]->properties->name, "背景");
    ASSERT_TRUE(undo.isModified());

    const std::string path = appData() + "/scenario.tvp2";
    ASSERT_TRUE(edit.saveProject(path, false));
    EXPECT_FALSE(undo.isModified());
    edit.clearProject();
    EXPECT_TRUE(snapshot(*edit.getCurrentScene()).empty());
    ASSERT_TRUE(edit.loadProject(path, true, true, false));
    std::shared_ptr<Scene> loaded = edit.getCurrentScene();
    // scene still holds the old object, so its address cannot be reused and the comparison is
    // reliable.
    EXPECT_NE(loaded, scene);
    EXPECT_EQ(snapshot(*loaded), edited);
    EXPECT_EQ(loaded->getLayer(0).properties->name, "背景");
    // The undo history is not carried through the file, and a fresh load counts as unmodified.
    EXPECT_TRUE(loaded->undoHistory.steps.empty());
    EXPECT_FALSE(undo.isModified());
}

// Scene work through the service: a scene is duplicated, the copy copied and pasted, the pasted scene
// saved as a scene file and loaded back; every step reads as the scene it came from.
TEST_F(EditScenario, DuplicateCopyPasteSaveAndLoadAScene) {
    System::Singleton<Event::EventService>::Holder events;
    System::Singleton<Undo::UndoService>::Holder undoHolder(std::make_shared<System::IniFile>());
    System::Singleton<Edit::EditService>::Holder editHolder;
    Edit::EditService& edit = *Edit::EditService::Get();
    std::shared_ptr<Scene> source = edit.getCurrentScene();
    {
        Edit::EditScope scope = edit.beginEdit();
        auto media = source->createObject("試験数値入力", 0, 0, 59);
        media->boundaries = {30};
        static_cast<::Test::NumberSource&>(*media->effects[0]).x.fromString("0,20,40,直線移動,0");
        EffectManager::updateItemValueCount(*media->effects[0], 2);
        auto filter = source->createObject("試験数値フィルタ", 2, 10, 49);
        static_cast<::Test::NumberFilter&>(*filter->effects[0]).amount.fromString("5,50,直線移動,0");
        // layers is indexed directly on the next line, so layer 2 must exist by then. Layer 1
        // stays empty and adds nothing to the snapshot.
        source->expandLayer(2);
        source->layers[2]->properties->name = "効果";
        scope.updateLayerObject = true;
    }
    const auto original = snapshot(*source);
    ASSERT_FALSE(original.empty());

    // Stands in for the name dialog, and its answer becomes the name of the duplicate.
    edit.scenePrompts.inputString = [](const std::string&, const std::string&, const std::string&) {
        return std::optional<std::string>("複製");
    };
    ASSERT_TRUE(edit.duplicateScene(0));
    std::shared_ptr<Scene> duplicate = edit.getProject().findScene(1);
    ASSERT_NE(duplicate, nullptr);
    EXPECT_EQ(snapshot(*duplicate), original);

    ASSERT_TRUE(edit.copyScene(duplicate->index));
    ASSERT_TRUE(edit.pasteScene(-1));
    // The pasted scene becomes the current one, which is how the test gets hold of it; the same
    // goes for the loaded scene below.
    std::shared_ptr<Scene> pasted = edit.getCurrentScene();
    EXPECT_EQ(pasted->name, "複製");
    EXPECT_EQ(snapshot(*pasted), original);

    const std::string path = appData() + "/scenario.scene";
    // path is captured by reference, so it must outlive any save that asks for a file name.
    edit.prompts.selectSaveFile = [&path](const std::string&, const System::FileFilter&) {
        return std::optional<std::string>(path);
    };
    ASSERT_TRUE(edit.saveScene(pasted->index));
    ASSERT_TRUE(edit.loadScene(path, -1));
    std::shared_ptr<Scene> loaded = edit.getCurrentScene();
    EXPECT_NE(loaded, pasted);
    EXPECT_EQ(loaded->name, "複製");
    EXPECT_EQ(snapshot(*loaded), original);
    EXPECT_EQ(loaded->getLayer(2).properties->name, "効果");
    std::vector<std::string> order;
    for (const auto& scene : edit.getProject().getSceneList())
        order.push_back(scene->name);
    // Pasting and loading keep the name as it is, so three scenes share one name and cannot be
    // told apart by it.
    EXPECT_EQ(order, (std::vector<std::string>{"Root", "複製", "複製", "複製"}));
}

} // namespace
