// Project and scene files: what the writers put down, save, load and save giving the same bytes, the
// readers' failures and skips, a save that stops part-way, and the relocation of media paths.

#include "edit/model/Project.h"

#include "EditEffects.h"
#include "core/app/EventService.h"
#include "core/thread/MainThread.h"
#include "edit/NothingLoadedError.h"
#include "edit/model/Scene.h"
#include "effect/item/EffectItemFile.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace {

using Edit::Object;
using Edit::Project;
using Edit::Scene;

// Stands for an effect that names a media file. The relocation test alone registers it, and reads
// its path back through the public `file` item.
class FileSource : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験ファイル入力";
    FileSource() : EffectBase(kName, kInput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<FileSource>(); }
    Effect::EffectItemFile file{itemList, "ファイル", Effect::EffectItemFile::kAllFileFilter};
};

class ProjectFileTest : public ::Test::EditRegistry {
protected:
    // The hook and the question are static members of Project, so they outlive the test that set
    // them. The relocation question captures that test's locals by reference and would dangle if a
    // later test called it.
    void TearDown() override {
        Project::sceneWrittenHook = nullptr;
        Project::setRelocationQuestion(nullptr);
        EditRegistry::TearDown();
    }

    // Two scenes (0 and 5), a group across them, layer properties, focus, plug-in data.
    void fill(Project& project) {
        // Scenes 0 and 5 leave a gap in the indices on purpose, so that a scene's position in the
        // file (scene.1) can be told from its index (5).
        std::shared_ptr<Scene> root = project.getOrCreateScene(0);
        std::shared_ptr<Scene> other = project.getOrCreateScene(5);
        root->name = "根";
        root->background = {1.0f, 0.5f, 0.0f, 1.0f};
        root->displayCamera.position = {1.5f, -2.0f, -500.0f, 1.0f};
        other->gridX = {8, -8};
        std::shared_ptr<Object> a = root->createObject(::Test::NumberSource::kName, 0, 0, 99);
        // Splits the object of frames 0 to 99 at 40, which the writer puts down as the
        // three-number list frame=0,40,99.
        a->addSection(40);
        std::shared_ptr<Object> b = root->createObject(::Test::NumberFilter::kName, 2, 10, 20);
        std::shared_ptr<Object> c = other->createObject(::Test::NumberSource::kName, 1, 5, 9);
        // One Group object is shared by objects of different scenes. The file can only hold a
        // number for it, so a load has to join the two again across the scenes.
        auto group = std::make_shared<Edit::Group>();
        a->setGroup(group);
        c->setGroup(group);
        root->focusObject = b;
        root->expandLayer(1);
        root->layers[1]->properties->name = "一番";
        root->layers[1]->properties->hide = true;
        root->expandLayer(6);
        root->layers[6]->properties->lock = true; // past the last layer holding objects: not written
        // The per-layer lists are brought up to date after the last object is made. The tests here
        // keep this order before they save or look into a layer's objects.
        root->updateLayerObjectList();
        other->updateLayerObjectList();
        project.displayScene = 5;
        // Only alpha and text reach the file. plugin.name is the section's own key, a key holding
        // '=' could not be read back, and the line feed in a value is written as a space. The
        // plug-in with no entries gets neither a section nor a number.
        project.pluginData["plug"] = {
            {"alpha", "1"}, {"plugin.name", "skip"}, {"bad=key", "x"}, {"text", "a\nb"}};
        project.pluginData["empty"] = {};
    }

    ::Test::TempFolder folder;
};

// What the format drops (layer 6, the line feed, two plug-in keys) is already gone after the first
// save. From there a load and a second save must lose nothing more, which the byte comparison at
// the end checks for the whole file.
TEST_F(ProjectFileTest, ProjectSavesLoadsAndSavesToTheSameBytes) {
    Project project;
    fill(project);
    const std::string first = folder / "first.tvp2";
    ::Test::LogCapture log;
    project.saveProjectFile(first);
    const std::string text = ::Test::readBytes(first);
    // file= stays empty although the save has a destination, because the project has no path of
    // its own. The load does not set one either, or the second save would differ here.
    EXPECT_TRUE(
        text.starts_with("[project]\r\nversion=2002801\r\nfile=\r\ndisplay.scene=5\r\npreview.scene=0\r\n"
                         "[scene.0]\r\nscene=0\r\nname=根\r\n"))
        << text;
    // The colour is six hex digits without the alpha: 1.0 gives ff, 0.5 * 255 = 127.5 is rounded
    // up to 128 = 80, and 0.0 gives 00.
    EXPECT_NE(text.find("video.background=ff8000\r\n"), std::string::npos);
    // The first three numbers are x, y and z of the position. Its fourth component, 1.0, is not
    // written, and the last three numbers are zero because fill leaves them unset.
    EXPECT_NE(text.find("display.camera=1.500000,-2.000000,-500.000000,0.000000,0.000000,0.000000\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("[scene.1]\r\nscene=5\r\n"), std::string::npos);
    // The number in the header counts written layers, while layer= names the real one. Layer 1
    // holds no object but lies below layer 2, which does, so its properties are kept.
    EXPECT_NE(text.find("[layer.0]\r\nlayer=1\r\nname=一番\r\nhide=1\r\n"), std::string::npos);
    EXPECT_EQ(text.find("[layer.1]"), std::string::npos); // the locked layer 6 is lost
    // Object sections are numbered through the whole project, not per scene: 0 and 1 belong to
    // scene 0 and 2 to scene 5. Only the object outside scene 0 carries a scene= line here.
    EXPECT_NE(text.find("[0]\r\nlayer=0\r\nframe=0,40,99\r\ngroup=1\r\n[0.0]\r\n"), std::string::npos);
    EXPECT_NE(text.find("[1]\r\nlayer=2\r\nfocus=1\r\nframe=10,20\r\n"), std::string::npos);
    EXPECT_NE(text.find("[2]\r\nlayer=1\r\nscene=5\r\nframe=5,9\r\ngroup=1\r\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("[plugin.0]\r\nplugin.name=plug\r\nalpha=1\r\ntext=a b\r\n")) << text;

    Project copy;
    EXPECT_EQ(copy.loadProjectFile(first), 0);
    ASSERT_TRUE(copy.findScene(5));
    // The focus must be the loaded object itself, found again on layer 2, and not merely an equal
    // one.
    EXPECT_EQ(copy.findScene(0)->focusObject, copy.findScene(0)->getLayer(2).objects.at(0));
    // The two group=1 lines stand under different scenes, yet must lead to one and the same group.
    EXPECT_EQ(copy.findScene(0)->getLayer(0).objects.at(0)->getGroup(),
              copy.findScene(5)->getLayer(1).objects.at(0)->getGroup());
    EXPECT_EQ(copy.pluginData.at("plug").at("text"), "a b");
    const std::string second = folder / "second.tvp2";
    copy.saveProjectFile(second);
    EXPECT_EQ(::Test::readBytes(second), text);
}

// A scene file opens with [scene] rather than [project] and is loaded into a scene the caller
// already has, here scene 0 of a second project.
TEST_F(ProjectFileTest, SceneFileSavesLoadsAndSavesToTheSameBytes) {
    Project project;
    fill(project);
    const std::string path = folder / "one.scene";
    project.saveSceneFile(path, *project.findScene(0));
    const std::string text = ::Test::readBytes(path);
    // Unlike the project file above, the file= line here holds the path the scene is saved to.
    EXPECT_TRUE(text.starts_with("[scene]\r\nversion=2002801\r\nfile=" + path + "\r\nscene=0\r\n")) << text;

    Project other;
    std::shared_ptr<Scene> scene = other.getOrCreateScene(0);
    EXPECT_EQ(other.loadSceneFile(path, *scene), 0);
    EXPECT_EQ(scene->name, "根");
    EXPECT_EQ(scene->getLayer(1).properties->name, "一番");
    // The same path is used again because it is part of the text; another file name alone would
    // make the bytes differ.
    other.saveSceneFile(path, *scene);
    EXPECT_EQ(::Test::readBytes(path), text);

    ::Test::writeBytes(path, "[other]\r\na=1\r\n");
    try {
        // A readable file without a [scene] section is an error, not an empty scene. Only the
        // start of the message is compared, so details may follow it.
        other.loadSceneFile(path, *other.getOrCreateScene(3));
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("scene section not found.")) << e.what();
    }
}

TEST_F(ProjectFileTest, SceneKeysDefaultsCameraAndBackground) {
    Edit::DisplayCamera camera;
    // A camera that was never set turns into an empty string, not into six zeros.
    EXPECT_EQ(camera.toString(), "");
    camera.fromString("1,2,3,4,5"); // five numbers: nothing changes
    EXPECT_EQ(camera.toString(), "");
    // All six parts are there, so the text is accepted. The leading space is skipped and "1x"
    // counts as 1, but "y" ends the reading: the fifth number stays 0 and the valid 6 after it is
    // not used.
    camera.fromString(" 1x,2,3,4,y,6"); // stops at the part that is no number
    EXPECT_EQ(camera.toString(), "1.000000,2.000000,3.000000,4.000000,0.000000,0.000000");

    Scene scene(7, 3);
    // A colour other than the default is set first, so that the check below can tell an empty
    // video.background that resets it from one that is ignored.
    scene.background = {0.5f, 0.5f, 0.5f, 0.0f};
    System::IniFile ini;
    ini.loadMemory("[s]\nvideo.width=640\nvideo.height=480\nvideo.rate=30\nvideo.scale=1\nvideo.background=\n"
                   "display.zoom=5\n");
    scene.loadSection(ini.findSection("s"));
    EXPECT_EQ(scene.background, Media::Color::RGBA{});
    // The section has no display.order, and the value falls back to 7, the scene's first
    // constructor argument, which also decides the default name below.
    EXPECT_EQ(scene.displayOrder, 7);
    // The zoom of 5 in the file is not taken as it stands but comes out as 20.
    EXPECT_EQ(scene.displayZoom.get(), 20);
    EXPECT_EQ(scene.audioRate, 48000);
    EXPECT_EQ(scene.name, Scene::getDefaultName(7));

    // The size has no default to fall back on, unlike the name, the order or the audio rate. The
    // message has to name the missing key so that the user can find the place.
    System::IniFile missing;
    missing.loadMemory("[s]\nvideo.width=640\nvideo.rate=30\nvideo.scale=1\n");
    try {
        scene.loadSection(missing.findSection("s"));
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("ini file parameter undefined.")) << e.what();
        EXPECT_NE(std::string(e.what()).find("key=video.height"), std::string::npos);
    }
}

// One bad object must not cost the rest of the file: the loader skips it, counts it and goes on,
// and tells the user once at the end. A file that cannot be read at all throws instead.
TEST_F(ProjectFileTest, BadObjectsAreSkippedOnceReportedAndUnreadableFilesFail) {
    const std::string path = folder / "bad.tvp2";
    // The least a scene section needs here: size, rate and scale. The second scene asks for
    // display order 9, although only two scenes exist.
    const std::string scene = "[scene.0]\r\nscene=0\r\nvideo.width=64\r\nvideo.height=48\r\nvideo.rate=30\r\n"
                              "video.scale=1\r\n[scene.1]\r\nscene=4\r\nvideo.width=64\r\nvideo.height=48\r\n"
                              "video.rate=30\r\nvideo.scale=1\r\ndisplay.order=9\r\n";
    const std::string effect = std::string("effect.name=") + ::Test::NumberFilter::kName + "\r\n";
    ::Test::writeBytes(path, "[project]\r\nversion=2002801\r\n" + scene +
                                 "[0]\r\nlayer=0\r\nframe=0,9\r\n[0.0]\r\n" + effect +
                                 "[1]\r\nlayer=0\r\nframe=9,5\r\n[1.0]\r\n" + effect +    // bad list
                                 "[2]\r\nlayer=0\r\nframe=5,20\r\n[2.0]\r\n" + effect +   // overlap
                                 "[3]\r\nlayer=-2\r\nframe=30,40\r\n[3.0]\r\n" + effect + // negative layer
                                 "[4]\r\nlayer=1\r\nscene=4\r\nframe=0,9\r\n[4.0]\r\n" + effect);
    System::MainThread mainThread;
    System::Singleton<Event::EventService>::Holder events;
    Project project;
    // The result is the number of objects skipped: 1 has a frame list running backwards (9,5), 2
    // starts at frame 5 while object 0 holds layer 0 up to frame 9, and 3 has layer -2.
    EXPECT_EQ(project.loadProjectFile(path), 3);
    EXPECT_EQ(project.findScene(0)->getLayer(0).objects.size(), 1u);
    // Object 4 comes after the three failures and still loads, into the other scene.
    EXPECT_EQ(project.findScene(4)->getLayer(1).objects.size(), 1u);
    EXPECT_EQ(project.findScene(4)->displayOrder, 1); // renumbered in file order
    // The notice waits in the main thread's queue and appears only when that is processed, so the
    // capture has to start before. Three skipped objects leave one pending call, not three.
    testing::internal::CaptureStderr();
    EXPECT_EQ(mainThread.processPending(), 1u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("一部のオブジェクトの読み込みに失敗しました"),
              std::string::npos);

    Project unreadable;
    EXPECT_THROW(unreadable.loadProjectFile(folder / "missing.tvp2"), std::runtime_error);
    // A directory exists under the name but has no bytes to read; it must fail like the missing
    // file, not pass as an empty project.
    std::filesystem::create_directory(folder / "dir.tvp2");
    EXPECT_THROW(unreadable.loadProjectFile(folder / "dir.tvp2"), std::runtime_error);
}

// A save that throws must neither damage the file already there nor leave a partial one beside it.
TEST_F(ProjectFileTest, ASaveStoppedPartWayLeavesTheOldFile) {
    Project project;
    fill(project);
    const std::string path = folder / "keep.tvp2";
    ::Test::writeBytes(path, "[project]\r\nold=1\r\n");
    // The hook throws at scene 5, the second of the two, so the save is stopped in the middle of
    // its work and not before it began.
    Project::sceneWrittenHook = [](const Scene& scene) {
        if (scene.index == 5)
            throw std::runtime_error("stopped");
    };
    EXPECT_THROW(project.saveProjectFile(path), std::runtime_error);
    EXPECT_EQ(::Test::readBytes(path), "[project]\r\nold=1\r\n");
    // The folder holds the old file and nothing else, so no temporary file stays behind after the
    // failure.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"keep.tvp2"});
}

// A path is changed only if its file is gone, it lies under the old project folder and the
// question is answered with yes. The four paths below each take a different way through these
// conditions.
TEST_F(ProjectFileTest, MissingMediaMovesUnderTheNewFolderOnceAnswered) {
    registry().registerEffect<FileSource>();
    // The capital O matters: it makes the lower-case spelling used at the end differ from this
    // text.
    const std::string oldFolder = folder / "Old";
    const std::string newFolder = folder / "new";
    // Only the old folder is created. The new one never exists, so the moved paths show that the
    // new place is not checked for the file.
    std::filesystem::create_directories(oldFolder);
    ::Test::writeBytes(oldFolder + "/present.png", "x");
    Project project;
    std::shared_ptr<Scene> scene = project.getOrCreateScene(0);
    // The cast is unchecked and holds only because each layer gets one object made from
    // FileSource, whose first effect is that class. It returns a reference, so the test can set
    // the path as well as read it.
    auto pathOf = [&](int layer) -> std::string& {
        return static_cast<FileSource&>(*scene->getLayer(layer).objects.at(0)->effects.at(0)).file.path;
    };
    const std::string lower = [&] {
        std::string text = oldFolder;
        // std::tolower is undefined for negative values other than EOF, and the bytes of a UTF-8
        // path may be negative as char, hence the cast to unsigned char.
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }();
    const std::string paths[] = {oldFolder + "/a.png", oldFolder + "/present.png", "/elsewhere/b.png",
                                 oldFolder + "/sub/c.png"};
    for (int i = 0; i < 4; ++i) {
        scene->createObject(FileSource::kName, i, 0, 9);
        // pathOf looks the object up in the layer's list, so the list must be updated before the
        // path is set; with an empty list, at(0) would throw.
        scene->updateLayerObjectList();
        pathOf(i) = paths[i];
    }
    // No question installed: Cancel, nothing changes.
    project.updateEffectItemFilePath(newFolder + "/p.tvp2", oldFolder + "/p.tvp2");
    EXPECT_EQ(pathOf(0), paths[0]);

    int asked = 0;
    // The counter runs on over the later calls: one question for the two paths that move in the
    // first call, then one more for the path spelt in another case.
    Project::setRelocationQuestion([&](const std::string& text) {
        ++asked;
        EXPECT_TRUE(text.starts_with("プロジェクトファイルのパスが変更されています。"));
        return true;
    });
    // The new project path comes first, then the old one. Only their folders count; neither p.tvp2
    // exists.
    project.updateEffectItemFilePath(newFolder + "/p.tvp2", oldFolder + "/p.tvp2");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(pathOf(0), newFolder + "/a.png");
    EXPECT_EQ(pathOf(1), paths[1]); // still there
    EXPECT_EQ(pathOf(2), paths[2]); // elsewhere
    // The part below the old folder is kept, so sub/ turns up again under the new one.
    EXPECT_EQ(pathOf(3), newFolder + "/sub/c.png");

    // An old folder spelt in another case is asked about, but only exact text is replaced.
    {
        // Path 0 is now the only one that can raise the question: 1 still exists, 2 lies elsewhere
        // and 3 has already moved.
        pathOf(0) = lower + "/gone.png";
        project.updateEffectItemFilePath(newFolder + "/p.tvp2", oldFolder + "/p.tvp2");
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(pathOf(0), lower + "/gone.png");
    }
}

// ---- damaged files ------------------------------------------------------------------------------

using Fault = System::IniFile::DocumentError::Fault;

std::string damaged(const char* name) {
    return ::Test::readBytes(std::string(TAVRIN2_TEST_DAMAGED_DIR) + "/" + name);
}

// Changes the first match only. A text that is not found fails the test, so a damage case cannot
// pass on an undamaged file. It uses EXPECT because googletest's ASSERT macros need a function
// returning void.
std::string replaceOnce(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Counts through the layers' lists over all scenes, so it sees what the loader really placed and
// not what it reported.
std::size_t countObjects(const Project& project) {
    std::size_t count = 0;
    for (const auto& [index, scene] : project.scenes) {
        for (const auto& layer : scene->layers)
            count += layer->objects.size();
    }
    return count;
}

// What a reader made of a file: the objects it loaded or why it failed, and whether the notice came.
struct Outcome {
    // Empty when the read gave no document error; the other members then tell how much was loaded.
    std::optional<Fault> fault;
    std::size_t objects = 0;
    bool notice = false;
    bool nothingLoaded = false; // objects there, none of them read
    // Compares all four members. The cases below that give only three values leave nothingLoaded
    // at false.
    bool operator==(const Outcome&) const = default;
};

// Lets googletest print an outcome readably when a case fails; -1 stands for no fault.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    out << "{fault " << (outcome.fault ? static_cast<int>(*outcome.fault) : -1) << ", objects "
        << outcome.objects << ", notice " << outcome.notice << ", nothing loaded " << outcome.nothingLoaded
        << "}";
    return out;
}

// Turns one damaged text into an Outcome, so that the tests can compare results in a table. It
// keeps the main thread's queue and the event service alive around the reads.
class DamagedFileTest : public ProjectFileTest {
protected:
    // Reads `bytes` from a file as a project, or as a scene file into a new scene.
    Outcome read(const std::string& bytes, bool scene) {
        const std::string path = folder / (scene ? "case.scene" : "case.tvp2");
        ::Test::writeBytes(path, bytes);
        ::Test::LogCapture log;
        Outcome outcome;
        Project project;
        try {
            if (scene)
                project.loadSceneFile(path, *project.getOrCreateScene(1));
            else
                project.loadProjectFile(path);
            // Reached only if the load did not throw, so a failed read reports 0 objects.
            // Exceptions other than the two caught below are not expected and fail the test.
            outcome.objects = countObjects(project);
        } catch (const System::IniFile::DocumentError& e) {
            outcome.fault = e.fault();
        } catch (const Edit::NothingLoadedError&) {
            outcome.nothingLoaded = true;
        }
        // Runs the queued notice while the log is still capturing, and leaves the queue empty for
        // the next read of the same test.
        mainThread.processPending();
        const std::vector<std::string> boxes = log.errorBoxes();
        outcome.notice = !boxes.empty();
        // However many objects were lost, the user gets one box at most, and it must begin with
        // the sentence about partly failed objects; rfind from position 0 tests just that.
        EXPECT_LE(boxes.size(), 1u);
        for (const std::string& box : boxes)
            EXPECT_EQ(box.rfind("一部のオブジェクトの読み込みに失敗しました\n", 0), 0u) << box;
        EXPECT_EQ(::Test::readBytes(path), bytes) << "a reader never writes";
        project.clear();
        return outcome;
    }

    // The event service's worker reads the settings: it runs only while they exist, as in the program.
    void SetUp() override {
        ProjectFileTest::SetUp();
        if (!IsSkipped())
            events.emplace();
    }
    void TearDown() override {
        // The reverse of SetUp: the service ends before the base class tears down what its worker
        // reads.
        events.reset();
        ProjectFileTest::TearDown();
    }

    System::MainThread mainThread;
    // Optional, so that the service can start after the base SetUp and end before the base
    // TearDown, rather than live as long as the fixture.
    std::optional<System::Singleton<Event::EventService>::Holder> events;
};

// The project of good.tvp2 has 12 objects, each of two effects (sections n, n.0 and n.1): 11 in scene 0
// and one in scene 1. Whatever is still there loads; what is not a project fails and says why.
TEST_F(DamagedFileTest, DamagedCopiesOfAProjectTheEditorWrote) {
    const std::string good = damaged("good.tvp2");
    std::string lineFeeds = good;
    std::erase(lineFeeds, '\r');
    const std::string utf16WithoutMark = [] {
        std::string text;
        for (char c : std::string_view("[project]\r\nversion=2002801\r\n")) {
            // A zero byte before each ASCII character makes big-endian UTF-16, here without the
            // mark that would announce it.
            text += '\0';
            text += c;
        }
        return text;
    }();
    // The scene text is made from good.tvp2 by the writer itself, so it follows the current format
    // and holds the 11 objects of scene 0.
    Project loaded;
    loaded.loadProjectFile(std::string(TAVRIN2_TEST_DAMAGED_DIR) + "/good.tvp2");
    loaded.saveSceneFile(folder / "good.scene", *loaded.findScene(0));
    const std::string scene = ::Test::readBytes(folder / "good.scene");
    loaded.clear();

    // The outcome lists fault, objects, notice and, where given, nothingLoaded. A fault means the
    // bytes are no such document at all; damage inside a document gives a lower count and the
    // notice instead.
    struct Case {
        const char* name;
        std::string bytes;
        bool scene;
        Outcome outcome;
    };
    // The counts start from 12. A damaged header or stray line costs the object it belongs to, 11.
    // Turning [9] into a second [8] costs both, 10. A cut in [3.1] leaves 0 to 2, so 3; a cut in
    // [10] leaves 0 to 9, so 10. Zeros starting at [10] cost object 9 too, so 9. A cut in
    // [scene.1] keeps 11, because a scene's objects are written before the next scene's section.
    const Case cases[] = {
        {"as the editor wrote it", good, false, {{}, 12, false}},
        {"line feeds alone", lineFeeds, false, {{}, 12, false}},
        {"a byte-order mark", "\xEF\xBB\xBF" + good, false, {{}, 12, false}},
        {"a broken object header", damaged("broken-header.tvp2"), false, {{}, 11, true}},
        {"a broken first effect header",
         replaceOnce(good, "\r\n[3.0]\r\n", "\r\n[3.0\r\n"),
         false,
         {{}, 11, true}},
        {"a broken last effect header",
         replaceOnce(good, "\r\n[3.1]\r\n", "\r\n{3.1]\r\n"),
         false,
         {{}, 11, true}},
        {"a broken layer header",
         replaceOnce(good, "\r\n[layer.0]\r\n", "\r\n[layer.0}\r\n"),
         false,
         {{}, 11, true}},
        {"a stray line in an object",
         replaceOnce(good, "\r\n[8]\r\n", "\r\n[8]\r\nstray\r\n"),
         false,
         {{}, 11, true}},
        {"an object header twice", replaceOnce(good, "\r\n[9]\r\n", "\r\n[8]\r\n"), false, {{}, 10, true}},
        {"an empty object section",
         replaceOnce(good, "\r\n[9.1]\r\n", "\r\n[99]\r\n[9.1]\r\n"),
         false,
         {{}, 12, true}},
        {"cut inside an object's key", damaged("truncated.tvp2"), false, {{}, 7, true}},
        {"cut inside an effect header", good.substr(0, good.find("\r\n[3.1]") + 4), false, {{}, 3, true}},
        {"cut inside the next object's header",
         good.substr(0, good.find("\r\n[10]") + 4),
         false,
         {{}, 10, true}},
        {"cut inside a scene section",
         good.substr(0, good.find("\r\nvideo.width", good.find("[scene.1]")) + 8),
         false,
         {{}, 11, true}},
        {"empty", damaged("empty.tvp2"), false, {Fault::Empty, 0, false}},
        {"blank lines", "\r\n \r\n\t\r\n", false, {Fault::Empty, 0, false}},
        {"UTF-16 with a byte-order mark", damaged("utf16.tvp2"), false, {Fault::Encoding, 0, false}},
        {"UTF-16 without one", utf16WithoutMark, false, {Fault::Encoding, 0, false}},
        {"binary bytes", damaged("garbage.tvp2"), false, {Fault::NotDocument, 0, false}},
        {"a scene file", scene, false, {Fault::NotDocument, 0, false}},
        {"the project header alone", "[project]\r\n", false, {{}, 0, false}},
        {"an empty project section",
         replaceOnce(good, "[project]\r\nversion=2002801\r\nfile=\r\ndisplay.scene=0\r\npreview.scene=0\r\n",
                     "[project]\r\n"),
         false,
         {{}, 12, false}},
        {"a NUL in an object's frame list", damaged("nul.tvp2"), false, {{}, 11, true}},
        {"a zeroed tail inside an object's key", damaged("zeroed-tail.tvp2"), false, {{}, 7, true}},
        {"a zeroed tail at a line end",
         good.substr(0, good.find("[10]")) + std::string(good.size() - good.find("[10]"), '\0'),
         false,
         {{}, 9, true}},
        {"in the legacy code page", damaged("cp932.tvp2"), false, {{}, 12, false}},
        {"no object readable", damaged("no-object.tvp2"), false, {{}, 0, false, true}},
        {"a scene file without scene keys",
         "[scene]\r\n[0]\r\nlayer=0\r\n",
         true,
         {Fault::NotDocument, 0, false}},
        {"a scene file as written", scene, true, {{}, 11, false}},
        {"a scene file with a broken header",
         replaceOnce(scene, "\r\n[5]\r\n", "\r\n{5]\r\n"),
         true,
         {{}, 10, true}},
        {"an empty scene file", "", true, {Fault::Empty, 0, false}},
        {"a UTF-16 scene file", damaged("utf16.tvp2"), true, {Fault::Encoding, 0, false}},
        {"a project as a scene file", good, true, {Fault::NotDocument, 0, false}},
    };
    for (const Case& test : cases) {
        // Names the case in a failure message, as all of them share the one comparison below.
        SCOPED_TRACE(test.name);
        EXPECT_EQ(read(test.bytes, test.scene), test.outcome);
    }
}

// A file in the legacy code page reads as the same project as the UTF-8 text it was made from, and
// saves as that text.
TEST_F(DamagedFileTest, ALegacyCodePageFileReadsAsItsText) {
    Project project;
    project.loadProjectFile(std::string(TAVRIN2_TEST_DAMAGED_DIR) + "/cp932.tvp2");
    EXPECT_EQ(project.findScene(0)->name, "本編");
    project.saveProjectFile(folder / "again.tvp2");
    // The save does not go back to the old code page: the output equals the UTF-8 file byte for
    // byte.
    EXPECT_EQ(::Test::readBytes(folder / "again.tvp2"), damaged("good.tvp2"));
    EXPECT_EQ(mainThread.processPending(), 0u) << "nothing to tell";
}

// Objects whose effects the registry does not know are kept whole: the user is told once which effects
// were missing, and a save writes every section back as it was read.
TEST_F(DamagedFileTest, ObjectsOfMissingEffectsAreKeptAndWrittenBackAsRead) {
    std::string text = damaged("good.tvp2");
    // Finds the name together with its section header, because the same effect name occurs in many
    // sections. A failed ASSERT leaves only this lambda, not the test, but still marks the test as
    // failed.
    auto rename = [&text](const char* section, const char* from, const char* to) {
        const std::size_t at =
            text.find(std::string("\r\n[") + section + "]\r\neffect.name=" + from + "\r\n");
        ASSERT_NE(at, std::string::npos) << section;
        text.replace(text.find(from, at), std::string_view(from).size(), to);
    };
    // This name is given to two objects, 3 and 5, but must appear only once in the message below,
    // which lists the names in the order they are first met.
    rename("3.0", "図形", "消えた入力");
    rename("5.0", "図形", "消えた入力");
    rename("5.1", "標準描画", "消えた出力");
    rename("7.0", "図形", "消えた効果");
    const std::string path = folder / "missing.tvp2";
    ::Test::writeBytes(path, text);
    ::Test::LogCapture log;
    Project project;
    // An unknown effect is not a failure here: nothing is counted as skipped and all 12 objects
    // are there.
    EXPECT_EQ(project.loadProjectFile(path), 0);
    EXPECT_EQ(countObjects(project), 12u);
    mainThread.processPending();
    EXPECT_EQ(log.errorBoxes(),
              std::vector<std::string>{
                  "次のエフェクトが見つかりません。使っているオブジェクトはエフェクトを働かせず"
                  "にそのまま残します\n消えた入力\n消えた出力\n消えた効果"});
    project.saveProjectFile(folder / "saved.tvp2");
    EXPECT_EQ(::Test::readBytes(folder / "saved.tvp2"), text);

    // Read again, the kept effects stay as they are; without the collector of a file read (an alias),
    // an effect the registry does not know still fails.
    Project again;
    again.loadProjectFile(folder / "saved.tvp2");
    again.saveProjectFile(folder / "again.tvp2");
    EXPECT_EQ(::Test::readBytes(folder / "again.tvp2"), text);
    System::IniFile alias;
    alias.loadMemory("[Effect.0]\r\neffect.name=消えた効果\r\n");
    // This effect name is one the project load above accepted and kept; read as an alias, the same
    // name throws.
    Object object(Effect::EffectService::Get());
    EXPECT_THROW(object.loadEffectAliasFile(alias, nullptr), std::runtime_error);
}

// The tester's case on a larger project the editor writes here: a header with a byte changed in the
// middle, and a copy cut at 40 % inside a frame list.
TEST_F(DamagedFileTest, ALargeProjectDamagedAfterSaving) {
    Project project;
    std::shared_ptr<Scene> root = project.getOrCreateScene(0);
    // Fills three layers with 100 objects each, without overlap: i = 4 goes to layer 1 at frames
    // 10 to 18, and the next one on that layer, i = 7, starts at 20.
    for (int i = 0; i < 300; ++i)
        root->createObject("図形", i % 3, (i / 3) * 10, (i / 3) * 10 + 8);
    root->updateLayerObjectList();
    project.saveProjectFile(folder / "large.tvp2");
    project.clear();
    const std::string text = ::Test::readBytes(folder / "large.tvp2");

    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(read(replaceOnce(text, "\r\n[150]\r\n", "\r\n{150]\r\n"), false), (Outcome{{}, 299, true}));

    // "\r\nframe=" is 8 characters long, so adding 10 leaves two characters of the list:
    // frame=400,408 would end as frame=40, a number that still looks valid but has no end frame.
    const std::size_t cut = text.find("\r\nframe=", text.size() * 4 / 10) + 10;
    std::size_t headers = 0; // object headers before the cut; the last of them is the torn object
    // Only headers after a line break are found, so [project] at the start of the file is not
    // counted. The scene and effect headers are, but they contain a dot and add 0 below.
    for (std::size_t at = text.find("\r\n[", 0); at < cut; at = text.find("\r\n[", at + 1)) {
        const std::size_t end = text.find(']', at);
        headers += text.substr(at + 3, end - at - 3).find('.') == std::string::npos;
    }
    // The last header counted belongs to the torn object, which must be dropped and reported,
    // hence one less.
    EXPECT_EQ(read(text.substr(0, cut), false), (Outcome{{}, headers - 1, true}));
}

} // namespace
