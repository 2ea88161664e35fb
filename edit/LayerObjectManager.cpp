/*
 * Writes objects of the timeline as ini sections and builds them again from such sections. A
 * project section and a numbered list alias carry their own layer and frames, while a
 * single-object alias or an effect alias is placed where the caller asks, moved or shortened to
 * fit the gaps when wanted. Loading checks the frame list and the place first, then creates the
 * object and fills in flags, mid-points, group and effects; a scene object is taken off its layer
 * again when one of these steps throws. One GroupIndexMap has to serve all objects of a file,
 * since it ties group numbers to groups.
 */
#include "edit/LayerObjectManager.h"

#include "core/app/Singleton.h"
#include "core/log/Exception.h"
#include "edit/ObjectList.h"
#include "edit/model/Scene.h"
#include "effect/EffectBase.h"
#include "effect/EffectService.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

namespace Edit {

namespace {

constexpr const char* kLoadObject = "Edit::LayerObjectManager::loadObjectIniFile";
constexpr const char* kPushObject = "Edit::LayerObjectManager::pushObjectAliasFileToObjectList";
constexpr const char* kLoadAlias = "Edit::LayerObjectManager::loadObjectAliasFile";
constexpr const char* kLoadAliasEffect = "Edit::LayerObjectManager::loadObjectAliasFileEffect";

[[noreturn]] void failList(const char* place, const std::string& note = {}) {
    throw System::Exception::fromMessage(place, "invalid frame number list.",
                                         note.empty() ? nullptr : note.c_str());
}

// One item as a base-10 string-to-integer conversion reads it: leading white space skipped, trailing
// text ignored; no digits or a value outside 32 bits fails.
std::int32_t readFrameItem(std::string_view item, const char* place) {
    std::size_t i = 0;
    while (i < item.size() && std::isspace(static_cast<unsigned char>(item[i])))
        ++i;
    bool negative = false;
    if (i < item.size() && (item[i] == '+' || item[i] == '-'))
        negative = item[i++] == '-';
    std::int64_t value = 0;
    const std::size_t digits = i;
    for (; i < item.size() && item[i] >= '0' && item[i] <= '9'; ++i) {
        value = value * 10 + (item[i] - '0');
        // Lets 2147483648 through because "-2147483648" is valid; the range test after the sign is
        // applied rejects the positive one. Stopping here also keeps value * 10 far inside 64
        // bits, however long the text.
        if (value > static_cast<std::int64_t>(INT32_MAX) + 1)
            failList(place, std::string(item));
    }
    // An empty item or a lone sign fails here, so "0,,59" and "0,59," are both rejected.
    if (i == digits)
        failList(place, std::string(item));
    value = negative ? -value : value;
    if (value > INT32_MAX || value < INT32_MIN)
        failList(place, std::string(item));
    return static_cast<std::int32_t>(value);
}

// The "frame" list; a missing key gives an empty list unless `required`.
std::vector<std::int32_t> readFrameList(const System::IniFile::SectionRef& section, bool required,
                                        const char* place) {
    const System::IniFile::VALUE& value = required ? section.getValue("frame") : section.findValue("frame");
    std::vector<std::int32_t> items;
    // Only a missing key gives the empty list. A key that is there with empty text goes on and
    // fails as an item without digits.
    if (value.owner == nullptr)
        return items;
    std::string_view text = value.text;
    while (true) {
        const std::size_t comma = text.find(',');
        // Without a further comma the count is npos and substr takes the whole rest, which is the
        // last item.
        items.push_back(readFrameItem(text.substr(0, comma), place));
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return items;
}

void requireTwoItems(const std::vector<std::int32_t>& items, const char* place) {
    if (items.size() < 2)
        throw System::Exception::fromMessage(place, "not enough frame number list.");
}

// The middle items as mid-point offsets from `first`. Sorted before they become boundaries: the same
// answers as placing them one by one inside the sections built so far, at n log n. Each must lie
// strictly between the start and the end (`length` = end - start) and appear once.
void setBoundaries(Object& object, const std::vector<std::int32_t>& items, std::int64_t length,
                   const char* place) {
    // Needs at least two items, or the reserve below would wrap around. With items 100,150,130,200
    // and length 100 the offsets 50 and 30 are sorted and stored as 30,50. They are relative to
    // the first item, so they hold wherever the object is placed.
    std::vector<std::int64_t> offsets;
    offsets.reserve(items.size() - 2);
    for (std::size_t i = 1; i + 1 < items.size(); ++i)
        offsets.push_back(static_cast<std::int64_t>(items[i]) - items.front());
    std::sort(offsets.begin(), offsets.end());
    std::int64_t previous = 0;
    object.boundaries.clear();
    object.boundaries.reserve(offsets.size());
    for (std::int64_t offset : offsets) {
        // previous starts at 0, so an offset on the start frame fails the same test as a
        // duplicate. An offset equal to length would lie on the end frame and fails too. What
        // passes is below length and fits 32 bits.
        if (offset <= previous || offset >= length)
            failList(place);
        object.boundaries.push_back(static_cast<std::int32_t>(offset));
        previous = offset;
    }
}

void readFlags(Object& object, const System::IniFile::SectionRef& section) {
    // The defaults stand for keys that are not in the section: camera on, clipping off, empty
    // name.
    object.camera = section.findValue("camera").toInt(1) != 0;
    object.clipping = section.findValue("clipping").toInt(0) != 0;
    object.name = section.findValue("name").toString("");
}

// Takes the object off its layer again after a failed read.
void detach(Scene& scene, const std::shared_ptr<Object>& object) {
    // The layer is looked up through layerIndex, so the index is reset only afterwards. The
    // caller's shared pointer keeps the object alive through the removal, and clearing the group
    // leaves no failed object as a member of one that other objects share.
    if (object->layerIndex >= 0 && static_cast<std::size_t>(object->layerIndex) < scene.layers.size())
        scene.layers[static_cast<std::size_t>(object->layerIndex)]->removeObject(object.get());
    object->layerIndex = -1;
    object->setGroup(nullptr);
}

// Any object of the (possibly unsettled) layer that meets start .. end.
bool meetsObject(const Scene& scene, std::int32_t layer, std::int32_t start, std::int32_t end) {
    // Tests the objects one by one, since an unsettled layer gives no order to search by. Both
    // ends are inclusive: 0..29 and 30..59 do not meet, 0..29 and 29..59 do.
    const LayerObjectList& record = scene.getLayer(layer);
    return std::any_of(
        record.objects.rbegin(), record.objects.rend(),
        [&](const std::shared_ptr<Object>& object) { return object->start <= end && start <= object->end; });
}

// The walk that fits a range into the gaps of a settled layer. `shorten`: the range may end one before
// the next object; otherwise it only lands where it fits whole.
void fitRange(const Scene& scene, std::int32_t layer, std::int64_t& start, std::int64_t& end, bool shorten) {
    // Take objects at 0..29 and 50..79 and a wanted range of 10..59. With shorten the range first
    // moves behind the first object, to 30..79, and is then cut to 30..49. Without it the range
    // keeps its length: 30..79 still meets the second object, so it lands at 80..129. When no
    // object is left in the way, the range stays as it is, behind the last one.
    const LayerObjectList& record = scene.getLayer(layer);
    const auto probe = static_cast<std::int32_t>(std::clamp<std::int64_t>(start, INT32_MIN, INT32_MAX));
    for (std::size_t i = record.lowerBound(probe); i < record.objects.size(); ++i) {
        const Object& object = *record.objects[i];
        if (object.end < start)
            continue;
        if (shorten) {
            if (start < object.start) {
                end = std::min<std::int64_t>(end, static_cast<std::int64_t>(object.start) - 1);
                return;
            }
            // Moves the end by as many frames as the start moves on the next line, so it must use
            // the old start. Only the next object's start may shorten the range.
            end += object.end - start + 1;
            start = static_cast<std::int64_t>(object.end) + 1;
        } else {
            if (start < object.start && end < object.start)
                return;
            const std::int64_t length = end - start;
            start = static_cast<std::int64_t>(object.end) + 1;
            end = start + length;
        }
    }
}

// Has to run before start and end are narrowed to 32 bits: moving a range may push it past the
// last frame. Since start is not above end, the one upper test covers both.
void checkRange(std::int64_t start, std::int64_t end, const char* place) {
    if (end < start || start < 0 || end > INT32_MAX)
        failList(place);
}

} // namespace

void LayerObjectManager::saveObjectSection(System::IniFile::Save& writer, std::int32_t sceneIndex,
                                           std::string_view sectionName, const Object& object,
                                           GroupIndexMap& groups, const Object* focusObject) {
    // The section is opened before its keys are written. The scene key is left out for scene 0,
    // and loadObjectIniFile itself reads neither "scene" nor "focus".
    writer.writeSection(sectionName);
    writer.writeValue("layer", std::to_string(object.layerIndex));
    if (sceneIndex != 0)
        writer.writeValue("scene", std::to_string(sceneIndex));
    if (focusObject == &object)
        writer.writeValue("focus", "1");
    object.saveFrameKey(writer);
    object.saveFlagKeys(writer);
    // An object without a group gets no key, which the loaders read as 0, no group. The map must
    // be the same for every object of the file, or members of one group could get different
    // numbers.
    if (object.getGroup())
        writer.writeValue("group", std::to_string(groups.getGroupIndex(object.getGroup())));
    object.saveEffectIniFile(writer, sectionName);
}

void LayerObjectManager::saveObjectAlias(System::IniFile::Save& writer, const Object& object,
                                         bool withFrame) {
    // Layer and group are not written, because loadObjectAliasFile takes the layer from its caller
    // and reads no group. Without the frame key the length comes from the caller as well.
    writer.writeSection("Object");
    if (withFrame)
        object.saveFrameKey(writer);
    object.saveFlagKeys(writer);
    object.saveEffectIniFile(writer, "Object");
}

void LayerObjectManager::saveObjectListAlias(System::IniFile::Save& writer,
                                             const std::vector<std::shared_ptr<Object>>& objects) {
    GroupIndexMap groups;
    for (std::size_t n = 0; n < objects.size(); ++n) {
        const Object& object = *objects[n];
        // Numbered from 0 without gaps, because loadObjectListFromAliasFile stops at the first
        // number it does not find.
        const std::string section = std::to_string(n);
        writer.writeSection(section);
        writer.writeValue("layer", std::to_string(object.layerIndex));
        object.saveFrameKey(writer);
        object.saveFlagKeys(writer);
        if (object.getGroup())
            writer.writeValue("group", std::to_string(groups.getGroupIndex(object.getGroup())));
        object.saveEffectIniFile(writer, section);
    }
}

void LayerObjectManager::saveEffectAlias(System::IniFile::Save& writer, const Effect::EffectBase& effect) {
    // With this section alone the file is refused by loadObjectAliasFile, which wants an "Object"
    // section; loadObjectAliasFileEffect asks for none.
    writer.writeSection("Effect.0");
    effect.saveIniSectionParameter(writer);
}

std::shared_ptr<Object> LayerObjectManager::loadObjectIniFile(Scene& scene, const System::IniFile& ini,
                                                              const System::IniFile::SectionRef& section,
                                                              GroupIndexMap& groups) {
    // Looks up the effect sections by the object's section name; a caller that already has them
    // can use the other overload directly.
    return loadObjectIniFile(scene, section, ini.findSections(section.name()), groups);
}

std::shared_ptr<Object>
LayerObjectManager::loadObjectIniFile(Scene& scene, const System::IniFile::SectionRef& section,
                                      std::span<const System::IniFile::SectionRef> effects,
                                      GroupIndexMap& groups) {
    // Everything up to the overlap test runs before an object exists, so a failure there leaves
    // the scene as it was.
    const std::int32_t layer = section.getValue("layer").toInt();
    const std::vector<std::int32_t> items = readFrameList(section, true, kLoadObject);
    requireTwoItems(items, kLoadObject);
    const std::int32_t start = items.front();
    const std::int32_t end = items.back();
    if (end < start || start < 0)
        failList(kLoadObject);
    if (layer < 0 || layer >= Scene::kMaxLayerCount)
        throw System::Exception::fromMessage(kLoadObject, "invalid layer index.");
    // Uses the plain scan and not findNearestObject, as the layer may still be unsettled while
    // objects are being loaded.
    if (meetsObject(scene, layer, start, end))
        throw std::runtime_error("object overlap");
    std::shared_ptr<Object> object = scene.createEmptyObject(layer, start, end);
    // From here on the object sits on its layer, so any failure has to detach it before the
    // exception goes on; otherwise a half-read object would stay in the scene.
    try {
        readFlags(*object, section);
        setBoundaries(*object, items, static_cast<std::int64_t>(end) - start, kLoadObject);
        // 0 means no group. Any other number is turned into a group by the shared map, so objects
        // with the same number end up together.
        const std::int32_t group = section.findValue("group").toInt(0);
        if (group != 0)
            object->setGroup(groups.getGroup(group));
        object->loadEffectSections(effects);
    } catch (...) {
        detach(scene, object);
        throw;
    }
    return object;
}

std::shared_ptr<Object> LayerObjectManager::loadObjectAliasFile(Scene& scene, const System::IniFile& ini,
                                                                std::int32_t layer, std::int32_t start,
                                                                std::int32_t end, bool fit) {
    // A whole-object alias with default flags has an "Object" section without keys.
    if (!ini.hasSection("Object"))
        throw System::Exception::fromMessage(kLoadAlias, "no object section.");
    const System::IniFile::SectionRef section = ini.findSection("Object");
    const std::vector<std::int32_t> items = readFrameList(section, false, kLoadAlias);
    std::int64_t s = start;
    std::int64_t e = end;
    // Only the alias's length counts, not its position: "100,159" placed at 10 gives 10..69, and
    // the caller's end is then ignored. An equal or reversed pair still gives a difference of 1,
    // that is two frames. The sum is 64-bit, so a start near the limit does not overflow.
    if (items.size() >= 2)
        e = s + std::max<std::int64_t>(1, static_cast<std::int64_t>(items.back()) - items.front());
    if (!fit) {
        // Capped only for the lookup; an end beyond 32 bits is still refused by checkRange below.
        const auto last = static_cast<std::int32_t>(std::min<std::int64_t>(e, INT32_MAX));
        if (scene.getLayer(layer).findNearestObject(start, last))
            throw std::runtime_error("object overlap");
    } else {
        // With three or more items the range must keep its full length, since a cut could leave a
        // mid-point at or behind the new end, which setBoundaries refuses. With fewer there is no
        // mid-point to lose, and the range may be shortened.
        fitRange(scene, layer, s, e, items.size() < 3);
    }
    checkRange(s, e, kLoadAlias);
    std::shared_ptr<Object> object =
        scene.createEmptyObject(layer, static_cast<std::int32_t>(s), static_cast<std::int32_t>(e));
    try {
        readFlags(*object, section);
        // The length is that of the placed range, while the offsets come from the alias's own
        // first item: "100,130,159" placed at 10 ends at 69 with its mid-point at offset 30.
        if (items.size() >= 3)
            setBoundaries(*object, items, e - s, kLoadAlias);
        object->loadEffectIniFile(ini, "Object");
    } catch (...) {
        detach(scene, object);
        throw;
    }
    return object;
}

std::shared_ptr<Object> LayerObjectManager::loadObjectAliasFileEffect(Scene& scene,
                                                                      const System::IniFile& ini,
                                                                      std::int32_t layer, std::int32_t start,
                                                                      std::int32_t end) {
    // Comes before fitRange, which reads this layer.
    scene.expandLayer(layer);
    std::int64_t s = start;
    std::int64_t e = end;
    // The range is the caller's own and has no mid-points, so it may be shortened to the gap it
    // falls into.
    fitRange(scene, layer, s, e, true);
    checkRange(s, e, kLoadAliasEffect);
    std::shared_ptr<Object> object =
        scene.createEmptyObject(layer, static_cast<std::int32_t>(s), static_cast<std::int32_t>(e));
    try {
        object->loadEffectAliasFile(ini, nullptr);
    } catch (...) {
        detach(scene, object);
        throw;
    }
    return object;
}

std::unique_ptr<ObjectList> LayerObjectManager::loadObjectListFromAliasFile(const System::IniFile& ini) {
    GroupIndexMap groups;
    auto list = std::make_unique<ObjectList>();
    for (int n = 0;; ++n) {
        const System::IniFile::SectionRef section = ini.findSection(std::to_string(n));
        // The first number without a section ends the list: with sections 0, 1 and 3 only the
        // first two are loaded.
        if (section.empty())
            break;
        pushObjectAliasFileToObjectList(ini, section, groups, *list);
    }
    // A file of our own never holds two objects in one place; placed as they are, a crafted one would
    // leave a layer whose objects overlap.
    std::vector<const Object*> placed;
    // Pointers are sorted instead of the list itself, so the objects keep the order of the file.
    placed.reserve(list->objects.size());
    for (const std::shared_ptr<Object>& object : list->objects)
        placed.push_back(object.get());
    std::sort(placed.begin(), placed.end(), [](const Object* a, const Object* b) {
        return a->layerIndex != b->layerIndex ? a->layerIndex < b->layerIndex : a->start < b->start;
    });
    // Once sorted by layer and start, looking at neighbours is enough: if two objects of a layer
    // overlap, some adjacent pair does too. Ends are inclusive, so a start equal to the previous
    // end counts as overlap.
    for (std::size_t i = 1; i < placed.size(); ++i)
        if (placed[i]->layerIndex == placed[i - 1]->layerIndex && placed[i]->start <= placed[i - 1]->end)
            throw System::Exception::fromMessage("Edit::LayerObjectManager::loadObjectListFromAliasFile",
                                                 "object overlap.");
    return list;
}

void LayerObjectManager::pushObjectAliasFileToObjectList(const System::IniFile& ini,
                                                         const System::IniFile::SectionRef& section,
                                                         GroupIndexMap& groups, ObjectList& list) {
    const std::int32_t layer = section.getValue("layer").toInt();
    // The key is read as optional here, so a missing one gives an empty list and fails in
    // requireTwoItems with its message.
    const std::vector<std::int32_t> items = readFrameList(section, false, kPushObject);
    requireTwoItems(items, kPushObject);
    const std::int32_t start = items.front();
    const std::int32_t end = items.back();
    if (end < start || start < 0)
        failList(kPushObject);
    if (layer < 0 || layer >= Scene::kMaxLayerCount)
        throw System::Exception::fromMessage(kPushObject, "invalid layer index.");
    // Built outside any scene, so there is no layer to detach it from when a later step throws.
    // Overlaps are left to the caller, which tests them once all objects are read.
    Object object(System::Singleton<Effect::EffectService>::instance);
    object.layerIndex = layer;
    object.start = start;
    object.end = end;
    readFlags(object, section);
    setBoundaries(object, items, static_cast<std::int64_t>(end) - start, kPushObject);
    const std::int32_t group = section.findValue("group").toInt(0);
    if (group != 0)
        object.setGroup(groups.getGroup(group));
    object.loadEffectIniFile(ini, section.name());
    // Comes last, so an object whose effects fail to load never gets into the list.
    list.addObject(object);
}

} // namespace Edit
