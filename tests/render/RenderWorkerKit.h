#pragma once

// The video render worker on the real GPU stack with the real edit service: test inputs and filters,
// a fixture that renders frames through the worker and reads them back, and CPU references to compare.

#include "render/RenderVideoWorker.h"
#include "render/SceneRenderModel.h"

#include "core/app/Singleton.h"
#include "edit/EditService.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/BuiltinEffects.h"
#include "effect/EffectBase.h"
#include "effect/EffectService.h"
#include "effect/control/GroupControl.h"
#include "effect/control/TimeControl.h"
#include "effect/output/BasicOutput.h"
#include "media/gpu/GpuBuffer.h"
#include "media/image/ImageBuffer.h"
#include "media/image/ImageService.h"
#include "tests/core/AllocationCount.h"
#include "tests/media/ServiceStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace RenderKit {

using Pixel = std::array<float, 4>;
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

// A solid opaque rectangle; optionally waits in its pre-input step until released.
class SolidInput : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験単色";
    SolidInput() : EffectBase(kName, kInput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<SolidInput>(); }

    void preInputVideo(Render::RenderVideoTarget& target) override {
        ++preInputs;
        if (entered != nullptr) {
            std::promise<void>* signal = std::exchange(entered, nullptr);
            signal->set_value();
            release->wait();
        }
        if (throwInPreInput)
            throw std::runtime_error("pre-input failed");
        if (onPreInput)
            onPreInput(target);
    }
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget& target) override {
        if (onInput)
            onInput(target);
        if (returnNone)
            return nullptr;
        if (keepImage && kept)
            return kept;
        std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            // BGRA
            pixels[i] = static_cast<uint8_t>(color[2] * 255);
            pixels[i + 1] = static_cast<uint8_t>(color[1] * 255);
            pixels[i + 2] = static_cast<uint8_t>(color[0] * 255);
            pixels[i + 3] = 255;
        }
        auto image = std::make_shared<Media::ResourceBuffer>(0u, 0u);
        image->copyFromRGBA(87, pixels.data(), width, height);
        if (keepImage)
            kept = image;
        return image;
    }

    uint32_t width = 16, height = 8;
    // The image made once and given every frame after: an input that allocates nothing once warm.
    bool keepImage = false;
    std::shared_ptr<Media::ResourceBuffer> kept;
    std::array<float, 3> color{1, 0, 0};
    std::atomic<int> preInputs{0};
    std::promise<void>* entered = nullptr;
    std::shared_future<void>* release = nullptr;
    bool throwInPreInput = false;
    bool returnNone = false;
    // Frame thread and object thread hooks.
    std::function<void(Render::RenderVideoTarget&)> onPreInput;
    std::function<void(Render::RenderVideoTarget&)> onInput;
};

// An input that makes its white 16 x 8 image once, in the frame's own format: it allocates nothing
// once warm.
class KeptInput : public Effect::EffectBase {
public:
    KeptInput() : EffectBase("試験保持画像", kInput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<KeptInput>(); }
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget&) override {
        if (image == nullptr) {
            const std::vector<uint8_t> pixels(16 * 8 * 4, 255);
            image = std::make_shared<Media::ResourceBuffer>(0u, 0u);
            image->copyFromRGBA(28, pixels.data(), 16, 8);
        }
        return image;
    }
    std::shared_ptr<Media::ResourceBuffer> image;
};

// Replaces the image with a green one of the same size.
class GreenFilter : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験緑化";
    GreenFilter() : EffectBase(kName, kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<GreenFilter>(); }
    std::shared_ptr<Media::ResourceBuffer>
    filterVideo(Render::RenderVideoTarget&, std::shared_ptr<Media::ResourceBuffer> image) override {
        ++filtered;
        if (returnNone)
            return nullptr;
        const uint32_t w = image->getWidth(), h = image->getHeight();
        if (keepImage && kept && kept->getWidth() == w && kept->getHeight() == h)
            return kept;
        std::vector<uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i + 1] = 255;
            pixels[i + 3] = 255;
        }
        auto out = std::make_shared<Media::ResourceBuffer>(0u, 0u);
        out->copyFromRGBA(87, pixels.data(), w, h);
        if (keepImage)
            kept = out;
        return out;
    }
    void drawAnchor(Render::RenderVideoTarget& target, int32_t width, int32_t height) override {
        if (target.anchorList != nullptr)
            anchors.push_back({width, height});
    }

    bool returnNone = false;
    // The green image given again while the size holds: a filter that allocates nothing once warm.
    bool keepImage = false;
    std::shared_ptr<Media::ResourceBuffer> kept;
    std::atomic<int> filtered{0};
    // The sizes its anchors were published for (object thread; read after the frame).
    std::vector<std::pair<int32_t, int32_t>> anchors;
};

// A control that counts its slots; its range is its "対象レイヤー数" item.
class TestControl : public Effect::EffectBase {
public:
    explicit TestControl(const char* name) : EffectBase(name, kControl, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<TestControl>(name); }
    Effect::EffectItemLayerRange& getLayerRange() override { return range; }
    void preInputVideo(Render::RenderVideoTarget& target) override {
        ++preInputs;
        if (setFrame >= 0) {
            target.frame = setFrame;
            target.time = setFrame;
        }
    }
    void controlVideo(Render::RenderVideoTarget&) override { ++controls; }
    Effect::EffectItemLayerRange range{itemList, "対象レイヤー数", 0, 0, 1000};
    int32_t setFrame = -1;
    std::atomic<int> preInputs{0};
    std::atomic<int> controls{0};
};

struct Rect {
    int32_t x, y, w, h;
    Pixel color;
};

class RenderVideoWorkerTest : public Stack::ServiceStack {
public:
    void SetUp() override {
        effects_.emplace();
        edit_.emplace();
        scene_ = Edit::EditService::Get()->getProject().findScene(0);
        scene_->videoWidth = kWidth;
        scene_->videoHeight = kHeight;
        scene_->background = {0, 0, 1, 1};
        worker_ = std::make_unique<Render::RenderVideoWorker>(*Media::Direct3DService::Get(),
                                                              *Edit::EditService::Get(), 33554432);
    }
    void TearDown() override {
        worker_.reset();
        scene_.reset();
        edit_.reset();
        effects_.reset();
    }

    std::shared_ptr<SolidInput> addImage(int32_t layer, int32_t start = 0, int32_t end = 100) {
        auto object = scene_->createEmptyObject(layer, start, end);
        auto input = std::make_shared<SolidInput>();
        object->effects.push_back(input);
        object->effects.push_back(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        scene_->updateLayerObjectList();
        return input;
    }
    // A control object covering `range` layers (0: all); `effects` follow the control effect.
    std::shared_ptr<Edit::Object> addControl(int32_t layer, std::shared_ptr<Effect::EffectBase> control,
                                             int32_t range,
                                             std::vector<std::shared_ptr<Effect::EffectBase>> effects = {}) {
        auto object = scene_->createEmptyObject(layer, 0, 100);
        control->getLayerRange().value = range;
        object->layerRange = true;
        object->effects.push_back(std::move(control));
        for (auto& effect : effects)
            object->effects.push_back(std::move(effect));
        scene_->updateLayerObjectList();
        return object;
    }
    std::shared_ptr<Effect::GroupControl> makeGroup() {
        return std::dynamic_pointer_cast<Effect::GroupControl>(
            Effect::EffectService::Get()->findEffect(Effect::GroupControl::kName).createEffect());
    }
    std::shared_ptr<GreenFilter> addFilter(int32_t layer) {
        auto object = scene_->createEmptyObject(layer, 0, 100);
        auto filter = std::make_shared<GreenFilter>();
        object->effects.push_back(filter);
        scene_->updateLayerObjectList();
        return filter;
    }

    // Heap allocations of 8 frames at `frame` after 40 that warm up (the software driver compiles
    // faster variants of a draw after some uses); every frame must reach the callback. Programs that
    // use it link tests/core/AllocationCount.cpp.
    uint64_t warmFrameAllocations(int32_t frame = 0, Render::RenderTaskType type = Render::OneShot) {
        std::atomic<int> frames{0};
        auto one = [&] {
            worker_->requestRenderingFrame(
                type, 0, frame, [&frames](int32_t, Media::RenderBuffer&, Anchor::AnchorList*) { ++frames; });
            worker_->frameThread().flush();
        };
        for (int i = 0; i < 40; ++i)
            one();
        const uint64_t before = ::Test::allocationCount();
        for (int i = 0; i < 8; ++i)
            one();
        const uint64_t allocations = ::Test::allocationCount() - before;
        EXPECT_EQ(frames.load(), 48);
        return allocations;
    }

    // Renders through the worker and reads the frame back in the callback.
    std::vector<Pixel> render(int32_t frame = 0, Render::RenderTaskType type = Render::OneShot) {
        std::promise<std::vector<Pixel>> done;
        worker_->requestRenderingFrame(
            type, 0, frame, [&](int32_t, Media::RenderBuffer& buffer, Anchor::AnchorList*) {
                done.set_value(Stack::readTexture(buffer.texture(), buffer.getWidth(), buffer.getHeight()));
            });
        worker_->frameThread().flush();
        std::future<std::vector<Pixel>> result = done.get_future();
        if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ADD_FAILURE() << "no frame reached the callback";
            return {};
        }
        return result.get();
    }

    static std::vector<Pixel> reference(const Pixel& background, const std::vector<Rect>& rects) {
        std::vector<Pixel> pixels(kWidth * kHeight, background);
        for (const Rect& r : rects) {
            for (int32_t y = std::max(0, r.y); y < std::min(kHeight, r.y + r.h); ++y)
                for (int32_t x = std::max(0, r.x); x < std::min(kWidth, r.x + r.w); ++x)
                    pixels[y * kWidth + x] = r.color;
        }
        return pixels;
    }
    // A rectangle of w x h drawn 1:1 at the frame centre, shifted by (dx, dy).
    static Rect centred(int32_t w, int32_t h, Pixel color, int32_t dx = 0, int32_t dy = 0) {
        return {(kWidth - w) / 2 + dx, (kHeight - h) / 2 + dy, w, h, color};
    }

    static void expectFrame(const std::vector<Pixel>& got, const std::vector<Pixel>& expected,
                            const std::string& what) {
        ASSERT_EQ(got.size(), expected.size()) << what;
        int failures = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            bool same = true;
            for (int c = 0; c < 4; ++c)
                same = same && std::abs(got[i][c] - expected[i][c]) < 0.02f;
            if (!same && ++failures <= 3)
                ADD_FAILURE() << what << " at (" << i % kWidth << ", " << i / kWidth << "): got " << got[i][0]
                              << " " << got[i][1] << " " << got[i][2] << " " << got[i][3];
        }
        EXPECT_EQ(failures, 0) << what;
        savePng(got, what);
    }
    static void savePng(const std::vector<Pixel>& pixels, const std::string& name) {
        const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "render-video";
        std::filesystem::create_directories(folder);
        std::vector<uint8_t> bytes(pixels.size() * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const Pixel& p = pixels[i];
            const float rgba[4] = {p[2], p[1], p[0], p[3]};
            for (int c = 0; c < 4; ++c)
                bytes[i * 4 + c] = static_cast<uint8_t>(std::lround(std::clamp(rgba[c], 0.0f, 1.0f) * 255));
        }
        Media::ImageService::saveToFile((folder / (name + ".png")).string(), bytes.data(), kWidth, kHeight,
                                        kWidth * 4, Media::ImageSourceFormat::Pbgra32,
                                        Media::ImageContainer::Png);
    }

    std::optional<System::Singleton<Effect::EffectService>::Holder> effects_;
    std::optional<System::Singleton<Edit::EditService>::Holder> edit_;
    std::shared_ptr<Edit::Scene> scene_;
    std::unique_ptr<Render::RenderVideoWorker> worker_;
};

// The worker installed as the render model, as the render service does, so that effects reach the
// scene walks of the render contexts (layer objects, section times, the previous object).
class RenderModelTest : public RenderVideoWorkerTest {
public:
    void SetUp() override {
        RenderVideoWorkerTest::SetUp();
        model_.video = worker_.get();
        Render::setRenderModel(&model_);
    }
    void TearDown() override {
        Render::setRenderModel(nullptr);
        RenderVideoWorkerTest::TearDown();
    }

    Render::SceneRenderModel model_;
};

const Pixel kBlue{0, 0, 1, 1}, kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1};

// Holds the frame thread inside an object's pre-input step until released.
struct FrameGate {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    void arm(SolidInput& input) {
        input.entered = &entered;
        input.release = &released;
    }
};

} // namespace RenderKit
