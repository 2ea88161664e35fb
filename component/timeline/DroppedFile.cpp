#include "component/timeline/DroppedFile.h"

#include "core/file/File.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Object.h"
#include "effect/EffectService.h"

#include <sys/stat.h>
#include <unistd.h>

namespace Component {

bool isReadableFile(const std::string& path) {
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
    if (object && separateAudio && Edit::EditCommand::canSeparateAudioObject())
        Edit::EditCommand::separateAudioObject();
    return object;
}

} // namespace Component
