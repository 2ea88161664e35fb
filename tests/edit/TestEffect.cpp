/*
 * Passes a plain record of chosen values around as an effect pointer and answers questions about
 * kind, media, disabled state and layer range from it. Each accessor turns the pointer back, so it
 * needs one that came from makeEffect.
 */
#include "TestEffect.h"

#include "edit/EffectAccess.h"

namespace Test {

namespace {

// The model never looks inside an effect; only the reads below turn the pointer back.
const TestEffect& from(const Effect::EffectBase& effect) {
    return *reinterpret_cast<const TestEffect*>(&effect);
}

} // namespace

std::shared_ptr<Effect::EffectBase> makeEffect(const TestEffect& values) {
    auto owner = std::make_shared<TestEffect>(values);
    // The pointer shares ownership with `owner`, so the last reference destroys a TestEffect,
    // whatever type the pointer names.
    return std::shared_ptr<Effect::EffectBase>(owner, reinterpret_cast<Effect::EffectBase*>(owner.get()));
}

TestEffect& values(const std::shared_ptr<Effect::EffectBase>& effect) {
    return *reinterpret_cast<TestEffect*>(effect.get());
}

} // namespace Test

namespace Edit::EffectAccess {

std::uint8_t getKind(const Effect::EffectBase& effect) {
    return Test::from(effect).kind;
}
std::uint8_t getMediaKind(const Effect::EffectBase& effect) {
    return Test::from(effect).media;
}
bool isDisabled(const Effect::EffectBase& effect) {
    return Test::from(effect).disabled;
}
std::int32_t getLayerRange(const Effect::EffectBase& effect) {
    return Test::from(effect).layerRange;
}

} // namespace Edit::EffectAccess
