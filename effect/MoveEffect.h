#pragma once

// The positioning base of the outputs, the group control and the camera control: the items that
// position, zoom and turn the object, which the media nudges and the preview handles change. A derived
// effect points these at its own items when it is built.
//
// Threads: as every effect (EffectBase.h).
// Ownership: the items are members of the derived effect; the pointers own nothing.

#include "effect/EffectBase.h"

namespace Effect {

class EffectItemNumber;
class EffectItemNumberGroup;

class MoveEffect : public EffectBase {
public:
    using EffectBase::EffectBase;

    // The position, its first two members "X" and "Y"; null until the derived effect sets it.
    EffectItemNumberGroup* positionGroup = nullptr;
    // Null when the effect has no zoom item or no turn item.
    EffectItemNumber* zoomItem = nullptr;
    EffectItemNumber* rotationItem = nullptr;
};

} // namespace Effect
