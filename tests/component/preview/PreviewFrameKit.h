#pragma once

// The preview area fed by the real video render worker, over the real effect, edit, undo and render
// services and the component wiring, made in start-up order: a 640 x 360 scene of pattern images drawn by
// "標準描画", edit-preview frames read back in Cairo's byte order and in RGBA, the anchors handed over as a
// preview window hands them.

#include "tests/component/EditStackKit.h"

#include "component/ComponentWiring.h"
#include "component/preview/PreviewControl.h"
#include "core/app/Singleton.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "effect/EffectService.h"
#include "effect/output/BasicOutput.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ReadbackImage.h"
#include "media/image/ImageService.h"
#include "render/RenderService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace PreviewKit {

constexpr int32_t kSceneWidth = 640;
constexpr int32_t kSceneHeight = 360;

// A colour per pixel that differs in every channel from its neighbours.
inline uint32_t patternAt(uint32_t x, uint32_t y) {
    return ((x * 7 + y * 3) & 0xFF) << 16 | ((x * 2 + y * 11) & 0xFF) << 8 | ((x * 13 + y * 5) & 0xFF);
}

// The pattern as opaque B, G, R, A rows.
inline void fillPattern(uint8_t* rows, uint32_t width, uint32_t height, size_t pitch) {
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t c = patternAt(x, y);
            uint8_t* p = rows + y * pitch + x * 4;
            p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF, p[3] = 255;
        }
}

// An opaque pattern image of the given size, made once.
class PatternInput : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験模様";
    PatternInput() : EffectBase(kName, kInput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<PatternInput>(); }
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget&) override {
        if (!image) {
            std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
            fillPattern(pixels.data(), width, height, static_cast<size_t>(width) * 4);
            image = std::make_shared<Media::ResourceBuffer>(0u, 0u);
            image->copyFromRGBA(87, pixels.data(), width, height);
        }
        return image;
    }
    uint32_t width = kSceneWidth, height = kSceneHeight;
    std::shared_ptr<Media::ResourceBuffer> image;
};

// The services below the preview, made and removed in start-up order. The window services (settings,
// drawing, GPU, window, router) are the caller's and come first.
class PreviewServices {
public:
    PreviewServices() {
        stack_.emplace();
        scene = Edit::EditService::Get()->getProject().findScene(0);
        scene->videoWidth = kSceneWidth;
        scene->videoHeight = kSceneHeight;
        scene->background = {0, 0, 0, 1};
        // Drags move by whole pixels: no snapping to the picture's corners.
        Edit::EditService::Get()->settings.anchorObjectMoveSnap = 0;
        stack_->wiring().publishEditSettings();
        render_.emplace();
        worker = &Render::RenderService::Get()->video();
    }
    ~PreviewServices() {
        worker = nullptr;
        render_.reset();
        scene.reset();
        stack_.reset();
    }

    Edit::EditService& edit() { return *Edit::EditService::Get(); }
    Undo::UndoService& undo() { return *Undo::UndoService::Get(); }
    // Steps that undo can take back.
    size_t stepCount() {
        const Undo::UndoHistory* history = undo().getHistory();
        return history != nullptr ? history->steps.size() - history->position : 0;
    }

    // A pattern image over frames 0..99 on `layer`, drawn by "標準描画".
    std::shared_ptr<Edit::Object> addImage(int32_t layer) {
        std::shared_ptr<Edit::Object> object = scene->createEmptyObject(layer, 0, 99);
        object->effects.push_back(std::make_shared<PatternInput>());
        object->effects.push_back(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        scene->updateLayerObjectList();
        return object;
    }
    static Effect::VideoOutput& output(const Edit::Object& object) {
        return static_cast<Effect::VideoOutput&>(*object.effects.at(1));
    }

    // One edit-preview frame: read back in both byte orders and its anchors published to the hand-over.
    bool renderFrame(int32_t frame = 0) {
        std::promise<void> done;
        worker->requestRenderingFrame(Render::EditPreview, 0, frame,
                                      [&](int32_t, Media::RenderBuffer& buffer, Anchor::AnchorList* anchors) {
                                          cairoOrder.update(buffer);
                                          rgbaOrder.update(buffer);
                                          if (anchors != nullptr)
                                              handOver.publish(*anchors);
                                          done.set_value();
                                      });
        worker->frameThread().flush();
        return done.get_future().wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    std::shared_ptr<Edit::Scene> scene;
    Render::RenderVideoWorker* worker = nullptr;
    Media::ReadbackImage cairoOrder{Media::PixelFormat::B8G8R8A8_UNORM};
    Media::ReadbackImage rgbaOrder{Media::PixelFormat::R8G8B8A8_UNORM};
    Component::AnchorHandOver handOver;

private:
    std::optional<::Test::EditStack> stack_;
    std::optional<System::Singleton<Render::RenderService>::Holder> render_;
};

// The largest channel difference between a picture shown at half size (0xRRGGBB from `shown`) and
// the mean of each pixel's four source pixels (0xRRGGBB from `source`): bilinear halving samples there.
template <class Shown, class Source>
int worstHalvingError(Shown&& shown, Source&& source, uint32_t width, uint32_t height) {
    int worst = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t got = shown(x, y);
            for (int shift : {0, 8, 16}) {
                int sum = 0;
                for (uint32_t dy = 0; dy < 2; ++dy)
                    for (uint32_t dx = 0; dx < 2; ++dx)
                        sum += (source(2 * x + dx, 2 * y + dy) >> shift) & 0xFF;
                worst = std::max(worst, std::abs(int((got >> shift) & 0xFF) - (sum + 2) / 4));
            }
        }
    return worst;
}

// The object anchor of `object` in the area's list, or null.
inline const Anchor::AnchorItem* objectAnchor(const Anchor::AnchorControl& control,
                                              const Edit::Object& object) {
    for (const Anchor::AnchorItem& item : control.getAnchorList())
        if (item.id == Anchor::AnchorEvent::kObjectAnchor && item.object.get() == &object &&
            item.kind != Anchor::AnchorItem::View)
            return &item;
    return nullptr;
}

// Saves B, G, R, X rows as a PNG under the test temp folder, for a person to look at.
inline void savePng(const std::string& name, const uint8_t* rows, int32_t width, int32_t height,
                    int32_t pitch) {
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "preview-picture";
    std::filesystem::create_directories(folder);
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* from = rows + static_cast<size_t>(y) * pitch + x * 4;
            uint8_t* to = bytes.data() + (static_cast<size_t>(y) * width + x) * 4;
            to[0] = from[0], to[1] = from[1], to[2] = from[2], to[3] = 255;
        }
    Media::ImageService::saveToFile((folder / (name + ".png")).string(), bytes.data(), width, height,
                                    width * 4, Media::ImageSourceFormat::Pbgra32, Media::ImageContainer::Png);
}

// The 0xRRGGBB pixels `pixel(x, y)` of a width x height area as a PNG under the test temp folder.
template <class Pixel> void saveShown(const std::string& name, int32_t width, int32_t height, Pixel&& pixel) {
    std::vector<uint8_t> rows(static_cast<size_t>(width) * height * 4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t c = pixel(x, y);
            uint8_t* p = rows.data() + (static_cast<size_t>(y) * width + x) * 4;
            p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF;
        }
    savePng(name, rows.data(), width, height, width * 4);
}

} // namespace PreviewKit
