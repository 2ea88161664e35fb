#pragma once

#include "effect/item/EffectItem.h"

namespace Effect {

// A colour that may be unset: the filter then uses the image's own colour.
class EffectItemColorOrNone : public EffectItemColor {
public:
    EffectItemColorOrNone(OwnerList& owner, std::string itemName)
        : EffectItemColor(owner, std::move(itemName), 0, true, ColorOrNone) {}
    bool isSet() const { return none == 0; }
};

} // namespace Effect
