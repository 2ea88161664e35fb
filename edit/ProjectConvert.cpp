// Legacy object file import (edit/ProjectConvert.h), with the readers it adds to
// Edit::LayerObjectManager and Edit::Object and the edit service's entry point.

#include "edit/ProjectConvert.h"

#include "core/log/Exception.h"
#include "core/file/File.h"
#include "core/log/Log.h"
#include "core/app/SettingService.h"
#include "core/log/StdError.h"
#include "dialog/ErrorBox.h"
#include "edit/EditService.h"
#include "edit/EffectManager.h"
#include "edit/LayerObjectManager.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectBase.h"
#include "effect/EffectDefine.h"
#include "effect/EffectService.h"

#include <algorithm>
#include <array>
#include <exception>
#include <stdexcept>
#include <string>

namespace Edit {

namespace {

// These place names go into the exceptions and log lines below, so that a message tells which
// reader refused the input.
constexpr const char* kLoadScene = "Edit::ProjectConvert::loadSceneFromFdo";
constexpr const char* kLoadObject = "Edit::LayerObjectManager::loadObjectFdoFile";
constexpr const char* kLoadEffect = "Edit::Object::loadEffectFdoFile";
constexpr const char* kTrackModeSection = "OldScript.trackmode";
// For these three, "_name" does not say which effect is meant, so getLegacyEffectName looks
// further; another "_name" is passed through as it stands.
constexpr std::array<const char*, 3> kScriptEffects = {"アニメーション効果", "カスタムオブジェクト",
                                                       "カメラ効果"};

// A section of effect.conf; the shared empty section without the settings service.
System::IniFile::SectionRef effectSection(std::string_view name) {
    // Static, so that a section reference handed out from it stays usable after the call returns.
    static const System::IniFile none;
    const Setting::SettingService* settings = Setting::SettingService::Get();
    return settings != nullptr ? settings->effectFile.findSection(name) : none.findSection(name);
}

// Whether an object still on the layer meets start .. end. Objects read so far never overlap and the
// pieces a chain took over (still in the vector until the layers are settled) tile the object that took
// them, so in a layer that stayed in start order the last object starting at or before `end` is the only
// one to look at; a file out of order is searched whole.
bool meetsObjectRead(const LayerObjectList& record, std::int32_t layer, std::int32_t start,
                     std::int32_t end) {
    // With objects at 0..9 and 20..29, the range 5..15 finds the first as the last one starting by
    // 15; it ends at 9, past 5, so they meet. The range 10..19 finds the same object, but 9 is
    // below 10, so the place is free.
    if (!record.needSort) {
        const std::size_t after = record.upperBound(end);
        return after > 0 && record.objects[after - 1]->end >= start;
    }
    // Pieces that detachJoined took over are still in the vector with layer index -1, so the layer
    // test passes them by; their frames are covered by the object that took them.
    return std::any_of(record.objects.begin(), record.objects.end(),
                       [&](const std::shared_ptr<Object>& object) {
                           return object->layerIndex == layer && object->start <= end && start <= object->end;
                       });
}

// Takes an object that failed to read off its layer again; it was the last one added there.
void removeFromLayer(Scene& scene, const std::shared_ptr<Object>& object) {
    // The layer is looked up through layerIndex, so this must come before the index is reset
    // below. The caller's own shared_ptr keeps the object alive once the vector has let go of it.
    LayerObjectList& record = *scene.layers[static_cast<std::size_t>(object->layerIndex)];
    if (!record.objects.empty() && record.objects.back() == object)
        record.objects.pop_back();
    else
        record.removeObject(object.get());
    object->layerIndex = -1;
    object->setGroup(nullptr);
}

// A chain piece merged into the object before it leaves its layer when the layers are settled.
void detachJoined(Scene& scene, Object& piece) {
    // The vector is not touched here: the flags leave that work to updateLayerObjectList, which
    // loadSceneFromFdo calls after its loop. The index is used one last time before it becomes -1,
    // the value by which meetsObjectRead passes the piece by.
    LayerObjectList& record = *scene.layers[static_cast<std::size_t>(piece.layerIndex)];
    record.needPurge = true;
    if (piece.layerRange)
        record.needRangeUpdate = true;
    piece.layerIndex = -1;
    piece.setGroup(nullptr);
}

} // namespace

// ---- the scene ------------------------------------------------------------------------------------

std::int32_t ProjectConvert::loadSceneFromFdo(Scene& scene, const std::string& path) {
    System::IniFile ini;
    // An unreadable file is a failed import, not an empty document.
    if (!ini.loadFile(path, false, true))
        throw System::Exception::fromMessage(kLoadScene, "failed to read file.", ini.path().c_str());
    const System::IniFile::SectionRef header = ini.findSection("fendra");
    if (header.empty())
        throw System::Exception::fromMessage(kLoadScene, "fendra section not found");
    loadFdoHeader(scene, header, System::FileName::getBaseName(ini.path()));

    GroupIndexMap groups;
    std::shared_ptr<Object> previous;
    std::int32_t failed = 0;
    std::string name;
    // Sections are read from "0" up to the first number that finds none, so the count of objects
    // need not be stated in the file.
    for (int n = 0;; ++n) {
        name = std::to_string(n);
        const System::IniFile::SectionRef section = ini.findSection(name);
        if (section.empty())
            break;
        // Each section has its own try, so a failure costs that one object and the loop goes on to
        // the next number.
        try {
            const bool chain = section.findValue("chain").toInt(0) != 0;
            std::shared_ptr<Object> object =
                LayerObjectManager::loadObjectFdoFile(scene, ini, section, groups);
            bool joined = false;
            // A piece marked as a chain with nothing read before it stays an object of its own.
            if (chain && previous) {
                try {
                    joined = object->joinChain(*previous);
                } catch (...) {
                    // loadObjectFdoFile has already put the piece on its layer, so a failed join
                    // has to take it off again; otherwise an object counted as skipped would stay
                    // in the scene.
                    removeFromLayer(scene, object);
                    throw;
                }
            }
            // `previous` moves on only when a piece was not joined, so a run of pieces gathers in
            // one object: with "1" and "2" both chained and joined, both end up in object "0".
            if (joined)
                detachJoined(scene, *object);
            else
                previous = std::move(object);
        } catch (const std::exception& e) {
            System::Log::warn(kLoadScene, "object section %d skipped. (%s)", n, e.what());
            ++failed;
        }
    }
    // Has to wait until the loop is done: it settles the layers, including the joined pieces that
    // detachJoined has flagged.
    scene.updateLayerObjectList();
    if (failed > 0)
        Dialog::postError("%s", "一部のオブジェクトの読み込みに失敗しました");
    return failed;
}

void ProjectConvert::loadFdoHeader(Scene& scene, const System::IniFile::SectionRef& header,
                                   const std::string& name) {
    // The required keys are read into locals first. A missing one throws here, before the scene
    // has been changed; "audio_rate" may be missing and then counts as 48000.
    const std::int32_t width = header.getValue("width").toInt();
    const std::int32_t height = header.getValue("height").toInt();
    const std::int32_t rate = header.getValue("rate").toInt();
    const std::int32_t scale = header.getValue("scale").toInt();
    const std::int32_t audioRate = header.findValue("audio_rate").toInt(48000);
    scene.name = name.empty() ? Scene::getDefaultName(scene.index) : name;
    scene.videoWidth = width;
    scene.videoHeight = height;
    scene.videoRate = rate;
    scene.videoScale = scale;
    scene.audioRate = audioRate;
}

// ---- effects and values ---------------------------------------------------------------------------

std::string ProjectConvert::getLegacyEffectName(const System::IniFile::SectionRef& section) {
    const std::string& legacyName = section.getValue("_name").toString();
    if (std::find(kScriptEffects.begin(), kScriptEffects.end(), legacyName) == kScriptEffects.end())
        return legacyName;
    // An explicit "name" wins. Without one, "type" becomes the key to look up in the settings
    // section "OldScript." followed by the legacy name.
    std::string name = section.findValue("name").toString("");
    if (!name.empty())
        return name;
    const std::string& type = section.getValue("type").toString();
    return effectSection("OldScript." + legacyName).getValue(type).toString();
}

// Example: "10,20,97,5" has mode 97, which is 0x61. The low four bits give movement 1, the bits
// 0x40 and 0x20 give flags 1 + 2, and the result is "10,20,", the table's entry for "1", then
// ",3|5". If the table names 1 as "SingleSection", the flags become 7.
std::string ProjectConvert::convertTrackMode(std::string_view value) {
    std::array<std::string_view, 4> parts;
    std::size_t count = 0;
    // Cuts at commas into at most four parts. An empty part counts too, so "1,,3" has three.
    for (std::size_t from = 0; count < parts.size();) {
        const std::size_t comma = value.find(',', from);
        parts[count++] =
            value.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        if (comma == std::string_view::npos)
            break;
        from = comma + 1;
    }
    if (count < 3)
        return std::string(value);

    // The mode: blanks skipped, up to a control character or "@", where a script movement's name follows.
    std::string_view mode = parts[2];
    std::string digits;
    std::string_view script;
    for (std::size_t i = 0; i < mode.size(); ++i) {
        // Unsigned, because a byte of 0x80 or above could be negative as a plain char and would
        // then pass for a control character.
        const auto c = static_cast<unsigned char>(mode[i]);
        if (c == '@') {
            script = mode.substr(i + 1);
            break;
        }
        if (c < 0x20 || c == 0x7f)
            break;
        if (c != ' ')
            digits += static_cast<char>(c);
    }
    const int number = System::Std::stoi(digits);
    // Keeps 0 to 15, the key into the table; the higher bits are tested one by one below.
    const int movementMode = number & 15;

    const System::IniFile::SectionRef table = effectSection(kTrackModeSection);
    const std::string key = std::to_string(movementMode);
    // An entry in the table wins over the name after "@"; with neither, the movement is empty. The
    // view points into the settings or into `value`, and is copied into the result before the
    // return.
    std::string_view movement = table.contains(key) ? std::string_view(table.findValue(key).text) : script;
    int flags = 0;
    if ((number & 0x40) != 0)
        flags += 1;
    if ((number & 0x20) != 0)
        flags += 2;
    // The default of -1 can't equal a mode of 0 to 15, so a missing key leaves this flag clear.
    if (table.findValue("SingleSection").toInt(-1) == movementMode)
        flags += 4;

    std::string text;
    text.reserve(value.size() + movement.size() + 8);
    text.append(parts[0]).append(",").append(parts[1]).append(",").append(movement).append(",");
    text += std::to_string(flags);
    if (count > 3)
        text.append("|").append(parts[3]);
    return text;
}

// ---- objects --------------------------------------------------------------------------------------

std::shared_ptr<Object> LayerObjectManager::loadObjectFdoFile(Scene& scene, const System::IniFile& ini,
                                                              const System::IniFile::SectionRef& section,
                                                              GroupIndexMap& groups) {
    const std::int32_t layerNumber = section.getValue("layer").toInt();
    const std::int32_t startNumber = section.getValue("start").toInt();
    const std::int32_t endNumber = section.getValue("end").toInt();
    // 1-based in the file; checked before anything is placed, so nothing stays behind on failure.
    if (endNumber < startNumber || startNumber < 1)
        throw System::Exception::fromMessage(kLoadObject, "invalid frame number list.");
    if (layerNumber < 1 || layerNumber > Scene::kMaxLayerCount)
        throw System::Exception::fromMessage(kLoadObject, "invalid layer index.");
    // Layer 1 with frames 1 to 30 becomes layer 0 with frames 0 to 29, the end frame still
    // included.
    const std::int32_t layer = layerNumber - 1;
    const std::int32_t start = startNumber - 1;
    const std::int32_t end = endNumber - 1;
    if (meetsObjectRead(scene.getLayer(layer), layer, start, end))
        throw std::runtime_error("object overlap");

    // From here on the object is on its layer, so whatever throws below must take it off again
    // before the exception goes on to loadSceneFromFdo.
    std::shared_ptr<Object> object = scene.createEmptyObject(layer, start, end);
    try {
        // 0 or a missing key means no group. The map is the caller's and lasts for the whole file,
        // so objects with the same number can share a group.
        const std::int32_t group = section.findValue("group").toInt(0);
        if (group != 0)
            object->setGroup(groups.getGroup(group));
        object->loadEffectFdoFile(ini, section);
    } catch (...) {
        removeFromLayer(scene, object);
        throw;
    }
    return object;
}

void Object::loadEffectFdoFile(const System::IniFile& ini, const System::IniFile::SectionRef& section) {
    camera = section.findValue("camera").toInt(1) != 0;
    const bool overlay = section.findValue("overlay").toInt(0) != 0;
    // The object's own service comes first, the global one is the fallback. Having neither is
    // refused inside the loop, so an object without effect sections is still reported as such.
    Effect::EffectService* registry = effectService != nullptr ? effectService : Effect::EffectService::Get();
    int k = 0;
    for (;; ++k) {
        const System::IniFile::SectionRef effectSection = ini.findSection(section.name(), k);
        if (effectSection.empty())
            break;
        const std::string name = ProjectConvert::getLegacyEffectName(effectSection);
        if (registry == nullptr)
            throw System::Exception::fromMessage(kLoadEffect, "not found effect.", name.c_str());
        Effect::EffectDefine& define = registry->findEffectWithOldName(name);
        // A legacy filter object (a lone filter acting on the layers below) has no counterpart here.
        if (k == 0 && !overlay && define.getType() == Effect::EffectBase::kFilter &&
            define.getMediaType() != Effect::EffectBase::kCamera)
            throw System::Exception::fromMessage(kLoadEffect, "filter object not support");
        // The effect is fetched by the returned position, which need not be the end of the list.
        // at() throws on a position out of range, and the object is then skipped.
        const std::int32_t position = EffectManager(*this).setEffectByDefine(define);
        const std::shared_ptr<Effect::EffectBase> effect = effects.at(static_cast<std::size_t>(position));
        effect->loadFdoSectionParameter(effectSection);
        // Done once the parameters are in, with one more than the number of boundaries: none gives
        // 1, two give 3.
        EffectManager::updateItemValueCount(*effect, static_cast<std::int32_t>(boundaries.size()) + 1);
    }
    if (k == 0)
        throw System::Exception::fromMessage(kLoadEffect, "no effect defined.");
}

// ---- the edit service -----------------------------------------------------------------------------

bool EditService::createSceneFromFdo(const std::string& path) {
    EditScope scope = beginEdit();
    // A free number is taken, so that deleting the scene after a failed import can't remove one
    // that was there before.
    const std::int32_t index = project_.getFreeSceneNumber();
    std::shared_ptr<Scene> scene = project_.getOrCreateScene(index);
    try {
        ProjectConvert::loadSceneFromFdo(*scene, path);
    } catch (const std::exception&) {
        // The factory logged why.
        project_.deleteScene(index);
        Dialog::postError("%s", "シーンの読み込みに失敗しました");
        return false;
    }
    // Reached only after a successful import: the scope is told of the new scene before it becomes
    // the current one.
    scope.notifyScene = true;
    scope.sceneIndex = index;
    setCurrentScene(index);
    System::Log::info("Edit::EditService::updateScene", "set current scnene [%s](%d)", scene->name.c_str(),
                      static_cast<int>(index));
    return true;
}

} // namespace Edit
