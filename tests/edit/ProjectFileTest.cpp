// Project and scene files: what the writers put down, save, load and save giving the same bytes, the
// readers' failures and skips, a save that stops part-way, and the relocation of media paths.

#include "edit/model/Project.h"

#include "EditEffects.h"
#include "core/app/EventService.h"
#include "core/thread/MainThread.h"
#include "edit/model/Scene.h"
#include "effect/item/EffectItemFile.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using Edit::Object;
using Edit::Project;
using Edit::Scene;

class FileSource : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験ファイル入力";
    FileSource() : EffectBase(kName, kInput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<FileSource>(); }
    Effect::EffectItemFile file{itemList, "ファイル", Effect::EffectItemFile::kAllFileFilter};
};

class ProjectFileTest : public ::Test::EditRegistry {
protected:
    void TearDown() override {
        Project::sceneWrittenHook = nullptr;
        Project::setRelocationQuestion(nullptr);
        EditRegistry::TearDown();
    }

    // Two scenes (0 and 5), a group across them, layer properties, focus, plug-in data.
    void fill(Project& project) {
        std::shared_ptr<Scene> root = project.getOrCreateScene(0);
        std::shared_ptr<Scene> other = project.getOrCreateScene(5);
        root->name = "根";
        root->background = {1.0f, 0.5f, 0.0f, 1.0f};
        root->displayCamera.position = {1.5f, -2.0f, -500.0f, 1.0f};
        other->gridX = {8, -8};
        std::shared_ptr<Object> a = root->createObject(::Test::NumberSource::kName, 0, 0, 99);
        a->addSection(40);
        std::shared_ptr<Object> b = root->createObject(::Test::NumberFilter::kName, 2, 10, 20);
        std::shared_ptr<Object> c = other->createObject(::Test::NumberSource::kName, 1, 5, 9);
        auto group = std::make_shared<Edit::Group>();
        a->setGroup(group);
        c->setGroup(group);
        root->focusObject = b;
        root->expandLayer(1);
        root->layers[1]->properties->name = "一番";
        root->layers[1]->properties->hide = true;
        root->expandLayer(6);
        root->layers[6]->properties->lock = true; // past the last layer holding objects: not written
        root->updateLayerObjectList();
        other->updateLayerObjectList();
        project.displayScene = 5;
        project.pluginData["plug"] = {{"alpha", "1"}, {"plugin.name", "skip"}, {"bad=key", "x"}, {"text", "a\nb"}};
        project.pluginData["empty"] = {};
    }

    ::Test::TempFolder folder;
};

TEST_F(ProjectFileTest, ProjectSavesLoadsAndSavesToTheSameBytes) {
    Project project;
    fill(project);
    const std::string first = folder / "first.tvp2";
    ::Test::LogCapture log;
    project.saveProjectFile(first);
    const std::string text = ::Test::readBytes(first);
    EXPECT_TRUE(text.starts_with("[project]\r\nversion=2002801\r\nfile=\r\ndisplay.scene=5\r\npreview.scene=0\r\n"
                                 "[scene.0]\r\nscene=0\r\nname=根\r\n"))
        << text;
    EXPECT_NE(text.find("video.background=ff8000\r\n"), std::string::npos);
    EXPECT_NE(text.find("display.camera=1.500000,-2.000000,-500.000000,0.000000,0.000000,0.000000\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("[scene.1]\r\nscene=5\r\n"), std::string::npos);
    EXPECT_NE(text.find("[layer.0]\r\nlayer=1\r\nname=一番\r\nhide=1\r\n"), std::string::npos);
    EXPECT_EQ(text.find("[layer.1]"), std::string::npos); // the locked layer 6 is lost
    EXPECT_NE(text.find("[0]\r\nlayer=0\r\nframe=0,40,99\r\ngroup=1\r\n[0.0]\r\n"), std::string::npos);
    EXPECT_NE(text.find("[1]\r\nlayer=2\r\nfocus=1\r\nframe=10,20\r\n"), std::string::npos);
    EXPECT_NE(text.find("[2]\r\nlayer=1\r\nscene=5\r\nframe=5,9\r\ngroup=1\r\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("[plugin.0]\r\nplugin.name=plug\r\nalpha=1\r\ntext=a b\r\n")) << text;

    Project copy;
    EXPECT_EQ(copy.loadProjectFile(first), 0);
    ASSERT_TRUE(copy.findScene(5));
    EXPECT_EQ(copy.findScene(0)->focusObject, copy.findScene(0)->getLayer(2).objects.at(0));
    EXPECT_EQ(copy.findScene(0)->getLayer(0).objects.at(0)->getGroup(),
              copy.findScene(5)->getLayer(1).objects.at(0)->getGroup());
    EXPECT_EQ(copy.pluginData.at("plug").at("text"), "a b");
    const std::string second = folder / "second.tvp2";
    copy.saveProjectFile(second);
    EXPECT_EQ(::Test::readBytes(second), text);
}

TEST_F(ProjectFileTest, SceneFileSavesLoadsAndSavesToTheSameBytes) {
    Project project;
    fill(project);
    const std::string path = folder / "one.scene";
    project.saveSceneFile(path, *project.findScene(0));
    const std::string text = ::Test::readBytes(path);
    EXPECT_TRUE(text.starts_with("[scene]\r\nversion=2002801\r\nfile=" + path + "\r\nscene=0\r\n")) << text;

    Project other;
    std::shared_ptr<Scene> scene = other.getOrCreateScene(0);
    EXPECT_EQ(other.loadSceneFile(path, *scene), 0);
    EXPECT_EQ(scene->name, "根");
    EXPECT_EQ(scene->getLayer(1).properties->name, "一番");
    other.saveSceneFile(path, *scene);
    EXPECT_EQ(::Test::readBytes(path), text);

    ::Test::writeBytes(path, "[other]\r\na=1\r\n");
    try {
        other.loadSceneFile(path, *other.getOrCreateScene(3));
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("scene section not found.")) << e.what();
    }
}

TEST_F(ProjectFileTest, SceneKeysDefaultsCameraAndBackground) {
    Edit::DisplayCamera camera;
    EXPECT_EQ(camera.toString(), "");
    camera.fromString("1,2,3,4,5"); // five numbers: nothing changes
    EXPECT_EQ(camera.toString(), "");
    camera.fromString(" 1x,2,3,4,y,6"); // stops at the part that is no number
    EXPECT_EQ(camera.toString(), "1.000000,2.000000,3.000000,4.000000,0.000000,0.000000");

    Scene scene(7, 3);
    scene.background = {0.5f, 0.5f, 0.5f, 0.0f};
    System::IniFile ini;
    ini.loadMemory("[s]\nvideo.width=640\nvideo.height=480\nvideo.rate=30\nvideo.scale=1\nvideo.background=\n"
                   "display.zoom=5\n");
    scene.loadSection(ini.findSection("s"));
    EXPECT_EQ(scene.background, Media::Color::RGBA{});
    EXPECT_EQ(scene.displayOrder, 7);
    EXPECT_EQ(scene.displayZoom.get(), 20);
    EXPECT_EQ(scene.audioRate, 48000);
    EXPECT_EQ(scene.name, Scene::getDefaultName(7));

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

TEST_F(ProjectFileTest, BadObjectsAreSkippedOnceReportedAndUnreadableFilesFail) {
    const std::string path = folder / "bad.tvp2";
    const std::string scene = "[scene.0]\r\nscene=0\r\nvideo.width=64\r\nvideo.height=48\r\nvideo.rate=30\r\n"
                              "video.scale=1\r\n[scene.1]\r\nscene=4\r\nvideo.width=64\r\nvideo.height=48\r\n"
                              "video.rate=30\r\nvideo.scale=1\r\ndisplay.order=9\r\n";
    const std::string effect = std::string("effect.name=") + ::Test::NumberFilter::kName + "\r\n";
    ::Test::writeBytes(path, "[project]\r\n" + scene +
                                 "[0]\r\nlayer=0\r\nframe=0,9\r\n[0.0]\r\n" + effect +
                                 "[1]\r\nlayer=0\r\nframe=9,5\r\n[1.0]\r\n" + effect +         // bad list
                                 "[2]\r\nlayer=0\r\nframe=5,20\r\n[2.0]\r\n" + effect +        // overlap
                                 "[3]\r\nlayer=-2\r\nframe=30,40\r\n[3.0]\r\n" + effect +      // negative layer
                                 "[4]\r\nlayer=1\r\nscene=4\r\nframe=0,9\r\n[4.0]\r\n" + effect);
    System::MainThread mainThread;
    System::Singleton<Event::EventService>::Holder events;
    Project project;
    EXPECT_EQ(project.loadProjectFile(path), 3);
    EXPECT_EQ(project.findScene(0)->getLayer(0).objects.size(), 1u);
    EXPECT_EQ(project.findScene(4)->getLayer(1).objects.size(), 1u);
    EXPECT_EQ(project.findScene(4)->displayOrder, 1); // renumbered in file order
    testing::internal::CaptureStderr();
    EXPECT_EQ(mainThread.processPending(), 1u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("一部のオブジェクトの読み込みに失敗しました"),
              std::string::npos);

    Project unreadable;
    EXPECT_THROW(unreadable.loadProjectFile(folder / "missing.tvp2"), std::runtime_error);
    std::filesystem::create_directory(folder / "dir.tvp2");
    EXPECT_THROW(unreadable.loadProjectFile(folder / "dir.tvp2"), std::runtime_error);
}

TEST_F(ProjectFileTest, ASaveStoppedPartWayLeavesTheOldFile) {
    Project project;
    fill(project);
    const std::string path = folder / "keep.tvp2";
    ::Test::writeBytes(path, "[project]\r\nold=1\r\n");
    Project::sceneWrittenHook = [](const Scene& scene) {
        if (scene.index == 5)
            throw std::runtime_error("stopped");
    };
    EXPECT_THROW(project.saveProjectFile(path), std::runtime_error);
    EXPECT_EQ(::Test::readBytes(path), "[project]\r\nold=1\r\n");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"keep.tvp2"});
}

TEST_F(ProjectFileTest, MissingMediaMovesUnderTheNewFolderOnceAnswered) {
    registry().registerEffect<FileSource>();
    const std::string oldFolder = folder / "Old";
    const std::string newFolder = folder / "new";
    std::filesystem::create_directories(oldFolder);
    ::Test::writeBytes(oldFolder + "/present.png", "x");
    Project project;
    std::shared_ptr<Scene> scene = project.getOrCreateScene(0);
    auto pathOf = [&](int layer) -> std::string& {
        return static_cast<FileSource&>(*scene->getLayer(layer).objects.at(0)->effects.at(0)).file.path;
    };
    const std::string lower = [&] {
        std::string text = oldFolder;
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }();
    const std::string paths[] = {oldFolder + "/a.png", oldFolder + "/present.png", "/elsewhere/b.png",
                                 oldFolder + "/sub/c.png"};
    for (int i = 0; i < 4; ++i) {
        scene->createObject(FileSource::kName, i, 0, 9);
        scene->updateLayerObjectList();
        pathOf(i) = paths[i];
    }
    // No question installed: Cancel, nothing changes.
    project.updateEffectItemFilePath(newFolder + "/p.tvp2", oldFolder + "/p.tvp2");
    EXPECT_EQ(pathOf(0), paths[0]);

    int asked = 0;
    Project::setRelocationQuestion([&](const std::string& text) {
        ++asked;
        EXPECT_TRUE(text.starts_with("プロジェクトファイルのパスが変更されています。"));
        return true;
    });
    project.updateEffectItemFilePath(newFolder + "/p.tvp2", oldFolder + "/p.tvp2");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(pathOf(0), newFolder + "/a.png");
    EXPECT_EQ(pathOf(1), paths[1]); // still there
    EXPECT_EQ(pathOf(2), paths[2]); // elsewhere
    EXPECT_EQ(pathOf(3), newFolder + "/sub/c.png");

    // An old folder spelt in another case is asked about, but only exact text is replaced.
    {
        pathOf(0) = lower + "/gone.png";
        project.updateEffectItemFilePath(newFolder + "/p.tvp2", oldFolder + "/p.tvp2");
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(pathOf(0), lower + "/gone.png");
    }
}

} // namespace
