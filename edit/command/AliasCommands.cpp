// The alias commands: placing object aliases, adding effect aliases, saving objects and effects as
// aliases and refreshing the registry's alias list after a save.

#include "core/log/Exception.h"
#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "core/log/Log.h"
#include "dialog/ErrorBox.h"
#include "edit/EditService.h"
#include "edit/EffectManager.h"
#include "edit/LayerObjectManager.h"
#include "edit/ObjectList.h"
#include "edit/command/CommandDialogs.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "effect/EffectService.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

namespace Edit::EditCommand {

namespace {

constexpr const char* kLoadFailed = "エイリアスの読み込みに失敗しました";
constexpr const char* kSaveFailed = "エイリアスの保存に失敗しました";
constexpr std::uint32_t kObjectFlags = Flag::UpdateLayerObject | Flag::NotifyObject | Flag::RefreshTimeSetting;
constexpr std::uint32_t kEffectFlags = Flag::RebuildSetting | Flag::RefreshColorSetting |
                                       Flag::RefreshTextSetting | Flag::NotifyObject | Flag::RefreshTimeSetting;

// A missing service throws. Inside the load commands that ends in the error box; saveObjectAlias
// calls this outside a try, so there it reaches the caller.
EditService& service() {
    EditService* edit = EditService::Get();
    if (edit == nullptr)
        throw System::Exception::fromMessage("Edit::EditCommand", "edit service not created.");
    return *edit;
}

bool endsWith(std::string_view text, std::string_view tail) {
    // The size test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the tail. The match is case-sensitive.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

void loadFailed(const char* place, const std::exception& error) {
    System::Log::error(place, "%s", error.what());
    Dialog::postError("%s", kLoadFailed);
}

void showSaveFailed(CommandDialogs& dialogs) {
    dialogs.showError(kSaveFailed);
}

// Asks for name and label until a name is confirmed, writes the file through `write` and rebuilds the
// registry's aliases.
void saveAlias(const std::string& subject, const char* extension,
               const std::function<void(System::IniFile::Save&)>& write) {
    CommandDialogs* dialogs = getCommandDialogs();
    if (dialogs == nullptr)
        return;
    // The registry is optional: without it the label list is empty and the file is still written,
    // but no alias list is rebuilt.
    Effect::EffectService* effects = Effect::EffectService::Get();
    const std::vector<std::string> labels = effects != nullptr ? effects->getCategoryList() : std::vector<std::string>();
    // Kept outside the loop, so that declining to overwrite brings the dialog back with the name
    // and label already entered.
    std::string name;
    std::string label;
    std::string path;
    for (;;) {
        if (!dialogs->aliasDialog(subject, labels, name, label))
            return;
        if (!isValidAliasName(name)) {
            System::Log::warn("Edit::EditCommand::saveAlias", "invalid alias name : %s", name.c_str());
            showSaveFailed(*dialogs);
            return;
        }
        path = System::FileName("%Alias%/" + name + "." + extension).str();
        std::error_code error;
        // A free name or a confirmed overwrite leaves the loop. The error_code form keeps a failed
        // check from throwing here, outside the try.
        if (!std::filesystem::exists(path, error) ||
            dialogs->confirm("同名のエイリアスが存在しています\n上書きしますか？"))
            break;
    }
    try {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        System::IniFile::Save writer(path);
        write(writer);
        // Closed by hand so the file is complete before the registry rebuilds its list. The
        // category follows the rebuild, once the list can know the new name.
        writer.close();
        if (effects != nullptr) {
            effects->rebuildAliasList();
            effects->setAliasCategory(name, label);
        }
    } catch (const std::exception& error) {
        System::Log::error("Edit::EditCommand::saveAlias", "%s", error.what());
        showSaveFailed(*dialogs);
    }
}

// The object's frame key (unless `frames` is off) and flag keys.
void writeObject(System::IniFile::Save& writer, const Object& object, bool frames) {
    if (frames)
        object.saveFrameKey(writer);
    object.saveFlagKeys(writer);
}

} // namespace

bool isValidAliasName(std::string_view name) {
    // Two dots are refused anywhere, so "a..b" fails as well as "..".
    if (name.empty() || name.find("..") != std::string_view::npos)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // A separator would make the name lead into another folder. The unsigned byte matters for
        // UTF-8 names: 0xE3 is 227 and passes, while as a signed char it would be negative and
        // count as below 0x20.
        return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f;
    });
}

// Adds effects to `object` first, then to each selected object that has the same kind of effect at
// the same index. `before` sets that index and the place to add at; without it index 0 is compared
// and the position is null. With `replace`, the effect at that place is removed once the new ones
// are in. An unknown `before` throws before an effect is changed.
void forEachEffectTarget(Frame& frame, const std::shared_ptr<Object>& object, Effect::EffectBase* before,
                         bool replace, const std::function<void(Object&, const Effect::EffectBase*)>& add) {
    Scene& scene = frame.scene();
    std::shared_ptr<Effect::EffectBase> own;
    std::size_t at = 0;
    if (before != nullptr) {
        const std::int32_t index =
            object->findEffectIndex([before](const auto& entry) { return entry.get() == before; });
        if (index < 0)
            throw System::Exception::fromMessage("Edit::EditCommand", "not found effect.");
        at = static_cast<std::size_t>(index);
        // Holds the effect, so that it stays alive when apply removes it from the list.
        own = object->effects[at];
    }
    // What the others must hold at that index, taken before `object` changes: one class of effect
    // shares one name pointer.
    const char* const kind =
        before != nullptr ? before->name : (object->effects.empty() ? nullptr : object->effects.front()->name);
    // Room for each selected object plus `object`, which need not be selected.
    if (Undo::UndoService* undo = frame.scope().openUndo())
        undo->reserveObjectEffects(scene.selection.objects.size() + 1);
    auto apply = [&](const std::shared_ptr<Object>& target, const std::shared_ptr<Effect::EffectBase>& position) {
        frame.addObjectEffect(target);
        add(*target, position.get());
        EffectManager manager(*target);
        // Removal follows add, because add is given the old effect as its position and needs it
        // still in the list.
        if (replace && position)
            manager.removeEffect(*position);
        manager.updateEffectList();
    };
    apply(object, own);
    if (kind == nullptr)
        return;
    // The scene's same-effect and same-type queries, one object at a time: each object changes only its
    // own effects, so matching it just before its turn finds the same objects without a list of them.
    const ObjectRefs& selected = scene.selection.objects;
    for (std::size_t i = 0; i < selected.size(); ++i) {
        const std::shared_ptr<Object>& other = selected[i];
        // The kind is compared by pointer, not by text. With `before` at index 2, an object with
        // two effects is skipped.
        if (other == object || at >= other->effects.size() || other->effects[at]->name != kind)
            continue;
        apply(other, before != nullptr ? std::shared_ptr<Effect::EffectBase>(other->effects[at]) : nullptr);
    }
}

// A file ending in .effect or holding an Object section makes one object; anything else is read as
// a list and inserted as a whole. The file is read before an edit begins, so an exception from
// reading leaves the scene unchanged.
void loadObjectAlias(const std::string& path, std::int32_t layer, std::int32_t frame) {
    constexpr const char* kPlace = "Edit::EditCommand::loadObjectAlias";
    System::Log::info(kPlace, "load object [%s] layer=%d frame=%d", path.c_str(), layer, frame);
    try {
        System::IniFile ini;
        ini.readFile(path);
        const bool effectAlias = endsWith(path, ".effect");
        if (effectAlias || ini.hasSection("Object")) {
            Frame edit(service(), kObjectFlags);
            Scene& scene = edit.scene();
            const std::int32_t zoom = std::max(scene.displayZoom.get(), 1);
            // The end is farther away the smaller the zoom: frame 50 at zoom 100 gives 50 + 8000 =
            // 8050. The zoom is at least 1 to rule out division by zero, and the sum is made in 64
            // bits and capped.
            const auto end = static_cast<std::int32_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(frame) + 800000 / zoom, INT32_MAX));
            std::shared_ptr<Object> object =
                effectAlias ? LayerObjectManager::loadObjectAliasFileEffect(scene, ini, layer, frame, end)
                            : LayerObjectManager::loadObjectAliasFile(scene, ini, layer, frame, end, true);
            edit.addObjectCreate(object);
            if (scene.focusObject != object)
                edit.setFocus(object);
            return;
        }
        std::unique_ptr<ObjectList> list = LayerObjectManager::loadObjectListFromAliasFile(ini);
        list->calcRange();
        // The offsets move the list's lowest layer and earliest start to the asked place, so
        // calcRange has to run first. Lowest layer 3 placed on layer 5 gives 2; earliest start 100
        // placed on frame 40 gives -60.
        const std::int32_t layerOffset = layer - list->range.lowestLayer;
        std::int32_t frameOffset = frame - list->range.earliestStart;
        Frame edit(service(), kObjectFlags);
        // Each blocked round moves the list later; one that cannot (the frame numbers ran out) ends it.
        for (std::int32_t was = frameOffset; !list->checkSpace(edit.scene(), layerOffset, frameOffset);
             was = frameOffset) {
            if (frameOffset <= was)
                throw System::Exception::fromMessage(kPlace, "invalid frame number list.");
        }
        list->insertToScene(edit.scope(), layerOffset, frameOffset, true);
    } catch (const std::exception& error) {
        loadFailed(kPlace, error);
    }
}

void loadEffectAlias(const std::shared_ptr<Object>& object, const std::string& path, Effect::EffectBase* before,
                     bool replace) {
    constexpr const char* kPlace = "Edit::EditCommand::loadEffectAlias";
    System::Log::info(kPlace, "load effect [%s] layer=%d frame=%d", path.c_str(), object->layerIndex, object->start);
    try {
        System::IniFile ini;
        ini.readFile(path);
        Frame edit(service(), kEffectFlags);
        edit.scope().setObject(object);
        // The file is parsed once and serves each target, which gets its own effect as the
        // position.
        forEachEffectTarget(edit, object, before, replace, [&ini](Object& target, const Effect::EffectBase* position) {
            target.loadEffectAliasFile(ini, position);
        });
    } catch (const std::exception& error) {
        loadFailed(kPlace, error);
    }
}

void saveObjectAlias() {
    const ObjectRefs targets = getTargetObjects(*service().getCurrentScene());
    if (targets.empty())
        return;
    saveAlias("オブジェクト", "object", [&targets](System::IniFile::Save& writer) {
        // A single object goes under Object, the section loadObjectAlias looks for. Several get
        // sections 0, 1, 2 and so on with their layer, and a group index when grouped, and load as
        // a list.
        if (targets.size() == 1) {
            writer.writeSection("Object");
            writeObject(writer, *targets.front(), true);
            targets.front()->saveEffectIniFile(writer, "Object");
            return;
        }
        GroupIndexMap groups;
        for (std::size_t n = 0; n < targets.size(); ++n) {
            const Object& object = *targets[n];
            const std::string section = std::to_string(n);
            writer.writeSection(section);
            writer.writeValue("layer", std::to_string(object.layerIndex));
            writeObject(writer, object, true);
            if (object.getGroup())
                writer.writeValue("group", std::to_string(groups.getGroupIndex(object.getGroup())));
            object.saveEffectIniFile(writer, section);
        }
    });
}

void saveOneObjectAlias(const std::shared_ptr<Object>& object) {
    saveAlias("全体", "object", [&object](System::IniFile::Save& writer) {
        writer.writeSection("Object");
        // Leaves out the frame key, unlike saveObjectAlias.
        writeObject(writer, *object, false);
        object->saveEffectIniFile(writer, "Object");
    });
}

void saveEffectAlias(const std::shared_ptr<Effect::EffectBase>& effect) {
    saveAlias(effect->getDisplayName(), "effect", [&effect](System::IniFile::Save& writer) {
        // loadObjectAlias knows such a file by its extension, not by this section.
        writer.writeSection("Effect.0");
        effect->saveIniSectionParameter(writer);
    });
}

} // namespace Edit::EditCommand
