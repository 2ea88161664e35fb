#pragma once

// A fixture for the filters on the real input service, caches and GPU: filters made from the registry,
// run on uploads of small pictures and read back, and pictures written as PNG files into a temp folder
// for the items that read pictures.

#include "effect/EffectService.h"
#include "effect/output/RenderTarget.h"
#include "media/image/ImageService.h"
#include "tests/core/TempFolder.h"
#include "tests/effect/filter/FilterPicture.h"
#include "tests/effect/input/InputStackKit.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace FilterKit {

class PictureFileTest : public InputKit::InputStackTest {
public:
    template <class T> static std::shared_ptr<T> make() {
        return std::dynamic_pointer_cast<T>(Effect::EffectService::Get()->findEffect(T::kName).createEffect());
    }
    static Picture download(Media::ResourceBuffer& buffer) {
        return {static_cast<int32_t>(buffer.getWidth()), static_cast<int32_t>(buffer.getHeight()),
                Stack::readTexture(buffer.texture(), buffer.getWidth(), buffer.getHeight())};
    }
    // The filter's output for an upload of `image`, read back; empty (a failure added) without one.
    static Picture run(Effect::EffectBase& filter, const Picture& image, Render::RenderVideoTarget& target) {
        auto result = filter.filterVideo(target, upload(image));
        EXPECT_NE(result, nullptr);
        return result != nullptr ? download(*result) : Picture{};
    }
    static Picture run(Effect::EffectBase& filter, const Picture& image) {
        Render::RenderVideoTarget target;
        return run(filter, image, target);
    }
    // The picture over black, for a person to look at.
    static void saveOverBlack(Picture picture, const std::string& name) {
        for (std::array<float, 4>& p : picture.pixels)
            p[3] = 1;
        FilterKit::savePng(picture, name);
    }
    // The picture as a PNG in the temp folder; its path.
    std::string file(const Picture& picture, const std::string& name) {
        std::vector<uint8_t> bytes;
        for (const std::array<float, 4>& p : picture.pixels)
            for (int c : {2, 1, 0, 3})
                bytes.push_back(static_cast<uint8_t>(std::lround(p[c] * 255)));
        const std::string path = folder_.path() + "/" + name + ".png";
        Media::ImageService::saveToFile(path, bytes.data(), static_cast<uint32_t>(picture.width),
                                        static_cast<uint32_t>(picture.height),
                                        static_cast<uint32_t>(picture.width) * 4,
                                        Media::ImageSourceFormat::Pbgra32, Media::ImageContainer::Png);
        return path;
    }
    ::Test::TempFolder folder_;
};

} // namespace FilterKit
