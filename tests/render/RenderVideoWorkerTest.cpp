#include "render/RenderVideoWorker.h"

#include "core/Singleton.h"
#include "edit/EditService.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/output/BasicOutput.h"
#include "effect/EffectBase.h"
#include "effect/EffectService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/image/ImageBuffer.h"
#include "media/image/ImageService.h"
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

namespace {

using Pixel = std::array<float, 4>;
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

// A solid opaque rectangle; optionally waits in its pre-input step until released.
class SolidInput : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験単色";
    SolidInput() : EffectBase(kName, kInput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<SolidInput>(); }

    void preInputVideo(Render::RenderVideoTarget&) override {
        ++preInputs;
        if (entered != nullptr) {
            std::promise<void>* signal = std::exchange(entered, nullptr);
            signal->set_value();
            release->wait();
        }
        if (throwInPreInput)
            throw std::runtime_error("pre-input failed");
    }
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget&) override {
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
        return image;
    }

    uint32_t width = 16, height = 8;
    std::array<float, 3> color{1, 0, 0};
    std::atomic<int> preInputs{0};
    std::promise<void>* entered = nullptr;
    std::shared_future<void>* release = nullptr;
    bool throwInPreInput = false;
};

// Replaces the image with a green one of the same size.
class GreenFilter : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験緑化";
    GreenFilter() : EffectBase(kName, kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<GreenFilter>(); }
    std::shared_ptr<Media::ResourceBuffer> filterVideo(Render::RenderVideoTarget&,
                                                       std::shared_ptr<Media::ResourceBuffer> image) override {
        const uint32_t w = image->getWidth(), h = image->getHeight();
        std::vector<uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i + 1] = 255;
            pixels[i + 3] = 255;
        }
        auto out = std::make_shared<Media::ResourceBuffer>(0u, 0u);
        out->copyFromRGBA(87, pixels.data(), w, h);
        return out;
    }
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
    std::shared_ptr<GreenFilter> addFilter(int32_t layer) {
        auto object = scene_->createEmptyObject(layer, 0, 100);
        auto filter = std::make_shared<GreenFilter>();
        object->effects.push_back(filter);
        scene_->updateLayerObjectList();
        return filter;
    }

    // Renders through the worker and reads the frame back in the callback.
    std::vector<Pixel> render(int32_t frame = 0, Render::RenderTaskType type = Render::OneShot) {
        std::promise<std::vector<Pixel>> done;
        worker_->requestRenderingFrame(type, 0, frame, [&](int32_t, Media::RenderBuffer& buffer, Anchor::AnchorList*) {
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

    static void expectFrame(const std::vector<Pixel>& got, const std::vector<Pixel>& expected, const std::string& what) {
        ASSERT_EQ(got.size(), expected.size()) << what;
        int failures = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            bool same = true;
            for (int c = 0; c < 4; ++c)
                same = same && std::abs(got[i][c] - expected[i][c]) < 0.02f;
            if (!same && ++failures <= 3)
                ADD_FAILURE() << what << " at (" << i % kWidth << ", " << i / kWidth << "): got " << got[i][0] << " "
                              << got[i][1] << " " << got[i][2] << " " << got[i][3];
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
                                        kWidth * 4, Media::ImageSourceFormat::Pbgra32, Media::ImageContainer::Png);
    }

    std::optional<System::Singleton<Effect::EffectService>::Holder> effects_;
    std::optional<System::Singleton<Edit::EditService>::Holder> edit_;
    std::shared_ptr<Edit::Scene> scene_;
    std::unique_ptr<Render::RenderVideoWorker> worker_;
};

const Pixel kBlue{0, 0, 1, 1}, kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1};

TEST_F(RenderVideoWorkerTest, FramesComposeLayersOverTheBackground) {
    struct Case {
        const char* name;
        std::function<void(RenderVideoWorkerTest&)> build;
        std::vector<Rect> expected;
    };
    const Case cases[] = {
        {"empty", [](auto&) {}, {}},
        {"one-image", [](auto& t) { t.addImage(0); }, {centred(16, 8, kRed)}},
        {"hidden-layer",
         [](auto& t) {
             t.addImage(1);
             t.scene_->expandLayer(1);
             t.scene_->layers[1]->properties->hide = true;
         },
         {}},
        {"layer-offset",
         [](auto& t) {
             t.addImage(0);
             t.scene_->layers[0]->properties->x = 10;
             t.scene_->layers[0]->properties->y = 5;
         },
         {centred(16, 8, kRed, 10, 5)}},
        {"later-layer-on-top",
         [](auto& t) {
             auto big = t.addImage(0);
             big->width = 32, big->height = 24;
             t.addImage(2)->color = {0, 1, 0};
         },
         {centred(32, 24, kRed), centred(16, 8, kGreen)}},
        {"filter-object-below-joins-the-chain",
         [](auto& t) {
             t.addImage(0);
             t.addFilter(1);
         },
         {centred(16, 8, kGreen)}},
        {"disabled-filter-object",
         [](auto& t) {
             t.addImage(0);
             t.addFilter(1)->disable = true;
         },
         {centred(16, 8, kRed)}},
        {"object-not-alive", [](auto& t) { t.addImage(0, 10, 20); }, {}},
        {"disabled-input", [](auto& t) { t.addImage(0)->disable = true; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene_->clear();
        scene_->layers[0]->resetLayer();
        c.build(*this);
        expectFrame(render(5), reference(kBlue, c.expected), c.name);
    }
}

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

TEST_F(RenderVideoWorkerTest, QueuedRequestsCoalesceSkipAndNeverDropOneShots) {
    auto input = addImage(0, 0, 200);
    FrameGate gate;
    gate.arm(*input);
    std::mutex mutex;
    std::vector<int32_t> rendered;
    auto record = [&](int32_t frame, Media::RenderBuffer&, Anchor::AnchorList*) {
        std::lock_guard lock(mutex);
        rendered.push_back(frame);
    };
    worker_->requestRenderingFrame(Render::OneShot, 0, 1, record);
    gate.entered.get_future().wait();
    // Queued while the first renders.
    worker_->requestRenderingFrame(Render::EditPreview, 0, 10, record);
    worker_->requestRenderingFrame(Render::ScenePreview, 0, 20, record);
    worker_->requestRenderingFrame(Render::EditPreview, 0, 11, record);
    worker_->requestRenderingFrame(Render::EditPreview, 0, 12, record);
    worker_->requestRenderingFrame(Render::ScenePreview, 0, 21, record);
    worker_->playbackFrame = 100;
    worker_->requestRenderingFrame(Render::Playback, 0, 99, record);
    worker_->requestRenderingFrame(Render::Playback, 0, 100, record);
    worker_->requestRenderingFrame(Render::ScenePreviewPlayback, 0, 98, record);
    worker_->requestRenderingFrame(Render::OneShot, 0, 2, record);
    worker_->requestRenderingFrame(Render::OneShot, 0, 3, record);
    gate.release.set_value();
    worker_->frameThread().flush();
    EXPECT_EQ(rendered, (std::vector<int32_t>{1, 12, 21, 100, 2, 3}));
    EXPECT_EQ(Edit::EditService::Get()->getLock().getReaderCount(), 0);
}

TEST_F(RenderVideoWorkerTest, AFailedFrameReleasesTheLockAndTheNextOneRenders) {
    auto input = addImage(0);
    struct Case {
        const char* name;
        int32_t scene;
        bool throwInPreInput;
        bool throwInCallback;
    };
    const Case cases[] = {
        {"unknown scene", 99, false, false},
        {"throwing pre-input", 0, true, false},
        {"throwing callback", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input->throwInPreInput = c.throwInPreInput;
        int calls = 0;
        worker_->requestRenderingFrame(Render::OneShot, c.scene, 0, [&](int32_t, Media::RenderBuffer&, Anchor::AnchorList*) {
            ++calls;
            if (c.throwInCallback)
                throw std::runtime_error("callback failed");
        });
        worker_->frameThread().flush();
        EXPECT_EQ(calls, c.throwInCallback ? 1 : 0);
        EXPECT_EQ(Edit::EditService::Get()->getLock().getReaderCount(), 0);
        EXPECT_TRUE(worker_->scenesBeingRendered.empty());
        input->throwInPreInput = false;
        expectFrame(render(), reference(kBlue, {centred(16, 8, kRed)}), std::string("after-") + c.name);
    }
}

TEST_F(RenderVideoWorkerTest, AnEditWaitsOnlyForTheFrameInFlight) {
    auto input = addImage(0);
    FrameGate gate;
    gate.arm(*input);
    Edit::EditLock& lock = Edit::EditService::Get()->getLock();
    std::atomic<bool> rendered{false};
    std::atomic<bool> editSawFrame{false};
    worker_->requestRenderingFrame(Render::OneShot, 0, 0,
                                   [&](int32_t, Media::RenderBuffer&, Anchor::AnchorList*) { rendered = true; });
    gate.entered.get_future().wait();
    std::thread editor([&] {
        lock.lockExclusive();
        editSawFrame = rendered.load();
        lock.unlockExclusive();
    });
    while (lock.getWaitingWriterCount() != 1)
        std::this_thread::yield();
    EXPECT_FALSE(rendered);
    gate.release.set_value();
    editor.join();
    EXPECT_TRUE(editSawFrame);
    worker_->frameThread().flush();
}

TEST_F(RenderVideoWorkerTest, AnImageRequestIsAnsweredExactlyOnce) {
    addImage(0);
    struct Case {
        const char* name;
        bool sceneGone;
        bool stopFirst;
        bool expectImage;
    };
    const Case cases[] = {
        {"rendered", false, false, true},
        {"scene gone before the frame thread runs", true, false, false},
        {"dropped by a stopped worker", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto other = Edit::EditService::Get()->getProject().getOrCreateScene(3);
        other->videoWidth = 20;
        other->videoHeight = 10;
        if (c.stopFirst)
            worker_->frameThread().stop();
        if (c.sceneGone)
            Edit::EditService::Get()->getProject().deleteScene(3);
        std::atomic<int> calls{0};
        std::shared_ptr<Media::ImageBuffer> got;
        worker_->requestRenderingImage(other.get(), 0, [&](std::shared_ptr<Media::ImageBuffer> image) {
            ++calls;
            got = std::move(image);
        });
        worker_->frameThread().flush();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(got != nullptr, c.expectImage);
        if (got != nullptr) {
            EXPECT_EQ(got->width, 20u);
            EXPECT_EQ(got->height, 10u);
        }
        EXPECT_EQ(Edit::EditService::Get()->getLock().getReaderCount(), 0);
        if (c.stopFirst)
            worker_ = std::make_unique<Render::RenderVideoWorker>(*Media::Direct3DService::Get(),
                                                                  *Edit::EditService::Get(), 33554432);
    }
}

TEST_F(RenderVideoWorkerTest, TheResourceCacheKeepsTheMostRecentlyUsedImagesWithinItsPixelLimit) {
    auto image = [] { return std::make_shared<Media::ResourceBuffer>(1u, 1u); };
    // Steps: "+key size" adds, "?key" reads (moves it to the front).
    struct Case {
        const char* name;
        int64_t limit;
        std::vector<std::string> steps;
        std::vector<std::string> kept;
        int64_t total;
    };
    const Case cases[] = {
        {"limit 0 evicts everything, the new image included", 0, {"+a 1", "+b 5"}, {}, 0},
        {"an image larger than the limit goes with every other", 100, {"+a 50", "+big 101"}, {}, 0},
        {"a read makes the other the least recently used", 1000, {"+a 600", "+b 300", "?a", "+c 300"}, {"a", "c"}, 900},
        {"without the read the oldest goes", 1000, {"+a 600", "+b 300", "+c 300"}, {"b", "c"}, 600},
        {"the same key twice counts once", 1000, {"+a 600", "+a 300"}, {"a"}, 300},
        {"a total equal to the limit evicts nothing", 900, {"+a 600", "+b 300"}, {"a", "b"}, 900},
        {"a negative limit keeps nothing", -5, {"+a 1"}, {}, 0},
        {"a size past the signed range is evicted", 1000, {"+a 10", "+b 18446744073709551615"}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Render::ResourceCache cache(c.limit);
        std::map<std::string, std::shared_ptr<Media::ResourceBuffer>> added;
        for (const std::string& step : c.steps) {
            const std::size_t blank = step.find(' ');
            const std::string key = step.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
            if (step[0] == '+') {
                added[key] = image();
                cache.add("cache:" + key, added[key], std::stoull(step.substr(blank + 1)));
            } else {
                cache.getBuffer("cache:" + key);
            }
        }
        EXPECT_EQ(cache.size(), c.kept.size());
        EXPECT_EQ(cache.total(), c.total);
        for (const std::string& key : c.kept)
            EXPECT_EQ(cache.getBuffer("cache:" + key), added[key]) << key;
        EXPECT_EQ(cache.getBuffer("absent"), nullptr);
        // Handed-out images outlive the cache.
        std::shared_ptr<Media::ResourceBuffer> held = c.kept.empty() ? nullptr : cache.getBuffer("cache:" + c.kept[0]);
        cache.clear();
        EXPECT_EQ(cache.total(), 0);
        EXPECT_EQ(cache.size(), 0u);
        if (held != nullptr) {
            EXPECT_EQ(held.use_count(), 2); // `held` and `added`
        }
    }
}

} // namespace
