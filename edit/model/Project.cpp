/*
 * Looks up, creates, orders and removes the scenes of a project. The map has no order of its own,
 * so the order shown comes from each scene's displayOrder, which getSceneList sorts by. Placing a
 * scene takes its new order from referenceOrder, moves the other scenes from there on one down
 * with shiftScenesFrom, and then stores it.
 */
#include "edit/model/Project.h"

#include <algorithm>
#include <utility>

namespace Edit {

std::shared_ptr<Scene> Project::findScene(std::int32_t index) const {
    auto found = scenes.find(index);
    return found != scenes.end() ? found->second : nullptr;
}

std::shared_ptr<Scene> Project::getOrCreateScene(std::int32_t index) {
    if (std::shared_ptr<Scene> scene = findScene(index))
        return scene;
    auto scene = std::make_shared<Scene>(index, 0);
    scene->displayOrder = referenceOrder(*scene, nullptr);
    scenes.emplace(index, scene);
    return scene;
}

std::int32_t Project::getFreeSceneNumber() const {
    std::int32_t index = 1;
    while (scenes.contains(index))
        ++index;
    return index;
}

void Project::deleteScene(std::int32_t index) {
    if (index == 0 || index == displayScene)
        return;
    auto found = scenes.find(index);
    if (found == scenes.end())
        return;
    // Other holders may still share the scene, so its objects are taken off their layers before
    // the map lets go.
    found->second->clear();
    scenes.erase(found);
}

std::vector<std::shared_ptr<Scene>> Project::getSceneList() const {
    std::vector<std::shared_ptr<Scene>> list;
    list.reserve(scenes.size());
    for (const auto& [key, scene] : scenes)
        list.push_back(scene);
    // Ties are settled by index, since the order of the hash map would otherwise show through.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a->displayOrder != b->displayOrder ? a->displayOrder < b->displayOrder : a->index < b->index;
    });
    return list;
}

std::int32_t Project::referenceOrder(const Scene& scene, const Scene* reference) const {
    if (reference != nullptr)
        return reference->displayOrder;
    bool any = false;
    std::int32_t largest = 0;
    for (const auto& [key, other] : scenes) {
        if (other.get() == &scene)
            continue;
        // The first other scene sets the value, so negative orders count too: -5 and -3 give -2.
        largest = any ? std::max(largest, other->displayOrder) : other->displayOrder;
        any = true;
    }
    return any ? largest + 1 : 0;
}

void Project::shiftScenesFrom(const Scene& scene, std::int32_t order) {
    for (const auto& [key, other] : scenes) {
        if (other.get() != &scene && other->index != 0 && other->displayOrder >= order)
            ++other->displayOrder;
    }
}

void Project::placeSceneBefore(Scene& scene, const Scene* reference) {
    if (reference != nullptr && reference->index == 0) {
        placeSceneAfter(scene, reference);
        return;
    }
    if (scene.index == 0)
        return;
    const std::int32_t order = referenceOrder(scene, reference);
    // With orders 0, 1, 2 and a reference at 1, the scenes at 1 and 2 become 2 and 3 and the new
    // scene takes 1. The order is read beforehand because the shift changes the reference's own.
    shiftScenesFrom(scene, order);
    scene.displayOrder = order;
}

void Project::placeSceneAfter(Scene& scene, const Scene* reference) {
    if (scene.index == 0)
        return;
    const std::int32_t order = referenceOrder(scene, reference);
    shiftScenesFrom(scene, order + 1);
    scene.displayOrder = order + 1;
}

std::shared_ptr<Scene> Project::getCopiedScene() const {
    return sceneClipboard ? findScene(sceneClipboard->index) : nullptr;
}

void Project::clear() {
    for (const auto& [key, scene] : scenes)
        scene->clear();
    scenes.clear();
    pluginData.clear();
    sceneClipboard.reset();
    objectClipboard.reset();
    displayScene = 0;
    filePath = System::FileName();
}

} // namespace Edit
