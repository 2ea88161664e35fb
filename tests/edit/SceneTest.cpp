/*
 * Exercises the scene model on scenes the tests build themselves: creation from the settings,
 * names and text formats, layer records, settling and lookups. Adding or moving objects leaves
 * marks on their layers, and updateLayerObjectList then sorts, purges and recomputes ranges, so
 * the lookup tests call it before they query. The settings and the translation service are shared
 * by the whole process, so the tests that change them put the former state back. Most tables of
 * cases run in a loop with a trace, so a failure says which row broke.
 */
#include "edit/model/Scene.h"

#include "SceneKit.h"
#include "core/file/File.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "core/text/TranslateService.h"
#include "edit/model/EffectAccess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Edit::Object;
using Edit::Scene;
using Test::TestEffect;

TEST(Scene, NewSceneTakesTheSettings) {
    Setting::SettingService& settings = *Setting::SettingService::Get();
    // Only the settings changed below are saved. The others are compared with their present
    // values, so this test does not depend on what they are.
    auto saved = std::make_tuple(settings.projectWidth, settings.projectAudioRate, settings.gridX,
                                 settings.gridStep, settings.tempoBeatTime);
    settings.projectWidth = 1280;
    settings.projectAudioRate = 48000;
    // The text goes through the grid list parser: 8 and -8 are taken, spaces around them do no
    // harm, and the item x ends the list.
    settings.gridX = "8, -8 ,x";
    settings.gridStep = 50.0f;
    settings.tempoBeatTime = 3;

    // The first argument is the index, which also gives the name, and the second is the place in
    // the display order.
    Scene scene(12, 3);
    EXPECT_EQ(scene.name, "Scene12");
    EXPECT_EQ(scene.index, 12);
    EXPECT_EQ(scene.displayOrder, 3);
    EXPECT_EQ(scene.videoWidth, 1280);
    EXPECT_EQ(scene.videoHeight, settings.projectHeight);
    EXPECT_EQ(scene.videoRate, settings.projectVideoRate);
    EXPECT_EQ(scene.videoScale, settings.projectVideoScale);
    EXPECT_EQ(scene.audioRate, 48000);
    EXPECT_EQ(scene.gridX, (std::vector<int>{8, -8}));
    EXPECT_EQ(scene.gridY, (std::vector<int>{16, -16}));
    EXPECT_EQ(scene.gridStep, 50.0f);
    EXPECT_EQ(scene.gridRange, settings.gridRange);
    EXPECT_EQ(scene.tempoBeatTime, 3);
    EXPECT_EQ(scene.tempoBeatPerMinute, settings.tempoBeatPerMinute);
    // Everything else starts empty.
    EXPECT_EQ(scene.layers.size(), 1u);
    EXPECT_EQ(scene.getLayer(0).getLayerIndex(), 0);
    EXPECT_EQ(scene.lastLayer, 0);
    EXPECT_EQ(scene.lastFrame, 0);
    EXPECT_EQ(scene.focusObject, nullptr);
    // No frame range is selected; 0 would be a real frame.
    EXPECT_EQ(scene.selectFrameStart, -1);
    EXPECT_EQ(scene.selectFrameEnd, -1);
    EXPECT_EQ(scene.displayZoom.get(), 10000);
    EXPECT_EQ(scene.background.a, 0.0f);
    EXPECT_EQ(scene.displayCamera.position, (std::array<float, 4>{0, 0, -1024, 1}));
    EXPECT_EQ(scene.displayCamera.target, (std::array<float, 4>{0, 0, 0, 1}));

    // The expectations above don't end the test when they fail, so this line is reached and later
    // tests get the old settings back.
    std::tie(settings.projectWidth, settings.projectAudioRate, settings.gridX, settings.gridStep,
             settings.tempoBeatTime) = saved;
}

TEST(Scene, DefaultNames) {
    // Index 0 has a word of its own, without a number.
    EXPECT_EQ(Scene::getDefaultName(0), "Root");
    EXPECT_EQ(Scene::getDefaultName(1), "Scene1");
    EXPECT_EQ(Scene::getDefaultName(12), "Scene12");

    // With a language active the word is translated; the number stays as it is.
    std::string folder = System::FileName(std::string("%Language%")).str();
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before loadLanguage reads it.
    std::ofstream(folder + "/de.tvl2") << "[Menu]\nRoot=Wurzel\nScene=Szene\n";
    {
        // The block limits the life of the translation service. Once the holder is gone, names are
        // untranslated again, which the last check of this test relies on.
        System::Singleton<Translate::TranslateService>::Holder translate;
        Translate::TranslateService::Get()->setLanguage("de");
        Translate::TranslateService::Get()->loadLanguage();
        ASSERT_TRUE(Translate::isActive());
        EXPECT_EQ(Scene::getDefaultName(0), "Wurzel");
        EXPECT_EQ(Scene::getDefaultName(12), "Szene12");
        // The constructor takes its name from the same source, so a scene made while a language is
        // active keeps a translated name.
        EXPECT_EQ(Scene(4, 1).name, "Szene4");
    }
    std::filesystem::remove(folder + "/de.tvl2");
    EXPECT_EQ(Scene::getDefaultName(12), "Scene12");
}

TEST(Scene, GridListText) {
    const struct {
        const char* text;
        std::vector<int> list;
    } cases[] = {
        {"16,-16,x,5", {16, -16}},
        {"", {}},
        {" 7, 8abc,+9", {7, 8, 9}}, // white space first and text after the number as stoi reads them
        {"1,,2", {1}},              // an empty item ends the list
        {"99999999999,1", {}},      // so does an item out of range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts with an entry so that a parser which appended, or left the list alone for an
        // empty text, would be caught.
        std::vector<int> list{42};
        Scene::parseGridList(c.text, list);
        EXPECT_EQ(list, c.list);
    }
    // Written without spaces.
    EXPECT_EQ(Scene::formatGridList({16, -16}), "16,-16");
    EXPECT_EQ(Scene::formatGridList({}), "");
}

TEST(FrameZoom, EveryAssignmentNormalises) {
    const struct {
        int value;
        int expected;
    } cases[] = {{5, 20}, {20, 20}, {750, 750}, {100000, 100000}, {200000, 100000}, {-1, 20}};
    Edit::FrameZoom zoom;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Assigning a plain number keeps the object's normaliser and runs the value through it: 5
        // becomes 20, 200000 becomes 100000, and 750 stays.
        zoom = c.value;
        EXPECT_EQ(zoom.get(), c.expected);
        EXPECT_EQ(Edit::FrameZoom(c.value).get(), c.expected);
    }
    // A copy carries its normaliser.
    Edit::FrameZoom free(5, nullptr);
    EXPECT_EQ(free.get(), 5);
    Edit::FrameZoom copy = free;
    copy = 200000;
    EXPECT_EQ(copy.get(), 200000);
    // Assigning another FrameZoom brings its normaliser along with its value. The free copy is
    // limited again from here on, so the same 200000 now ends as 100000.
    copy = Edit::FrameZoom();
    copy = 200000;
    EXPECT_EQ(copy.get(), 100000);
}

TEST(Scene, LayersOutsideAnswerTheDefaultRecord) {
    Scene scene(0, 0);
    // The new scene has only layer 0, so these are the index just below, the one just above and
    // one far outside.
    for (int index : {-1, 1, 1000}) {
        SCOPED_TRACE(index);
        const Edit::LayerObjectList& record = scene.getLayer(index);
        // The address is compared: every outside index answers with the same shared record, which
        // is why it must stay empty and default.
        EXPECT_EQ(&record, &Edit::LayerObjectList::getDefault());
        EXPECT_EQ(record.getLayerIndex(), -1);
        EXPECT_TRUE(record.objects.empty());
        EXPECT_TRUE(record.properties->isDefault());
    }
    // A negative index is ignored, while 3 creates every layer up to and including 3, which makes
    // four.
    scene.expandLayer(-3);
    EXPECT_EQ(scene.layers.size(), 1u);
    scene.expandLayer(3);
    ASSERT_EQ(scene.layers.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(scene.getLayer(i).getLayerIndex(), i);
    // Reading outside falls back to the shared record, but creating must fail, or the object would
    // land in a record that all outside lookups share.
    EXPECT_THROW(scene.createEmptyObject(-1, 0, 10), std::runtime_error);
}

TEST(Scene, CreateEmptyObjectMarksItsLayer) {
    Scene scene(0, 0);
    std::shared_ptr<Object> object = scene.createEmptyObject(2, 5, 9);
    // Layers 0 and 1 are created as well, since the list has no gaps.
    EXPECT_EQ(scene.layers.size(), 3u);
    EXPECT_EQ(object->layerIndex, 2);
    EXPECT_EQ(object->start, 5);
    EXPECT_EQ(object->end, 9);
    EXPECT_TRUE(object->camera);
    EXPECT_FALSE(object->clipping);
    EXPECT_TRUE(object->effects.empty());
    const Edit::LayerObjectList& record = scene.getLayer(2);
    EXPECT_EQ(record.objects, (std::vector<std::shared_ptr<Object>>{object}));
    EXPECT_FALSE(record.needSort); // appended in order
    EXPECT_TRUE(record.needRangeUpdate);
    EXPECT_FALSE(record.needPurge);
    // Starts behind the existing object at 5 .. 9, so the list is still in order and no sorting is
    // asked for. The next object starts at 0, before both, and sets the mark.
    scene.createEmptyObject(2, 10, 12);
    EXPECT_FALSE(scene.getLayer(2).needSort);
    scene.createEmptyObject(2, 0, 3);
    EXPECT_TRUE(scene.getLayer(2).needSort);
}

TEST(Scene, SettlingAppliesEveryMark) {
    Scene scene(0, 0);
    EXPECT_EQ(scene.lastLayer, 0);
    // Added in the order late, early, mover, so that settling has something to sort.
    std::shared_ptr<Object> late = ::Test::place(scene, 1, 100, 149);
    std::shared_ptr<Object> early = ::Test::place(scene, 1, 0, 49);
    std::shared_ptr<Object> mover = ::Test::place(scene, 1, 60, 80);
    std::shared_ptr<Object> control = ::Test::placeLayerRange(scene, 3, 10, 300, 0);
    scene.updateLayerObjectList();
    EXPECT_EQ(scene.getLayer(1).objects, (std::vector<std::shared_ptr<Object>>{early, mover, late}));
    EXPECT_EQ(scene.lastLayer, 3);
    // The last frame is taken over all layers: the control on layer 3 ends at 300, far behind the
    // 149 of layer 1.
    EXPECT_EQ(scene.lastFrame, 300);
    ASSERT_EQ(scene.getLayer(3).layerRanges.size(), 1u);
    // A range item of 0 reaches every following layer.
    EXPECT_EQ(scene.getLayer(3).layerRanges[0].count, Scene::kAllFollowingLayers);

    // Move one object to layer 5 the way layer moves do: new index, appended there, old layer purges.
    mover->layerIndex = 5;
    scene.expandLayer(5);
    scene.layers[5]->objects.push_back(mover);
    scene.layers[5]->needSort = true;
    // Purging drops the objects whose layerIndex no longer matches the layer. mover now says 5, so
    // layer 1 lets it go and keeps the other two.
    scene.layers[1]->needPurge = true;
    // The control's range changes and shows only after its layer is marked.
    ::Test::layerRangeItem(control->effects.front()).value = 2;
    // Sorts and purges, but layer 3 has no mark, so its range keeps the old count although the
    // item already says 2.
    scene.updateLayerObjectList();
    EXPECT_EQ(scene.getLayer(3).layerRanges[0].count, Scene::kAllFollowingLayers);
    scene.layers[3]->needRangeUpdate = true;
    scene.updateLayerObjectList();

    EXPECT_EQ(scene.getLayer(1).objects, (std::vector<std::shared_ptr<Object>>{early, late}));
    EXPECT_EQ(scene.getLayer(5).objects, (std::vector<std::shared_ptr<Object>>{mover}));
    EXPECT_EQ(scene.getLayer(3).layerRanges[0].count, 2);
    EXPECT_EQ(scene.lastLayer, 5);
    // Marks left behind would make the next settling repeat finished work.
    for (const auto& record : scene.layers)
        EXPECT_FALSE(record->needSort || record->needPurge || record->needRangeUpdate);
}

TEST(Scene, ClearDetachesEveryObject) {
    Scene scene(0, 0);
    std::shared_ptr<Object> a = ::Test::place(scene, 0, 0, 10);
    std::shared_ptr<Object> b = ::Test::place(scene, 4, 20, 30);
    // A changed property, to show that clearing drops the layers with their settings and not just
    // the objects.
    scene.layers[4]->properties->name = "kept nowhere";
    scene.focusObject = b;
    scene.updateLayerObjectList();
    scene.clear();
    // The test still holds both objects, and -1 tells such a holder that they belong to no layer
    // any more.
    EXPECT_EQ(a->layerIndex, -1);
    EXPECT_EQ(b->layerIndex, -1);
    // One fresh layer remains, so layer 0 exists at all times.
    ASSERT_EQ(scene.layers.size(), 1u);
    EXPECT_TRUE(scene.getLayer(0).objects.empty());
    EXPECT_TRUE(scene.getLayer(0).properties->isDefault());
    EXPECT_EQ(scene.lastLayer, 0);
    EXPECT_EQ(scene.lastFrame, 0);
    EXPECT_EQ(scene.focusObject, b); // the caller's business
}

TEST(Scene, GetLayerObjectAt) {
    using namespace Edit::EffectAccess;
    const TestEffect videoInput{kInput, kMediaVideo};
    const TestEffect audioInput{kInput, kMediaAudio};
    const TestEffect movieInput{kInput, kMediaBoth};
    const TestEffect output{kOutput, kMediaVideo};
    const TestEffect filter{kFilter, kMediaVideo};
    const TestEffect cameraFilter{kFilter, kMediaCamera};
    // Takes its argument by value, so the shared effects above stay enabled.
    auto off = [](TestEffect effect) {
        effect.disabled = true;
        return effect;
    };
    const struct {
        const char* name;
        std::vector<TestEffect> effects;
        std::uint8_t request;
        bool expected;
    } cases[] = {
        {"video for video", {videoInput, output}, kMediaVideo, true},
        {"video for audio", {videoInput, output}, kMediaAudio, false},
        {"video for both", {videoInput, output}, kMediaBoth, true},
        {"video for anything", {videoInput, output}, kMediaAny, true},
        {"video for the camera", {videoInput, output}, kMediaCamera, false},
        {"request 5 gets nothing", {videoInput, output}, kMediaNone, false},
        {"audio for both", {audioInput}, kMediaBoth, true},
        {"audio for video", {audioInput}, kMediaVideo, false},
        {"movie for audio", {movieInput}, kMediaAudio, true},
        {"movie for video", {movieInput}, kMediaVideo, true},
        {"movie not for the camera", {movieInput}, kMediaCamera, false},
        {"camera filter for the camera", {cameraFilter}, kMediaCamera, true},
        {"disabled head", {off(videoInput), output}, kMediaVideo, false},
        {"only the head counts", {videoInput, off(output)}, kMediaVideo, true},
        {"filter object with one effect on", {off(filter), filter}, kMediaVideo, true},
        {"filter object with every effect off", {off(filter), off(filter)}, kMediaVideo, false},
        {"no effects", {}, kMediaAny, false},
    };
    // Each case gets a scene of its own with one object on layer 1, so a hit can only be that
    // object.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(0, 0);
        std::shared_ptr<Object> object = scene.createEmptyObject(1, 10, 20);
        for (const TestEffect& effect : c.effects)
            object->effects.push_back(::Test::makeEffect(effect));
        scene.updateLayerObjectList();
        EXPECT_EQ(scene.getLayerObjectAt(1, 15, c.request), c.expected ? object : nullptr);
    }

    Scene scene(0, 0);
    std::shared_ptr<Object> object = ::Test::place(scene, 1, 10, 20);
    scene.updateLayerObjectList();
    // The first frame belongs to the object, and the frame after its end does not.
    EXPECT_EQ(scene.getLayerObjectAt(1, 10, kMediaVideo), object);
    EXPECT_EQ(scene.getLayerObjectAt(1, 21, kMediaVideo), nullptr);
    EXPECT_EQ(scene.getLayerObjectAt(0, 15, kMediaVideo), nullptr);
    EXPECT_EQ(scene.getLayerObjectAt(-1, 15, kMediaVideo), nullptr);
    EXPECT_EQ(scene.getLayerObjectAt(9, 15, kMediaVideo), nullptr);
    // Hiding takes effect at once, with no settling in between.
    scene.layers[1]->properties->hide = true;
    EXPECT_EQ(scene.getLayerObjectAt(1, 15, kMediaVideo), nullptr);
}

TEST(Scene, EnumLayerRangeObjects) {
    Scene scene(0, 0);
    ::Test::placeLayerRange(scene, 0, 0, 99, 2);    // layers 1 and 2
    ::Test::placeLayerRange(scene, 0, 200, 299, 1); // layer 1
    ::Test::placeLayerRange(scene, 1, 50, 149, 0);  // every layer below
    ::Test::place(scene, 1, 150, 160);              // no range
    ::Test::placeLayerRange(scene, 4, 0, 999, 3);   // below the layers asked for
    scene.updateLayerObjectList();

    using Span = std::tuple<int, int, bool>;
    // The flag says that the asked layer is the last one a range reaches. On layer 2, the range 0
    // .. 99 with count 2 from layer 0 ends there and gives true, while 50 .. 149 from layer 1 goes
    // on without end and gives false. Layer 3 is out of reach for the first range, and layer 0 has
    // no layer above it that could cover it.
    const struct {
        int layer, first, last;
        std::vector<Span> expected;
    } cases[] = {
        {0, 0, 1000, {}},
        {1, 0, 1000, {{0, 99, false}, {200, 299, true}}},
        {2, 0, 1000, {{0, 99, true}, {50, 149, false}}},
        {3, 0, 1000, {{50, 149, false}}},
        {2, 100, 120, {{50, 149, false}}}, // frames decide as well
        {2, 99, 99, {{0, 99, true}, {50, 149, false}}},
        {2, 150, 199, {}},
        {1, 250, 250, {{200, 299, true}}},
        {-1, 0, 1000, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "layer " << c.layer << " frames " << c.first << ".." << c.last);
        std::vector<Span> seen;
        // Both frame bounds count: a query for 99 .. 99 still meets the range 0 .. 99, and one
        // from 100 on does not.
        scene.enumLayerRangeObjects(c.layer, c.first, c.last, [&](int start, int end, bool lastLayer) {
            seen.emplace_back(start, end, lastLayer);
        });
        EXPECT_EQ(seen, c.expected);
    }
}

TEST(Scene, AnyOfTargetObjects) {
    Scene scene(0, 0);
    std::shared_ptr<Object> a = ::Test::place(scene, 0, 0, 9);
    std::shared_ptr<Object> b = ::Test::place(scene, 1, 0, 9);
    std::shared_ptr<Object> focus = ::Test::place(scene, 2, 0, 9);
    scene.updateLayerObjectList();
    std::vector<Object*> asked;
    // Builds a question that notes every object it is asked about and says yes only to the wanted
    // one. With nullptr it never says yes, so every target gets asked.
    auto askIs = [&](const Object* wanted) {
        return [&asked, wanted](const std::shared_ptr<Object>& object) {
            asked.push_back(object.get());
            return object.get() == wanted;
        };
    };

    EXPECT_FALSE(scene.anyOfTargetObjects(askIs(nullptr))); // nothing selected, no focus
    EXPECT_TRUE(asked.empty());

    scene.focusObject = focus;
    EXPECT_TRUE(scene.anyOfTargetObjects(askIs(focus.get())));
    // The focus pointer is still set; only the layer index of -1 marks the object as belonging to
    // no layer.
    focus->layerIndex = -1; // a detached focus is no target
    asked.clear();
    EXPECT_FALSE(scene.anyOfTargetObjects(askIs(focus.get())));
    EXPECT_TRUE(asked.empty());

    // b is added first although it lies on the lower layer, so that selection order and layer
    // order differ in the check below.
    scene.selection.addObject(b, scene);
    scene.selection.addObject(a, scene);
    asked.clear();
    EXPECT_TRUE(scene.anyOfTargetObjects(askIs(b.get())));
    EXPECT_EQ(asked, (std::vector<Object*>{b.get()})); // stops at the first yes
    asked.clear();
    EXPECT_FALSE(scene.anyOfTargetObjects(askIs(focus.get())));
    EXPECT_EQ(asked, (std::vector<Object*>{b.get(), a.get()})); // selection order; the focus is not asked
}

} // namespace
