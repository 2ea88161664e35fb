#pragma once

// One layer of a scene: its properties (Layer) and its objects (LayerObjectList).
//
// A layer's objects are kept sorted by start frame so that lookups bisect. Changes only mark the record
// (needSort, needPurge, needRangeUpdate) and Scene::updateLayerObjectList settles the marks once per
// edit; lookups are meant for settled records. Should a file put overlapping objects on one layer, the
// lookups still end and answer one object or none.
//
// Threads: no locking of its own; see Scene.
// Ownership: the scene owns its records; a record shares its properties (undo records keep them) and
// its objects.

#include "core/file/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Edit {

class Object;

// The properties of one layer.
class Layer {
public:
    // "default" layers are not written to files.
    bool isDefault() const;
    // The layer's keys under a section the caller has written: "layer", then "scene" (not 0), "name",
    // "lock", "hide", "x", "y", "volume", "balance", each only when it differs from the default.
    void saveSection(System::IniFile::Save& writer, std::int32_t sceneIndex, std::int32_t layerIndex) const;
    // Reads the properties (not "layer" and "scene") with their defaults.
    void loadSection(const System::IniFile::SectionRef& section);

    std::int32_t x = 0; // position offset
    std::int32_t y = 0;
    float volume = 100.0f;
    float balance = 0.0f;
    bool hide = false; // not rendered
    std::string name;
    bool lock = false; // its objects cannot be selected
    // The index of the owning record; -1 for the shared default record.
    std::int32_t layerIndex = -1;
};

class LayerObjectList {
public:
    // The control range of one layer-range object: it reaches `count` layers after its own.
    struct LayerRange {
        std::int32_t start = 0;
        std::int32_t end = 0;
        std::int32_t count = 0;
    };

    // A record with default properties for `layerIndex`.
    explicit LayerObjectList(std::int32_t layerIndex);
    LayerObjectList(const LayerObjectList&) = delete;
    LayerObjectList& operator=(const LayerObjectList&) = delete;

    // The record every lookup outside a scene's layers answers: no objects, default properties, layer
    // index -1. Read it only; nothing is ever added to it.
    static const LayerObjectList& getDefault();

    std::int32_t getLayerIndex() const { return properties->layerIndex; }

    // The object whose range holds the frame, or none.
    std::shared_ptr<Object> findObjectAt(std::int32_t frame) const;
    // Among the objects reaching into first .. last, the one whose start or end is nearest to the middle
    // (first + last) / 2; the earlier one on equal distance; none when no object reaches in.
    std::shared_ptr<Object> findNearestObject(std::int32_t first, std::int32_t last) const;
    // Position of the first object whose end >= frame.
    std::size_t lowerBound(std::int32_t frame) const;
    // Position of the first object whose start > frame.
    std::size_t upperBound(std::int32_t frame) const;
    // Erases the object's pointer from the vector; marks nothing.
    void removeObject(const Object* object);
    // New default properties that keep the layer index; returns them.
    std::shared_ptr<Layer> resetLayer();

    std::vector<std::shared_ptr<Object>> objects;
    bool needSort = false;        // objects must be sorted by start again
    bool needPurge = false;       // objects whose layer index moved elsewhere must go
    bool needRangeUpdate = false; // layerRanges must be rebuilt
    std::shared_ptr<Layer> properties;
    // One entry per layer-range object of this layer, in object order.
    std::vector<LayerRange> layerRanges;
};

} // namespace Edit
