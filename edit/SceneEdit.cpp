// The structural edits of Edit::Scene that place or copy effects (declared in edit/model/Scene.h).

#include "core/log/Exception.h"
#include "core/app/Singleton.h"
#include "edit/EffectManager.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"

#include <utility>

namespace Edit {

// Places a new object with one effect on a layer, and fills a scene with copies of another's
// settings, layers and objects. Both call expandLayer before they index the layers, append objects
// without regard to order and set needSort on the record. createObject leaves it at those flags,
// while copyFrom ends with updateLayerObjectList.
std::shared_ptr<Object> Scene::createObject(std::string_view effectName, std::int32_t layer,
                                            std::int32_t start, std::int32_t end) {
    if (layer < 0)
        throw System::Exception::fromMessage("Edit::Scene::createObject", "invalid layer index.");
    expandLayer(layer);
    LayerObjectList& record = *layers[static_cast<std::size_t>(layer)];
    record.needSort = true;
    auto object = std::make_shared<Object>(System::Singleton<Effect::EffectService>::instance);
    object->layerIndex = layer;
    object->start = start;
    object->end = end;
    // The object is in the layer before its effect is set, so a failure there has to take it out
    // again before the exception goes on.
    record.objects.push_back(object);
    try {
        EffectManager(*object).setEffectByName(effectName);
    } catch (...) {
        record.removeObject(object.get());
        object->layerIndex = -1;
        throw;
    }
    // Read only after setEffectByName, since the new object has no effect before it.
    if (object->layerRange)
        record.needRangeUpdate = true;
    return object;
}

// Copies field by field: a new scene setting must be added here too. The index, name and selection
// are not taken over. Objects are appended to what the layers already hold, so only a scene
// without objects becomes a plain copy.
void Scene::copyFrom(const Scene& other) {
    videoRate = other.videoRate;
    videoScale = other.videoScale;
    videoWidth = other.videoWidth;
    videoHeight = other.videoHeight;
    background = other.background;
    audioRate = other.audioRate;
    cursorFrame = other.cursorFrame;
    cursorLayer = other.cursorLayer;
    tempoBeatPerMinute = other.tempoBeatPerMinute;
    tempoBeatTime = other.tempoBeatTime;
    tempoOffsetTime = other.tempoOffsetTime;
    gridX = other.gridX;
    gridY = other.gridY;
    gridWidth = other.gridWidth;
    gridHeight = other.gridHeight;
    gridStep = other.gridStep;
    gridRange = other.gridRange;
    displayCamera = other.displayCamera;
    freeView = other.freeView;
    displayFrame = other.displayFrame;
    displayLayer = other.displayLayer;
    displayZoom = other.displayZoom;

    // The copies form new groups with the same members.
    GroupIndexMap groups;
    // lastLayer is inclusive: 4 gives the five layers 0 to 4.
    for (std::int32_t layer = 0; layer <= other.lastLayer; ++layer) {
        const LayerObjectList& source = other.getLayer(layer);
        expandLayer(layer);
        LayerObjectList& record = *layers[static_cast<std::size_t>(layer)];
        record.objects.reserve(record.objects.size() + source.objects.size());
        for (const std::shared_ptr<Object>& object : source.objects) {
            auto copy = std::make_shared<Object>(object->effectService);
            copy->clipping = object->clipping;
            copy->camera = object->camera;
            copy->layerIndex = layer;
            copy->start = object->start;
            copy->end = object->end;
            copy->boundaries = object->boundaries;
            EffectManager(*object).copyEffectsTo(*copy);
            // The map outlives the layer loop, so members of one group on different layers still
            // meet in one new group.
            if (const std::shared_ptr<Group>& group = object->getGroup())
                copy->setGroup(groups.getGroup(groups.getGroupIndex(group)));
            record.objects.push_back(std::move(copy));
        }
        record.needSort = true;
        record.needRangeUpdate = true;
        const Layer& from = *source.properties;
        Layer& to = *record.properties;
        to.x = from.x;
        to.y = from.y;
        to.volume = from.volume;
        to.balance = from.balance;
        to.hide = from.hide;
        to.name = from.name;
        to.lock = from.lock;
    }
    // Runs once, after the loop has flagged the copied layers.
    updateLayerObjectList();
}

} // namespace Edit
