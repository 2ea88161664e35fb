// Project and scene files, the scene keys and the display camera text (declared in
// edit/model/Project.h and edit/model/Scene.h).

#include "core/app/SettingService.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "dialog/ErrorBox.h"
#include "edit/LayerObjectManager.h"
#include "edit/NothingLoadedError.h"
#include "edit/model/Project.h"
#include "edit/model/Scene.h"
#include "effect/EffectBase.h"
#include "effect/UnknownEffect.h"
#include "effect/item/EffectItem.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Edit {

namespace {

// A plug-in's own key, as a project file can hold it: "=" or a line break would read back as another
// key, and a leading "[" or ";" as a section or a comment.
bool isPluginKey(const std::string& key) {
    // Asked on saving and on loading alike. "plugin.name" is excluded because the section itself
    // uses that key for the plug-in's name.
    return !key.empty() && key != "plugin.name" && key.find_first_of("=\r\n") == std::string::npos &&
           key.front() != '[' && key.front() != ';';
}

constexpr const char* kVersion = "2002801";
constexpr const char* kPartialFailure = "一部のオブジェクトの読み込みに失敗しました";
constexpr const char* kUnknownEffects =
    "次のエフェクトが見つかりません。使っているオブジェクトはエフェクトを働かせずにそのまま残します";

// The one place that holds the question, shared by setRelocationQuestion and
// updateEffectItemFilePath. It is created on first use and stays empty until a question is set.
std::function<bool(const std::string&)>& relocationQuestion() {
    static std::function<bool(const std::string&)> question;
    return question;
}

// Writes six decimals, so 0.1f becomes "0.100000" and smaller differences are lost. The largest
// float takes 47 characters with its sign, so the buffer is large enough for a float passed in.
std::string formatFloat(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// A colour whose alpha is not above 0 becomes empty text; otherwise the alpha is dropped. Red 1.0,
// green 0.5 and blue 0.0 give 255, 128 (127.5 rounded away from zero) and 0, written as "ff8000".
std::string formatBackground(const Media::Color::RGBA& color) {
    if (!(color.a > 0.0f))
        return {};
    auto channel = [](float value) {
        // The clamp keeps each channel to two hex digits. A component above 1.0 would otherwise
        // need a third digit, and the text would no longer have six.
        return static_cast<int>(std::clamp(std::lround(static_cast<double>(value) * 255.0), 0L, 255L));
    };
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", channel(color.r), channel(color.g), channel(color.b));
    return text;
}

// The layers and objects of one scene, numbered on from the counters.
void saveLayersAndObjects(System::IniFile::Save& writer, const Scene& scene, std::int32_t sceneIndex,
                          int& layerSection, int& objectSection, GroupIndexMap& groups) {
    // The counters and the group map belong to the caller and run on from scene to scene: if the
    // first scene writes objects "0" to "4", the next one starts at "5". Starting afresh for each
    // scene would give two sections the same name.
    std::string name;
    for (std::int32_t i = 0; i <= scene.lastLayer && static_cast<std::size_t>(i) < scene.layers.size(); ++i) {
        const LayerObjectList& layer = *scene.layers[static_cast<std::size_t>(i)];
        // A layer with default properties gets no section, so the number in "layer.m" is not the
        // layer's index. If just layers 2 and 5 were changed, they are written as "layer.0" and
        // "layer.1", and loadLayers finds the index in their "layer" key.
        if (!layer.properties->isDefault()) {
            writer.writeSection("layer." + std::to_string(layerSection++));
            layer.properties->saveSection(writer, sceneIndex, i);
        }
        for (const std::shared_ptr<Object>& object : layer.objects) {
            name = std::to_string(objectSection++);
            // The focused object is handed over so that its section can be marked; loadObjects
            // restores the focus from the "focus" key.
            LayerObjectManager::saveObjectSection(writer, sceneIndex, name, *object, groups,
                                                  scene.focusObject.get());
        }
    }
}

// A section number as the writers form it: decimal digits, no sign and no leading zero.
std::optional<int> parseSectionNumber(std::string_view text) {
    // Nine digits stay within an int, as 999999999 is below 2147483647. "0" passes but "01" does
    // not: sections are looked up again by the plain form of their number, and "01" would then be
    // searched as "1".
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    int value = 0;
    // The number must reach the end of the text: "12a" stops at the "a" and is refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The numbered sections of a project or scene file, found in one pass: a number missing in the middle
// (its header damaged) must not hide the sections after it, so the readers walk what is there.
struct NumberedSections {
    std::vector<int> scenes;  // "scene.k"
    std::vector<int> layers;  // "layer.m"
    std::vector<int> objects; // "n"
    std::vector<int> plugins; // "plugin.p"
    // (object n, the highest k of its sections "n.k"), by n: a flat list, as a project holds many.
    std::vector<std::pair<int, int>> lastEffect;
    std::unordered_set<int> suspects; // objects that may have lost a section to a bad header

    explicit NumberedSections(const System::IniFile& ini) {
        ini.forEachSection([&](const System::IniFile::SectionRef& section) {
            const std::string_view name = section.name();
            // The first point divides the name: "scene.2" is number 2 of "scene", and "3.1" is
            // effect section 1 of object 3. A name without a point counts only if it is a number,
            // so "project" is passed over here.
            const std::size_t point = name.find('.');
            if (point == std::string_view::npos) {
                if (std::optional<int> n = parseSectionNumber(name))
                    objects.push_back(*n);
                return;
            }
            // What follows the first point must be a number as a whole, so a name such as "1.2.3"
            // is left out.
            const std::optional<int> number = parseSectionNumber(name.substr(point + 1));
            if (!number)
                return;
            const std::string_view base = name.substr(0, point);
            if (base == "scene")
                scenes.push_back(*number);
            else if (base == "layer")
                layers.push_back(*number);
            else if (base == "plugin")
                plugins.push_back(*number);
            else if (std::optional<int> n = parseSectionNumber(base)) {
                // Sections "3.0", "3.1" and "3.2" read in a row leave the single entry (3, 2). If
                // another object's sections come between, a second entry for 3 appears and is
                // merged after the sort.
                if (!lastEffect.empty() && lastEffect.back().first == *n)
                    lastEffect.back().second = std::max(lastEffect.back().second, *number);
                else
                    lastEffect.emplace_back(*n, *number);
            }
        });
        // The readers then go by number, whatever the order in the file. countOrphans also needs
        // the objects sorted, as it searches them by halves.
        for (std::vector<int>* list : {&scenes, &layers, &objects, &plugins})
            std::sort(list->begin(), list->end());
        // A file of ours lists "n.k" in order after "n", so the list is mostly merged as it is read.
        std::sort(lastEffect.begin(), lastEffect.end());
        // Keeps the last pair of each object, which after the sort has the highest k: (1,0),
        // (1,2), (2,1) becomes (1,2), (2,1). `kept` is never ahead of `it`, so the list can be
        // packed in place. findLastEffect relies on there being one entry per object.
        auto kept = lastEffect.begin();
        for (auto it = lastEffect.begin(); it != lastEffect.end(); ++it) {
            if (std::next(it) == lastEffect.end() || std::next(it)->first != it->first)
                *kept++ = *it;
        }
        lastEffect.erase(kept, lastEffect.end());
        for (const System::IniFile::LostHeader& lost : ini.lostHeaders()) {
            if (std::optional<int> owner = lostEffectOwner(lost))
                suspects.insert(*owner);
        }
    }

    // A lost header followed by an effect section is seen by the gap and orphan checks. Before anything
    // else, it may have been the last effect section of the object it follows: that object is suspect.
    // In a file cut inside the header, what is left of the name tells: "[1" may become "[12]" or
    // "[1.1]", "[12" after object 1 cannot be its effect.
    static std::optional<int> lostEffectOwner(const System::IniFile::LostHeader& lost) {
        if (objectOf(lost.after).second)
            return std::nullopt;
        // If the section before the lost header is no object or effect section, for example
        // "layer.2", there is no owner and nothing becomes suspect.
        const std::optional<int> owner = objectOf(lost.before).first;
        // Unless the header was cut short and still shows its "[", the rest of the line is not
        // used as evidence, and the owner stays suspect.
        if (!owner || !lost.cut || !lost.line.starts_with('['))
            return owner;
        const std::string prefix = std::to_string(*owner) + ".";
        const std::string_view left = std::string_view(lost.line).substr(1);
        // Tested both ways because the cut can fall before or after the point. For object 1, "1"
        // is a start of "1.", and "1.3" begins with "1."; both keep it suspect. A bare "[" leaves
        // nothing, which any prefix starts with, so it does too.
        if (prefix.starts_with(left) || left.starts_with(prefix))
            return owner;
        return std::nullopt;
    }

    // The object of "n" or "n.k", and whether it is an effect section.
    static std::pair<std::optional<int>, bool> objectOf(std::string_view name) {
        // Without a point the position is npos, and substr then takes the whole name.
        const std::size_t point = name.find('.');
        const std::optional<int> n = parseSectionNumber(name.substr(0, point));
        if (!n || point == std::string_view::npos)
            return {n, false};
        // A name such as "1.x" belongs to no object, although its first part is a number.
        if (!parseSectionNumber(name.substr(point + 1)))
            return {std::nullopt, false};
        return {n, true};
    }

    // The effect sections "n.0" to the highest "n.k" there is, found once for checking, reading and
    // erasing; a missing one is the shared empty section.
    void findEffects(const System::IniFile& ini, int n, const std::string& name,
                     std::vector<System::IniFile::SectionRef>& effects) const {
        // The caller passes the same vector for each object, so what the last one left must go
        // first. An object without effect sections then ends up with an empty list.
        effects.clear();
        if (const std::pair<int, int>* last = findLastEffect(n)) {
            // Runs through the gaps on purpose: with "4.0" and "4.2" in the file the list has
            // three entries, the middle one empty, and isWhole refuses object 4 because of it.
            for (int k = 0; k <= last->second; ++k)
                effects.push_back(ini.findSection(name, k));
        }
    }

    // An object whose sections all came through: no key line lost, no effect section missing.
    bool isWhole(int n, const System::IniFile::SectionRef& section,
                 const std::vector<System::IniFile::SectionRef>& effects) const {
        // Tells a complete object from one that would read without error but with parts missing.
        // `effects` must come from findEffects for the same n, since the gaps are recognised by
        // its empty entries.
        if (section.empty() || section.damaged() || suspects.contains(n))
            return false;
        // Without effect sections the object reader says why.
        return std::none_of(effects.begin(), effects.end(), [](const System::IniFile::SectionRef& effect) {
            return effect.empty() || effect.damaged();
        });
    }

    // The pointer leads into lastEffect and holds as long as that list is left alone; nothing in
    // this struct changes it once the constructor is done.
    const std::pair<int, int>* findLastEffect(int n) const {
        // Compares the object numbers alone, so the 0 in the searched pair has no meaning. The
        // list must be sorted with one entry per object.
        const auto it = std::lower_bound(lastEffect.begin(), lastEffect.end(), std::pair(n, 0),
                                         [](const auto& a, const auto& b) { return a.first < b.first; });
        return it != lastEffect.end() && it->first == n ? &*it : nullptr;
    }

    // Effect sections whose object section is gone (its header damaged): each such object counts once.
    std::int32_t countOrphans() const {
        std::int32_t count = 0;
        for (const auto& [n, last] : lastEffect) {
            if (!std::binary_search(objects.begin(), objects.end(), n)) {
                System::Log::warn("Edit::Project::loadObjects",
                                  "object section %d skipped. (no object section)", n);
                ++count;
            }
        }
        return count;
    }
};

// Layer sections "layer.m"; `sceneOf` gives the scene a section belongs to. A layer the model cannot
// hold is left out with a warning; returns how many sections were left out.
template <class SceneOf>
std::int32_t loadLayers(const System::IniFile& ini, const NumberedSections& numbered, SceneOf&& sceneOf) {
    std::int32_t skipped = 0;
    // `sceneOf` decides where a layer goes: the project picks the scene by the section's "scene"
    // key, a scene file has just the one scene.
    for (const int m : numbered.layers) {
        const System::IniFile::SectionRef section = ini.findSection("layer", m);
        if (section.empty()) {
            ++skipped;
            continue;
        }
        Scene& scene = sceneOf(section);
        const std::int32_t index = section.getValue("layer").toInt();
        // Checked before expandLayer, so that a wild number in the file can't make the scene grow
        // to that many layers.
        if (index < 0 || index >= Scene::kMaxLayerCount) {
            System::Log::warn("Edit::Project::loadLayers", "invalid layer index. (layer.%d layer=%d)", m,
                              static_cast<int>(index));
            ++skipped;
            continue;
        }
        // Must come before the access below: the layer may lie beyond those the scene has so far.
        scene.expandLayer(index);
        scene.layers[static_cast<std::size_t>(index)]->properties->loadSection(section);
    }
    return skipped;
}

// Object sections "n"; an object that cannot be read, or whose sections did not all come through, is
// skipped and counted. Each object's sections are erased once read, so that the file's keys and the
// objects built from them are not held in memory together.
struct ObjectCount {
    // `failed` includes the orphans, objects whose effect sections are there without their own
    // section, so the two fields need not add up to the number of object sections.
    std::int32_t loaded = 0;
    std::int32_t failed = 0;
};

template <class SceneOf>
ObjectCount loadObjects(System::IniFile& ini, const NumberedSections& numbered, SceneOf&& sceneOf) {
    // One map for the whole file, as on saving, so that a group number means the same in each
    // object section that carries it.
    GroupIndexMap groups;
    std::int32_t loaded = 0;
    // The orphans have no entry in `objects`, so the loop below won't meet them; they are counted
    // up front.
    std::int32_t failed = numbered.countOrphans();
    std::string name;
    std::vector<System::IniFile::SectionRef> effects;
    for (const int n : numbered.objects) {
        name = std::to_string(n);
        const System::IniFile::SectionRef section = ini.findSection(name);
        // Looked up before the check and kept until the end of the round, as the same list serves
        // isWhole, the object reader and the erasing.
        numbered.findEffects(ini, n, name, effects);
        if (!numbered.isWhole(n, section, effects)) {
            System::Log::warn("Edit::Project::loadObjects", "object section %d skipped. (damaged)", n);
            ++failed;
        } else {
            try {
                Scene& scene = sceneOf(section);
                std::shared_ptr<Object> object =
                    LayerObjectManager::loadObjectIniFile(scene, section, effects, groups);
                // Set only once the object has been read, so a failed one can't hold the focus. If
                // several in a scene are marked, the last one read has it.
                if (section.findValue("focus").toInt(0) != 0)
                    scene.focusObject = object;
                ++loaded;
            } catch (const std::exception& e) {
                System::Log::warn("Edit::Project::loadObjects", "object section %d skipped. (%s)", n,
                                  e.what());
                ++failed;
            }
        }
        // Done for refused and failed objects too. The references in `effects` are spent after
        // this; findEffects fills the list anew for the next object.
        for (const System::IniFile::SectionRef& effect : effects)
            ini.eraseSection(effect);
        ini.eraseSection(section);
    }
    return {loaded, failed};
}

// A file whose objects all failed holds nothing that loaded: taken as a project, a save would put an
// empty one over it.
void refuseWhenNothingLoaded(const ObjectCount& objects, const std::string& path, const char* place) {
    // A file without object sections passes, since nothing failed either. With 0 loaded and 3
    // failed it throws; with 1 loaded and 3 failed the load goes on and reportFailures tells of
    // the three.
    if (objects.loaded == 0 && objects.failed > 0)
        throw NothingLoadedError(
            System::Exception::fromMessage(place, "no object could be read.", path.c_str()));
}

// Tells once which effects were missing; their objects keep them as read.
void reportUnknownEffects(const Effect::UnknownEffect::Collector& unknown) {
    if (unknown.names().empty())
        return;
    std::string text = kUnknownEffects;
    for (const std::string& name : unknown.names())
        text += "\n" + name;
    Dialog::postError("%s", text.c_str());
}

// Posts the notice once when anything of the file was left out, saying how much; returns the objects
// left out.
std::int32_t reportFailures(std::int32_t failedObjects, std::int32_t otherSkips, const System::IniFile& ini) {
    // Damaged lines alone are enough for a notice. The result counts objects only: with no failed
    // object and two layer sections left out, the notice appears but 0 is returned.
    if (failedObjects == 0 && otherSkips == 0 && ini.damagedLines() == 0)
        return 0;
    std::string text = kPartialFailure;
    if (failedObjects > 0)
        text += "\n読み込めなかったオブジェクト: " + std::to_string(failedObjects);
    if (otherSkips > 0)
        text += "\n読み込めなかったシーンとレイヤーの設定: " + std::to_string(otherSkips);
    // The number of unreadable lines is given only when neither count above explains the notice.
    if (failedObjects == 0 && otherSkips == 0)
        text += "\n読み取れなかった行: " + std::to_string(ini.damagedLines());
    Dialog::postError("%s", text.c_str());
    return failedObjects;
}

// True for whatever stat can reach, folders included. A failure of another kind, such as a folder
// that may not be entered, counts as not there.
bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string folderOf(const std::string& path) {
    std::string expanded = path;
    System::FileName::expandVariable(expanded);
    std::string folder = System::FileName::getDirectory(expanded);
    // The closing separator makes the folder usable as a prefix: "/work/film/" does not match
    // "/work/film2/a.png", while "/work/film" would.
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\'))
        folder += '/';
    System::FileName::expandVariable(folder);
    return folder;
}

} // namespace

// ---- display camera -----------------------------------------------------------------------------

std::string DisplayCamera::toString() const {
    // This view is written as empty text. fromString leaves the camera as it is when given that,
    // so it comes back as this view in a camera that still has these values.
    if (position[0] == 0.0f && position[1] == 0.0f && position[2] == -1024.0f && target[0] == 0.0f &&
        target[1] == 0.0f && target[2] == 0.0f)
        return {};
    std::string text;
    // Three of the four components of each array are written, position first, then target: six
    // numbers, the count fromString insists on.
    for (const std::array<float, 4>* triple : {&position, &target}) {
        for (int i = 0; i < 3; ++i) {
            if (!text.empty())
                text += ',';
            text += formatFloat((*triple)[static_cast<std::size_t>(i)]);
        }
    }
    return text;
}

void DisplayCamera::fromString(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (true) {
        const std::size_t comma = text.find(',', begin);
        parts.emplace_back(
            text.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin));
        if (comma == std::string_view::npos)
            break;
        begin = comma + 1;
    }
    // Empty text ends up as one empty part, so it stops here and the camera keeps its values. The
    // same goes for a list of another length.
    if (parts.size() != 6)
        return;
    // The order must stay that of toString; the text carries no names that would show a mix-up.
    float* values[6] = {&position[0], &position[1], &position[2], &target[0], &target[1], &target[2]};
    for (std::size_t i = 0; i < 6; ++i) {
        char* end = nullptr;
        const float value = std::strtof(parts[i].c_str(), &end);
        // strtof leaves `end` at the start when it finds no number. Text after a number is
        // accepted, so "1.5x" reads as 1.5.
        if (end == parts[i].c_str())
            return;
        *values[i] = value;
    }
}

// ---- scene keys ---------------------------------------------------------------------------------

void Scene::saveSection(System::IniFile::Save& writer, std::int32_t sceneIndex) const {
    // Ties the section to its scene: the number in the section's own name is a running one and
    // says nothing about the scene's index.
    writer.writeValue("scene", std::to_string(sceneIndex));
    // An empty name is left out; loadSection then gives the scene the default name for its index.
    if (!name.empty()) {
        std::string text = name;
        // A line break inside the value would end it there, and the rest would be read as a line
        // of its own. The replacing is done on a copy, so the scene keeps its name.
        if (System::IniFile::flattenLineBreaks(text))
            System::Log::warn("Edit::Scene::saveSection", "line break in scene name replaced. (scene %d)",
                              static_cast<int>(sceneIndex));
        writer.writeValue("name", text);
    }
    writer.writeValue("video.width", std::to_string(videoWidth));
    writer.writeValue("video.height", std::to_string(videoHeight));
    writer.writeValue("video.rate", std::to_string(videoRate));
    writer.writeValue("video.scale", std::to_string(videoScale));
    writer.writeValue("video.background", formatBackground(background));
    writer.writeValue("audio.rate", std::to_string(audioRate));
    writer.writeValue("cursor.frame", std::to_string(cursorFrame));
    writer.writeValue("cursor.layer", std::to_string(cursorLayer));
    writer.writeValue("preview.frame", std::to_string(previewFrame));
    writer.writeValue("display.frame", std::to_string(displayFrame));
    writer.writeValue("display.layer", std::to_string(displayLayer));
    writer.writeValue("display.zoom", std::to_string(displayZoom.get()));
    writer.writeValue("display.order", std::to_string(displayOrder));
    writer.writeValue("display.camera", displayCamera.toString());
    writer.writeValue("display.grid.x", formatGridList(gridX));
    writer.writeValue("display.grid.y", formatGridList(gridY));
    writer.writeValue("display.grid.width", std::to_string(gridWidth));
    writer.writeValue("display.grid.height", std::to_string(gridHeight));
    writer.writeValue("display.grid.step", formatFloat(gridStep));
    writer.writeValue("display.grid.range", formatFloat(gridRange));
    writer.writeValue("display.tempo.bpm", formatFloat(tempoBeatPerMinute));
    writer.writeValue("display.tempo.beat", std::to_string(tempoBeatTime));
    writer.writeValue("display.tempo.offset", formatFloat(tempoOffsetTime));
}

void Scene::loadSection(const System::IniFile::SectionRef& section) {
    // Defaults come from the settings; without a settings service the scene's own values stand in.
    const Setting::SettingService* settings = Setting::SettingService::Get();
    // Taken before any member is overwritten, since without the settings service the scene's
    // present values are the defaults.
    const std::string defaultGridX = settings != nullptr ? settings->gridX : formatGridList(gridX);
    const std::string defaultGridY = settings != nullptr ? settings->gridY : formatGridList(gridY);
    const std::int32_t defaultGridWidth = settings != nullptr ? settings->gridWidth : gridWidth;
    const std::int32_t defaultGridHeight = settings != nullptr ? settings->gridHeight : gridHeight;
    const float defaultGridStep = settings != nullptr ? settings->gridStep : gridStep;
    const float defaultGridRange = settings != nullptr ? settings->gridRange : gridRange;
    const float defaultBpm = settings != nullptr ? settings->tempoBeatPerMinute : tempoBeatPerMinute;
    const std::int32_t defaultBeat = settings != nullptr ? settings->tempoBeatTime : tempoBeatTime;
    const float defaultOffset = settings != nullptr ? settings->tempoOffsetTime : tempoOffsetTime;
    name = section.findValue("name").toString("");
    if (name.empty())
        name = getDefaultName(index);
    // These four are required: getValue throws when one is missing. The values below use findValue
    // with a default, so an absent key there does not stop the load.
    videoWidth = section.getValue("video.width").toInt();
    videoHeight = section.getValue("video.height").toInt();
    videoRate = section.getValue("video.rate").toInt();
    videoScale = section.getValue("video.scale").toInt();
    background = section.findValue("video.background").toRGBA(Media::Color::RGBA{});
    audioRate = section.findValue("audio.rate").toInt(48000);
    cursorFrame = section.findValue("cursor.frame").toInt(0);
    cursorLayer = section.findValue("cursor.layer").toInt(0);
    previewFrame = section.findValue("preview.frame").toInt(0);
    displayFrame = section.findValue("display.frame").toInt(0);
    displayLayer = section.findValue("display.layer").toInt(0);
    // Keeps the zoom within 20 to 100000: a 5 in the file becomes 20. A missing key keeps the
    // present zoom, passed through the same limits.
    displayZoom = std::clamp(section.findValue("display.zoom").toInt(displayZoom.get()), 20, 100000);
    // Provisional for a project: loadProjectFile numbers the scenes anew once they have been read.
    displayOrder = section.findValue("display.order").toInt(index);
    displayCamera.fromString(section.findValue("display.camera").text);
    // The owner shows whether the key was there at all. A key with empty text is parsed as it
    // stands and must not be replaced by the default list; a missing key is.
    const System::IniFile::VALUE& gridXValue = section.findValue("display.grid.x");
    parseGridList(gridXValue.owner != nullptr ? gridXValue.text : defaultGridX, gridX);
    const System::IniFile::VALUE& gridYValue = section.findValue("display.grid.y");
    parseGridList(gridYValue.owner != nullptr ? gridYValue.text : defaultGridY, gridY);
    gridWidth = section.findValue("display.grid.width").toInt(defaultGridWidth);
    gridHeight = section.findValue("display.grid.height").toInt(defaultGridHeight);
    gridStep = section.findValue("display.grid.step").toFloat(defaultGridStep);
    gridRange = section.findValue("display.grid.range").toFloat(defaultGridRange);
    tempoBeatPerMinute = section.findValue("display.tempo.bpm").toFloat(defaultBpm);
    tempoBeatTime = section.findValue("display.tempo.beat").toInt(defaultBeat);
    tempoOffsetTime = section.findValue("display.tempo.offset").toFloat(defaultOffset);
}

// ---- project and scene files --------------------------------------------------------------------

void Project::setRelocationQuestion(std::function<bool(const std::string& text)> question) {
    // Replaces the earlier question. An empty function means that updateEffectItemFilePath changes
    // nothing.
    relocationQuestion() = std::move(question);
}

void Project::saveProjectFile(const std::string& path) const {
    System::IniFile::Save writer(path);
    writer.writeSection("project");
    writer.writeValue("version", kVersion);
    // Writes the path the project holds, not the one it is being saved to. loadProjectFile reads
    // it back through setFilePath.
    writer.writeValue("file", filePath.str());
    writer.writeValue("display.scene", std::to_string(displayScene));
    writer.writeValue("preview.scene", std::to_string(previewScene.load()));
    // One map and one pair of counters for the whole file, as the layer, object and group numbers
    // run across the scenes.
    GroupIndexMap groups;
    int layerSection = 0;
    int objectSection = 0;
    int k = 0;
    for (const std::shared_ptr<Scene>& scene : getSceneList()) {
        // The scenes are numbered in list order, so scenes with index 0 and 3 become "scene.0" and
        // "scene.1"; the index itself goes into the "scene" key.
        writer.writeSection("scene." + std::to_string(k++));
        scene->saveSection(writer, scene->index);
        saveLayersAndObjects(writer, *scene, scene->index, layerSection, objectSection, groups);
        if (sceneWrittenHook)
            sceneWrittenHook(*scene);
    }
    int p = 0;
    std::string value;
    for (const auto& [plugin, keys] : pluginData) {
        // A plug-in without a single key that can be saved gets no section, and `p` does not move
        // on, so the section numbers stay without gaps.
        if (std::none_of(keys.begin(), keys.end(),
                         [](const auto& entry) { return isPluginKey(entry.first); }))
            continue;
        writer.writeSection("plugin." + std::to_string(p++));
        std::string pluginName = plugin;
        if (System::IniFile::flattenLineBreaks(pluginName))
            System::Log::warn("Edit::Project::saveProjectFile", "line break in plug-in name replaced. (%s)",
                              pluginName.c_str());
        writer.writeValue("plugin.name", pluginName);
        for (const auto& [key, text] : keys) {
            // Passed over without a warning, as the section has already written its own
            // "plugin.name"; a second one would compete with it.
            if (key == "plugin.name")
                continue;
            if (!isPluginKey(key)) {
                System::Log::warn("Edit::Project::saveProjectFile", "plug-in key not saved. [%s](%s)",
                                  pluginName.c_str(), key.c_str());
                continue;
            }
            value = text;
            if (System::IniFile::flattenLineBreaks(value))
                System::Log::warn("Edit::Project::saveProjectFile",
                                  "line break in plug-in value replaced. [%s](%s)", pluginName.c_str(),
                                  key.c_str());
            writer.writeValue(key, value);
        }
    }
    writer.close();
}

std::int32_t Project::loadProjectFile(const std::string& path) {
    System::IniFile ini;
    ini.readDocument(path, "project", "Edit::Project::loadProjectFile", "project section not found.");
    // Built before loadObjects starts to erase sections. It keeps numbers rather than references,
    // so the erasing does not disturb it.
    const NumberedSections numbered(ini);
    const System::IniFile::SectionRef project = ini.findSection("project");
    setFilePath(project.findValue("file").toString(""));
    displayScene = project.findValue("display.scene").toInt(0);
    previewScene = project.findValue("preview.scene").toInt(0);
    // Counts scene, layer and plug-in sections left out; the objects are counted apart, in
    // ObjectCount.
    std::int32_t skipped = 0;
    std::int32_t scenesRead = 0;
    for (const int k : numbered.scenes) {
        const System::IniFile::SectionRef section = ini.findSection("scene", k);
        if (section.empty()) {
            ++skipped;
            continue;
        }
        if (section.damaged()) {
            // Only a damaged section that reads whole may touch a scene: a cut one is left out.
            try {
                // A throwaway scene that takes the same reading first. If a required key was lost,
                // the exception ends here and costs one scene; thrown from an undamaged section,
                // it would end the whole load.
                Scene trial(section.getValue("scene").toInt(), 0);
                trial.loadSection(section);
            } catch (const std::exception& e) {
                System::Log::warn("Edit::Project::loadProjectFile", "scene section %d skipped. (%s)", k,
                                  e.what());
                ++skipped;
                continue;
            }
        }
        getOrCreateScene(section.getValue("scene").toInt())->loadSection(section);
        ++scenesRead;
    }
    // A file cut before its first scene holds no project: opened, a save would put an empty one over it.
    if (scenesRead == 0 && ini.damagedLines() > 0)
        throw System::Exception::fromMessage("Edit::Project::loadProjectFile", "scene section not found.",
                                             path.c_str());
    // A section without a "scene" key goes to scene 0. An index that no scene section named gets a
    // scene made for it, so its objects still have a place.
    auto sceneOf = [this](const System::IniFile::SectionRef& section) -> Scene& {
        return *getOrCreateScene(section.findValue("scene").toInt(0));
    };
    skipped += loadLayers(ini, numbered, sceneOf);
    // Must exist before loadObjects runs, as it gathers the names of the unknown effects met while
    // the objects are read.
    Effect::UnknownEffect::Collector unknown;
    const ObjectCount objects = loadObjects(ini, numbered, sceneOf);
    // The project's own values, scenes and layers have been filled by now, so a caller that
    // catches this holds a partly loaded project.
    refuseWhenNothingLoaded(objects, path, "Edit::Project::loadProjectFile");
    for (const int p : numbered.plugins) {
        const System::IniFile::SectionRef section = ini.findSection("plugin", p);
        if (section.empty()) {
            ++skipped;
            continue;
        }
        const std::string& plugin = section.findValue("plugin.name").text;
        if (plugin.empty())
            continue;
        // Creates the entry if there is none, which is why an entry left without keys is erased
        // below. Two sections with the same plug-in name are merged, and the later one wins for a
        // key they share.
        std::map<std::string, std::string>& keys = pluginData[plugin];
        // Keys a save would leave out are not kept either, so what loads saves the same twice.
        section.forEachValue([&](const std::string& key, const System::IniFile::VALUE& value) {
            if (isPluginKey(key))
                keys[key] = value.text;
        });
        if (keys.empty())
            pluginData.erase(plugin);
    }
    // Comes after the last object, as the objects of one scene may be spread over the file.
    for (const auto& [index, scene] : scenes)
        scene->updateLayerObjectList();
    // Replaces the order read from the file with one without gaps: scene 0 gets 0, the others 1, 2
    // and so on as getSceneList lists them.
    std::int32_t order = 1;
    for (const std::shared_ptr<Scene>& scene : getSceneList())
        scene->displayOrder = scene->index == 0 ? 0 : order++;
    reportUnknownEffects(unknown);
    return reportFailures(objects.failed, skipped, ini);
}

void Project::saveSceneFile(const std::string& path, const Scene& scene) const {
    System::IniFile::Save writer(path);
    writer.writeSection("scene");
    // Version, path and scene keys share the one section "scene", which has no number;
    // loadSceneFile looks for exactly that name.
    writer.writeValue("version", kVersion);
    writer.writeValue("file", path);
    scene.saveSection(writer, scene.index);
    GroupIndexMap groups;
    // Numbering starts at 0 because the file holds a single scene, but the sections have the same
    // form as in a project, so both loaders share loadLayers and loadObjects.
    int layerSection = 0;
    int objectSection = 0;
    saveLayersAndObjects(writer, scene, scene.index, layerSection, objectSection, groups);
    writer.close();
}

std::int32_t Project::loadSceneFile(const std::string& path, Scene& scene) {
    System::IniFile ini;
    constexpr const char* kPlace = "Edit::Project::loadSceneFile";
    ini.readDocument(path, "scene", kPlace, "scene section not found.");
    // The scene keys hold its size: a scene section without keys is no scene.
    if (ini.findSection("scene").empty())
        throw System::IniFile::DocumentError(
            System::Exception::fromMessage(kPlace, "scene section not found.", ini.path().c_str()),
            System::IniFile::DocumentError::Fault::NotDocument);
    const NumberedSections numbered(ini);
    scene.loadSection(ini.findSection("scene"));
    // The "scene" key of the sections is ignored, so a file saved from scene 3 can be loaded into
    // a scene with another index.
    auto sceneOf = [&scene](const System::IniFile::SectionRef&) -> Scene& { return scene; };
    const std::int32_t skipped = loadLayers(ini, numbered, sceneOf);
    Effect::UnknownEffect::Collector unknown;
    const ObjectCount objects = loadObjects(ini, numbered, sceneOf);
    // As with a project, the scene's keys and layers have been read by now, so the scene passed in
    // has changed when this throws.
    refuseWhenNothingLoaded(objects, path, kPlace);
    scene.updateLayerObjectList();
    reportUnknownEffects(unknown);
    return reportFailures(objects.failed, skipped, ini);
}

void Project::updateEffectItemFilePath(const std::string& newPath, const std::string& oldPath) {
    const std::string oldFolder = folderOf(oldPath);
    const std::string newFolder = folderOf(newPath);
    // The question is put at most once, and only when a file is found that would have to move.
    // Nothing has been changed by then, so a refusal leaves the project as it was.
    bool asked = false;
    std::vector<std::shared_ptr<Scene>> list = getSceneList();
    for (const std::shared_ptr<Scene>& scene : list) {
        for (std::int32_t i = 0; i <= scene->lastLayer && static_cast<std::size_t>(i) < scene->layers.size();
             ++i) {
            for (const std::shared_ptr<Object>& object :
                 scene->layers[static_cast<std::size_t>(i)]->objects) {
                for (const std::shared_ptr<Effect::EffectBase>& effect : object->effects) {
                    for (Effect::EffectItem* item : effect->itemList) {
                        const std::string* current = item->getFilePath();
                        // Passes over items without a path, paths outside the old folder and files
                        // that are still where the path says. The comparison with the folder
                        // ignores case.
                        if (current == nullptr || current->size() < oldFolder.size() ||
                            ::strncasecmp(current->c_str(), oldFolder.c_str(), oldFolder.size()) != 0 ||
                            fileExists(*current))
                            continue;
                        if (!asked) {
                            const std::function<bool(const std::string&)>& question = relocationQuestion();
                            const std::string text =
                                "プロジェクトファイルのパスが変更されています。\n\n以前のプロジェクトパスの配"
                                "下の指定"
                                "ファイルが存在しない場合は\n現在のプロジェクトパスの配下に変更しますか？";
                            if (!question || !question(text))
                                return;
                            asked = true;
                        }
                        std::string moved = *current;
                        // The search goes on behind the inserted text. With "/a/" moved to
                        // "/a/a/", the new folder contains the old one, and searching from the
                        // same place again would find it without end.
                        for (std::size_t at = moved.find(oldFolder); at != std::string::npos;
                             at = moved.find(oldFolder, at + newFolder.size())) {
                            moved.replace(at, oldFolder.size(), newFolder);
                        }
                        // Copied for the log line, because `current` points at the item's own
                        // text, which setFilePath is about to change.
                        const std::string before = *current;
                        item->setFilePath(moved);
                        System::Log::info("Edit::Project::updateEffectItemFilePath",
                                          "update file path [%s] -> [%s]", before.c_str(), moved.c_str());
                    }
                }
            }
        }
    }
}

} // namespace Edit
