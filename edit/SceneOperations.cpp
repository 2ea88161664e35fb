// The scene operations of the edit service: switching, creating, duplicating, renaming, setting up,
// deleting, copying, pasting, loading and saving scenes, the scene and layer names, and the frame
// image copy.

#include "core/thread/EditHold.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/thread/MainThread.h"
#include "core/text/TranslateService.h"
#include "dialog/ErrorBox.h"
#include "edit/EditService.h"
#include "edit/command/EditCommand.h"
#include "effect/BuiltinEffects.h"
#include "effect/EffectService.h"
#include "effect/input/FigureLoad.h"
#include "effect/input/MediaInputs.h"
#include "effect/input/ModelLoad.h"
#include "effect/input/TextInput.h"
#include "media/image/ImageBuffer.h"
#include "platform/Clipboard.h"
#include "plugin/InputService.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace Edit {

namespace {

constexpr const char* kUpdateScenePlace = "Edit::EditService::updateScene";
constexpr const char* kUnsupportedFile = "このファイルには対応していません";

FrameImageAccess* installedFrameImage = nullptr;

void logCurrentScene(const Scene& scene) {
    System::Log::info(kUpdateScenePlace, "set current scnene [%s](%d)", scene.name.c_str(), scene.index);
}

// Overwrites the name and all six settings at once, so a caller that wants to change just a few
// must start from getSceneValues, as updateSceneSetting does. The scene's index, layers and
// objects are left alone.
void applyValues(Scene& scene, const SceneValues& values) {
    scene.name = values.name;
    scene.videoWidth = values.width;
    scene.videoHeight = values.height;
    scene.videoRate = values.videoRate;
    scene.videoScale = values.videoScale;
    scene.audioRate = values.audioRate;
    scene.background = values.background;
}

// What a media file sets of a scene: size and rates of its video, the rate of its audio.
void takeMediaValues(SceneSettings& values, const Plugin::InputFile& file) {
    // Video and audio are tested apart, so a file without one of them leaves the caller's values
    // for that part in place.
    if ((file.flag & Plugin::InputFile::kVideo) != 0) {
        values.width = file.width;
        values.height = file.height;
        values.videoRate = static_cast<std::int32_t>(file.rate);
        values.videoScale = static_cast<std::int32_t>(file.scale);
    }
    if ((file.flag & Plugin::InputFile::kAudio) != 0)
        values.audioRate = file.audioRate;
}

// A lastFrame above 0 settles the answer without a scan. At 0 the scene may still hold an object,
// so the layers are searched for one.
bool holdsObjects(const Scene& scene) {
    return scene.lastFrame > 0 || std::any_of(scene.layers.begin(), scene.layers.end(),
                                              [](const auto& layer) { return !layer->objects.empty(); });
}

// A file the scene takes its size and rates from: the input service's, when it opens it.
std::shared_ptr<Plugin::InputFile> openMedia(const std::string& path) {
    Plugin::InputService* input = Plugin::InputService::Get();
    return input != nullptr ? input->getFile(path) : nullptr;
}

} // namespace

// The inverse of applyValues, field for field. A setting added to one has to be added to the
// other, or a trip through the scene dialog would lose it.
SceneValues getSceneValues(const Scene& scene) {
    SceneValues values;
    values.name = scene.name;
    values.width = scene.videoWidth;
    values.height = scene.videoHeight;
    values.videoRate = scene.videoRate;
    values.videoScale = scene.videoScale;
    values.audioRate = scene.audioRate;
    values.background = scene.background;
    return values;
}

void setFrameImageAccess(FrameImageAccess* access) {
    installedFrameImage = access;
}

FrameImageAccess* getFrameImageAccess() {
    return installedFrameImage;
}

bool placeClipboardImage(const std::shared_ptr<Media::ImageBuffer>& image) {
    if (image == nullptr || image->width == 0 || image->height == 0)
        return false;
    const Media::ImageBuffer& source = *image;
    // The callback holds the image by reference, which is valid just as long as the caller's
    // pointer keeps the image, so it must not be kept beyond this call.
    return System::Clipboard::setImage(
        static_cast<std::int32_t>(source.width), static_cast<std::int32_t>(source.height),
        static_cast<std::int32_t>(source.format),
        [&source](const System::BitmapInfoHeader& header, std::uint8_t* bits) { source.convertTo(header, bits); });
}

void EditService::updateScene(std::int32_t index) {
    EditScope scope = beginEdit();
    scope.notifyScene = true;
    scope.sceneIndex = index;
    setCurrentScene(index);
    logCurrentScene(*getCurrentScene());
}

bool EditService::createScene(const SceneValues& values, std::int32_t position) {
    // The dialog works on a copy, which leaves the caller's values alone. Cancel returns before a
    // number is taken or an edit begins, so the project is unchanged.
    SceneValues chosen = values;
    if (!scenePrompts.sceneDialog || !scenePrompts.sceneDialog("シーンを作成", chosen))
        return false;
    const std::int32_t index = project_.getFreeSceneNumber();
    EditScope scope = beginEdit();
    scope.notifyScene = true;
    scope.sceneIndex = index;
    // The number is unused at this point, so the code relies on setCurrentScene to bring the scene
    // into being; getCurrentScene then returns the new scene to be filled.
    setCurrentScene(index);
    std::shared_ptr<Scene> scene = getCurrentScene();
    applyValues(*scene, chosen);
    project_.placeSceneBefore(*scene, project_.findScene(position).get());
    System::Log::info("Edit::EditService::createScene", "set current scnene (create) [%s](%d)",
                      scene->name.c_str(), index);
    return true;
}

bool EditService::createSceneFromCurrent(std::int32_t position) {
    SceneValues values = getSceneValues(*getCurrentScene());
    // createScene asks for the free number again, and gets the same one as long as no scene is
    // added in between. If 3 is free, the dialog is prefilled with the default name for 3.
    values.name = Scene::getDefaultName(project_.getFreeSceneNumber());
    return createScene(values, position);
}

bool EditService::createSceneFromMediaFile(const std::string& path, std::int32_t position) {
    const std::string effectName = Effect::EffectService::getFileEffectName(path);
    if (effectName.empty()) {
        Dialog::postError("%s", kUnsupportedFile);
        return false;
    }
    const System::FileName expanded(path);
    // The base part is filled by position, so reordering the fields of SceneSettings would
    // silently shift these values. The audio rate is taken over from the current scene, and the
    // name is the file's base name.
    SceneValues values{{256, 256, 1, 1, getCurrentScene()->audioRate, Media::Color::RGBA{}},
                       System::FileName::getBaseName(expanded.str())};
    // Figures, texts and models are no media of the input service: their scene keeps the defaults.
    const bool media = effectName != Effect::FigureLoad::kName && effectName != Effect::TextInput::kName &&
                       effectName != Effect::ModelLoad::kName;
    if (media) {
        const std::shared_ptr<Plugin::InputFile> file = openMedia(expanded);
        if (file == nullptr) {
            Dialog::postError("%s", kUnsupportedFile);
            return false;
        }
        // The size for a file without video. A sound file thus gives a 32 by 32 scene at rate 1
        // and scale 1 with its own audio rate, while a 1920 by 1080 movie replaces both sides.
        values.width = values.height = 32;
        takeMediaValues(values, *file);
    }
    if (!createScene(values, position))
        return false;
    // createScene has made the new scene current and ended its edit by now, so the object is
    // created as a step of its own.
    EditCommand::createObject(effectName, 0, 0, EditCommand::droppedFileSetUp(path));
    return true;
}

void EditService::updateSceneSetting(const std::string& path) {
    if (Effect::EffectService::getFileEffectName(path) != Effect::MovieLoad::kName)
        return;
    const std::shared_ptr<Plugin::InputFile> file = openMedia(System::FileName(path));
    if (file == nullptr)
        return;
    EditScope scope = beginEdit();
    scope.notifyScene = true;
    scope.sceneIndex = project_.displayScene;
    // Starting from the scene's present values keeps its name and background, and its audio rate
    // when the movie has no sound, because applyValues writes every one of these fields.
    SceneValues values = getSceneValues(*scope.scene);
    takeMediaValues(values, *file);
    applyValues(*scope.scene, values);
    System::Log::info("Edit::EditService::updateSceneSetting", "update scnene setting");
}

// `values` is both the prefill and the result, so after OK the caller sees what was chosen. An
// unknown index is caught first and opens no dialog.
bool EditService::settingScene(std::int32_t index, SceneValues& values) {
    std::shared_ptr<Scene> scene = project_.findScene(index);
    if (scene == nullptr || !scenePrompts.sceneDialog || !scenePrompts.sceneDialog("シーンの設定", values))
        return false;
    EditScope scope = beginEdit();
    scope.notifyScene = true;
    // The displayed scene is named even when another one is edited, since the view does not move:
    // changing scene 4 while scene 1 is shown passes 1.
    scope.sceneIndex = project_.displayScene;
    applyValues(*scene, values);
    System::Log::info("Edit::EditService::settingScene", "update scnene setting [%s](%d)", scene->name.c_str(),
                      index);
    return true;
}

bool EditService::renameScene(std::int32_t index) {
    std::shared_ptr<Scene> scene = project_.findScene(index);
    if (scene == nullptr || !scenePrompts.inputString)
        return false;
    const std::optional<std::string> name = scenePrompts.inputString("シーン名を変更", "名前", scene->name);
    // Cancel is the missing value. An empty entry is a value and becomes the name.
    if (!name)
        return false;
    EditScope scope = beginEdit();
    scope.notifyScene = true;
    scope.sceneIndex = project_.displayScene;
    scene->name = *name;
    System::Log::info("Edit::EditService::renameScene", "update scnene name [%s](%d)", scene->name.c_str(), index);
    return true;
}

bool EditService::duplicateScene(std::int32_t index) {
    std::shared_ptr<Scene> source = project_.findScene(index);
    if (source == nullptr || !scenePrompts.inputString)
        return false;
    const std::optional<std::string> name = scenePrompts.inputString("シーンを複製", "名前", std::string());
    if (!name)
        return false;
    EditScope scope = beginEdit();
    scope.notifyScene = true;
    scope.sceneIndex = project_.displayScene;
    // Unlike pasteScene, this makes the copy without setCurrentScene, so the displayed scene stays
    // the same. The copy goes after its source, not before a given position.
    std::shared_ptr<Scene> copy = project_.getOrCreateScene(project_.getFreeSceneNumber());
    copy->name = *name;
    copy->copyFrom(*source);
    project_.placeSceneAfter(*copy, source.get());
    System::Log::info("Edit::EditService::duplicateScene", "duplicate scnene [%s]", copy->name.c_str());
    return true;
}

bool EditService::deleteScene(std::int32_t index) {
    // Scene 0 cannot be deleted. The search for a neighbour below relies on this: at least one
    // other scene remains to switch to.
    std::shared_ptr<Scene> scene = index == 0 ? nullptr : project_.findScene(index);
    if (scene == nullptr)
        return false;
    const bool current = index == project_.displayScene;
    // The scene to delete counts as much as the current one: a full scene is never dropped unasked.
    if (holdsObjects(*getCurrentScene()) || holdsObjects(*scene)) {
        const char* question = current ? "現在のシーンを削除しますか？" : "シーンを削除しますか？";
        if (!scenePrompts.confirm || !scenePrompts.confirm(translateMessage(question)))
            return false;
    }
    System::Log::info("Edit::EditService::deleteScene", "delete scnene (%d)", index);
    EditScope scope = beginEdit();
    scope.notifyScene = true;
    scope.sceneIndex = project_.displayScene;
    if (current) {
        const std::vector<std::shared_ptr<Scene>> list = project_.getSceneList();
        const auto at = std::find(list.begin(), list.end(), scene);
        // The following scene is preferred, and the preceding one serves when the deleted scene is
        // last. In a list 0, 2, 5, deleting 2 shows 5 and deleting 5 shows 2.
        const std::shared_ptr<Scene>& next = at + 1 != list.end() ? *(at + 1) : *(at - 1);
        // The switch comes before the deletion below, so the project is not left displaying a
        // scene it no longer has.
        setCurrentScene(next->index);
        scope.sceneIndex = next->index;
        logCurrentScene(*next);
    }
    // A later scene may take the freed index; it must not paste in place of the deleted one.
    if (project_.sceneClipboard == scene)
        project_.sceneClipboard.reset();
    project_.deleteScene(index);
    return true;
}

bool EditService::copyScene(std::int32_t index) {
    std::shared_ptr<Scene> scene = project_.findScene(index);
    if (scene == nullptr)
        return false;
    System::Log::info("Edit::EditService::copyScene", "copy scnene (%d)", index);
    // This shares the live scene and copies nothing; the contents are copied when pasteScene calls
    // copyFrom. The pointer is moved out here, so `scene` must not be used after this line.
    project_.sceneClipboard = std::move(scene);
    return true;
}

bool EditService::pasteScene(std::int32_t position) {
    std::shared_ptr<Scene> source = project_.getCopiedScene();
    if (source == nullptr)
        return false;
    const std::int32_t index = project_.getFreeSceneNumber();
    EditScope scope = beginEdit();
    scope.notifyScene = true;
    scope.sceneIndex = index;
    setCurrentScene(index);
    std::shared_ptr<Scene> scene = getCurrentScene();
    scene->name = source->name;
    scene->copyFrom(*source);
    project_.placeSceneBefore(*scene, project_.findScene(position).get());
    logCurrentScene(*scene);
    System::Log::info("Edit::EditService::pasteScene", "paste scnene [%s](%d)", scene->name.c_str(), index);
    return true;
}

bool EditService::loadScene(const std::string& path, std::int32_t position) {
    const std::int32_t index = project_.getFreeSceneNumber();
    EditScope scope = beginEdit();
    // The scene has to exist before the file can be read into it. The scope is not flagged and the
    // current scene not switched until reading has succeeded; on failure the new scene, perhaps
    // half filled, is deleted again.
    std::shared_ptr<Scene> scene = project_.getOrCreateScene(index);
    try {
        project_.loadSceneFile(path, *scene);
    } catch (const std::exception& exception) {
        System::Log::error("Edit::EditService::loadScene", "%s", exception.what());
        project_.deleteScene(index);
        Dialog::postError(
            "%s", readFailureText("シーンの読み込みに失敗しました", "シーンファイルではありません", exception).c_str());
        return false;
    }
    project_.placeSceneBefore(*scene, project_.findScene(position).get());
    scope.notifyScene = true;
    scope.sceneIndex = index;
    setCurrentScene(index);
    logCurrentScene(*scene);
    System::Log::info("Edit::EditService::loadScene", "load scene [%s](%d)", scene->name.c_str(), index);
    return true;
}

bool EditService::saveScene(std::int32_t index) {
    std::shared_ptr<Scene> scene = project_.findScene(index);
    if (scene == nullptr || !prompts.selectSaveFile)
        return false;
    const System::FileFilter filter{{"SceneFile (*.scene)", "*.scene"}};
    const std::optional<std::string> path =
        prompts.selectSaveFile(System::FileName(scene->name + ".scene").str(), filter);
    if (!path)
        return false;
    try {
        project_.saveSceneFile(*path, *scene);
    } catch (const std::exception& exception) {
        System::Log::error("Edit::EditService::saveScene", "%s", exception.what());
        Dialog::postError("%s", translateMessage("シーンの保存に失敗しました").c_str());
        return false;
    }
    System::Log::info("Edit::EditService::saveScene", "save scene [%s](%d)", scene->name.c_str(), index);
    return true;
}

std::string EditService::getSceneName(std::int32_t index) {
    return scenes_.getSceneName(index);
}

std::shared_ptr<Scene> EditService::findSceneOrThrow(std::int32_t index) {
    // Read as the effect framework's scene queries read: the main thread and threads under a hold
    // need no lock of their own.
    const bool hold = !System::EditHold::isMarked() && !System::MainThread::isMainThread();
    if (hold)
        lock_.lockShared();
    std::shared_ptr<Scene> scene = project_.findScene(index);
    if (hold)
        lock_.unlockShared();
    // Thrown after the unlock: the lock is taken and released by hand, so a throw under it from
    // here would leave it held.
    if (scene == nullptr)
        throw System::Exception::fromMessage("Edit::EditService::findSceneOrThrow", "invalid scene index");
    return scene;
}

std::vector<std::shared_ptr<Scene>> EditService::getSceneChoiceList() const {
    std::vector<std::shared_ptr<Scene>> list = project_.getSceneList();
    // Works on this call's own list, so the project's stays whole. With scenes 0, 1, 2, 3 and 2
    // displayed, the result is 1, 3 in the same order.
    std::erase_if(list, [this](const std::shared_ptr<Scene>& scene) {
        return scene->index == 0 || scene->index == project_.displayScene;
    });
    return list;
}

std::string EditService::getLayerName(std::int32_t layer) const {
    std::string name;
    getLayerName(layer, name);
    return name;
}

void EditService::getLayerName(std::int32_t layer, std::string& name) const {
    std::shared_ptr<Scene> scene = getCurrentScene();
    if (scene != nullptr) {
        // A layer's own name wins, and an empty one means the default made below from word and
        // number.
        const std::string& own = scene->getLayer(layer).properties->name;
        if (!own.empty()) {
            name.assign(own);
            return;
        }
    }
    std::string_view word = "Layer";
    if (Translate::isActive()) {
        if (const Translate::TranslateService* translate = Translate::TranslateService::Get())
            word = translate->translateText(word);
    }
    char number[24];
    // Widened before adding 1, so the largest layer index does not overflow. Layer 0 becomes
    // Layer1 when the word is not translated.
    const int length = std::snprintf(number, sizeof number, "%lld", static_cast<long long>(layer) + 1);
    name.assign(word);
    // A negative result from snprintf means an error, and the number is then left out instead of
    // becoming a huge length.
    name.append(number, static_cast<std::size_t>(std::max(length, 0)));
}

// True means the render side took the request, not that the image has reached the clipboard. A
// null image from the render side posts nothing.
bool EditService::copyFrameImage(bool alpha) {
    FrameImageAccess* render = installedFrameImage;
    std::shared_ptr<Scene> scene = getCurrentScene();
    if (render == nullptr || scene == nullptr)
        return false;
    // The render side may hold the edit lock shared while the main thread waits for it in an edit: the
    // image is posted, never handed over synchronously.
    return render->requestFrame(scene->cursorFrame, alpha, [](std::shared_ptr<Media::ImageBuffer> image) {
        if (image != nullptr)
            System::MainThread::postEventCommand(Event::EventCommandType::SetClipboardImage, std::move(image));
    });
}

} // namespace Edit
