// Frame sizes (none, small, past the GPU's side), grid steps of any sign and guide lists of any length
// and values through the edit preview's grid lines, as numbers and as anchors: every line lies within
// -1..1 and is finite, runs straight across the frame, and their count stays within the frame's sides
// plus the guide lists.

#include "component/preview/PreviewFrames.h"
#include "effect/anchor/AnchorList.h"
#include "fuzz/FuzzInput.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void checkCoordinate(float v) {
    if (!std::isfinite(v) || v < -1.0f || v > 1.0f)
        std::abort();
}

// The side a frame of that size gives lines for.
int64_t usedSide(int32_t side) {
    return std::clamp<int64_t>(side, 0, Component::kGridMaxSide);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input input(data, size);
    Component::GridLineSpec spec;
    spec.frameWidth = input.number<int32_t>();
    spec.frameHeight = input.number<int32_t>();
    spec.gridWidth = input.number<int32_t>();
    spec.gridHeight = input.number<int32_t>();
    const uint16_t xCount = input.number<uint16_t>() % 4096;
    std::vector<int32_t> guidesX(xCount), guidesY;
    for (int32_t& v : guidesX)
        v = input.number<int32_t>();
    while (input.left() >= sizeof(int32_t))
        guidesY.push_back(input.number<int32_t>());
    spec.guidesX = guidesX;
    spec.guidesY = guidesY;

    const int64_t bound = usedSide(spec.frameWidth) + usedSide(spec.frameHeight) + 2 +
                          static_cast<int64_t>(guidesX.size() + guidesY.size());
    int64_t count = 0;
    Component::forEachGridLine(spec, [&count, bound](float x0, float y0, float x1, float y1) {
        for (float v : {x0, y0, x1, y1})
            checkCoordinate(v);
        // Vertical or horizontal, end to end.
        const bool vertical = x0 == x1 && y0 == -1.0f && y1 == 1.0f;
        const bool horizontal = y0 == y1 && x0 == -1.0f && x1 == 1.0f;
        if (!vertical && !horizontal)
            std::abort();
        if (++count > bound)
            std::abort();
    });

    // The same lines as anchors, after an item already in the list.
    Anchor::AnchorList list;
    list.addMarker(nullptr, {0.0f, 0.0f, 0.0f, 1.0f});
    const std::size_t before = list.size();
    Component::appendGridLines(list, spec);
    if (static_cast<int64_t>(list.size() - before) != count)
        std::abort();
    for (std::size_t i = before; i < list.size(); ++i) {
        const Anchor::AnchorItem& item = list[i];
        if (item.kind != Anchor::AnchorItem::Guide || item.flags != Anchor::AnchorItem::SnapTargets ||
            item.points.size() != 2 || item.object || item.effect)
            std::abort();
        for (const Anchor::Point2& point : item.points)
            for (float v : point)
                checkCoordinate(v);
    }
    return 0;
}
