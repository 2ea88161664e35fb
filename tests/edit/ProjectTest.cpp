/*
 * Checks how a project keeps its scenes: looked up by index, listed in a display order of their
 * own, and emptied when they leave. The tests build small projects with getOrCreateScene, change
 * them, and mostly compare the order as a list of scene indices. Scene 0 is the root, which can be
 * neither deleted nor moved from the first place. The tests hold their own shared pointers to
 * scenes and objects, so they can still look at them after the project has let them go.
 */
#include "edit/model/Project.h"

#include "SceneKit.h"
#include "core/file/File.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Edit::Project;
using Edit::Scene;

// Gives the scene indices in the order getSceneList returns them, so a whole order can be compared
// at once.
std::vector<int> sceneOrder(const Project& project) {
    std::vector<int> indices;
    for (const auto& scene : project.getSceneList())
        indices.push_back(scene->index);
    return indices;
}

TEST(Project, ScenesByIndex) {
    Project project;
    EXPECT_EQ(project.findScene(0), nullptr);
    // Number 0 is not offered even in an empty project, as it belongs to the root scene.
    EXPECT_EQ(project.getFreeSceneNumber(), 1);

    std::shared_ptr<Scene> root = project.getOrCreateScene(0);
    std::shared_ptr<Scene> five = project.getOrCreateScene(5);
    std::shared_ptr<Scene> one = project.getOrCreateScene(1);
    EXPECT_EQ(project.getOrCreateScene(5), five);
    EXPECT_EQ(project.findScene(1), one);
    EXPECT_EQ(root->name, "Root");
    EXPECT_EQ(five->name, "Scene5");
    // New scenes go to the end of the display order.
    EXPECT_EQ(root->displayOrder, 0);
    EXPECT_EQ(five->displayOrder, 1);
    EXPECT_EQ(one->displayOrder, 2);
    // The list follows creation, not the index: 5 was made before 1 and stays ahead of it.
    EXPECT_EQ(sceneOrder(project), (std::vector<int>{0, 5, 1}));
    // The lowest unused number from 1 up is taken, here the gap between 1 and 5, not the one after
    // the highest.
    EXPECT_EQ(project.getFreeSceneNumber(), 2);
}

TEST(Project, DeleteScene) {
    Project project;
    project.getOrCreateScene(0);
    std::shared_ptr<Scene> current = project.getOrCreateScene(1);
    std::shared_ptr<Scene> other = project.getOrCreateScene(2);
    project.displayScene = 1;
    std::shared_ptr<Edit::Object> object = ::Test::place(*other, 3, 0, 10);
    other->updateLayerObjectList();

    // The root scene, the scene on display and an unknown index are refused without an error, so
    // the order stays unchanged after all three calls.
    project.deleteScene(0);
    project.deleteScene(1); // the display scene stays
    project.deleteScene(7); // no such scene
    EXPECT_EQ(sceneOrder(project), (std::vector<int>{0, 1, 2}));

    project.deleteScene(2);
    EXPECT_EQ(sceneOrder(project), (std::vector<int>{0, 1}));
    EXPECT_EQ(object->layerIndex, -1); // cleared on the way out
    // Deleting also empties the scene itself: the layers made for the object on layer 3 shrink
    // back to one. The pointer held here would otherwise still show the old contents.
    EXPECT_EQ(other->layers.size(), 1u);
}

TEST(Project, PlaceScene) {
    // Root, A (1) and B (2) in order 0, 1, 2; a new scene N (3) placed next to them.
    enum Reference { None = -1, Root = 0, A = 1, B = 2 };
    const struct {
        const char* name;
        bool before;
        Reference reference;
        std::vector<int> order;
    } cases[] = {
        {"before B", true, B, {0, 1, 3, 2}},
        {"before A", true, A, {0, 3, 1, 2}},
        {"before the root: after it", true, Root, {0, 3, 1, 2}},
        {"before nothing: at the end", true, None, {0, 1, 2, 3}},
        {"after A", false, A, {0, 1, 3, 2}},
        {"after B", false, B, {0, 1, 2, 3}},
        {"after the root", false, Root, {0, 3, 1, 2}},
        {"after nothing: at the end", false, None, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh project for each case, so that one placement does not shift the start of the
        // next.
        Project project;
        for (int index : {0, 1, 2})
            project.getOrCreateScene(index);
        std::shared_ptr<Scene> added = project.getOrCreateScene(3);
        // The raw pointer stays valid after the temporary shared pointer is gone, because the
        // project still owns the scene.
        const Scene* reference = c.reference == None ? nullptr : project.findScene(c.reference).get();
        if (c.before)
            project.placeSceneBefore(*added, reference);
        else
            project.placeSceneAfter(*added, reference);
        EXPECT_EQ(sceneOrder(project), c.order);
        EXPECT_EQ(project.findScene(0)->displayOrder, 0);
    }

    // The root scene keeps its place.
    Project project;
    std::shared_ptr<Scene> root = project.getOrCreateScene(0);
    std::shared_ptr<Scene> a = project.getOrCreateScene(1);
    // Here the root is the scene to be moved, not the reference. Both calls leave the two orders
    // as they were.
    project.placeSceneBefore(*root, a.get());
    project.placeSceneAfter(*root, a.get());
    EXPECT_EQ(root->displayOrder, 0);
    EXPECT_EQ(a->displayOrder, 1);
}

TEST(Project, CopiedScene) {
    Project project;
    project.getOrCreateScene(0);
    EXPECT_EQ(project.getCopiedScene(), nullptr);
    std::shared_ptr<Scene> copied = project.getOrCreateScene(4);
    project.sceneClipboard = copied;
    EXPECT_EQ(project.getCopiedScene(), copied);
    project.deleteScene(4);
    EXPECT_EQ(project.getCopiedScene(), nullptr); // deleted since: nothing to paste
    // A new scene under the copied index is what a paste takes.
    std::shared_ptr<Scene> again = project.getOrCreateScene(4);
    // The clipboard still holds the deleted scene, yet the new one is returned: the copied scene
    // is looked up by its index in the project, not taken from the clipboard pointer.
    EXPECT_EQ(project.getCopiedScene(), again);
}

TEST(Project, Clear) {
    Project project;
    project.setFilePath("%AppData%/work.tvp2");
    // The variable is expanded when the path is set. The expected text is built through FileName
    // too, so the test does not depend on the machine's folders.
    EXPECT_EQ(project.filePath.str(), System::FileName(std::string("%AppData%")).str() + "/work.tvp2");
    std::shared_ptr<Scene> scene = project.getOrCreateScene(3);
    std::shared_ptr<Edit::Object> object = ::Test::place(*scene, 0, 0, 10);
    project.displayScene = 3;
    project.previewScene = 3;
    project.pluginData["Filter"]["key"] = "value";
    project.sceneClipboard = scene;

    project.clear();
    EXPECT_TRUE(project.scenes.empty());
    EXPECT_TRUE(project.pluginData.empty());
    EXPECT_EQ(project.sceneClipboard, nullptr);
    EXPECT_EQ(project.displayScene, 0);
    EXPECT_EQ(project.filePath.str(), "");
    // Clearing takes the objects out of their layers as deleteScene does; an object still held
    // elsewhere does not keep an old layer number.
    EXPECT_EQ(object->layerIndex, -1);
}

} // namespace
