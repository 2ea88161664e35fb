#pragma once

// The pattern every built-in video filter follows: its identity fixed by its class (display name,
// filter kind on video, menu category, filter-object flag), its items built as members in display
// order, and the GPU objects of its class (its CommonResource) made once on the registry's prototype
// and shared by every instance made from it.
//
// Threads: createResource runs on the main thread while the registry is built, after the device;
// shareResource on the main thread when an instance is made; filterVideo on a render object thread.
// Ownership: the resource lives as long as the last instance (the prototype included) holding it.

#include "effect/BuiltinEffects.h"

#include <memory>

namespace Media {
class ResourceBuffer;
}

namespace Effect {

template <class T, class Base = EffectBase> class CatalogueFilter : public BuiltinEffect<T, Base> {
public:
    CatalogueFilter(const char* menuCategory, bool inFilterObject)
        : BuiltinEffect<T, Base>(EffectBase::kFilter, EffectBase::kVideo, EffectBase::kVideo, menuCategory,
                                 inFilterObject) {}

    // A filter whose processing is not written yet hands the image on as it is.
    std::shared_ptr<Media::ResourceBuffer>
    filterVideo(Render::RenderVideoTarget&, std::shared_ptr<Media::ResourceBuffer> image) override {
        return image;
    }
};

// A catalogue filter with GPU objects of its own: `R` builds them in its constructor, which throws the
// device's failure, so a broken shader leaves the class out of the registry.
template <class T, class R, class Base = EffectBase> class ResourceFilter : public CatalogueFilter<T, Base> {
public:
    using CommonResource = R;
    using CatalogueFilter<T, Base>::CatalogueFilter;

    void createResource() override { resource = std::make_shared<R>(); }
    // The prototype's resource; none when the prototype is of another class.
    void shareResource(EffectBase& prototype) override {
        auto* own = dynamic_cast<T*>(&prototype);
        resource = own != nullptr ? own->resource : nullptr;
    }

    std::shared_ptr<R> resource;
};

// The time in seconds of `frame` in the scene `reference` (frame x scale / rate); the time stays as
// it is when the scene is unknown. True. For the filters that show a scene's frame.
bool sceneFrameTime(int32_t reference, int32_t frame, double& time);

// Seconds since the first frame of the context's object at the context's time (frames x scale / rate
// of its scene); 0 without a scene rate.
double objectElapsedSeconds(const Render::RenderVideoTarget& target);

} // namespace Effect
