#pragma once

// A scene: its settings, its numbered layers with their objects, the selection and focus, and the view
// state the windows keep in it.
//
// Layer records are created on demand and stay until clear(). Edits only mark the records they touch;
// updateLayerObjectList settles every mark (purge, sort, layer-range spans) and recomputes the last layer
// and the last frame, once per edit, before the edit scope closes. Lookups are meant for settled scenes.
//
// Threads: no locking of its own. Every change runs on the main thread under the exclusive edit lock;
// render threads hold the lock shared and use getLayer, getLayerObjectAt, enumLayerRangeObjects and the
// record lookups only.
// Ownership: held by shared pointer (the project's map, the edit service, open edit scopes). The scene
// owns its layer records; objects are shared.

#include "core/Color.h"
#include "edit/model/FrameZoom.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/ObjectSelection.h"
#include "edit/model/UndoHistory.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Effect {
class EffectBase;
} // namespace Effect

namespace Edit {

class EditMenuAccess;

// The free-view camera of the preview. Each triple carries a fourth component fixed at 1.
struct DisplayCamera {
    // Empty for the default camera, else the six values "%f" joined by "," (edit/ProjectFile.cpp).
    std::string toString() const;
    // Exactly six parts replace the values in order, up to the first part that is no number; any
    // other count changes nothing. Never fails.
    void fromString(std::string_view text);

    std::array<float, 4> position{0.0f, 0.0f, -1024.0f, 1.0f};
    std::array<float, 4> target{0.0f, 0.0f, 0.0f, 1.0f};
};

class Scene {
public:
    // Layer count given to a layer-range object whose range item is 0: every following layer.
    static constexpr std::int32_t kAllFollowingLayers = 1000000;

    // Scene `index` at display position `displayOrder`: the default name of the index, and size, rates,
    // grids and tempo from the settings service, which must exist; layer 0 exists.
    Scene(std::int32_t index, std::int32_t displayOrder);
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // "Root" for 0, else "Scene" directly followed by the index; the word is translated while a language
    // is active.
    static std::string getDefaultName(std::int32_t index);
    // Replaces `list` with the comma-separated integers of the text, each read as std::stoi reads base
    // 10; the first item that does not read ends the list.
    static void parseGridList(std::string_view text, std::vector<std::int32_t>& list);
    // "16,-16".
    static std::string formatGridList(const std::vector<std::int32_t>& list);

    // The record of a layer, or LayerObjectList::getDefault() outside the layers. Write through it only
    // after expandLayer.
    const LayerObjectList& getLayer(std::int32_t index) const;
    // Files may name any layer; past this many records a layer index is refused.
    static constexpr std::int32_t kMaxLayerCount = 10000;

    // Appends records with default properties until `index` exists; a negative index adds none. An index
    // of kMaxLayerCount or more throws "invalid layer index." and adds none.
    void expandLayer(std::int32_t index);
    // Makes an object without effects (camera on, clipping off) on the layer and appends it there;
    // marks the layer needRangeUpdate, and needSort when it starts before the layer's last object. A
    // negative layer throws.
    std::shared_ptr<Object> createEmptyObject(std::int32_t layer, std::int32_t start, std::int32_t end);
    // Applies the pending marks of every layer and recomputes last layer and last frame.
    void updateLayerObjectList();

    // ---- the scene keys of project and scene files (edit/ProjectFile.cpp)
    // The keys under a section the caller wrote, "scene" holding `sceneIndex` first.
    void saveSection(System::IniFile::Save& writer, std::int32_t sceneIndex) const;
    // Reads every key but "scene"; missing keys take the settings' values (the zoom stays). A missing
    // video size or rate fails with "ini file parameter undefined.".
    void loadSection(const System::IniFile::SectionRef& section);

    // ---- structural edits; they only mark the records they touch (settle with updateLayerObjectList)
    // Moves the object to the end of another layer's vector (it leaves the old one when the marks are
    // settled). A layer below 0 throws "invalid layer index." and changes nothing; the same layer
    // changes nothing.
    void setObjectLayer(const std::shared_ptr<Object>& object, std::int32_t layer);
    // Moves the empty record after the last layer to `index` (the records from there shift down one)
    // with `properties` (shared) or reset defaults; returns its properties slot. A negative index throws
    // "invalid layer index.".
    std::shared_ptr<Layer>& insertLayer(std::int32_t index, std::shared_ptr<Layer> properties = nullptr);
    // Detaches the layer's objects (layer -1; the caller keeps them), moves the record to the last
    // layer's place (the records after it shift up one) and resets its properties, which it returns.
    // An index outside the records throws "invalid layer index.".
    std::shared_ptr<Layer> deleteLayer(std::int32_t index);
    // Moves a record step by step to `to`, renumbering the records and their objects; false when the
    // indices are equal or either lies outside the records.
    bool moveLayer(std::int32_t from, std::int32_t to);
    // Fits an object without mid-points to `frameCount` frames, from its end (`fromStart`) or from its
    // start, growing only into the free frames beside it.
    void setObjectLength(Object& object, std::int32_t frameCount, bool fromStart);
    // Scales the object and its mid-points to `frameCount` frames, ending before the next object; when
    // the sections need more room than there is, nothing changes.
    void scaleObjectLength(Object& object, std::int32_t frameCount);
    // Gives section `section` (0 .. mid-points) `frameCount` frames (at least 1), moving the later
    // points and the end, never past the next object's start. Other sections change nothing.
    void setSectionLength(Object& object, std::int32_t section, std::int32_t frameCount);

    // The edits below place or copy effects: they are defined in the edit library (edit/SceneEdit.cpp),
    // which links the effect framework.
    // A new object (camera on, clipping off) on the layer with the named effect placed by the effect
    // manager. A layer below 0 throws "invalid layer index."; a failing placement removes the object
    // again and passes the failure on.
    std::shared_ptr<Object> createObject(std::string_view effectName, std::int32_t layer, std::int32_t start,
                                         std::int32_t end);
    // Takes over the other scene's settings, view state, layer properties and copies of its objects
    // (new groups of the same membership), then settles. Name, index, display order, focus and
    // selection stay.
    void copyFrom(const Scene& other);
    // Detaches every object (layer -1), recreates layer 0 alone, settles. Focus and selection stay as
    // they are: the caller decides.
    void clear();

    // ---- the scene menu, the tooltip and the same-effect queries; defined in the edit library
    // (edit/SceneMenu.cpp), over the edit service.
    using EffectRef = std::shared_ptr<Effect::EffectBase>;
    using ObjectEffectList = std::vector<std::pair<std::shared_ptr<Object>, EffectRef>>;
    // Appends this scene's entries to a popup menu; `buttonScene` is the scene button's index, -1 for
    // the timeline's menu (no copy and paste entries then).
    void insertSceneMenu(EditMenuAccess& menu, std::int32_t buttonScene) const;
    // Name, total time, video size and frame rate, audio rate, one per line.
    std::string getInfoText() const;
    // getInfoText in the tooltip.
    void showInfoText() const;
    // For each selected object but `object`, in selection order, its effect at the index `effect` has in
    // `object` when it is of the same effect; empty without a selection or when `effect` is not in
    // `object`.
    std::vector<EffectRef> getSameEffectsOfSelectedObjects(const Object& object,
                                                           const Effect::EffectBase& effect) const;
    ObjectEffectList getSameEffectObjectsOfSelectedObjects(const Object& object,
                                                           const Effect::EffectBase& effect) const;
    // Each selected object but `object` whose first effect is of the same effect, with an empty effect.
    ObjectEffectList getSameTypeObjectsOfSelectedObjects(const Object& object) const;

    // The object to render on a layer at a frame for the requested media kind (EffectAccess media
    // kinds): none when the layer is hidden, no object covers the frame, its effects are switched off,
    // or its first effect's media does not answer the request. A request of 5 gets nothing.
    std::shared_ptr<Object> getLayerObjectAt(std::int32_t layer, std::int32_t frame,
                                             std::uint8_t requestedMedia) const;

    // Calls callback(start, end, isLastLayerReached) for every layer-range object above `layer` that
    // reaches it and whose frames meet first .. last.
    template <class Callback>
    void enumLayerRangeObjects(std::int32_t layer, std::int32_t first, std::int32_t last,
                               Callback&& callback) const;

    // Calls the predicate (with the object's shared pointer) for each selected object in order or, with
    // an empty selection, for the focus object when it is on a layer; true at the first true answer. The
    // predicate must not change the selection.
    template <class Predicate> bool anyOfTargetObjects(Predicate predicate) const;

    // Highest layer holding an object; 0 for an empty scene.
    std::int32_t lastLayer = 0;
    // Largest end frame; 0 for an empty scene. The scene is lastFrame + 1 frames long.
    std::int32_t lastFrame = 0;
    // Index = layer number; layer 0 always exists.
    std::vector<std::unique_ptr<LayerObjectList>> layers;
    // Undo steps recorded while this scene was current.
    Undo::UndoHistory undoHistory;
    std::string name;
    // Key in the project's scene map.
    std::int32_t index = 0;
    std::int32_t videoRate = 0; // frame rate = rate / scale
    std::int32_t videoScale = 0;
    std::int32_t videoWidth = 0;
    std::int32_t videoHeight = 0;
    // Alpha 0: no background.
    Media::Color::RGBA background;
    std::int32_t audioRate = 0;
    std::int32_t cursorFrame = 0;
    std::int32_t cursorLayer = 0;
    // Playback state of the movie player, which alone sets it (main thread); render threads and the
    // player's callbacks read it. Not saved.
    std::atomic<bool> playing{false};
    std::atomic<std::int32_t> playingFrame{0};
    // The running playback's render task type (Render::RenderTaskType 3 or 4).
    std::atomic<std::int32_t> playMode{0};
    // Frame shown by the scene preview.
    std::int32_t previewFrame = 0;
    // The object the setting window shows.
    std::shared_ptr<Object> focusObject;
    // Selected frame range; both -1 when none. Not saved.
    std::int32_t selectFrameStart = -1;
    std::int32_t selectFrameEnd = -1;
    // Where the timeline's frame-range selection began; not saved.
    std::int32_t selectAnchorFrame = 0;
    float tempoBeatPerMinute = 0.0f;
    std::int32_t tempoBeatTime = 0;
    float tempoOffsetTime = 0.0f; // seconds
    std::vector<std::int32_t> gridX;
    std::vector<std::int32_t> gridY;
    std::int32_t gridWidth = 0;
    std::int32_t gridHeight = 0;
    float gridStep = 0.0f;
    float gridRange = 0.0f;
    DisplayCamera displayCamera;
    // The rest of the free view: up vector, tilt and focal length. Copied with the scene, not saved.
    std::array<float, 6> freeView{0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1024.0f};
    // Timeline scroll position; the visible counts are the timeline window's, not saved.
    std::int32_t displayFrame = 0;
    std::int32_t visibleFrameCount = 0;
    std::int32_t displayLayer = 0;
    std::int32_t visibleLayerCount = 0;
    FrameZoom displayZoom;
    ObjectSelection selection;
    // Position in scene lists; the root scene has 0.
    std::int32_t displayOrder = 0;
};

template <class Callback>
void Scene::enumLayerRangeObjects(std::int32_t layer, std::int32_t first, std::int32_t last,
                                  Callback&& callback) const {
    const std::size_t above =
        layer <= 0 ? 0 : std::min(layers.size(), static_cast<std::size_t>(static_cast<std::uint32_t>(layer)));
    for (std::size_t i = 0; i < above; ++i) {
        const std::vector<LayerObjectList::LayerRange>& spans = layers[i]->layerRanges;
        // Spans are in start order; bisect for the first one that ends at or after `first`.
        std::size_t low = 0;
        std::size_t high = spans.size();
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (spans[middle].end >= first)
                high = middle;
            else
                low = middle + 1;
        }
        for (std::size_t j = low; j < spans.size() && spans[j].start <= last; ++j) {
            const LayerObjectList::LayerRange& span = spans[j];
            const std::int64_t reach = static_cast<std::int64_t>(i) + span.count;
            if (span.end >= first && reach >= layer)
                callback(span.start, span.end, reach == layer);
        }
    }
}

template <class Predicate> bool Scene::anyOfTargetObjects(Predicate predicate) const {
    if (!selection.objects.empty()) {
        for (const std::shared_ptr<Object>& object : selection.objects) {
            if (predicate(object))
                return true;
        }
        return false;
    }
    return focusObject && focusObject->layerIndex >= 0 && predicate(focusObject);
}

} // namespace Edit
