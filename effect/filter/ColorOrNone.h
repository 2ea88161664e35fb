#pragma once

#include "effect/item/EffectItem.h"

#include <array>

namespace Effect {

// A colour that may be unset: the filter then uses the image's own colour.
class EffectItemColorOrNone : public EffectItemColor {
public:
    EffectItemColorOrNone(OwnerList& owner, std::string itemName)
        : EffectItemColor(owner, std::move(itemName), 0, true, ColorOrNone) {}
    bool isSet() const { return none == 0; }
};

// The red, green and blue of a colour item in the render of `context` ("拡張色設定" applied), 0 to 1.
inline std::array<float, 3> colorValue(const EffectItemColor& item, const VideoContext& context) {
    const std::array<float, 4> rgba = item.getValue(&context);
    return {rgba[0], rgba[1], rgba[2]};
}

} // namespace Effect
