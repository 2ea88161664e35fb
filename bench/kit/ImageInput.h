#pragma once

// An input effect that hands every layer the same soft 512 x 512 image (SoftImage.h), made on the
// render thread at first use: the object the render benchmarks draw.

#include "SoftImage.h"
#include "effect/EffectBase.h"
#include "media/gpu/GpuBuffer.h"

#include <memory>
#include <mutex>

namespace Bench {

class ImageInput : public Effect::EffectBase {
public:
    static constexpr uint32_t kSide = 512;

    ImageInput() : EffectBase("ベンチ画像", kInput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<ImageInput>(); }
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget&) override {
        // One image for every layer, as the plain loops use one texture.
        static std::shared_ptr<Media::ResourceBuffer> shared;
        static std::mutex mutex;
        if (image == nullptr) {
            std::lock_guard lock(mutex);
            if (shared == nullptr) {
                shared = std::make_shared<Media::ResourceBuffer>(0u, 0u);
                shared->copyFromRGBA(28, softImage(kSide).data(), kSide, kSide);
            }
            image = shared;
        }
        return image;
    }
    std::shared_ptr<Media::ResourceBuffer> image;
};

} // namespace Bench
