#pragma once

// A click, drag or key on a preview anchor, as the preview's anchor control sends it to the anchor's
// effect (EffectBase::anchorEvent). The matrix, the vectors, the text and the value are the anchor's
// creator's own, copied from the anchor when the event is made; the handler may update them, and the
// event keeps them for the next step of the same drag.
//
// Threads: made, sent and destroyed on the main thread.

#include "media/gpu/VertexList.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Edit {
class Object;
}

namespace Effect {
class EffectBase;
}

namespace Anchor {

class AnchorControl; // the preview control that sends the event

using Vector4 = std::array<float, 4>;

struct AnchorEvent {
    enum Type : int32_t { Drag = 1, Click = 2, DoubleClick = 3, RightDrag = 4, Key = 5 };

    // Creator flags of anchors whose values are two or three numbers per point.
    static constexpr uint32_t kTwoDimensional = 0x800000;
    static constexpr uint32_t kThreeDimensional = 0x1000000;
    // The id of the anchor that stands for the whole object or every point at once.
    static constexpr int32_t kObjectAnchor = 100000000;

    // The point (x, y, z, w) of the creator's space that moves so that its projection through `transform`
    // moves by (dx, dy) pixels of the sending control's picture. A transform without an inverse moves
    // nothing.
    Vector4 moveByScreenDelta(const Vector4& point, const Media::Matrix4& transform, float deltaX,
                              float deltaY) const;

    const AnchorControl* control = nullptr; // not owned
    // The sender's picture rectangle in pixels, which the screen deltas refer to.
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
    std::shared_ptr<Edit::Object> object;
    std::shared_ptr<Effect::EffectBase> effect; // the receiver
    int32_t id = 0;
    uint32_t flags = 0;
    int32_t type = 0;
    Media::Matrix4 matrix{};
    std::array<Vector4, 5> vectors{}; // A to E
    std::string text;
    int32_t value = 0;
    // The drag position relative to where it began, and its change since the previous step (pixels).
    int32_t x = 0, y = 0;
    int32_t dx = 0, dy = 0;
    int32_t key = 0; // the key code of a key event
};

} // namespace Anchor
