#pragma once

// The built-in effects. Each is a class of its own, registered under its display name with its kind,
// media, object type, menu category and filter-object flag. The effects listed here are stand-ins
// whose rendering has not been written yet: they carry no items and their processing slots keep the
// base's behaviour ("not implement." where the base throws); each is replaced by its own class, in
// its own file, when its rendering comes. The catalogue filters are in filter/.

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

#define TAVRIN2_PENDING_EFFECT(Class, Name, Type, Media, Object, Category, FilterObject)                     \
    class Class final : public BuiltinEffect<Class> {                                                        \
    public:                                                                                                  \
        static constexpr const char* kName = Name;                                                           \
        Class() : BuiltinEffect(Type, Media, Object, Category, FilterObject) {}                              \
    };

TAVRIN2_PENDING_EFFECT(TempDraw, "オフスクリーン描画", kFilter, kVideo, kVideo, "", false)
TAVRIN2_PENDING_EFFECT(ImageLoop, "画像ループ", kFilter, kVideo, kVideo, "配置", false)
TAVRIN2_PENDING_EFFECT(ObjectDivide, "オブジェクト分割", kFilter, kVideo, kVideo, "配置", false)

#undef TAVRIN2_PENDING_EFFECT

} // namespace Effect
