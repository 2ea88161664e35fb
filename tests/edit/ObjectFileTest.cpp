// Object sections and alias files: the keys the writers put down, what the readers accept and reject
// (with their messages and places), and save, load, save giving the same bytes.

#include "edit/LayerObjectManager.h"

#include "EditEffects.h"
#include "edit/ObjectList.h"
#include "edit/model/Scene.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Edit::LayerObjectManager;
using Edit::Object;
using Edit::Scene;

// Fixture for the file tests. Writing goes through a real file in a temporary folder and gives
// back its bytes, while reading starts from text in memory, so a test can feed what it wrote
// straight back to a reader.
class ObjectFileTest : public ::Test::EditRegistry {
protected:
    // What the writer puts into a file.
    std::string written(const std::function<void(System::IniFile::Save&)>& write) {
        // The name is the same for each call. That is fine because the content is returned as a
        // string, so earlier results do not depend on the file.
        const std::string path = folder / "out.ini";
        {
            // The inner block ends the writer before the file is read, so nothing it may still
            // hold is missing from the bytes.
            System::IniFile::Save save(path);
            write(save);
        }
        return ::Test::readBytes(path);
    }

    // Section references taken from the result belong to it, so the caller has to keep it alive
    // until the reader has returned.
    std::unique_ptr<System::IniFile> parse(const std::string& text) {
        auto ini = std::make_unique<System::IniFile>();
        ini->loadMemory(text);
        return ini;
    }

    // The effect's own parameter text serves as the expected text, so the tests check the sections
    // around it without repeating the format of each effect.
    static std::string body(const Effect::EffectBase& effect) {
        std::string text;
        effect.appendIniSectionParameter(text);
        return text;
    }

    ::Test::TempFolder folder;
};

// The failure's text holds the message and the place.
void expectFailure(const std::function<void()>& call, const std::string& message, const std::string& place) {
    try {
        call();
        // Reached only if the call returned normally. It records the failure without leaving the
        // function, so the remaining cases of a table still run.
        ADD_FAILURE() << "no failure, expected " << message;
    } catch (const std::exception& e) {
        const std::string text = e.what();
        // Only the beginning is compared, so "object overlap" also accepts a text that goes on
        // after those words.
        EXPECT_TRUE(text.starts_with(message)) << text;
        // An empty place means that the origin is not checked. Otherwise the name must follow the
        // "[Place]" line directly and end in "()", so a function named elsewhere in the text does
        // not count.
        if (!place.empty())
            EXPECT_NE(text.find("[Place]\n" + place + "()"), std::string::npos) << text;
    }
}

std::string objectSection(const std::string& keys, const std::string& effect = ::Test::NumberFilter::kName) {
    // The keys have to end with a line break themselves, because the header of the effect section
    // follows directly. With "layer=0\r\n" the text is [7], layer=0, [7.0] and the effect's name.
    return "[7]\r\n" + keys + "[7.0]\r\neffect.name=" + effect + "\r\n";
}

TEST_F(ObjectFileTest, ObjectSectionKeysInOrderWithEffectSectionsAfter) {
    Scene scene(0, 0);
    std::shared_ptr<Object> object = scene.createObject(::Test::NumberSource::kName, 3, 0, 99);
    // Set directly, as only the writer is tested; the mid-point has to appear between start and
    // end, as frame=0,50,99.
    object->boundaries = {50};
    object->camera = false;
    object->clipping = true;
    // A line break would end the key in the file. The writer turns \r and \n into a space each,
    // hence the two spaces in the expected name.
    object->name = "一\r\n二";
    auto group = std::make_shared<Edit::Group>();
    object->setGroup(group);
    Edit::GroupIndexMap groups;
    groups.getGroupIndex(std::make_shared<Edit::Group>()); // the file's group 1 is another one

    ::Test::LogCapture log;
    const std::string text = written([&](System::IniFile::Save& save) {
        // The object is passed as the focused one too, which is what produces focus=1. Scene 2 is
        // written because it is not 0.
        LayerObjectManager::saveObjectSection(save, 2, "12", *object, groups, object.get());
    });
    // Creating the object gave it a second effect besides the source, so the sections 12.0 and
    // 12.1 are both expected.
    ASSERT_EQ(object->effects.size(), 2u);
    EXPECT_EQ(text, "[12]\r\nlayer=3\r\nscene=2\r\nfocus=1\r\nframe=0,50,99\r\ncamera=0\r\nclipping=1\r\n"
                    "name=一  二\r\ngroup=2\r\n[12.0]\r\n" +
                        body(*object->effects[0]) + "[12.1]\r\n" + body(*object->effects[1]));
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back().level, "WARN");

    // Defaults write nothing: scene 0, no focus, camera on, no clipping, name or group.
    Object plain(&registry());
    // Filled by hand and never put into a scene. It has no effects, so no [0.0] section follows
    // its keys.
    plain.layerIndex = 0;
    plain.start = 5;
    // A length of one frame: the end is inclusive, so start and end are the same number and both
    // are written.
    plain.end = 5;
    EXPECT_EQ(written([&](System::IniFile::Save& save) {
                  LayerObjectManager::saveObjectSection(save, 0, "0", plain, groups, nullptr);
              }),
              "[0]\r\nlayer=0\r\nframe=5,5\r\n");
}

TEST_F(ObjectFileTest, LayerSectionWritesOnlyWhatDiffersAndReadsItBack) {
    Edit::Layer layer;
    EXPECT_EQ(written([&](System::IniFile::Save& save) {
                  // The caller writes the header; saveSection adds only the keys, so the section's
                  // name is free, as "L" below shows.
                  save.writeSection("layer.4");
                  layer.saveSection(save, 0, 4);
              }),
              "[layer.4]\r\nlayer=4\r\n");
    layer.name = "背景";
    layer.lock = layer.hide = true;
    layer.x = -3;
    layer.y = 7;
    // This value and the -12.5 below are exact both in binary and with the six decimals written,
    // so the comparison after reading can ask for equality.
    layer.volume = 50.0f;
    layer.balance = -12.5f;
    const std::string text = written([&](System::IniFile::Save& save) {
        save.writeSection("L");
        layer.saveSection(save, 1, 4);
    });
    EXPECT_EQ(text, "[L]\r\nlayer=4\r\nscene=1\r\nname=背景\r\nlock=1\r\nhide=1\r\nx=-3\r\ny=7\r\n"
                    "volume=50.000000\r\nbalance=-12.500000\r\n");
    Edit::Layer read;
    // The parsed file is a temporary that lives until the end of this statement, which is long
    // enough for loadSection to copy the values.
    read.loadSection(parse(text)->findSection("L"));
    EXPECT_EQ(read.name, "背景");
    EXPECT_TRUE(read.lock && read.hide);
    EXPECT_EQ(read.x, -3);
    EXPECT_EQ(read.y, 7);
    EXPECT_EQ(read.volume, 50.0f);
    EXPECT_EQ(read.balance, -12.5f);
}

TEST_F(ObjectFileTest, FrameListsLayersAndOverlapsAreCheckedAndAFailedReadLeavesNothing) {
    constexpr const char* kPlace = "Edit::LayerObjectManager::loadObjectIniFile";
    struct Case {
        const char* keys;
        // The start, the mid-points in rising order and the end, as the object should report them
        // after reading.
        std::vector<std::int32_t> points; // empty: fails
        const char* message;
    };
    // The first number is the start, the last the end, and those between are mid-points that may
    // come unsorted: 0,60,30,99 reads as 0,30,60,99. Each mid-point must lie strictly between the
    // ends and occur once, so 0,0,99, 0,99,99, 0,50,50,99 and 0,120,99 fail. Negative frames and
    // numbers too large for 32 bits fail too, as do the layers -1 and 10000.
    const Case cases[] = {
        {"layer=1\r\nframe=0,50,99\r\n", {0, 50, 99}, nullptr},
        {"layer=1\r\nframe=0,99\r\n", {0, 99}, nullptr},
        {"layer=1\r\nframe=0,60,30,99\r\n", {0, 30, 60, 99}, nullptr},
        {"layer=1\r\nframe= 7x,20\r\n", {7, 20}, nullptr}, // leading space skipped, trailing text ignored
        {"layer=1\r\nframe=5\r\n", {}, "not enough frame number list."},
        {"layer=1\r\nframe=10,5\r\n", {}, "invalid frame number list."},
        {"layer=1\r\nframe=0,50,50,99\r\n", {}, "invalid frame number list."},
        {"layer=1\r\nframe=0,0,99\r\n", {}, "invalid frame number list."},
        {"layer=1\r\nframe=0,99,99\r\n", {}, "invalid frame number list."},
        {"layer=1\r\nframe=0,120,99\r\n", {}, "invalid frame number list."},
        {"layer=1\r\nframe=a,5\r\n", {}, "invalid frame number list."},
        {"layer=1\r\nframe=0,99999999999\r\n", {}, "invalid frame number list."},
        {"layer=1\r\nframe=-5,10\r\n", {}, "invalid frame number list."},
        {"layer=-1\r\nframe=0,10\r\n", {}, "invalid layer index."},
        {"layer=10000\r\nframe=0,10\r\n", {}, "invalid layer index."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // A new scene and group map for each case, so no case can overlap an object or meet a
        // group from an earlier one.
        Scene scene(0, 0);
        Edit::GroupIndexMap groups;
        auto ini = parse(objectSection(c.keys));
        // The message decides whether a case must fail; the list of points is used only by the
        // cases that succeed.
        if (c.message != nullptr) {
            expectFailure([&] { LayerObjectManager::loadObjectIniFile(scene, *ini, ini->findSection("7"), groups); },
                          c.message, kPlace);
            // All layers are searched, not just the one named in the keys, since a bad layer
            // number could have left the object anywhere.
            for (const auto& layer : scene.layers)
                EXPECT_TRUE(layer->objects.empty());
            continue;
        }
        std::shared_ptr<Object> object =
            LayerObjectManager::loadObjectIniFile(scene, *ini, ini->findSection("7"), groups);
        std::vector<std::int32_t> points;
        // The points include both ends, so they can be compared with the whole frame list and not
        // just its middle.
        for (std::int32_t i = 0; i < object->getPointCount(); ++i)
            points.push_back(object->getPointFrame(i));
        EXPECT_EQ(points, c.points);
        EXPECT_EQ(object->layerIndex, 1);
        EXPECT_EQ(scene.getLayer(1).objects.size(), 1u);
        EXPECT_EQ(::Test::stack(*object), ::Test::NumberFilter::kName);
    }

    // An object meeting one already read on its layer is refused; the next layer is free.
    Scene scene(0, 0);
    Edit::GroupIndexMap groups;
    auto first = parse(objectSection("layer=0\r\nframe=10,20\r\n"));
    LayerObjectManager::loadObjectIniFile(scene, *first, first->findSection("7"), groups);
    // Both ends of a range belong to the object, so 10 to 20 and 20 to 30 share frame 20 and count
    // as overlapping.
    auto second = parse(objectSection("layer=0\r\nframe=20,30\r\n"));
    expectFailure([&] { LayerObjectManager::loadObjectIniFile(scene, *second, second->findSection("7"), groups); },
                  "object overlap", "");
    // The refused object is not left on the layer, and the one read before stays.
    EXPECT_EQ(scene.getLayer(0).objects.size(), 1u);
}

TEST_F(ObjectFileTest, FlagsGroupsAndEffectFailures) {
    constexpr const char* kPlace = "Edit::LayerObjectManager::loadObjectIniFile";
    Scene scene(0, 0);
    Edit::GroupIndexMap groups;
    // The scene and the group map are shared by all calls, as when several objects of one file are
    // read. The parsed text may go at the end, because the object returned does not need it.
    auto read = [&](const std::string& text) {
        auto ini = parse(text);
        return LayerObjectManager::loadObjectIniFile(scene, *ini, ini->findSection("7"), groups);
    };
    std::shared_ptr<Object> off = read(objectSection("layer=0\r\nframe=0,9\r\ncamera=0\r\ngroup=4\r\n"));
    EXPECT_FALSE(off->camera);
    // Any number other than 0 switches a flag on, so clipping=3 is true. The camera key is missing
    // and gives the default, on.
    std::shared_ptr<Object> on = read(objectSection("layer=1\r\nframe=0,9\r\nclipping=3\r\nname=x\r\ngroup=4\r\n"));
    EXPECT_TRUE(on->camera);
    EXPECT_TRUE(on->clipping);
    EXPECT_EQ(on->name, "x");
    ASSERT_TRUE(off->getGroup());
    // The number 4 has no meaning of its own: the first object read with it creates the group, and
    // the second finds it through the shared map.
    EXPECT_EQ(off->getGroup(), on->getGroup());

    struct Case {
        std::string text;
        const char* message;
        // Null where only the message is checked; it is handed on as an empty place.
        const char* place;
    };
    // The cases take away one needed part at a time: the effect section, a known effect name, the
    // name key, the layer, the frame list. A missing key is reported by the section itself, a
    // missing effect section by the object.
    const Case cases[] = {
        {"[7]\r\nlayer=2\r\nframe=0,9\r\n", "no effect defined.", "Edit::Object::loadEffectIniFile"},
        {objectSection("layer=2\r\nframe=0,9\r\n", "無い効果"), "not found effect.", nullptr},
        {"[7]\r\nlayer=2\r\nframe=0,9\r\n[7.0]\r\nX=1\r\n", "ini file parameter undefined.",
         "System::IniFile::SectionRef::getValue"},
        {"[7]\r\nframe=0,9\r\n", "ini file parameter undefined.", "System::IniFile::SectionRef::getValue"},
        {"[7]\r\nlayer=2\r\n", "ini file parameter undefined.", "System::IniFile::SectionRef::getValue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        expectFailure([&] { read(c.text); }, c.message, c.place ? c.place : "");
        // The cases that name a layer all use layer 2, so an object left behind by one of them
        // would show here.
        EXPECT_TRUE(scene.getLayer(2).objects.empty());
    }
    (void)kPlace;
}

TEST_F(ObjectFileTest, SectionsSaveLoadAndSaveToTheSameBytes) {
    Scene scene(0, 0);
    std::shared_ptr<Object> a = scene.createObject(::Test::NumberSource::kName, 0, 0, 99);
    a->addSection(40);
    a->addSection(70);
    std::shared_ptr<Object> b = scene.createObject(::Test::NumberSource::kName, 2, 10, 30);
    b->name = "b";
    b->camera = false;
    // Starts at 31, directly after the object that ends at 30 on the same layer; neighbours have
    // to survive the round trip without counting as an overlap.
    std::shared_ptr<Object> c = scene.createObject(::Test::NumberFilter::kName, 2, 31, 60);
    auto group = std::make_shared<Edit::Group>();
    a->setGroup(group);
    // The two members sit on different layers with an ungrouped object between them, so the group
    // has to be found again by its number and not by nearness.
    c->setGroup(group);
    // The save below walks the objects listed by each layer, so these lists are brought up to date
    // first.
    scene.updateLayerObjectList();
    // The cast is sound because the first effect is the source the object was created from. The
    // changed value makes sure that more than defaults goes through the file.
    static_cast<::Test::NumberSource&>(*a->effects[0]).x.keyValues[0] = 125;

    auto save = [&](const Scene& from, const std::shared_ptr<Object>& focus) {
        return written([&](System::IniFile::Save& writer) {
            // A new map for each save, so the group numbers start at 1 again. A map kept from the
            // first save would number the copy's groups differently and the texts could not match.
            Edit::GroupIndexMap groups;
            int n = 0;
            for (const auto& layer : from.layers)
                for (const auto& object : layer->objects)
                    LayerObjectManager::saveObjectSection(writer, 0, std::to_string(n++), *object, groups,
                                                          focus.get());
        });
    };
    const std::string text = save(scene, b);
    Scene copy(0, 0);
    Edit::GroupIndexMap groups;
    auto ini = parse(text);
    std::shared_ptr<Object> focus;
    for (int n = 0; n < 3; ++n) {
        std::shared_ptr<Object> object =
            LayerObjectManager::loadObjectIniFile(copy, *ini, ini->findSection(std::to_string(n)), groups);
        // The reader does not report the focus, so the key is read here. It is written only for
        // the focused object; the others give the default 0.
        if (ini->findSection(std::to_string(n)).findValue("focus").toInt(0) != 0)
            focus = object;
    }
    copy.updateLayerObjectList();
    EXPECT_EQ(save(copy, focus), text);
}

TEST_F(ObjectFileTest, ObjectAliasKeepsItsLengthAndOffsetsAndFitsAroundObjects) {
    Scene scene(0, 0);
    std::shared_ptr<Object> source = scene.createObject(::Test::NumberSource::kName, 0, 100, 199);
    source->addSection(150);
    source->name = "元";
    // The last argument decides whether the frame list is written. There is no layer key either
    // way, because the place is chosen when the alias is loaded.
    const std::string alias = written(
        [&](System::IniFile::Save& save) { LayerObjectManager::saveObjectAlias(save, *source, true); });
    EXPECT_TRUE(alias.starts_with("[Object]\r\nframe=100,150,199\r\nname=元\r\n[Object.0]\r\n")) << alias;
    const std::string bare = written(
        [&](System::IniFile::Save& save) { LayerObjectManager::saveObjectAlias(save, *source, false); });
    EXPECT_TRUE(bare.starts_with("[Object]\r\nname=元\r\n[Object.0]\r\n")) << bare;

    Scene target(0, 0);
    auto ini = parse(alias);
    // The alias brings its own length, so the end of 5 given here is not used: 100 to 199 becomes
    // 0 to 99, and the mid-point keeps its offset, 150 - 100 = 50.
    std::shared_ptr<Object> placed = LayerObjectManager::loadObjectAliasFile(target, *ini, 1, 0, 5, false);
    EXPECT_EQ(placed->start, 0);
    EXPECT_EQ(placed->end, 99);
    EXPECT_EQ(placed->boundaries, std::vector<std::int32_t>{50});
    EXPECT_EQ(placed->name, "元");
    EXPECT_EQ(::Test::stack(*placed), ::Test::stack(*source));
    target.updateLayerObjectList();

    // Without a frame list the caller's range stays.
    auto bareIni = parse(bare);
    std::shared_ptr<Object> kept = LayerObjectManager::loadObjectAliasFile(target, *bareIni, 2, 300, 340, false);
    // The alias without frames says nothing about length, so both ends given by the caller are
    // kept. This object on layer 2 is also what the shortened alias meets below.
    EXPECT_EQ(kept->start, 300);
    EXPECT_EQ(kept->end, 340);
    target.updateLayerObjectList();

    // Onto a taken place: refused without fit; with fit (mid-points: never shortened) it lands after.
    expectFailure([&] { LayerObjectManager::loadObjectAliasFile(target, *ini, 1, 50, 60, false); }, "object overlap",
                  "");
    std::shared_ptr<Object> after = LayerObjectManager::loadObjectAliasFile(target, *ini, 1, 50, 60, true);
    // Frames 50 to 149 would meet the object at 0 to 99. The first free place after it starts at
    // 100, and all 100 frames are kept, so the end is 199.
    EXPECT_EQ(after->start, 100);
    EXPECT_EQ(after->end, 199);
    target.updateLayerObjectList();

    // Without mid-points a fitted alias may be shortened up to the next object.
    auto shortIni = parse("[Object]\r\nframe=0,99\r\n[Object.0]\r\neffect.name=" +
                          std::string(::Test::NumberFilter::kName) + "\r\n");
    // The end of 0 lies before the start and does no harm, because the alias has a frame list of
    // its own.
    std::shared_ptr<Object> shortened = LayerObjectManager::loadObjectAliasFile(target, *shortIni, 2, 250, 0, true);
    EXPECT_EQ(shortened->start, 250);
    // The full length would reach from 250 to 349, but the next object starts at 300, so the end
    // is cut to 299.
    EXPECT_EQ(shortened->end, 299);

    expectFailure([&] { LayerObjectManager::loadObjectAliasFile(target, *parse("[Other]\r\na=1\r\n"), 0, 0, 9, false); },
                  "no object section.", "Edit::LayerObjectManager::loadObjectAliasFile");
    expectFailure([&] { LayerObjectManager::loadObjectAliasFile(target, *parse("[Object]\r\nname=x\r\n"), 5, 0, 9, false); },
                  "no effect defined.", "Edit::Object::loadEffectIniFile");
    // The object had no effect section and was refused, and nothing of it stays on the layer.
    EXPECT_TRUE(target.getLayer(5).objects.empty());
}

TEST_F(ObjectFileTest, EffectAliasMakesAnObjectFittedBeforeTheNextOne) {
    Scene scene(0, 0);
    // The object in the way: whatever is placed before it on layer 0 can reach frame 49 at most.
    scene.createObject(::Test::NumberSource::kName, 0, 50, 80);
    scene.updateLayerObjectList();
    Object holder(&registry());
    auto filter = registry().findEffect(::Test::NumberFilter::kName).createEffect();
    const std::string alias =
        written([&](System::IniFile::Save& save) { LayerObjectManager::saveEffectAlias(save, *filter); });
    // An effect alias has neither an object section nor frames or a layer, only numbered effect
    // sections, so the loader has to be told the place and the range.
    EXPECT_EQ(alias, "[Effect.0]\r\n" + body(*filter));
    // A second effect added by hand with nothing but its name, which is enough for it to be
    // created.
    auto ini = parse(alias + "[Effect.1]\r\neffect.name=" + ::Test::NumberFilter::kName + "\r\n");
    std::shared_ptr<Object> object = LayerObjectManager::loadObjectAliasFileEffect(scene, *ini, 0, 10, 100);
    EXPECT_EQ(object->start, 10);
    // Frames 10 to 100 were asked for, and the end is cut to 49 without an argument for fitting as
    // the object alias has.
    EXPECT_EQ(object->end, 49);
    EXPECT_EQ(object->effects.size(), 2u);
    // The effects are read from number 0 on. A file that starts with Effect.1 therefore counts as
    // having none.
    expectFailure([&] { LayerObjectManager::loadObjectAliasFileEffect(scene, *parse("[Effect.1]\r\na=1\r\n"), 3, 0, 9); },
                  "no effect defined.", "Edit::Object::loadEffectAliasFile");
    EXPECT_TRUE(scene.getLayer(3).objects.empty());
}

TEST_F(ObjectFileTest, SeveralObjectsAliasSavesLoadsAndSavesToTheSameBytes) {
    Scene scene(0, 0);
    std::shared_ptr<Object> a = scene.createObject(::Test::NumberSource::kName, 1, 0, 99);
    a->addSection(30);
    std::shared_ptr<Object> b = scene.createObject(::Test::NumberFilter::kName, 3, 20, 40);
    std::shared_ptr<Object> c = scene.createObject(::Test::NumberSource::kName, 3, 41, 50);
    // Clipping and the group are set on the last object, so its section shows that keys are
    // written per object and the group keeps its number across sections.
    c->clipping = true;
    auto group = std::make_shared<Edit::Group>();
    a->setGroup(group);
    c->setGroup(group);
    const std::string text = written(
        [&](System::IniFile::Save& save) { LayerObjectManager::saveObjectListAlias(save, {a, b, c}); });
    // The frames and layers are written as they are in the scene, not moved to start at zero.
    EXPECT_TRUE(text.starts_with("[0]\r\nlayer=1\r\nframe=0,30,99\r\ngroup=1\r\n[0.0]\r\n")) << text;
    EXPECT_NE(text.find("[2]\r\nlayer=3\r\nframe=41,50\r\nclipping=1\r\ngroup=1\r\n[2.0]\r\n"), std::string::npos);

    auto ini = parse(text);
    std::unique_ptr<Edit::ObjectList> list = LayerObjectManager::loadObjectListFromAliasFile(*ini);
    ASSERT_EQ(list->objects.size(), 3u);
    EXPECT_EQ(list->objects[0]->getGroup(), list->objects[2]->getGroup());
    // An object without a group key stays outside any group, even between two that share one.
    EXPECT_FALSE(list->objects[1]->getGroup());
    EXPECT_EQ(written([&](System::IniFile::Save& save) { LayerObjectManager::saveObjectListAlias(save, list->objects); }),
              text);

    // A missing frame list is treated here like one that is too short, while loadObjectIniFile
    // reports the missing key itself.
    expectFailure([&] { LayerObjectManager::loadObjectListFromAliasFile(*parse("[0]\r\nlayer=0\r\nname=x\r\n")); },
                  "not enough frame number list.", "Edit::LayerObjectManager::pushObjectAliasFileToObjectList");
    expectFailure([&] { LayerObjectManager::loadObjectListFromAliasFile(*parse("[0]\r\nlayer=0\r\nframe=9,3\r\n")); },
                  "invalid frame number list.", "Edit::LayerObjectManager::pushObjectAliasFileToObjectList");
    // Two objects in one place on a layer, in either order; neighbours and other layers are fine.
    const auto placedAt = [](const std::string& secondFrames) {
        std::string text;
        int n = 0;
        // The first and third objects can clash on layer 2, with one on layer 0 between them in
        // the file. The given frames start earlier than those of the first object, so comparing
        // only with the object read just before, or relying on the file's order, would miss the
        // overlap. Taking c_str() gives all three entries the same type.
        for (const std::string& place : {"layer=2\r\nframe=10,50", "layer=0\r\nframe=0,60", secondFrames.c_str()}) {
            const std::string number = std::to_string(n++);
            text += "[" + number + "]\r\n" + place + "\r\n[" + number + ".0]\r\neffect.name=" +
                    ::Test::NumberFilter::kName + "\r\n";
        }
        return text;
    };
    // Frames 5 to 10 and 10 to 50 share frame 10, which is enough to refuse the list.
    expectFailure([&] { LayerObjectManager::loadObjectListFromAliasFile(*parse(placedAt("layer=2\r\nframe=5,10"))); },
                  "object overlap.", "Edit::LayerObjectManager::loadObjectListFromAliasFile");
    // Ending at 9 leaves no shared frame on layer 2. The object on layer 0 covers 0 to 60 and
    // still clashes with neither, as only objects on the same layer are compared.
    EXPECT_EQ(LayerObjectManager::loadObjectListFromAliasFile(*parse(placedAt("layer=2\r\nframe=5,9")))->objects.size(),
              3u);
}

} // namespace
