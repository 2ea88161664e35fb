/*
 * Turns dropped file paths into timeline objects. placeDroppedFiles walks the paths in order,
 * moves down a layer after each success, and picks either the alias loader or
 * createDroppedFileObject, which asks the effect registry which effect reads the file. The first
 * failure ends the walk without undoing earlier placements.
 */
#include "component/timeline/DroppedFile.h"

#include "core/file/File.h"
#include "core/log/Log.h"
#include "dialog/ErrorBox.h"
#include "edit/command/EditCommand.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"

#include <exception>

#include <sys/stat.h>
#include <unistd.h>

namespace Component {

bool isReadableFile(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file passes. A missing path fails here
    // and the other tests are skipped.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

bool isDroppableFile(const std::string& path) {
    if (!isReadableFile(path))
        return false;
    return System::FileName::getExtension(path) == "object" || Effect::EffectService::isSupportedFile(path);
}

std::shared_ptr<Edit::Object> createDroppedFileObject(const std::string& path, std::int32_t layer,
                                                      std::int32_t frame, bool separateAudio) {
    const std::string effectName = Effect::EffectService::getFileEffectName(path);
    if (effectName.empty())
        return nullptr;
    std::shared_ptr<Edit::Object> object =
        Edit::EditCommand::createObject(effectName, layer, frame, Edit::EditCommand::droppedFileSetUp(path));
    // Neither separation call is told which object to use: they act on the editor's current state,
    // so they must directly follow the creation.
    if (object && separateAudio && Edit::EditCommand::canSeparateAudioObject())
        Edit::EditCommand::separateAudioObject();
    return object;
}

bool placeDroppedFiles(const std::vector<std::string>& files, std::int32_t layer, std::int32_t frame,
                       bool separateAudio) {
    constexpr const char* kUnsupported = "このファイルには対応していません";
    // Held in 64 bits so the increment cannot overflow, and range-checked before it is narrowed.
    // Three files dropped on layer 5 go to layers 5, 6 and 7.
    std::int64_t target = layer;
    for (const std::string& path : files) {
        const bool alias = System::FileName::getExtension(path) == "object";
        // Past the last layer the model refuses the object: the drop ends as for a file nothing reads.
        if (target < 0 || target >= Edit::Scene::kMaxLayerCount || !isReadableFile(path) ||
            (!alias && Effect::EffectService::getFileEffectName(path).empty())) {
            Dialog::postError("%s", kUnsupported);
            return false;
        }
        try {
            const auto at = static_cast<std::int32_t>(target);
            if (alias)
                Edit::EditCommand::loadObjectAlias(path, at, frame);
            else if (!createDroppedFileObject(path, at, frame, separateAudio))
                return false;
        } catch (const std::exception& failure) {
            System::Log::error("Component::placeDroppedFiles", "drop failed [%s]\n%s", path.c_str(),
                               failure.what());
            Dialog::postError("%s", failure.what());
            return false;
        }
        ++target;
    }
    return true;
}

bool isEmptyScene(const Edit::Scene& scene) {
    // A lastLayer of 0 still allows objects on layer 0, so that layer's own list is checked as
    // well.
    return scene.lastFrame < 1 && scene.lastLayer < 1 && scene.getLayer(0).objects.empty();
}

} // namespace Component
