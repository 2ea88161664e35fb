// The timeline's view values, tempo, rates, layer flags and objects from the bytes, drawn offscreen
// through the real object area: nothing may crash, and a row visits only objects in its drawn frames.

#include "FuzzInput.h"
#include "bench/kit/MainWindowServices.h"
#include "component/timeline/EditComponent.h"
#include "component/timeline/EditLayerObjectControl.h"
#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// No undo service or wiring here: the scene is filled through an edit scope and then only viewed
// and drawn.
struct Stack {
    Bench::MainWindowServices window{"offscreen", 1280, 720};
    System::Singleton<Event::EventService>::Holder events;
    System::Singleton<Edit::EditService>::Holder edit;
    std::unique_ptr<Component::EditComponent> timeline = std::make_unique<Component::EditComponent>();
};

// The settings and the layer height outlive an input as well, which is why every input sets them
// again.
Stack& stack() {
    // Kept for the process: the services are made once.
    static Stack* made = new Stack();
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Fuzz::Input input(data, size);
    Stack& s = stack();
    Component::EditComponent& timeline = *s.timeline;
    Edit::EditService& edit = *Edit::EditService::Get();
    {
        Edit::EditScope scope = edit.beginEdit();
        Edit::Scene& scene = *scope.scene;
        scene.clear();
        // Rates and tempo go in without limits: zero, negative numbers, NaN and infinity are all
        // possible.
        scene.videoRate = input.number<int32_t>();
        scene.videoScale = input.number<int32_t>();
        scene.tempoBeatPerMinute = input.number<float>();
        scene.tempoBeatTime = input.number<int32_t>();
        scene.tempoOffsetTime = input.number<float>();
        const int objects = input.number<uint8_t>();
        for (int i = 0; i < objects && input.left() > 0; ++i) {
            const int32_t layer = input.number<uint16_t>() % 10010;
            int32_t start = input.number<int32_t>();
            int32_t end = input.number<int32_t>();
            // Adding 1 before the sign change keeps the lowest number in range: -1 becomes 0 and
            // -2147483648 becomes 2147483647, where a plain negation would overflow.
            if (start < 0)
                start = -(start + 1);
            // The swap can bring a negative start back: 5 and -3 become an object from -3 to 5.
            if (end < start)
                std::swap(start, end);
            if (layer >= Edit::Scene::kMaxLayerCount)
                continue;
            // The layer has to exist before its properties are reached through the index below.
            scene.expandLayer(layer);
            const uint8_t flags = input.number<uint8_t>();
            // Objects may overlap: files can say so, and the lookups must still end.
            std::shared_ptr<Edit::Object> object = scene.createEmptyObject(layer, start, end);
            object->selected = (flags & 1) != 0;
            object->clipping = (flags & 2) != 0;
            // Hiding belongs to the layer, so the last object placed on it decides.
            scene.layers[static_cast<std::size_t>(layer)]->properties->hide = (flags & 4) != 0;
            // From a negative start to a high end the span can pass the 32-bit range, hence the
            // wider type.
            const int64_t span = int64_t{end} - start;
            // The remainder by span - 1 plus 1 stays inside the object: a span of 10 gives 1 to 9.
            if ((flags & 8) != 0 && span > 2)
                object->boundaries.push_back(1 + static_cast<int32_t>(input.number<uint16_t>() % (span - 1)));
        }
        scope.updateLayerObject = true;
    }
    Edit::Scene& scene = *edit.getCurrentScene();
    scene.displayZoom = input.number<int32_t>();
    scene.cursorFrame = input.number<int32_t>();
    scene.cursorLayer = input.number<int32_t>();
    scene.playingFrame = input.number<int32_t>();
    timeline.settings.tempoGrid = input.number<uint8_t>() & 1;
    timeline.settings.displayObjectNameFromHead = input.number<uint8_t>() & 1;
    timeline.settings.displayFrameCursorWide = input.number<uint8_t>() & 1;
    timeline.layerHeight =
        std::clamp<int32_t>(input.number<uint8_t>(), timeline.minLayerHeight, timeline.maxLayerHeight);
    // The object area gets the same limited height as the timeline, so the two agree on the rows.
    timeline.objectArea->setLayerHeight(timeline.layerHeight);
    timeline.clientRect = {0, 0, 200 + input.number<uint16_t>() % 1200, 50 + input.number<uint16_t>() % 700};
    timeline.procMove();
    timeline.refreshAll();
    timeline.setDisplayPosition(input.number<int32_t>(), input.number<int32_t>());

    // Taken after the position is set, because that call decides the first frame shown. The zoom
    // is pixels per 10000 frames: 1000 pixels at 20000 show 500 frames, and one more covers the
    // part of a frame at the right edge.
    const int64_t first = scene.displayFrame;
    const int64_t last =
        first + int64_t{timeline.objectArea->fullRect.width} * 10000 / scene.displayZoom.get() + 1;
    // The hook holds references to the two locals above, while the object area lives on. It has to
    // be removed before this function returns, and before the zoom changes the range.
    timeline.objectArea->visitHook = [&](const Edit::Object& object) {
        if (object.end < first || object.start > last)
            std::abort();
    };
    timeline.procPaint();
    // Each overlay is taken back before the next one is drawn, so both halves of the pair run for
    // the cursor and for the guide line.
    timeline.objectArea->drawPlayerCursor();
    timeline.objectArea->restoreOverlay();
    timeline.objectArea->drawGuideLine(input.number<int32_t>());
    timeline.objectArea->restoreOverlay();
    timeline.objectArea->visitHook = nullptr;
    timeline.setFrameZoom(input.number<int32_t>(), input.number<int32_t>(), false);
    return 0;
}
