#include "edit/model/Scene.h"

#include "core/Exception.h"
#include "core/SettingService.h"
#include "core/Singleton.h"
#include "core/StdError.h"
#include "core/String.h"
#include "core/TranslateService.h"
#include "edit/model/EffectAccess.h"

#include <algorithm>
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
    if (index < 0 || static_cast<std::size_t>(index) >= layers.size())
        return LayerObjectList::getDefault();
    return *layers[static_cast<std::size_t>(index)];
}

void Scene::expandLayer(std::int32_t index) {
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
    record.objects.push_back(object);
    record.needSort = true;
    record.needRangeUpdate = true;
    return object;
}

void Scene::updateLayerObjectList() {
    lastLayer = 0;
    lastFrame = 0;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        LayerObjectList* record = layers[i].get();
        const auto layer = static_cast<std::int32_t>(i);
        if (record->needPurge) {
            std::erase_if(record->objects, [&](const auto& object) { return object->layerIndex != layer; });
            record->needPurge = false;
        }
        if (record->needSort) {
            std::sort(record->objects.begin(), record->objects.end(),
                      [](const auto& a, const auto& b) { return a->start < b->start; });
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
            lastFrame = std::max(lastFrame, record->objects.back()->end);
            lastLayer = layer;
        }
    }
}

void Scene::clear() {
    for (const std::unique_ptr<LayerObjectList>& record : layers) {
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
    if (!object || object->effects.empty() || isSwitchedOff(*object))
        return nullptr;
    if (!answersRequest(EffectAccess::getMediaKind(*object->effects.front()), requestedMedia))
        return nullptr;
    return object;
}

} // namespace Edit
