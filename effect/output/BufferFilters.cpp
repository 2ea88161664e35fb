/*
 * Connects the resource code's wipe filter interface to the clip and blur operations of an effect
 * registry. Install and remove keep one adapter at a time and remember which registry it belongs
 * to.
 */
#include "effect/output/BufferFilters.h"

#include "media/draw/TransitionList.h"
#include "media/gpu/GpuBuffer.h"

namespace Effect {

namespace {

class RegistryWipeFilters : public Resource::WipeFilters {
public:
    // Only a reference is kept, so the registry must outlive the installed adapter.
    explicit RegistryWipeFilters(EffectService& registry) : registry_(registry) {}

    void angleClip(Media::ResourceBuffer& buffer, float startAngle, float sweepAngle, float offsetX,
                   float offsetY, int32_t blur, bool centering) override {
        // The operation is looked up on each call, so the adapter holds no pointer to it.
        getDefaultOperation<AngleClipOperation>(registry_).clipBuffer(buffer, startAngle, sweepAngle, offsetX,
                                                                      offsetY, blur, centering);
    }
    void lineClip(Media::ResourceBuffer& buffer, float angle, int32_t bandWidth, float offsetX, float offsetY,
                  int32_t blur) override {
        getDefaultOperation<LineClipOperation>(registry_).clipBuffer(buffer, angle, bandWidth, offsetX,
                                                                     offsetY, blur);
    }
    std::shared_ptr<Media::ResourceBuffer> blur(Media::ResourceBuffer& source, int32_t strength, float aspect,
                                                int32_t mode) override {
        return getDefaultOperation<BlurOperation>(registry_).blurBuffer(source, strength, aspect, mode);
    }

private:
    EffectService& registry_;
};

std::unique_ptr<RegistryWipeFilters> installed;
EffectService* installedRegistry = nullptr;

} // namespace

void installWipeFilters(EffectService& registry) {
    // Unset first, because the assignment below destroys the previous adapter, which would
    // otherwise still be registered.
    Resource::setWipeFilters(nullptr);
    installed = std::make_unique<RegistryWipeFilters>(registry);
    installedRegistry = &registry;
    Resource::setWipeFilters(installed.get());
}

void removeWipeFilters(EffectService* registry) {
    // A registry that has since been replaced cannot remove its successor's filters.
    if (registry != installedRegistry)
        return;
    // Unregistered before the reset, so no pointer to a destroyed adapter stays behind.
    Resource::setWipeFilters(nullptr);
    installed.reset();
    installedRegistry = nullptr;
}

} // namespace Effect
