#pragma once

// A free-standing list of objects that belong to no scene: the project's object clipboard, the objects
// of a several-objects alias, the duplicate command's copy. Callers measure it (calcRange), look for a
// place where it fits (checkSpace moves it later in time, checkLayerSpace further down in layers) and
// insert copies into a scene as one undoable edit. Insertion always makes new objects, so one list can
// be inserted any number of times.
//
// Threads: main thread; insertion runs inside an edit scope.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Edit {

class EditScope;
class Object;
class Scene;

class ObjectList {
public:
    struct Range {
        std::int32_t lowestLayer = 0;
        std::int32_t highestLayer = 0;
        std::int32_t earliestStart = 0;
        std::int32_t latestEnd = 0;
        // Layer -> (earliest start, latest end) of the list's objects on it. Ordered, so that the
        // blocker a search meets first is the same on every run.
        std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> spans;
    };

    // Appends a copy: fresh id, flags, layer, frames, mid-points, fresh effects and the same group; not
    // the name. "not found effect." when an effect is no longer registered; the list is then unchanged.
    void addObject(const Object& object);
    // Widens the range by every object (entries left from an earlier run stay); no objects: all zero.
    void calcRange();
    // True when every layer span, moved by the offsets, is free in `scene`; otherwise moves the frame
    // offset to just after the first blocking object and answers false. Callers loop until true. An
    // empty span map is measured first.
    bool checkSpace(const Scene& scene, std::int32_t layerOffset, std::int32_t& frameOffset);
    // As checkSpace for the layer offset, frames kept: a blocked span adds 1 to it.
    bool checkLayerSpace(const Scene& scene, std::int32_t& layerOffset);
    // Inserts copies into the scope's scene (its undo step records them; list groups become new scene
    // groups, one per list group) and returns the first, or none for an empty list. A target layer
    // below 0 or at the layer limit throws "invalid layer index." before anything changes. Empties the
    // span map.
    std::shared_ptr<Object> insertToScene(EditScope& scope, std::int32_t layerOffset, std::int32_t frameOffset,
                                          bool focusFirst);
    // insertToScene inside a new edit scope of the edit service that updates layers, the time setting
    // and object listeners.
    std::shared_ptr<Object> insertToSceneWithScope(std::int32_t layerOffset, std::int32_t frameOffset,
                                                   bool focusFirst);

    std::vector<std::shared_ptr<Object>> objects;
    Range range;
};

} // namespace Edit
