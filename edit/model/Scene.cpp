/*
 * Holds the layers of a scene and edits the placement and length of the objects on them. Adding or
 * moving an object changes it at once but only marks its layer record with needSort, needPurge or
 * needRangeUpdate; updateLayerObjectList later does that work and recomputes lastLayer and
 * lastFrame. Lookups by frame and the limits taken from neighbouring objects rely on sorted
 * records, so the update has to run between a move and the next such call. insertLayer and
 * deleteLayer likewise use lastLayer as the last update left it.
 */
#include "edit/model/Scene.h"

#include "core/log/Exception.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "core/log/StdError.h"
#include "core/text/String.h"
#include "core/text/TranslateService.h"
#include "edit/model/EffectAccess.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>

namespace Edit {

namespace {

constexpr const char* kScenePlace = "Edit::Scene::Scene";

// Every effect of a filter-effect object may be switched off; any other object is off with its head.
bool isSwitchedOff(const Object& object) {
    const Effect::EffectBase& head = *object.effects.front();
    if (EffectAccess::getKind(head) != EffectAccess::kFilter)
        return EffectAccess::isDisabled(head);
    return std::all_of(object.effects.begin(), object.effects.end(),
                       [](const auto& effect) { return EffectAccess::isDisabled(*effect); });
}

// A request for both is also met by an object that gives only video or only audio, and an object
// that gives both meets a request for either. A camera request is met by camera media alone.
bool answersRequest(std::uint8_t media, std::uint8_t requested) {
    using namespace EffectAccess;
    if (requested == kMediaNone)
        return false;
    return media == requested || requested == kMediaAny ||
           ((media == kMediaVideo || media == kMediaAudio) && requested == kMediaBoth) ||
           (media == kMediaBoth && requested != kMediaCamera);
}

} // namespace

Scene::Scene(std::int32_t index, std::int32_t displayOrder)
    : name(getDefaultName(index)), index(index), displayOrder(displayOrder) {
    const Setting::SettingService* settings = Setting::SettingService::Get();
    if (settings == nullptr)
        throw System::Exception::fromMessage(kScenePlace, "setting service not created.");
    videoWidth = settings->projectWidth;
    videoHeight = settings->projectHeight;
    videoRate = settings->projectVideoRate;
    videoScale = settings->projectVideoScale;
    audioRate = settings->projectAudioRate;
    parseGridList(settings->gridX, gridX);
    parseGridList(settings->gridY, gridY);
    gridWidth = settings->gridWidth;
    gridHeight = settings->gridHeight;
    gridStep = settings->gridStep;
    gridRange = settings->gridRange;
    tempoBeatPerMinute = settings->tempoBeatPerMinute;
    tempoBeatTime = settings->tempoBeatTime;
    tempoOffsetTime = settings->tempoOffsetTime;
    expandLayer(0);
}

std::string Scene::getDefaultName(std::int32_t index) {
    std::string_view word = index == 0 ? "Root" : "Scene";
    if (Translate::isActive()) {
        // Only the word is translated and the number is added afterwards, so index 3 gives the
        // word for "Scene" followed by 3. Without a translation service the English word stays.
        if (const Translate::TranslateService* translate = Translate::TranslateService::Get())
            word = translate->translateText(word);
    }
    std::string name(word);
    if (index != 0)
        name += std::to_string(index);
    return name;
}

void Scene::parseGridList(std::string_view text, std::vector<std::int32_t>& list) {
    list.clear();
    if (text.empty())
        return;
    for (const std::string& item : System::String::split(text, ',')) {
        try {
            list.push_back(System::Std::stoi(item));
        } catch (const std::exception&) {
            // A rejected item ends the list but keeps the numbers before it: if the third of four
            // items fails, two remain.
            return;
        }
    }
}

std::string Scene::formatGridList(const std::vector<std::int32_t>& list) {
    std::string text;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i != 0)
            text += ',';
        text += std::to_string(list[i]);
    }
    return text;
}

const LayerObjectList& Scene::getLayer(std::int32_t index) const {
    // An index without a layer yields the default record, so readers need no range check of their
    // own.
    if (index < 0 || static_cast<std::size_t>(index) >= layers.size())
        return LayerObjectList::getDefault();
    return *layers[static_cast<std::size_t>(index)];
}

void Scene::expandLayer(std::int32_t index) {
    if (index >= kMaxLayerCount)
        throw System::Exception::fromMessage("Edit::Scene::expandLayer", "invalid layer index.");
    // A negative index adds nothing, so callers that need a layer refuse it beforehand. With two
    // layers, index 4 adds records 2, 3 and 4. Records sit behind unique pointers, so references
    // to them survive the growth of the vector.
    while (index >= 0 && layers.size() <= static_cast<std::size_t>(index))
        layers.push_back(std::make_unique<LayerObjectList>(static_cast<std::int32_t>(layers.size())));
}

std::shared_ptr<Object> Scene::createEmptyObject(std::int32_t layer, std::int32_t start, std::int32_t end) {
    if (layer < 0)
        throw System::Exception::fromMessage("Edit::Scene::createEmptyObject", "invalid layer index.");
    expandLayer(layer);
    auto object = std::make_shared<Object>(System::Singleton<Effect::EffectService>::instance);
    object->layerIndex = layer;
    object->start = start;
    object->end = end;
    LayerObjectList& record = *layers[static_cast<std::size_t>(layer)];
    // Appending after the last start keeps a sorted layer sorted; an unsorted one is marked already.
    if (!record.objects.empty() && record.objects.back()->start > start)
        record.needSort = true;
    record.objects.push_back(object);
    record.needRangeUpdate = true;
    return object;
}

void Scene::updateLayerObjectList() {
    lastLayer = 0;
    lastFrame = 0;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        LayerObjectList* record = layers[i].get();
        const auto layer = static_cast<std::int32_t>(i);
        // The purge comes first because setObjectLayer leaves the moved object's entry in its old
        // record, where only the layer index tells that it belongs elsewhere. Sorting and ranges
        // then see this layer's own objects.
        if (record->needPurge) {
            std::erase_if(record->objects, [&](const auto& object) { return object->layerIndex != layer; });
            record->needPurge = false;
        }
        if (record->needSort) {
            // Edits mostly append to a sorted layer: sort only from the first object out of order, then
            // merge, so a paste into long layers does not sort them whole.
            auto byStart = [](const auto& a, const auto& b) { return a->start < b->start; };
            auto& objects = record->objects;
            // Starts 0, 10, 30, 20, 40 are in order up to 30, so only 20 and 40 are sorted and
            // then merged into the front part.
            auto tail = std::is_sorted_until(objects.begin(), objects.end(), byStart);
            if (tail != objects.end()) {
                std::sort(tail, objects.end(), byStart);
                std::inplace_merge(objects.begin(), tail, objects.end(), byStart);
            }
            record->needSort = false;
        }
        if (record->needRangeUpdate) {
            record->layerRanges.clear();
            for (const std::shared_ptr<Object>& object : record->objects) {
                // A layer-range object always heads with its control effect; one without effects has no
                // range to give.
                if (!object->layerRange || object->effects.empty())
                    continue;
                std::int32_t count = EffectAccess::getLayerRange(*object->effects.front());
                record->layerRanges.push_back(
                    {object->start, object->end, count == 0 ? kAllFollowingLayers : count});
            }
            record->needRangeUpdate = false;
        }
        if (!record->objects.empty()) {
            // With the record sorted and its objects not overlapping, the last object also has the
            // latest end. Empty layers do not count, so lastLayer is the highest layer that holds
            // an object, and 0 when none does.
            lastFrame = std::max(lastFrame, record->objects.back()->end);
            lastLayer = layer;
        }
    }
}

namespace {

constexpr const char* kInvalidLayer = "invalid layer index.";

// Only marks the record; the work waits for updateLayerObjectList. A range entry repeats the
// object's start and end, so a layer-range object that moves or changes length needs the ranges
// rebuilt as well.
void markMoved(LayerObjectList& record, const Object& object) {
    record.needSort = true;
    if (object.layerRange)
        record.needRangeUpdate = true;
}

// One frame before the start of the first object after `object` on its layer; INT32_MAX when none.
std::int64_t nextObjectLimit(const LayerObjectList& record, const Object& object) {
    // The sum is made in 64 bits because an end of INT32_MAX plus one would overflow. An object at
    // 10 to 20 with the next one starting at 50 gives 49.
    const std::size_t next = record.lowerBound(static_cast<std::int32_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(object.end) + 1, INT32_MAX)));
    for (std::size_t i = next; i < record.objects.size(); ++i) {
        if (record.objects[i].get() != &object && record.objects[i]->start > object.start)
            return static_cast<std::int64_t>(record.objects[i]->start) - 1;
    }
    return INT32_MAX;
}

} // namespace

void Scene::setObjectLayer(const std::shared_ptr<Object>& object, std::int32_t layer) {
    if (layer < 0)
        throw System::Exception::fromMessage("Edit::Scene::setObjectLayer", kInvalidLayer);
    if (object->layerIndex == layer)
        return;
    expandLayer(layer);
    // The old record keeps its entry for now; the changed layer index lets the next update purge
    // it. This has to come before layerIndex is overwritten, which is how the old record is found.
    if (object->layerIndex >= 0 && static_cast<std::size_t>(object->layerIndex) < layers.size()) {
        LayerObjectList& old = *layers[static_cast<std::size_t>(object->layerIndex)];
        old.needPurge = true;
        if (object->layerRange)
            old.needRangeUpdate = true;
    }
    object->layerIndex = layer;
    LayerObjectList& target = *layers[static_cast<std::size_t>(layer)];
    markMoved(target, *object);
    target.objects.push_back(object);
}

bool Scene::moveLayer(std::int32_t from, std::int32_t to) {
    const auto count = static_cast<std::int32_t>(layers.size());
    if (from == to || from < 0 || to < 0 || from >= count || to >= count)
        return false;
    // Gives the record at `index` that index, and its objects with it; objects already moved to
    // another layer (awaiting purge) keep theirs.
    auto renumber = [this](std::int32_t index, std::int32_t old) {
        LayerObjectList& record = *layers[static_cast<std::size_t>(index)];
        record.properties->layerIndex = index;
        for (const std::shared_ptr<Object>& object : record.objects) {
            if (object->layerIndex == old)
                object->layerIndex = index;
        }
    };
    // Swapping neighbours step by step keeps the order of the layers in between: moving 0 to 2
    // turns A, B, C, D into B, C, A, D.
    const std::int32_t step = from < to ? 1 : -1;
    for (std::int32_t at = from; at != to; at += step) {
        std::swap(layers[static_cast<std::size_t>(at)], layers[static_cast<std::size_t>(at + step)]);
        renumber(at, at + step);
        renumber(at + step, at);
    }
    return true;
}

std::shared_ptr<Layer>& Scene::insertLayer(std::int32_t index, std::shared_ptr<Layer> properties) {
    if (index < 0)
        throw System::Exception::fromMessage("Edit::Scene::insertLayer", kInvalidLayer);
    // An empty layer past the last used one is moved into place: with lastLayer 3, an insert at 1
    // moves layer 4 there, and layers 1 to 3 become 2 to 4. An insert at 6 uses layer 6 itself and
    // moves nothing. Past the layer limit, expandLayer throws before any layer has moved.
    const std::int32_t free = std::max(lastLayer + 1, index);
    expandLayer(free);
    moveLayer(free, index);
    LayerObjectList& record = *layers[static_cast<std::size_t>(index)];
    if (properties) {
        record.properties = std::move(properties);
        record.properties->layerIndex = index;
    } else {
        record.resetLayer();
    }
    return record.properties;
}

std::shared_ptr<Layer> Scene::deleteLayer(std::int32_t index) {
    const auto count = static_cast<std::int32_t>(layers.size());
    if (index < 0 || index >= count)
        throw System::Exception::fromMessage("Edit::Scene::deleteLayer", kInvalidLayer);
    LayerObjectList& record = *layers[static_cast<std::size_t>(index)];
    for (const std::shared_ptr<Object>& object : record.objects) {
        if (object->layerIndex == index)
            object->layerIndex = -1;
    }
    record.objects.clear();
    record.layerRanges.clear();
    record.needSort = record.needPurge = record.needRangeUpdate = false;
    // The emptied record goes to the place of the last used layer: with lastLayer 3, deleting 1
    // turns layers 2 and 3 into 1 and 2 and leaves the empty record at 3. The number of layers
    // stays the same. When index is past lastLayer, the clamp gives index itself and nothing
    // moves.
    const std::int32_t last = std::clamp(lastLayer, index, count - 1);
    moveLayer(index, last);
    // The detached properties belong to no layer any more (an undo record may bring them back).
    LayerObjectList& moved = *layers[static_cast<std::size_t>(last)];
    std::shared_ptr<Layer> detached = moved.properties;
    std::shared_ptr<Layer> fresh = moved.resetLayer();
    detached->layerIndex = -1;
    return fresh;
}

void Scene::setObjectLength(Object& object, std::int32_t frameCount, bool fromStart) {
    if (!object.boundaries.empty())
        return;
    const LayerObjectList& record = getLayer(object.layerIndex);
    // The end is inclusive, so n frames span n - 1, and counts below 2 give one frame. An object
    // at 10 to 19 set to 5 frames ends at 14, or starts at 15 when changed from the start.
    const std::int64_t span = frameCount < 2 ? 0 : static_cast<std::int64_t>(frameCount) - 1;
    const std::int64_t start = object.start;
    const std::int64_t end = object.end;
    if (start + span == end)
        return;
    if (span < end - start) {
        if (fromStart)
            object.start = static_cast<std::int32_t>(end - span);
        else
            object.end = static_cast<std::int32_t>(start + span);
        return;
    }
    if (fromStart) {
        std::int64_t newStart = end - span;
        const std::size_t after =
            record.upperBound(static_cast<std::int32_t>(std::max<std::int64_t>(start - 1, INT32_MIN)));
        if (after > 0) {
            const Object& previous = *record.objects[after - 1];
            // Growing toward the start stops right after the previous object: an object ending at
            // 19 and set to 15 frames would start at 5, but starts at 8 when the previous one ends
            // at 7.
            if (&previous != &object && previous.end >= newStart)
                newStart = static_cast<std::int64_t>(previous.end) + 1;
        }
        object.start = static_cast<std::int32_t>(std::max<std::int64_t>(newStart, INT32_MIN));
    } else {
        object.end = static_cast<std::int32_t>(std::min(start + span, nextObjectLimit(record, object)));
    }
}

void Scene::scaleObjectLength(Object& object, std::int32_t frameCount) {
    const LayerObjectList& record = getLayer(object.layerIndex);
    const std::int64_t start = object.start;
    const std::int64_t limit = nextObjectLimit(record, object);
    const std::int64_t newEnd = std::min(start + frameCount - 1, limit);
    if (newEnd == object.end)
        return;
    // Boundaries are offsets from the start, so they scale by the ratio of the spans. A one-frame
    // object has span 0, hence the divisor of at least 1.
    const auto ratio = static_cast<float>(newEnd - start) /
                       static_cast<float>(std::max<std::int64_t>(1, object.end - start));
    std::vector<std::int32_t> scaled;
    scaled.reserve(object.boundaries.size());
    std::int64_t previous = 0;
    for (std::int32_t boundary : object.boundaries) {
        const auto stretched = static_cast<std::int64_t>(std::trunc(static_cast<double>(boundary * ratio)));
        // Truncation can make boundaries coincide or reach 0, so each is kept at least one past
        // the one before. Start 0, end 100, boundaries 10, 20, 30 and 3 frames give a ratio of
        // 0.02 and boundaries 1, 2, 3; the end then becomes 4 instead of 2.
        previous = std::max(previous + 1, stretched);
        scaled.push_back(static_cast<std::int32_t>(previous));
    }
    const std::int64_t last = scaled.empty() ? 0 : scaled.back();
    const std::int64_t end = std::max(newEnd, start + last + 1);
    // The sections would reach into the next object.
    if (end > limit || end > INT32_MAX)
        return;
    object.boundaries = std::move(scaled);
    object.end = static_cast<std::int32_t>(end);
    if (object.layerIndex >= 0 && static_cast<std::size_t>(object.layerIndex) < layers.size())
        markMoved(*layers[static_cast<std::size_t>(object.layerIndex)], object);
}

void Scene::setSectionLength(Object& object, std::int32_t section, std::int32_t frameCount) {
    if (section < 0 || static_cast<std::size_t>(section) > object.boundaries.size())
        return;
    const std::int64_t count = std::max(frameCount, 1);
    const std::int64_t first = object.getPointFrame(section);
    const std::int64_t next = object.getPointFrame(section + 1);
    const std::int64_t end = std::min<std::int64_t>(object.end + (first + count - next),
                                                    nextObjectLimit(getLayer(object.layerIndex), object));
    const std::int64_t delta = end - object.end;
    if (delta == 0)
        return;
    // Boundary i is point i + 1, so the loop starts at the section's own end, and later sections
    // move without changing length. With start 0, boundaries 10, 20 and end 30, setting section 1
    // to 15 frames gives a delta of 5: boundaries 10, 25 and end 35. For the last section only the
    // end moves.
    for (std::size_t i = static_cast<std::size_t>(section); i < object.boundaries.size(); ++i)
        object.boundaries[i] = static_cast<std::int32_t>(object.boundaries[i] + delta);
    object.end = static_cast<std::int32_t>(end);
    if (object.layerIndex >= 0 && static_cast<std::size_t>(object.layerIndex) < layers.size())
        markMoved(*layers[static_cast<std::size_t>(object.layerIndex)], object);
}

void Scene::clear() {
    for (const std::unique_ptr<LayerObjectList>& record : layers) {
        // Selections or undo records may still hold the objects; the -1 shows that they are on no
        // layer any more.
        for (const std::shared_ptr<Object>& object : record->objects)
            object->layerIndex = -1;
    }
    layers.clear();
    expandLayer(0);
    updateLayerObjectList();
}

std::shared_ptr<Object> Scene::getLayerObjectAt(std::int32_t layer, std::int32_t frame,
                                                std::uint8_t requestedMedia) const {
    const LayerObjectList& record = getLayer(layer);
    if (record.properties->hide)
        return nullptr;
    std::shared_ptr<Object> object = record.findObjectAt(frame);
    // The test for effects comes first because isSwitchedOff and the media test below both read
    // the first effect unchecked.
    if (!object || object->effects.empty() || isSwitchedOff(*object))
        return nullptr;
    if (!answersRequest(EffectAccess::getMediaKind(*object->effects.front()), requestedMedia))
        return nullptr;
    return object;
}

} // namespace Edit
