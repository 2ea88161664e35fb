/*
 * Keeps a scene's list of selected objects in step with the mark on each object. The mark decides
 * membership: adding skips a marked object and removing skips an unmarked one, so no object is
 * listed twice. Selecting a grouped object sends each member its group reports through the same
 * path as a single one.
 */
#include "edit/model/ObjectSelection.h"

#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"

#include <algorithm>

namespace Edit {

void ObjectSelection::addObject(const std::shared_ptr<Object>& object, const Scene& scene) {
    if (object->selected || scene.getLayer(object->layerIndex).properties->lock)
        return;
    if (object->layerRange)
        hasLayerRangeObject = true;
    highestSelectedLayer = std::max(highestSelectedLayer, object->layerIndex);
    deselectCandidate = nullptr;
    object->selected = true;
    objects.push_back(object);
}

bool ObjectSelection::addObjectAndGroup(const std::shared_ptr<Object>& object, const Scene& scene) {
    if (object->selected)
        return false;
    if (!object->getGroup()) {
        addObject(object, scene);
        return true;
    }
    for (const std::shared_ptr<Object>& member : object->getGroup()->getObjectList(scene))
        addObject(member, scene);
    return true;
}

void ObjectSelection::removeObject(Object& object) {
    if (!object.selected)
        return;
    deselectCandidate = nullptr;
    // The mark is cleared first, because erasing the entry may drop the last shared pointer to the
    // object.
    object.selected = false;
    auto found = std::find_if(objects.begin(), objects.end(),
                              [&](const std::shared_ptr<Object>& entry) { return entry.get() == &object; });
    if (found != objects.end())
        objects.erase(found);
}

} // namespace Edit
