#pragma once

// The built-in effects. Each is a class of its own, registered under its display name with its kind,
// media, object type, menu category and filter-object flag. The catalogue filters are in filter/.

#include "effect/EffectBase.h"
#include "effect/item/EffectItem.h"

#include <memory>

namespace Effect {

// The part a built-in effect shares: its fixed identity, and new instances of its own class. `Base` is
// EffectBase or one of its subclasses that take the same identity (the anchor effects).
template <class T, class Base = EffectBase> class BuiltinEffect : public Base {
public:
    BuiltinEffect(uint8_t type, uint8_t media, uint8_t object, const char* menuCategory, bool inFilterObject)
        : Base(T::kName, type, media) {
        this->objectType = object;
        this->category = menuCategory;
        this->filterObject = inFilterObject;
    }

    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<T>(); }
};

} // namespace Effect
