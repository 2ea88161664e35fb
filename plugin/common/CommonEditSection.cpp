/*
 * Gives plug-ins their editing functions: a table of C functions that work on the open edit
 * section, and an edit handle whose calls take a plug-in's callback to the main thread.
 * initEditSection ties one static state to an edit scope; the section functions then look handles
 * up in an index of the scene's objects, note changes for undo and raise flags in the scope that
 * say what has to be refreshed. endEditSection drops the scope and the index, after which the
 * section functions refuse their work.
 */
#include "plugin/common/CommonEditSection.h"

#include "core/HexDigit.h"
#include "core/app/InterfaceGuard.h"
#include "core/app/SettingService.h"
#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "core/log/Log.h"
#include "core/text/String.h"
#include "core/thread/EditHold.h"
#include "core/thread/MainThread.h"
#include "edit/EditService.h"
#include "edit/EditWindowAccess.h"
#include "edit/LayerObjectManager.h"
#include "edit/ObjectList.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "effect/EffectService.h"
#include "effect/item/EffectItem.h"
#include "effect/script/ScriptEffect.h"
#include "plugin/InputService.h"
#include "plugin/PluginGuard.h"
#include "plugin/common/CommonPluginService.h"
#include "plugin/output/OutputService.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory_resource>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <unistd.h>

namespace Plugin {

namespace {

using Edit::Object;
using Edit::Scene;
using ObjectRef = std::shared_ptr<Object>;

constexpr const char* kSectionPlace = "Plugin::CommonEditSection";
// Held in 64 bits so that a sum such as frame + length - 1 can be compared with it before being
// narrowed to 32.
constexpr std::int64_t kFrameLimit = std::numeric_limits<std::int32_t>::max();
constexpr int32_t kDefaultLengthPixels = 800000; // frames = this / zoom: 80 pixels at any zoom

// The open section: main thread only.
struct State {
    // Null between sections: openScene and isOpen read it as the sign of an open one. It is
    // borrowed, so the scope has to live until endEditSection.
    Edit::EditScope* scope = nullptr;
    EDIT_SECTION section{};
    EDIT_INFO info{};
    // The nodes of the sets below, kept from section to section: a section of many changes allocates
    // nothing for its bookkeeping once an earlier one was as large.
    std::pmr::unsynchronized_pool_resource pool;
    // Objects with an undo record in this section: one record each, as the undo service restores an
    // object's records by its place at commit time. Created ones need no further record.
    std::pmr::unordered_set<const void*> recordedObjects{&pool};
    // A subset of recordedObjects. deleteObject asks it whether a delete needs a record of its
    // own.
    std::pmr::unordered_set<const void*> createdObjects{&pool};
    // Effects are noted apart from objects: a record of the object does not stand in for one of
    // its effects.
    std::pmr::unordered_set<const void*> recordedEffects{&pool};
    // The objects on the layers of the section's scene by address; rebuilt after a creation.
    std::pmr::unordered_map<const void*, ObjectRef> objects{&pool};
    // False makes the next lookup rebuild the index. A move or a delete leaves it true, because
    // the objects keep their addresses and findHandle tests the layer index again.
    bool objectsValid = false;
    // Backs the returned pointer, so a call of either function ends the life of the text the other
    // gave last.
    std::string text;  // get_object_alias and get_object_item_value
    std::wstring name; // get_object_name
    std::string effectName, itemName, parsedName;
};

State& state() {
    static State instance;
    return instance;
}

// Failure texts can run over several lines, and a log line takes the first: "bad value\nat item"
// gives "bad value".
std::string firstLine(const char* text) {
    const char* end = std::strchr(text, '\n');
    return end != nullptr ? std::string(text, end) : std::string(text);
}

// A plug-in's text as UTF-8 into `out`, whose storage is reused; bounded as readPluginText is.
void readText(const wchar_t* text, std::string& out) {
    out.clear();
    // A null text is for the callers to refuse: findItem tests both of its texts before it comes
    // here.
    const std::size_t length = pluginTextLength(text);
    for (std::size_t i = 0; i < length; ++i) {
        auto c = static_cast<char32_t>(text[i]);
        // Surrogates and values above 0x10FFFF have no UTF-8 form and become the replacement
        // character. A negative wchar_t turns into a huge char32_t in the cast and is caught by
        // the first test.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: 0x3042 becomes E3 81 82.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

// A folder only this process writes to, made on first use; empty when none can be made.
const std::string& privateFolder() {
    struct Folder {
        // Runs once, at the first alias asked for. If it fails, the path stays empty for the rest
        // of the process and get_object_alias keeps giving null.
        Folder() {
            const char* root = std::getenv("TMPDIR");
            std::string pattern =
                std::string(root != nullptr && root[0] != '\0' ? root : "/tmp") + "/tavrin2-XXXXXX";
            // mkdtemp writes the name it chose over the X characters, so the pattern has to be a
            // writable string and holds the real path afterwards.
            if (::mkdtemp(pattern.data()) != nullptr)
                path = pattern;
        }
        ~Folder() {
            // rmdir removes an empty folder and no other, which is why getObjectAlias unlinks its
            // file on both of its ways out.
            if (!path.empty())
                ::rmdir(path.c_str());
        }
        std::string path;
    };
    static const Folder folder;
    return folder.path;
}

// The section's scene, or null with a WARN line when no section is open on this thread.
Scene* openScene(const char* place) {
    State& s = state();
    // The thread is tested first: the short circuit keeps other threads from reading a scope that
    // belongs to the main thread.
    if (!System::MainThread::isMainThread() || s.scope == nullptr || !s.scope->scene) {
        System::Log::warn(place, "edit section is not open");
        return nullptr;
    }
    return s.scope->scene.get();
}

// The objects on the layers of the section's scene, by address.
void indexObjects() {
    State& s = state();
    // Built at the first lookup after a section opens or an object is created, so a section that
    // uses no handles does not pay for it.
    if (!s.objectsValid) {
        s.objects.clear();
        for (const auto& layer : s.scope->scene->layers)
            for (const ObjectRef& object : layer->objects)
                if (object->layerIndex >= 0)
                    s.objects.emplace(object.get(), object);
        s.objectsValid = true;
    }
}

// The object a handle names, when it lies on a layer of the section's scene.
ObjectRef findHandle(OBJECT_HANDLE handle) {
    // A handle is the object's address. It is compared as a key and not dereferenced, so a stale
    // or foreign pointer gives null. The index holds shared references, which keeps an object
    // deleted since it was built readable for the layer test below.
    State& s = state();
    if (handle == nullptr || s.scope == nullptr)
        return nullptr;
    indexObjects();
    auto found = s.objects.find(handle);
    if (found == s.objects.end() || found->second->layerIndex < 0)
        return nullptr;
    return found->second;
}

// The object of a handle in an open section, or null.
ObjectRef sectionObject(OBJECT_HANDLE handle, const char* place) {
    return openScene(place) != nullptr ? findHandle(handle) : nullptr;
}

// A host function's body on the object a handle names; an unknown handle gives `fallback`.
template <class R, class F> R withObject(OBJECT_HANDLE handle, const char* place, R fallback, F&& work) {
    return hostBoundary(
        place,
        [&]() -> R {
            // The local reference keeps the object alive while work runs, even if work takes it
            // off its layer.
            ObjectRef object = sectionObject(handle, place);
            return object ? work(object) : fallback;
        },
        fallback);
}

// Adds the undo record at the first change of an object in this section: a move followed by a
// rename makes one record. Both callers, moveObject and setObjectName, call it before they change
// the object, and a new caller has to keep that order.
void recordObject(const ObjectRef& object) {
    State& s = state();
    if (s.recordedObjects.insert(object.get()).second)
        if (Undo::UndoService* undo = s.scope->openUndo())
            undo->addObjectUpdate(object);
}

// The same rule for effects: ten items set on one effect in a section add one record. It too is
// called before the value changes.
void recordEffect(const std::shared_ptr<Effect::EffectBase>& effect) {
    State& s = state();
    if (s.recordedEffects.insert(effect.get()).second)
        s.scope->addEffectUpdate(effect);
}

// The object enters both sets, so a later move or rename in this section adds no update record and
// a later delete adds no delete record: undoing the creation covers them.
void recordCreate(const ObjectRef& object) {
    State& s = state();
    s.recordedObjects.insert(object.get());
    s.createdObjects.insert(object.get());
    if (Undo::UndoService* undo = s.scope->openUndo())
        undo->addObjectCreate(object);
}

// Objects on the scene's layers that the section's index did not hold: made by a call just now.
void markNewObjects(const Scene& scene) {
    // Works by difference and so depends on order: indexObjects has to run before the insertion,
    // and the index must not be rebuilt before this. It fills the two sets but adds no undo record
    // itself; insertToScene was given the scope.
    State& s = state();
    for (const auto& layer : scene.layers)
        for (const ObjectRef& object : layer->objects)
            if (object->layerIndex >= 0 && !s.objects.contains(object.get())) {
                s.recordedObjects.insert(object.get());
                s.createdObjects.insert(object.get());
            }
}

// Settles the layer lists after a structural change, so that later calls see it.
void settle(Scene& scene, bool created) {
    // Run after every creation, move and delete here. The lists' sort, purge and range flags are
    // set before it, and findObject depends on the order it leaves. `created` drops the index,
    // which does not know the new addresses.
    State& s = state();
    s.scope->updateLayerObject = true;
    scene.updateLayerObjectList();
    if (created)
        s.objectsValid = false;
}

// Raises flags and refreshes nothing itself, so many changes in one section cost no more than one
// here.
void objectChanged() {
    Edit::EditScope& scope = *state().scope;
    scope.notifyObject = true;
    scope.refreshTimeSetting = true;
}

std::int32_t defaultLength(const Scene& scene) {
    const std::int32_t zoom = scene.displayZoom.get();
    // Guards the division. A zoom of 10000 gives 80 frames and 20000 gives 40; above 800000 the
    // result is 0, which the callers add to the start and so still get an object of one frame.
    if (zoom <= 0)
        throw std::runtime_error("invalid zoom");
    return kDefaultLengthPixels / zoom;
}

std::int32_t checkedFrame(std::int64_t frame) {
    // Takes 64 bits so that a sum past the 32-bit range is seen here instead of wrapping. The
    // callers run inside creation, which turns the throw into a log line and a null handle.
    if (frame < 0 || frame > kFrameLimit)
        throw std::runtime_error("invalid frame");
    return static_cast<std::int32_t>(frame);
}

void checkLayer(std::int32_t layer) {
    // Tests against the highest layer count, not the layers the scene has now: a valid layer may
    // still have to be made by expandLayer.
    if (layer < 0 || layer >= Scene::kMaxLayerCount)
        throw std::runtime_error("invalid layer index.");
}

// Places a new object of `effect` by the rule of the creation functions and records it.
ObjectRef placeObject(Scene& scene, const std::string& effect, std::int32_t layer, std::int32_t frame,
                      std::int32_t length) {
    checkLayer(layer);
    std::int64_t first = checkedFrame(frame);
    std::int64_t last;
    // A given length is taken at its word: frame 100 with length 30 covers 100 to 129, and
    // anything in the way fails the overlap test below.
    if (length >= 1) {
        last = first + length - 1;
    } else {
        // Without a length the object goes to the first gap at or after the frame. The layer may
        // not exist yet, and the loop indexes it.
        scene.expandLayer(layer);
        last = first + defaultLength(scene);
        // Depends on the list being in frame order. With a range of 100 to 180 and objects at 90
        // to 119 and 150 to 170, the first pushes the range to 120 to 200 and the second cuts it
        // to 120 to 149. The cut leaves at least one frame, since that object starts after
        // `first`.
        for (const ObjectRef& object : scene.layers[static_cast<std::size_t>(layer)]->objects) {
            if (object->layerIndex < 0 || object->end < first)
                continue;
            if (object->start > first) {
                last = std::min<std::int64_t>(last, object->start - 1);
                break;
            }
            const std::int64_t shift = static_cast<std::int64_t>(object->end) + 1 - first;
            first += shift;
            last += shift;
        }
    }
    // Tested after the walk, as each shift may carry the range past the last frame; until here the
    // sums run in 64 bits.
    checkedFrame(first);
    checkedFrame(last);
    // Both ends are inclusive, so objects at 100 to 129 and 130 to 150 touch without overlapping.
    // A layer past the end of the list is empty and needs no test.
    if (static_cast<std::size_t>(layer) < scene.layers.size())
        for (const ObjectRef& object : scene.layers[static_cast<std::size_t>(layer)]->objects)
            if (object->layerIndex >= 0 && object->start <= last && object->end >= first)
                throw std::runtime_error("object overlap");
    ObjectRef object = scene.createObject(effect, layer, static_cast<std::int32_t>(first),
                                          static_cast<std::int32_t>(last));
    // The record comes first and settle last, so that the next call in the section finds the
    // object in its layer and its handle in a fresh index.
    recordCreate(object);
    objectChanged();
    settle(scene, true);
    return object;
}

// Whether the object is held by the layer its index names.
bool onItsLayer(const Scene& scene, const Object& object) {
    // Callers go on to flag or index the layer that layerIndex names, so it has to exist and
    // really hold the object. The bounds are tested before the list is touched.
    if (object.layerIndex < 0 || static_cast<std::size_t>(object.layerIndex) >= scene.layers.size())
        return false;
    const auto& objects = scene.layers[static_cast<std::size_t>(object.layerIndex)]->objects;
    return std::any_of(objects.begin(), objects.end(), [&](const ObjectRef& o) { return o.get() == &object; });
}

// The item an effect reference and item name find in the object, with its effect.
std::pair<Effect::EffectItem*, std::shared_ptr<Effect::EffectBase>>
findItem(const Object& object, const wchar_t* effect, const wchar_t* item) {
    // Reads both texts into strings of the state, so repeated lookups reuse their storage. The
    // item comes with its effect because setObjectItemValue needs both: the effect for the undo
    // record and the event, the item for the value.
    State& s = state();
    if (effect == nullptr || item == nullptr)
        return {};
    readText(effect, s.effectName);
    readText(item, s.itemName);
    int32_t occurrence = 0;
    CommonEditSection::parseEffectReference(s.effectName, s.parsedName, occurrence);
    for (const auto& candidate : object.effects) {
        if (s.parsedName != candidate->name)
            continue;
        // The occurrence counts matching items across the effects of that name, in list order:
        // "Blur:1" passes over the first match and gives the second. An entry with a type code of
        // 199 or more is not matched and not counted.
        for (Effect::EffectItem* entry : candidate->itemList) {
            if (entry->typeCode >= 199 || entry->name != s.itemName)
                continue;
            if (occurrence-- == 0)
                return {entry, candidate};
        }
    }
    return {};
}

// A creation function's frame: refused outside a section; a failure is logged as `failure` and null.
template <class Make> OBJECT_HANDLE creation(const char* place, const char* failure, Make&& make) {
    // `failure` is a format with one %s, filled with the first line of the exception's text.
    // Throwing is thus how a body reports a reason, while a plain null return refuses without a
    // log line.
    return hostBoundary(
        place,
        [&]() -> OBJECT_HANDLE {
            Scene* scene = openScene(place);
            if (scene == nullptr)
                return nullptr;
            try {
                return make(*scene);
            } catch (const std::exception& error) {
                // The body may have thrown after it added something to the scene, so the lists are
                // settled and the index dropped as after a success.
                settle(*scene, true);
                System::Log::warn(place, failure, firstLine(error.what()).c_str());
                return nullptr;
            }
        },
        static_cast<OBJECT_HANDLE>(nullptr));
}

// ---- the section functions

OBJECT_HANDLE createObjectFromAlias(const char* alias, int32_t layer, int32_t frame, int32_t length) {
    // An alias is one object when it has an "Object" section and a list of objects otherwise. The
    // first is given its range at once; the second is moved as a block so that its lowest layer
    // and earliest frame land on the place asked for.
    return creation("Plugin::CommonEditSection::create_object_from_alias", "create object alias failed (%s)",
                    [&](Scene& scene) -> OBJECT_HANDLE {
        if (alias == nullptr)
            throw std::runtime_error("invalid alias");
        checkLayer(layer);
        checkedFrame(frame);
        objectChanged();
        System::IniFile ini;
        ini.loadMemory(alias);
        ObjectRef object;
        if (ini.hasSection("Object")) {
            // Frame 100 with length 30 ends at 129. Without a length the default is added to the
            // start, and checkedFrame refuses an end past the limit before the object is loaded.
            const std::int64_t end = length >= 1 ? static_cast<std::int64_t>(frame) + length - 1
                                                 : static_cast<std::int64_t>(frame) + defaultLength(scene);
            object = Edit::LayerObjectManager::loadObjectAliasFile(scene, ini, layer, frame,
                                                                   checkedFrame(end), length <= 0);
            recordCreate(object);
        } else {
            std::unique_ptr<Edit::ObjectList> list = Edit::LayerObjectManager::loadObjectListFromAliasFile(ini);
            list->calcRange();
            // The offsets shift the whole list: with its earliest start at 50 and a wanted frame
            // of 200, every object moves by 150. The differences are formed in 64 bits and tested
            // before the casts.
            const std::int64_t layerOffset = static_cast<std::int64_t>(layer) - list->range.lowestLayer;
            const std::int64_t offset = static_cast<std::int64_t>(frame) - list->range.earliestStart;
            if (layerOffset < std::numeric_limits<std::int32_t>::min() || layerOffset > kFrameLimit ||
                offset < std::numeric_limits<std::int32_t>::min() || offset > kFrameLimit)
                throw std::runtime_error("invalid frame");
            std::int32_t frameOffset = static_cast<std::int32_t>(offset);
            const std::int32_t wanted = frameOffset;
            // checkSpace may move frameOffset while it looks for room. A refusal has to come with
            // a larger offset than before; the test in the body throws otherwise, since the same
            // question would be asked forever.
            for (std::int32_t was = frameOffset;
                 !list->checkSpace(scene, static_cast<std::int32_t>(layerOffset), frameOffset);
                 was = frameOffset) {
                if (frameOffset <= was)
                    throw std::runtime_error("invalid frame");
            }
            // The search may have moved the list, so both of its ends are tested again with the
            // final offset.
            if (static_cast<std::int64_t>(list->range.latestEnd) + frameOffset > kFrameLimit ||
                static_cast<std::int64_t>(list->range.earliestStart) + frameOffset < 0)
                throw std::runtime_error("invalid frame");
            // A given length insists on the exact frame: if the search had to move the list,
            // nothing is inserted and the function gives null without a log line. With no length
            // the later place is accepted.
            if (length <= 0 || frameOffset == wanted) {
                indexObjects(); // what was there before
                object = list->insertToScene(*state().scope, static_cast<std::int32_t>(layerOffset),
                                             frameOffset, false);
                markNewObjects(scene);
            }
        }
        settle(scene, true);
        return object.get();
    });
}

// Gives the first object that ends at or after the frame, so not just one that covers it. With
// objects at 0 to 29 and 50 to 79, frame 10 gives the first, 40 the second and 80 null.
OBJECT_HANDLE findObject(int32_t layer, int32_t frame) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::find_object";
    Scene* scene = openScene(kPlace);
    if (scene == nullptr || layer < 0 || static_cast<std::size_t>(layer) >= scene->layers.size())
        return nullptr;
    // Settled layers hold their objects in frame order without overlap, so the ends ascend too.
    const auto& objects = scene->layers[static_cast<std::size_t>(layer)]->objects;
    auto found = std::partition_point(objects.begin(), objects.end(),
                                      [frame](const ObjectRef& object) { return object->end < frame; });
    return found != objects.end() ? found->get() : nullptr;
}

int32_t countObjectEffect(OBJECT_HANDLE handle, const wchar_t* effect) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::count_object_effect";
    return withObject(handle, kPlace, 0, [&](const ObjectRef& object) {
        if (effect == nullptr)
            return 0;
        // Compared whole, without the ":<number>" ending that findItem splits off.
        const std::string name = readPluginText(effect);
        return static_cast<int32_t>(std::count_if(object->effects.begin(), object->effects.end(),
                                                  [&](const auto& e) { return name == e->name; }));
    });
}

OBJECT_LAYER_FRAME getObjectLayerFrame(OBJECT_HANDLE handle) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::get_object_layer_frame";
    ObjectRef object = sectionObject(handle, kPlace);
    if (!object) {
        System::Log::warn(kPlace, "invalid object handle");
        // The fields are layer, start and end; a layer of -1 tells the plug-in that the handle was
        // refused.
        return {-1, -1, 0};
    }
    return {object->layerIndex, object->start, object->end};
}

const char* getObjectAlias(OBJECT_HANDLE handle) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::get_object_alias";
    return withObject<const char*>(handle, kPlace, nullptr, [&](const ObjectRef& object) -> const char* {
        State& s = state();
        // The alias writer goes through a file of this process's own, gone before the text returns.
        const std::string& folder = privateFolder();
        if (folder.empty())
            return nullptr;
        const std::string path = folder + "/alias.tmp";
        try {
            {
                // The inner block closes and destroys the writer before the file is opened again,
                // so the size read below is that of the finished text.
                System::IniFile::Save writer(path);
                Edit::LayerObjectManager::saveObjectAlias(writer, *object, true);
                writer.close();
            }
            System::File file;
            file.open(path, System::File::kRead);
            // The string's own storage is filled and its terminator stays in place, so c_str() can
            // be returned. The pointer lasts until the next call that writes the state's text.
            s.text.resize(file.size());
            file.readBlock(s.text.data(), s.text.size());
        } catch (const std::exception&) {
            ::unlink(path.c_str());
            return nullptr;
        }
        ::unlink(path.c_str());
        return s.text.c_str();
    });
}

const char* getObjectItemValue(OBJECT_HANDLE handle, const wchar_t* effect, const wchar_t* item) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::get_object_item_value";
    return withObject<const char*>(handle, kPlace, nullptr, [&](const ObjectRef& object) -> const char* {
        auto found = findItem(*object, effect, item);
        if (found.first == nullptr)
            return nullptr;
        // Copied into the state, since the plug-in is given a bare pointer and the string toString
        // returns would end with this statement.
        state().text = found.first->toString();
        return state().text.c_str();
    });
}

// Finds the item, raises the flags, records the effect, sets the value and then tells the effect,
// in that order. The record has to come before the value changes. The lookup comes first, so an
// unknown name leaves no trace.
bool setObjectItemValue(OBJECT_HANDLE handle, const wchar_t* effect, const wchar_t* item, const char* value) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::set_object_item_value";
    return withObject(handle, kPlace, false, [&](const ObjectRef& object) {
        auto [entry, owner] = findItem(*object, effect, item);
        if (entry == nullptr)
            return false;
        Edit::EditScope& scope = *state().scope;
        scope.notifyObject = true;
        scope.refreshSetting = true;
        scope.refreshTimeSetting = true;
        scope.refreshColorSetting = true;
        recordEffect(owner);
        try {
            // A value the item does not accept ends in a log line and false; the flags and the
            // undo record made above stay.
            entry->fromString(value != nullptr ? value : "");
        } catch (const std::exception& error) {
            System::Log::warn(kPlace, "%s", firstLine(error.what()).c_str());
            return false;
        }
        // Sent once the new value is in place, so that the effect's handler reads the item as it
        // now stands. A failed fromString has returned before this.
        if (entry->notifyChange != 0) {
            Effect::EffectEvent event;
            event.kind = Effect::EffectEvent::PluginEdit;
            event.scope = &scope;
            event.object = object.get();
            event.effect = owner;
            event.payload = entry;
            owner->itemEvent(event);
        }
        return true;
    });
}

// Tests everything before it touches anything: each refusal comes ahead of the flags and the undo
// record, so a false leaves the scene as it was. The length is kept, and no room is searched for.
bool moveObject(OBJECT_HANDLE handle, int32_t layer, int32_t frame) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::move_object";
    return hostBoundary(
        kPlace,
        [&] {
            Scene* scene = openScene(kPlace);
            if (scene == nullptr || layer < 0 || frame < 0 || layer >= Scene::kMaxLayerCount)
                return false;
            ObjectRef object = findHandle(handle);
            if (!object || !onItsLayer(*scene, *object))
                return false;
            // The distance between the ends is carried over: an object at 10 to 39 moved to 100
            // ends at 129. The sum is formed in 64 bits and narrowed after the limit test.
            const std::int64_t end = static_cast<std::int64_t>(frame) + (object->end - object->start);
            if (end > kFrameLimit)
                return false;
            // A layer that does not exist yet has nothing in the way. The object itself is left
            // out of the test, so it may slide by less than its own length.
            if (static_cast<std::size_t>(layer) < scene->layers.size())
                for (const ObjectRef& other : scene->layers[static_cast<std::size_t>(layer)]->objects)
                    if (other->layerIndex >= 0 && other->end >= frame && other->start <= end &&
                        other != object)
                        return false;
            objectChanged();
            state().scope->resetSection = true;
            recordObject(object);
            // The target layer has to exist before the object is handed to it and before the list
            // is fetched below. When the layer stays the same, onItsLayer has already shown that
            // it exists.
            if (layer != object->layerIndex) {
                scene->expandLayer(layer);
                scene->setObjectLayer(object, layer);
            }
            object->start = frame;
            object->end = static_cast<std::int32_t>(end);
            Edit::LayerObjectList& list = *scene->layers[static_cast<std::size_t>(layer)];
            // The new start may break the frame order of the list, which findObject's binary
            // search and placeObject's walk depend on.
            list.needSort = true;
            list.needRangeUpdate = true;
            settle(*scene, false);
            return true;
        },
        false);
}

// Marks the object as gone and leaves taking it out of the list to the purge flag. The undo
// record, the list and the selection are dealt with while the layer index is still valid.
void deleteObject(OBJECT_HANDLE handle) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::delete_object";
    hostBoundary(kPlace, [&] {
        Scene* scene = openScene(kPlace);
        ObjectRef object = scene != nullptr ? findHandle(handle) : nullptr;
        if (!object || !onItsLayer(*scene, *object))
            return;
        objectChanged();
        State& s = state();
        // A creation of this section is undone whatever became of the object.
        if (!s.createdObjects.contains(object.get())) {
            // Noted as recorded too, so no update record can follow the delete record in this
            // section.
            s.recordedObjects.insert(object.get());
            if (Undo::UndoService* undo = s.scope->openUndo())
                undo->addObjectDelete(object);
        }
        // Fetched before the index is set to -1 below, as the index is what names the list.
        Edit::LayerObjectList& list = *scene->layers[static_cast<std::size_t>(object->layerIndex)];
        list.needPurge = true;
        list.needRangeUpdate = true;
        if (object->selected)
            scene->selection.removeObject(*object);
        // From here findHandle refuses the handle, although the index still holds the object: that
        // is why no rebuild is asked for.
        object->layerIndex = -1;
        settle(*scene, false);
    });
}

OBJECT_HANDLE getFocusObject() {
    Scene* scene = openScene("Plugin::CommonEditSection::get_focus_object");
    // deleteObject does not clear the focus, so a deleted object can still be there and is
    // filtered out by its layer index.
    if (scene == nullptr || !scene->focusObject || scene->focusObject->layerIndex < 0)
        return nullptr;
    return scene->focusObject.get();
}

void setFocusObject(OBJECT_HANDLE handle) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::set_focus_object";
    Scene* scene = openScene(kPlace);
    ObjectRef object = scene != nullptr ? findHandle(handle) : nullptr;
    // A null or unknown handle changes nothing, so this cannot clear the focus. Setting the same
    // object again raises no flag.
    if (!object || !onItsLayer(*scene, *object) || scene->focusObject == object)
        return;
    scene->focusObject = object;
    state().scope->notifyFocus = true;
}

PROJECT_FILE* getProjectFile(EDIT_HANDLE* handle) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::get_project_file";
    CommonPluginService* service = CommonPluginService::current();
    if (openScene(kPlace) == nullptr || service == nullptr)
        return nullptr;
    CommonPlugin* owner = service->findHandleOwner(handle);
    if (owner == nullptr) {
        System::Log::warn(kPlace, "invalid edit handle");
        return nullptr;
    }
    // projectFile() is not told who asks, so the key has to be set to the asking plug-in's name
    // before the file is given out.
    service->setProjectKey(owner->name);
    return service->projectFile();
}

// Valid indexes run from 0 to get_selected_object_num() - 1. deleteObject takes a selected object
// out of this list, so a plug-in that deletes while it loops sees the count change.
OBJECT_HANDLE getSelectedObject(int32_t index) {
    Scene* scene = openScene("Plugin::CommonEditSection::get_selected_object");
    if (scene == nullptr || index < 0 || static_cast<std::size_t>(index) >= scene->selection.objects.size())
        return nullptr;
    return scene->selection.objects[static_cast<std::size_t>(index)].get();
}

int32_t getSelectedObjectNum() {
    Scene* scene = openScene("Plugin::CommonEditSection::get_selected_object_num");
    return scene != nullptr ? static_cast<int32_t>(scene->selection.objects.size()) : 0;
}

bool getMouseLayerFrame(int32_t* layer, int32_t* frame) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::get_mouse_layer_frame";
    return hostBoundary(
        kPlace,
        [&] {
            Edit::TimelineAccess* timeline = Edit::getTimelineAccess();
            if (openScene(kPlace) == nullptr || timeline == nullptr || layer == nullptr || frame == nullptr)
                return false;
            // The layer and frame come back outside the object area too, with false.
            std::int32_t l = *layer, f = *frame;
            // Works on copies that start from the plug-in's own values; the plug-in's memory is
            // written once the call has come back.
            const bool inside = timeline->getMouseLayerFrame(l, f);
            *layer = l;
            *frame = f;
            return inside;
        },
        false);
}

bool posToLayerFrame(int32_t x, int32_t y, int32_t* layer, int32_t* frame) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::pos_to_layer_frame";
    return hostBoundary(
        kPlace,
        [&] {
            Edit::TimelineAccess* timeline = Edit::getTimelineAccess();
            if (openScene(kPlace) == nullptr || timeline == nullptr || layer == nullptr || frame == nullptr)
                return false;
            // The layer and frame come back outside the object area too, with false.
            std::int32_t l = *layer, f = *frame;
            // As in getMouseLayerFrame, the result says whether the position was inside, while the
            // layer and frame are written either way.
            const bool inside = timeline->posToLayerFrame(x, y, l, f);
            *layer = l;
            *frame = f;
            return inside;
        },
        false);
}

bool isSupportMediaFile(const wchar_t* file, bool strict) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::is_support_media_file";
    return hostBoundary(
        kPlace,
        [&] {
            if (openScene(kPlace) == nullptr || file == nullptr)
                return false;
            const std::string path = readPluginText(file);
            // The strict form asks for an effect to be named for the file, which
            // createObjectFromMediaFile needs in addition to the loose test.
            return strict ? !Effect::EffectService::getFileEffectName(path).empty()
                          : Effect::EffectService::isSupportedFile(path);
        },
        false);
}

bool getMediaInfo(const wchar_t* file, MEDIA_INFO* info, int32_t size) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::get_media_info";
    return hostBoundary(
        kPlace,
        [&] {
            InputService* input = InputService::Get();
            if (openScene(kPlace) == nullptr || file == nullptr || info == nullptr || input == nullptr)
                return false;
            std::shared_ptr<InputFile> media = input->getFile(readPluginText(file));
            if (!media)
                return false;
            // Filled on the side and copied at the end, so a refusal or a failure leaves the
            // plug-in's structure untouched.
            MEDIA_INFO result{};
            const bool video = (media->flag & InputFile::kVideo) != 0;
            const bool audio = (media->flag & InputFile::kAudio) != 0;
            // The flag already says there is video, so a reader that left the track number at 0
            // still counts as one track.
            result.video_track_num = video ? std::max(media->videoTrackNum, 1) : 0;
            result.audio_track_num = audio ? std::max(media->audioTrackNum, 1) : 0;
            double seconds = 0.0;
            // Frames times scale over rate: 300 frames at 30000/1001 last 10.01 seconds. A still
            // image has one frame and so adds no time. With sound as well, the longer of the two
            // counts.
            if (video && media->videoFrameNum >= 2 && media->rate > 0)
                seconds = static_cast<double>(media->videoFrameNum) * media->scale / media->rate;
            if (audio && media->audioRate > 0)
                seconds = std::max(seconds, static_cast<double>(media->audioSampleNum) / media->audioRate);
            result.total_time = seconds;
            result.width = video ? media->width : 0;
            result.height = video ? media->height : 0;
            // A plug-in passes the size of the structure it knows, so a shorter one gets its first
            // fields and nothing is written past its end. A negative size stands for the whole
            // structure.
            const std::size_t bytes = size < 0 ? sizeof result : std::min<std::size_t>(size, sizeof result);
            std::memcpy(info, &result, bytes);
            return true;
        },
        false);
}

// A null name, an unsupported file or one without an effect gives null without a log line; a bad
// layer, a bad frame or an overlap is thrown by placeObject and logged by creation.
OBJECT_HANDLE createObjectFromMediaFile(const wchar_t* file, int32_t layer, int32_t frame, int32_t length) {
    return creation("Plugin::CommonEditSection::create_object_from_media_file",
                    "create media file object failed (%s)", [&](Scene& scene) -> OBJECT_HANDLE {
        if (file == nullptr)
            return nullptr;
        const std::string path = readPluginText(file);
        if (!Effect::EffectService::isSupportedFile(path))
            return nullptr;
        const std::string effect = Effect::EffectService::getFileEffectName(path);
        if (effect.empty())
            return nullptr;
        ObjectRef object = placeObject(scene, effect, layer, frame, length);
        // The path goes to the first item of the first effect whose type code is one of these
        // four; the loop stops there, so a second such item keeps its default.
        for (Effect::EffectItem* item : object->effects.front()->itemList) {
            if (item->typeCode == 6 || item->typeCode == 13 || item->typeCode == 15 || item->typeCode == 20) {
                item->setFilePath(path);
                break;
            }
        }
        return object.get();
    });
}

// Follows the placing rule of placeObject: a length of 1 or more is exact, and 0 or less takes the
// next gap.
OBJECT_HANDLE createObject(const wchar_t* effect, int32_t layer, int32_t frame, int32_t length) {
    return creation("Plugin::CommonEditSection::create_object", "create object failed (%s)",
                    [&](Scene& scene) -> OBJECT_HANDLE {
        if (effect == nullptr)
            throw std::runtime_error("invalid effect name");
        return placeObject(scene, readPluginText(effect), layer, frame, length).get();
    });
}

void setCursorLayerFrame(int32_t layer, int32_t frame) {
    Scene* scene = openScene("Plugin::CommonEditSection::set_cursor_layer_frame");
    if (scene == nullptr)
        return;
    // The empty case is split off because size() - 1 would wrap around in an unsigned type.
    const auto lastLayer = static_cast<std::int32_t>(scene->layers.empty() ? 0 : scene->layers.size() - 1);
    scene->cursorLayer = std::clamp(layer, 0, lastLayer);
    // The upper bound is raised to 0 because std::clamp needs its bounds in order, even when
    // lastFrame is negative. With a last frame of 500, a frame of 900 becomes 500 and -5 becomes
    // 0.
    scene->cursorFrame = std::clamp(frame, 0, std::max(scene->lastFrame, 0));
    state().scope->notifyCursorLayer = true;
    state().scope->notifyCursorFrame = true;
}

void setDisplayLayerFrame(int32_t layer, int32_t frame) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::set_display_layer_frame";
    hostBoundary(kPlace, [&] {
        if (openScene(kPlace) == nullptr)
            return;
        if (Edit::TimelineAccess* timeline = Edit::getTimelineAccess())
            timeline->setDisplayLayerFrame(layer, frame);
    });
}

void setSelectRange(int32_t start, int32_t end) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::set_select_range";
    hostBoundary(kPlace, [&] {
        if (openScene(kPlace) == nullptr)
            return;
        // Each end is normalised by itself: -20 and 40 are passed on as -1 and 40.
        if (Edit::TimelineAccess* timeline = Edit::getTimelineAccess())
            timeline->setSelectRange(start < 0 ? -1 : start, end < 0 ? -1 : end);
    });
}

void setGridBpm(float bpm, int32_t beat, float offset) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::set_grid_bpm";
    Scene* scene = openScene(kPlace);
    if (scene == nullptr)
        return;
    // isfinite also refuses NaN, which the comparison with zero would let through. Nothing is
    // stored unless all three values pass.
    if (!std::isfinite(bpm) || bpm <= 0.0f || beat < 1 || !std::isfinite(offset)) {
        System::Log::warn(kPlace, "invalid tempo");
        return;
    }
    scene->tempoBeatPerMinute = bpm;
    scene->tempoBeatTime = beat;
    scene->tempoOffsetTime = offset;
    // The scene has its tempo by now; the settings take the same three values when their service
    // runs.
    if (Setting::SettingService* settings = Setting::SettingService::Get()) {
        settings->tempoBeatPerMinute = bpm;
        settings->tempoBeatTime = beat;
        settings->tempoOffsetTime = offset;
    }
    state().scope->notifyScene = true;
    state().scope->sceneIndex = scene->index;
}

const wchar_t* getObjectName(OBJECT_HANDLE handle) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::get_object_name";
    return withObject<const wchar_t*>(handle, kPlace, nullptr,
                                      [&](const ObjectRef& object) -> const wchar_t* {
                                          // An object without a name gives null, not an empty
                                          // text.
                                          if (object->name.empty())
                                              return nullptr;
                                          // Kept in a string apart from the state's text, so a
                                          // name and an alias or item value can be held at the
                                          // same time.
                                          state().name = System::String::utf8ToWide(object->name);
                                          return state().name.c_str();
                                      });
}

void setObjectName(OBJECT_HANDLE handle, const wchar_t* name) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::set_object_name";
    hostBoundary(kPlace, [&] {
        Scene* scene = openScene(kPlace);
        ObjectRef object = scene != nullptr ? findHandle(handle) : nullptr;
        // Unlike getObjectName, which needs no more than a known handle, a change also asks that
        // the object really lies on its layer.
        if (!object || !onItsLayer(*scene, *object))
            return;
        objectChanged();
        recordObject(object);
        // A null name clears the object's name, after which get_object_name gives null again.
        object->name = name != nullptr ? readPluginText(name) : std::string();
    });
}

// ---- the edit handle

using Callback = void (*)(EDIT_SECTION*);
using ParamCallback = void (*)(void*, EDIT_SECTION*);

// Whether a section may be sent from this thread now; logs why not.
bool maySend(const char* place, const void* callback) {
    // The gate of both section calls. The test of the service comes last, and the callers use
    // current() without a test of their own because of it.
    if (callback == nullptr) {
        System::Log::warn(place, "invalid callback");
        return false;
    }
    if (const OutputService* output = OutputService::Get(); output != nullptr && output->isOutputting())
        return false;
    if (System::EditHold::isMarked()) {
        // The main thread may be waiting for this thread's hold.
        System::Log::warn(place, "resource deadlock would occur");
        return false;
    }
    return CommonPluginService::current() != nullptr;
}

bool callEditSection(Callback callback) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::call_edit_section";
    return hostBoundary(
        kPlace,
        [&] {
            if (!maySend(kPlace, reinterpret_cast<const void*>(callback)))
                return false;
            // On the main thread the section runs directly, and the result is true once the
            // guarded call has come back. Any other thread hands the callback over by an event and
            // returns what the send gives.
            if (System::MainThread::isMainThread()) {
                System::callGuarded("Plugin::CommonPluginService::callEditSection",
                                    [&] { CommonPluginService::current()->callEditSection(callback); });
                return true;
            }
            // std::any gives a value back only under its exact type, so the receiver has to ask
            // for the same function pointer type.
            return System::MainThread::sendEventCommand(Event::EventCommandType::PluginEditSection,
                                                        std::any(callback));
        },
        false);
}

bool callEditSectionParam(void* param, ParamCallback callback) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::call_edit_section_param";
    return hostBoundary(
        kPlace,
        [&] {
            if (!maySend(kPlace, reinterpret_cast<const void*>(callback)))
                return false;
            if (System::MainThread::isMainThread()) {
                System::callGuarded("Plugin::CommonPluginService::callEditSectionParam", [&] {
                    CommonPluginService::current()->callEditSectionParam(param, callback);
                });
                return true;
            }
            // The pair lives on this stack while the send waits.
            std::pair<void*, ParamCallback> pair{param, callback};
            // The any holds a pointer to the pair, not the pair, so the receiver has to ask for
            // that pointer type and finish with it before the send returns.
            return System::MainThread::sendEventCommand(Event::EventCommandType::PluginEditSectionParam,
                                                        std::any(&pair));
        },
        false);
}

// Needs no open section: the values come from a read scope of the edit service instead of the
// section's state. A size of 0 writes nothing, and a negative one asks for the whole structure.
void getEditInfo(EDIT_INFO* info, int32_t size) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::get_edit_info";
    hostBoundary(kPlace, [&] {
        Edit::EditService* edit = Edit::EditService::Get();
        if (info == nullptr || edit == nullptr || size == 0)
            return;
        EDIT_INFO result;
        {
            // The inner block ends the read scope before the plug-in's memory is written.
            Edit::EditReadScope read = edit->beginRead();
            CommonEditSection::fillEditInfo(*read.scene, result);
        }
        const std::size_t bytes = size < 0 ? sizeof result : std::min<std::size_t>(size, sizeof result);
        std::memcpy(info, &result, bytes);
    });
}

void restartHostApp() {
    // Posted as an event, so the restart is left to the main thread and does not happen inside the
    // plug-in's call.
    System::MainThread::postEventCommand(Event::EventCommandType::RestartApplication);
}

void enumEffectName(void* param, void (*callback)(void*, const wchar_t*, int32_t, int32_t)) {
    constexpr const char* kPlace = "Plugin::CommonEditSection::enum_effect_name";
    hostBoundary(kPlace, [&] {
        Effect::EffectService* registry = Effect::EffectService::Get();
        if (callback == nullptr || registry == nullptr)
            return;
        // Set for a caller on the main thread only; the label below is looked up on any thread and
        // names the callback's module for the guarded call.
        if (System::MainThread::isMainThread())
            setCallbackModuleName(reinterpret_cast<const void*>(callback));
        const std::string label = moduleNameOf(reinterpret_cast<const void*>(callback));
        // Registration order: prototypes take ids as they are made.
        std::vector<const Effect::EffectDefine*> defines;
        for (const auto& [name, define] : registry->effectMap())
            defines.push_back(&define);
        std::sort(defines.begin(), defines.end(),
                  [](const auto* a, const auto* b) { return a->prototype->id < b->prototype->id; });
        // The whole loop runs in one guarded call, so a failure in the callback ends the
        // enumeration, not just that effect.
        guardedCall(
            [&] {
                std::wstring name;
                for (const Effect::EffectDefine* define : defines) {
                    const Effect::EffectBase& effect = *define->prototype;
                    int32_t type = 0;
                    if (effect.effectType == Effect::EffectBase::kFilter)
                        type = 1;
                    else if (effect.effectType == Effect::EffectBase::kInput)
                        type = 2;
                    else if (effect.effectType == Effect::EffectBase::kControl &&
                             (std::strcmp(effect.name, "シーンチェンジ") == 0 ||
                              dynamic_cast<const Effect::SceneChangeScript*>(&effect) != nullptr))
                        type = 3;
                    const int32_t media = effect.mediaType;
                    // Effects of another type, or with a media type outside 1 to 3, are left out
                    // of the enumeration.
                    if (type == 0 || media < 1 || media > 3)
                        continue;
                    // The media type fills the low two bits, and 4 marks a filter that can also be
                    // an object: media type 3 with filterObject gives 7.
                    const int32_t flag = media + (type == 1 && effect.filterObject ? 4 : 0);
                    name = System::String::utf8ToWide(effect.name);
                    // The name's storage is used again for the next effect, so the callback has to
                    // copy what it wants to keep.
                    callback(param, name.c_str(), type, flag);
                }
            },
            "enum_effect_name_callback", kPlace, label);
    });
}

// Filled by position, so the order has to match the members of EDIT_SECTION. Neighbours such as
// setCursorLayerFrame and setDisplayLayerFrame have the same signature, and the compiler would
// accept them swapped.
void fillSection(EDIT_SECTION& section) {
    section = {&state().info,       createObjectFromAlias,
               findObject,          countObjectEffect,
               getObjectLayerFrame, getObjectAlias,
               getObjectItemValue,  setObjectItemValue,
               moveObject,          deleteObject,
               getFocusObject,      setFocusObject,
               getProjectFile,      getSelectedObject,
               getSelectedObjectNum, getMouseLayerFrame,
               posToLayerFrame,     isSupportMediaFile,
               getMediaInfo,        createObjectFromMediaFile,
               createObject,        setCursorLayerFrame,
               setDisplayLayerFrame, setSelectRange,
               setGridBpm,          getObjectName,
               setObjectName};
}

} // namespace

EDIT_SECTION* CommonEditSection::section() {
    State& s = state();
    // A filled table has a non-null info, which serves as the mark that the work is done. Every
    // call gives the same address.
    if (s.section.info == nullptr)
        fillSection(s.section);
    return &s.section;
}

EDIT_INFO* CommonEditSection::info() {
    return &state().info;
}

// Opens the state for one section; endEditSection has to follow while the scope still lives. The
// sets hold bare addresses, and one left from an earlier section could match a new object and
// suppress its undo record, so they are cleared here as well.
void CommonEditSection::initEditSection(Edit::EditScope& scope, EDIT_SECTION& section) {
    State& s = state();
    s.scope = &scope;
    scope.openUndo();
    s.recordedObjects.clear();
    s.createdObjects.clear();
    s.recordedEffects.clear();
    s.objects.clear();
    s.objectsValid = false;
    // Taken once at the opening: a cursor or tempo the plug-in sets in this section changes the
    // scene, not the info it is reading.
    if (section.info != nullptr && scope.scene)
        fillEditInfo(*scope.scene, *section.info);
}

void CommonEditSection::endEditSection() {
    State& s = state();
    // From here a section function called late finds no scope and refuses. Clearing the index
    // releases its shared references, which would otherwise keep deleted objects alive until the
    // next section.
    s.scope = nullptr;
    s.objects.clear();
    s.objectsValid = false;
    s.recordedObjects.clear();
    s.createdObjects.clear();
    s.recordedEffects.clear();
}

bool CommonEditSection::isOpen() {
    return state().scope != nullptr;
}

// Serves both the section's info and get_edit_info. The latter starts from a structure it does not
// clear, so a field added to EDIT_INFO needs a line here.
void CommonEditSection::fillEditInfo(const Edit::Scene& scene, EDIT_INFO& info) {
    info.width = scene.videoWidth;
    info.height = scene.videoHeight;
    info.rate = scene.videoRate;
    info.scale = scene.videoScale;
    info.sample_rate = scene.audioRate;
    info.cursor_frame = scene.cursorFrame;
    info.cursor_layer = scene.cursorLayer;
    info.last_frame = scene.lastFrame;
    info.last_layer = scene.lastLayer;
    info.view_frame = scene.displayFrame;
    info.view_layer = scene.displayLayer;
    info.view_frame_count = scene.visibleFrameCount;
    info.view_layer_count = scene.visibleLayerCount;
    info.selection_start = scene.selectFrameStart;
    info.selection_end = scene.selectFrameEnd;
    info.tempo_bpm = scene.tempoBeatPerMinute;
    info.tempo_beat = scene.tempoBeatTime;
    info.tempo_offset = scene.tempoOffsetTime;
    info.scene_index = scene.index;
}

// The functions set here can be called without an open section; two of them are the way to get
// one.
void CommonEditSection::fillEditHandle(EDIT_HANDLE& handle) {
    handle.call_edit_section = callEditSection;
    handle.call_edit_section_param = callEditSectionParam;
    handle.get_edit_info = getEditInfo;
    handle.restart_host_app = restartHostApp;
    handle.enum_effect_name = enumEffectName;
    handle.host = nullptr;
}

void CommonEditSection::parseEffectReference(std::string_view text, std::string& name, int32_t& occurrence) {
    occurrence = 0;
    // The last colon counts, so a name may contain others: "a:1:2" gives "a:1" and 2. "Blur" and
    // "Blur:" are taken whole with occurrence 0.
    const std::size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        std::int64_t value = 0;
        std::size_t i = colon + 1;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            // Cannot overflow: the loop stops as soon as the value passes the 32-bit limit, so it
            // reaches at most 21474836479. Such a number is not taken as an occurrence, and the
            // whole text becomes the name.
            value = value * 10 + (text[i] - '0');
            if (value > std::numeric_limits<std::int32_t>::max())
                break;
        }
        const bool number = i > colon + 1 && value <= std::numeric_limits<std::int32_t>::max();
        if (number) {
            name.assign(text.substr(0, colon));
            occurrence = static_cast<int32_t>(value);
            return;
        }
    }
    name.assign(text);
}

// Two lower-case digits a byte, the high half first: the bytes 0A FF give "0aff". A null pointer
// or a size of 0 or less gives an empty text.
std::string CommonEditSection::toHex(const void* data, int32_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    if (size <= 0 || data == nullptr)
        return text;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The size is widened before it is doubled, as twice a large int32_t would overflow.
    text.resize(static_cast<std::size_t>(size) * 2);
    for (int32_t i = 0; i < size; ++i) {
        text[2 * static_cast<std::size_t>(i)] = kDigits[bytes[i] >> 4];
        text[2 * static_cast<std::size_t>(i) + 1] = kDigits[bytes[i] & 15];
    }
    return text;
}

bool CommonEditSection::fromHex(std::string_view text, void* data, int32_t size, const char* place) {
    // The length has to match exactly: a size of 4 takes 8 digits. A mismatch is refused without a
    // log line and before any byte is written.
    if (size < 0 || text.size() != 2 * static_cast<std::size_t>(size))
        return false;
    auto* bytes = static_cast<unsigned char*>(data);
    for (std::size_t i = 0; i < static_cast<std::size_t>(size); ++i) {
        const int high = System::String::hexDigitValue(text[2 * i]);
        if (high < 0) {
            // The bytes before the bad digit are already written, so after false the caller must
            // not rely on the old content of data.
            System::Log::warn(place, "invalid hex format");
            return false;
        }
        const int low = System::String::hexDigitValue(text[2 * i + 1]);
        bytes[i] = static_cast<unsigned char>(low < 0 ? high : high * 16 + low);
    }
    return true;
}

} // namespace Plugin
