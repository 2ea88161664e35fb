// The scene entries of the popup menus, the scene tooltip and the queries that let one change reach
// the same effect in every selected object (declared in edit/model/Scene.h).

#include "core/app/SettingService.h"
#include "core/text/String.h"
#include "edit/EditService.h"
#include "edit/EditWindowAccess.h"
#include "edit/model/Scene.h"
#include "effect/EffectBase.h"

namespace Edit {

namespace {

// Builds the scene popup menu and the tooltip text, and finds the counterparts of an object or
// effect among the selected objects. The menu actions capture only scene indices and fetch the
// service again when they run, so an EditService must exist by then; showInfoText checks for it
// itself. The effect queries share one search, getSameEffectObjectsOfSelectedObjects, which
// matches by position and name.
EditService& service() {
    return *EditService::Get();
}

} // namespace

// The create and load entries pass on buttonScene; the others act on this scene's index. A
// negative buttonScene leaves out copy and paste.
void Scene::insertSceneMenu(EditMenuAccess& menu, std::int32_t buttonScene) const {
    // The entries name the scene by index: the menu is modal, but its actions run after it closed.
    const std::int32_t scene = index;
    menu.insertItem("シーンを新規作成", [buttonScene] { service().createSceneFromCurrent(buttonScene); }, true);
    menu.insertItem("シーンを削除", [scene] { service().deleteScene(scene); }, scene != 0);
    menu.insertItem("シーンを複製", [scene] { service().duplicateScene(scene); }, true);
    menu.insertSeparator();
    if (buttonScene >= 0) {
        menu.insertItem("コピー", [scene] { service().copyScene(scene); }, true);
        // Whether there is something to paste is decided while the menu is built, not when the
        // entry is chosen.
        menu.insertItem("貼り付け", [scene] { service().pasteScene(scene); },
                        service().getProject().getCopiedScene() != nullptr);
        menu.insertSeparator();
    }
    menu.insertItem("シーン名を変更", [scene] { service().renameScene(scene); }, true);
    menu.insertItem("シーンの設定", [scene] {
        EditService& edit = service();
        // Looked up again by index, because the scene may be gone when the action runs. The shared
        // pointer keeps it alive until the block ends.
        const std::shared_ptr<Scene> target = edit.getProject().findScene(scene);
        if (target == nullptr)
            return;
        SceneValues values = getSceneValues(*target);
        edit.settingScene(scene, values);
    }, true);
    menu.insertSeparator();
    menu.insertItem("シーンをファイルから作成", [buttonScene] {
        EditService& edit = service();
        if (!edit.scenePrompts.selectOpenFile)
            return;
        const System::FileFilter filter{{"SceneFile (*.scene)", "*.scene"}};
        // No path, no load: an empty optional ends the action without a change.
        if (const std::optional<std::string> path = edit.scenePrompts.selectOpenFile(filter))
            edit.loadScene(*path, buttonScene);
    }, true);
    menu.insertItem("シーンをファイルに保存", [scene] { service().saveScene(scene); }, true);
}

std::string Scene::getInfoText() const {
    // lastFrame counts from 0, hence the 1 added: lastFrame 299 at rate 30 and scale 1 gives 300 *
    // 1 / 30 = 10 seconds. A rate of 0 or less gives 0.
    const double seconds =
        videoRate > 0 ? (static_cast<double>(lastFrame) + 1.0) * videoScale / videoRate : 0.0;
    const Setting::SettingService* settings = Setting::SettingService::Get();
    // Without the setting service the rate is the plain quotient, such as 30000 / 1001, about
    // 29.97; a scale of 0 gives 0 instead of a division by zero.
    const double frameRate = settings != nullptr ? settings->getFrameRate(videoRate, videoScale)
                             : videoScale != 0   ? static_cast<double>(videoRate) / videoScale
                                                 : 0.0;
    std::string text = name + "\nTotalTime: " + System::String::formatTime(seconds) + "\n";
    text += "Video: " + std::to_string(videoWidth) + " x " + std::to_string(videoHeight) + " / " +
            System::String::formatNumber(frameRate) + "fps\n";
    text += "Audio: " + System::String::formatNumber(audioRate / 1000.0) + "khz\n";
    return text;
}

void Scene::showInfoText() const {
    EditService* edit = EditService::Get();
    if (edit != nullptr && edit->scenePrompts.showToolTip)
        edit->scenePrompts.showToolTip(getInfoText());
}

// Looks only at the same position in each object: if the effect is at index 2, an equal one at
// index 3 of another object is not found. The object itself is left out, and the result follows
// the selection's order. An effect that is not in the object gives an empty list.
Scene::ObjectEffectList Scene::getSameEffectObjectsOfSelectedObjects(const Object& object,
                                                                     const Effect::EffectBase& effect) const {
    ObjectEffectList list;
    if (selection.objects.empty())
        return list;
    // Compares addresses, so it finds this very instance and not another effect of the same name.
    const std::int32_t found = object.findEffectIndex([&effect](const auto& entry) { return entry.get() == &effect; });
    if (found < 0)
        return list;
    const auto at = static_cast<std::size_t>(found);
    list.reserve(selection.objects.size());
    for (const std::shared_ptr<Object>& other : selection.objects) {
        if (other.get() == &object || at >= other->effects.size())
            continue;
        const EffectRef& candidate = other->effects[at];
        // One class of effect shares one name pointer.
        if (candidate->name == effect.name)
            list.emplace_back(other, candidate);
    }
    return list;
}

std::vector<Scene::EffectRef> Scene::getSameEffectsOfSelectedObjects(const Object& object,
                                                                     const Effect::EffectBase& effect) const {
    std::vector<EffectRef> effects;
    // The list is a temporary that lives until the loop ends, so its references can be moved out.
    for (auto& [other, found] : getSameEffectObjectsOfSelectedObjects(object, effect))
        effects.push_back(std::move(found));
    return effects;
}

Scene::ObjectEffectList Scene::getSameTypeObjectsOfSelectedObjects(const Object& object) const {
    ObjectEffectList list;
    if (object.effects.empty())
        return list;
    // The first effect stands for the object's type. The names are compared as pointers, not as
    // text.
    const char* const type = object.effects.front()->name;
    list.reserve(selection.objects.size());
    for (const std::shared_ptr<Object>& other : selection.objects) {
        // The effect half of the pair stays null, since the match concerns the whole object;
        // callers must not dereference it.
        if (other.get() != &object && !other->effects.empty() && other->effects.front()->name == type)
            list.emplace_back(other, nullptr);
    }
    return list;
}

} // namespace Edit
