#pragma once

// What other code borrows of three built-in filters: the buffer operations their own filtering uses.
// The filter classes implement these; the wipe patterns of the shared drawing resources reach them
// through the registry's default instances, installed while the registry lives.
//
// Threads: the operations run on a render thread with its GPU context; the registry is read under the
// shared edit lock as every render-thread lookup is.

#include "effect/EffectBase.h"
#include "effect/EffectService.h"

#include <cstdint>
#include <memory>

namespace Media {
class ResourceBuffer;
}

namespace Effect {

// "扇クリッピング": the sector from the start angle, of the sweep (degrees, a negative sweep ending at
// the start angle) around the buffer's centre moved by the offset becomes transparent.
class AngleClipOperation {
public:
    static constexpr const char* kName = "扇クリッピング";
    static constexpr const char* kClassName = "Effect::AngleClipFilter";
    virtual ~AngleClipOperation() = default;
    virtual void clipBuffer(Media::ResourceBuffer& buffer, float startAngle, float sweepAngle, float offsetX,
                            float offsetY, int32_t blur, bool centering) = 0;
};

// "斜めクリッピング": one side of the line at the angle through the offset point becomes transparent
// (band width 0), or everything outside a band of that width.
class LineClipOperation {
public:
    static constexpr const char* kName = "斜めクリッピング";
    static constexpr const char* kClassName = "Effect::LineClipFilter";
    virtual ~LineClipOperation() = default;
    virtual void clipBuffer(Media::ResourceBuffer& buffer, float angle, int32_t bandWidth, float offsetX,
                            float offsetY, int32_t blur) = 0;
};

// "ぼかし": the blurred source in a buffer the calling thread's context keeps for the filters (handed
// out again once nobody holds it), or null when it cannot blur. Modes: 0 grows the image by the blur,
// 1 keeps the size with transparent edges, 2 keeps it with the edge pixels repeated.
class BlurOperation {
public:
    static constexpr const char* kName = "ぼかし";
    static constexpr const char* kClassName = "Effect::BokashiFilter";
    virtual ~BlurOperation() = default;
    virtual std::shared_ptr<Media::ResourceBuffer> blurBuffer(Media::ResourceBuffer& source, int32_t strength,
                                                              float aspect, int32_t mode) = 0;
};

// "放射ブラー": the source smeared `range` percent of the way towards the point (x, y) from its centre,
// in a buffer kept as blurBuffer's, or null when it cannot blur; the source is only read. Unless
// `keepSize` the buffer grows to hold the smear and the draw centre (centreX, centreY, relative to
// the image's centre) moves so the source's pixels stay where they were.
class RadialBlurOperation {
public:
    static constexpr const char* kName = "放射ブラー";
    static constexpr const char* kClassName = "Effect::BlurFilter";
    virtual ~RadialBlurOperation() = default;
    virtual std::shared_ptr<Media::ResourceBuffer> radialBlurBuffer(Media::ResourceBuffer& source,
                                                                    float& centreX, float& centreY,
                                                                    float range, float x, float y,
                                                                    bool keepSize) = 0;
};

// The default instance registered under T's name when it implements T, else none. For per-frame
// callers, which report the failure once instead of logging the exception every frame.
template <class T> T* findDefaultOperation(EffectService* registry) {
    EffectDefine* define = registry != nullptr ? registry->findEffectIfAny(T::kName) : nullptr;
    return define != nullptr ? dynamic_cast<T*>(define->prototype.get()) : nullptr;
}

// The default instance registered under T's name when it implements T; otherwise "default effect not
// found" with the filter's class as note.
template <class T> T& getDefaultOperation(EffectService& registry) {
    T* operation = findDefaultOperation<T>(&registry);
    if (operation == nullptr)
        throw System::Exception::fromMessage("Effect::EffectService::getDefaultEffect",
                                             "default effect not found", T::kClassName);
    return *operation;
}

// Installs the registry's filters for the wipe patterns, replacing another registry's; the remove
// takes them away only when they are this registry's. Main thread.
void installWipeFilters(EffectService& registry);
void removeWipeFilters(EffectService* registry);

} // namespace Effect
