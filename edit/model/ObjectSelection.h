#pragma once

// The selected objects of a scene.
//
// Threads: main thread only; render threads never read the selection.
// Ownership: the selection shares its objects; the deselect candidate is one of them, by raw pointer.

#include <cstdint>
#include <memory>
#include <vector>

namespace Edit {

class Object;
class Scene;

class ObjectSelection {
public:
    // Nothing when the object is already selected or its layer is locked; otherwise the object is
    // marked and appended, and the summary (layer-range mark, highest layer) follows it.
    void addObject(const std::shared_ptr<Object>& object, const Scene& scene);
    // False when the object is already selected. Otherwise adds it, or, when it is grouped, every member
    // of its group on a layer that is neither selected nor locked; true.
    bool addObjectAndGroup(const std::shared_ptr<Object>& object, const Scene& scene);
    // When the object is selected: clears the deselect candidate and the object's mark, and drops it.
    void removeObject(Object& object);

    // In order of selection.
    std::vector<std::shared_ptr<Object>> objects;
    // An object a Ctrl-click may deselect when the button is released.
    Object* deselectCandidate = nullptr;
    // A selected object has the layer-range flag.
    bool hasLayerRangeObject = false;
    std::int32_t highestSelectedLayer = 0;
};

} // namespace Edit
