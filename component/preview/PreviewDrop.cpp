/*
 * Decides what files dropped on the edit preview turn into and carries the drop out.
 * classifyPreviewDrop makes the choice for both the drag's tooltip and dropOnPreview, so the two
 * follow the same rules. Language, install and project drops go to their own services; what is
 * left becomes objects at the scene's cursor frame, on the layer findDropLayer picks.
 */
#include "component/preview/PreviewDrop.h"

#include "component/timeline/DroppedFile.h"

#include "core/file/File.h"
#include "core/log/Log.h"
#include "core/text/TranslateService.h"
#include "dialog/ErrorBox.h"
#include "edit/EditService.h"
#include "edit/command/EditCommand.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"
#include "plugin/ModuleService.h"

#include <exception>

namespace Component {

namespace {

std::string extensionOf(const std::string& path) {
    return System::FileName::getExtension(path);
}

} // namespace

// The order of the tests settles mixed lists: the installer judges the whole list before the first
// file's extension counts. After that the first file speaks for all, so {a.tvp2, b.png} is a
// Project once the installer has declined it.
PreviewDropKind classifyPreviewDrop(const std::vector<std::string>& files) {
    if (files.empty())
        return PreviewDropKind::None;
    if (files.size() == 1 && extensionOf(files.front()) == "tvl2")
        return PreviewDropKind::Language;
    if (Plugin::ModuleService::isInstallFileList(files))
        return PreviewDropKind::Install;
    const std::string extension = extensionOf(files.front());
    if (extension == "tvp2")
        return PreviewDropKind::Project;
    if (extension == "object" || Effect::EffectService::isSupportedFile(files.front()))
        return PreviewDropKind::Layer;
    return PreviewDropKind::None;
}

const char* previewDropToolTip(PreviewDropKind kind) {
    switch (kind) {
    case PreviewDropKind::Language:
        return "言語ファイルを設定";
    case PreviewDropKind::Install:
        return "プラグイン・スクリプトのインストール";
    case PreviewDropKind::Project:
        return "プロジェクトを開く";
    case PreviewDropKind::Layer:
        return "レイヤーに追加";
    case PreviewDropKind::None:
        break;
    }
    return nullptr;
}

int32_t findDropLayer(const Edit::Scene& scene, int32_t frame) {
    // With displayLayer 2, lastLayer 4 and layers 2 and 3 covered at the frame, the result is 4;
    // if 4 is covered too, it is 5. A negative displayLayer starts the search at 0.
    int32_t layer = std::max(scene.displayLayer, 0);
    for (; layer <= scene.lastLayer && layer < Edit::Scene::kMaxLayerCount; ++layer)
        if (!scene.getLayer(layer).findObjectAt(frame))
            break;
    return layer;
}

bool dropOnPreview(const std::vector<std::string>& files, bool separateAudio) {
    Edit::EditService* edit = Edit::EditService::Get();
    switch (classifyPreviewDrop(files)) {
    case PreviewDropKind::Language:
        if (Translate::TranslateService* translate = Translate::TranslateService::Get())
            translate->registerLanguageFile(files.front());
        return true;
    case PreviewDropKind::Install:
        if (Plugin::ModuleService* modules = Plugin::ModuleService::Get())
            modules->requestInstall(files);
        return true;
    case PreviewDropKind::Project:
        return edit != nullptr && edit->loadProject(files.front(), true, true, false);
    case PreviewDropKind::None:
        // A non-empty list of kind None still goes on to placeDroppedFiles, whose answer becomes
        // the result.
        if (files.empty())
            return false;
        break;
    case PreviewDropKind::Layer:
        break;
    }
    if (edit == nullptr)
        return false;
    if (edit->settings.adjustSceneByDropFile != 0 && files.size() == 1 &&
        isEmptyScene(*edit->getCurrentScene()))
        edit->updateSceneSetting(files.front());
    // Read after updateSceneSetting, so layer and frame come from the scene as that call leaves
    // it.
    const Edit::Scene& scene = *edit->getCurrentScene();
    const int32_t frame = scene.cursorFrame;
    return placeDroppedFiles(files, findDropLayer(scene, frame), frame, separateAudio);
}

} // namespace Component
