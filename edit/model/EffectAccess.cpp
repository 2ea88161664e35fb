#include "edit/model/EffectAccess.h"

#include "effect/EffectBase.h"
#include "effect/item/EffectItem.h"

namespace Edit::EffectAccess {

std::uint8_t getKind(const Effect::EffectBase& effect) {
    return effect.effectType;
}

std::uint8_t getMediaKind(const Effect::EffectBase& effect) {
    return effect.mediaType;
}

bool isDisabled(const Effect::EffectBase& effect) {
    return effect.disable;
}

std::int32_t getLayerRange(const Effect::EffectBase& effect) {
    // The slot is not const because controls hand the item to their setting controls; reading its
    // value changes nothing.
    return const_cast<Effect::EffectBase&>(effect).getLayerRange().value;
}

} // namespace Edit::EffectAccess
