/*
 * Lets a colour item take its value from a setting effect placed after the effect that owns the
 * item. createResource installs a hook on the colour items; a call to it goes to resolveColor,
 * which finds the owner in the object's effect list, picks the setting by the item's place among
 * the owner's colours, and reads it through getColor. Wherever that search fails, the item's
 * stored colour stands.
 */
#include "edit/model/Object.h"
#include "effect/filter/CatalogueFilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Effect {

namespace {

uint8_t colorByte(double value) {
    // The negated test also catches NaN, whose conversion to a byte would be undefined.
    const double rounded = std::round(value);
    if (!(rounded > 0))
        return 0;
    return static_cast<uint8_t>(std::min(rounded, 255.0));
}

const ExpandedColorFilter* asSetting(const EffectBase& effect) {
    return std::strcmp(effect.name, ExpandedColorFilter::kName) == 0
               ? dynamic_cast<const ExpandedColorFilter*>(&effect)
               : nullptr;
}

} // namespace

void ExpandedColorFilter::createResource() {
    // The hook reports true every time, because resolveColor already falls back to the stored
    // colour.
    EffectItemColor::setExpandedColorHook(
        [](const VideoContext& context, const EffectItemColor& item, uint8_t rgb[3]) {
            const std::array<uint8_t, 3> color = resolveColor(context, item);
            std::copy(color.begin(), color.end(), rgb);
            return true;
        });
}

std::array<uint8_t, 3> ExpandedColorFilter::getColor(const VideoContext& context) const {
    return {colorByte(red.getValue(context)), colorByte(green.getValue(context)),
            colorByte(blue.getValue(context))};
}

std::array<uint8_t, 3> ExpandedColorFilter::resolveColor(const VideoContext& context,
                                                         const EffectItemColor& item) {
    const std::array<uint8_t, 3> stored{item.red, item.green, item.blue};
    const Edit::Object* object = context.getObject();
    if (object == nullptr)
        return stored;
    const std::vector<std::shared_ptr<EffectBase>>& effects = object->effects;
    for (std::size_t owner = 0; owner < effects.size(); ++owner) {
        const EffectItem::OwnerList& items = effects[owner]->itemList;
        // Matched by address, so a copy of an item finds no owner and keeps its stored colour.
        const auto found = std::find(items.begin(), items.end(), &item);
        if (found == items.end())
            continue;
        // The item is its owner's colour number k.
        const auto k =
            static_cast<std::size_t>(std::count_if(items.begin(), found, [](const EffectItem* other) {
                return other->typeCode == EffectItem::Color || other->typeCode == EffectItem::ColorOrNone;
            }));
        // An input's settings follow the object's output effect.
        const std::size_t first = owner + (effects[owner]->effectType == EffectBase::kInput ? 2 : 1);
        const std::size_t at = first + k;
        // The run must be unbroken: for an ordinary owner at 3 and its second colour, effects 4
        // and 5 must both be settings. Only the last one's disable flag counts, so a disabled
        // earlier setting still holds its place.
        for (std::size_t i = first; i <= at; ++i)
            if (i >= effects.size() || asSetting(*effects[i]) == nullptr)
                return stored;
        if (effects[at]->disable)
            return stored;
        return asSetting(*effects[at])->getColor(context);
    }
    return stored;
}

} // namespace Effect
