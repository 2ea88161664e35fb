#pragma once

// A render-worker fixture for the built-in filters: a filter made from the registry, pictures read
// back from buffers, and a red image object followed by a filter.

#include "effect/output/RenderTarget.h"
#include "tests/effect/filter/FilterPicture.h"
#include "tests/render/RenderWorkerKit.h"

#include <memory>
#include <string>

namespace FilterKit {

class FilterObjectTest : public RenderKit::RenderVideoWorkerTest {
public:
    template <class T> std::shared_ptr<T> make() {
        return std::dynamic_pointer_cast<T>(
            Effect::EffectService::Get()->findEffect(T::kName).createEffect());
    }
    static Picture download(Media::ResourceBuffer& buffer) {
        return {static_cast<int32_t>(buffer.getWidth()), static_cast<int32_t>(buffer.getHeight()),
                Stack::readTexture(buffer.texture(), buffer.getWidth(), buffer.getHeight())};
    }
    // The filter's output for an upload of `image`, read back; empty (a failure added) without one.
    static Picture run(Effect::EffectBase& filter, const Picture& image,
                       Render::RenderVideoTarget target = {}) {
        auto result = filter.filterVideo(target, upload(image));
        EXPECT_NE(result, nullptr);
        return result != nullptr ? download(*result) : Picture{};
    }
    // The picture over black, for a person to look at.
    static void saveOverBlack(const Picture& picture, const std::string& name) {
        Picture over = picture;
        for (std::array<float, 4>& p : over.pixels)
            p[3] = 1;
        FilterKit::savePng(over, name);
    }
    // A 16 x 8 red image on `layer` with `filter` after its output.
    void filteredImage(std::shared_ptr<Effect::EffectBase> filter, int32_t layer = 0) {
        auto object = scene_->createEmptyObject(layer, 0, 100);
        auto input = std::make_shared<RenderKit::SolidInput>();
        input->keepImage = true;
        object->effects.push_back(input);
        object->effects.push_back(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        object->effects.push_back(std::move(filter));
        scene_->updateLayerObjectList();
    }
};

} // namespace FilterKit
