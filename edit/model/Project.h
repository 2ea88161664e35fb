#pragma once

// The project: its scenes by index, the current and scene-preview scene, the plug-ins' data and the
// scene clipboard. Scene 0 is the root scene; other indices are free integers from 1 up.
//
// Threads: no locking of its own; the edit service changes it on the main thread under the exclusive
// edit lock.
// Ownership: one instance, a member of the edit service. Scenes are shared (the edit service and open
// edit scopes hold the current one).

#include "core/file/File.h"
#include "edit/model/Scene.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Edit {

class ObjectList;

class Project {
public:
    // ---- project and scene files (edit/ProjectFile.cpp). The writers replace the file only once it
    // is whole (a failure leaves the old file); the readers throw on an unreadable file and on missing
    // scene keys, skip object sections that cannot be read and return how many they skipped (after
    // posting "一部のオブジェクトの読み込みに失敗しました" once).
    void saveProjectFile(const std::string& path) const;
    // Into an empty project; renumbers the display orders 0, 1, 2, ... in file order.
    std::int32_t loadProjectFile(const std::string& path);
    void saveSceneFile(const std::string& path, const Scene& scene) const;
    // Into `scene`, new and empty; the file's scene index and "scene" keys are not used.
    std::int32_t loadSceneFile(const std::string& path, Scene& scene);
    // Media paths under the stored project's folder that no longer exist move under the opened
    // project's folder, once the relocation question is answered yes (asked at the first such path).
    void updateEffectItemFilePath(const std::string& newPath, const std::string& oldPath);

    // The question of updateEffectItemFilePath: true for OK. None installed answers Cancel.
    static void setRelocationQuestion(std::function<bool(const std::string& text)> question);
    // Called after each scene's sections are written; a throw stops the save (tests).
    static inline std::function<void(const Scene&)> sceneWrittenHook;

    // The scene, or none.
    std::shared_ptr<Scene> findScene(std::int32_t index) const;
    // The scene, made when absent; a new scene's display order follows the largest one (0 for the first).
    std::shared_ptr<Scene> getOrCreateScene(std::int32_t index);
    // The smallest index >= 1 without a scene.
    std::int32_t getFreeSceneNumber() const;
    // Clears and removes the scene; nothing for the root scene or the display scene.
    void deleteScene(std::int32_t index);
    // All scenes by display order (by index where two share an order).
    std::vector<std::shared_ptr<Scene>> getSceneList() const;
    // Gives a new scene the place of `reference`, which moves one down with every later scene; after the
    // root when `reference` is the root; at the end without a reference. Nothing for the root scene.
    void placeSceneBefore(Scene& scene, const Scene* reference);
    // Gives a new scene the place right after `reference` (at the end without one), moving every later
    // scene one down. Nothing for the root scene.
    void placeSceneAfter(Scene& scene, const Scene* reference);
    // The project's scene with the index of the copied scene, or none when nothing was copied or that
    // index is gone.
    std::shared_ptr<Scene> getCopiedScene() const;
    // Clears every scene and forgets them, the plug-in data and the scene clipboard; display scene 0, no
    // file path.
    void clear();

    // Path variables expand whenever it is set.
    void setFilePath(std::string path) { filePath = System::FileName(std::move(path)); }

    // The project file as last loaded or saved.
    System::FileName filePath;
    // The current scene.
    std::int32_t displayScene = 0;
    // The scene of the scene preview window. The preview window sets it after an edit scope has let the
    // lock go, while the render workers read it under their hold.
    std::atomic<std::int32_t> previewScene = 0;
    std::unordered_map<std::int32_t, std::shared_ptr<Scene>> scenes;
    // Plug-in name -> key -> value, raw UTF-8 as the plug-ins hand them over.
    std::map<std::string, std::map<std::string, std::string>> pluginData;
    // The scene last copied; no copy is made until it is pasted.
    std::shared_ptr<Scene> sceneClipboard;
    // The objects last copied or cut; filled by the edit commands.
    std::shared_ptr<ObjectList> objectClipboard;

private:
    // The order a new scene takes next to `reference`; without one, past every scene but `scene`.
    std::int32_t referenceOrder(const Scene& scene, const Scene* reference) const;
    // Every non-root scene but `scene` whose order is at least `order` moves one down.
    void shiftScenesFrom(const Scene& scene, std::int32_t order);
};

} // namespace Edit
