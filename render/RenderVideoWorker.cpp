#include "render/RenderVideoWorker.h"

#include "core/EditHold.h"
#include "core/IniFile.h"
#include "core/Log.h"
#include "core/PerformanceCounter.h"
#include "render/SectionTime.h"
#include "edit/EditService.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectBase.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/LayerMatrix.h"
#include "media/image/ImageBuffer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Render {

namespace {

constexpr int32_t kSubRenderKey = 1000000000;
constexpr int32_t kMaxSide = 16384;

// Each side of a crafted scene size kept within what a texture can be.
uint32_t clampSide(int32_t side) { return static_cast<uint32_t>(std::clamp(side, 1, kMaxSide)); }

int32_t roundHalfAway(double v) {
    const double r = std::round(v);
    if (!(r > std::numeric_limits<int32_t>::min() && r < std::numeric_limits<int32_t>::max()))
        return r < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
}

// The objects whose filters apply to the context's current object: itself, then the filter-led
// objects on the layers below it down to the first object that is not filter-led.
std::shared_ptr<const ObjectChain> buildVideoChain(const RenderVideoTarget& target) {
    auto chain = std::make_shared<ObjectChain>();
    chain->push_back(target.object);
    if (target.filterObject == 0 && target.scene != nullptr) {
        for (int32_t layer = target.layer + 1; layer <= target.scene->lastLayer; ++layer) {
            std::shared_ptr<Edit::Object> object =
                target.scene->getLayerObjectAt(layer, target.frame, Effect::EffectBase::kVideo);
            if (object == nullptr || object->effects.empty())
                continue;
            if (object->effects[0]->effectType != Effect::EffectBase::kFilter)
                break;
            chain->push_back(std::move(object));
        }
    }
    return chain;
}

// Makes `object` current with its section time; puts the one current before back on every exit.
class CurrentObject {
public:
    explicit CurrentObject(RenderVideoTarget& target) : target_(target), object_(target.object),
                                                         time_(target.sectionTime) {}
    ~CurrentObject() {
        target_.object = std::move(object_);
        target_.sectionTime = time_;
    }
    void set(const std::shared_ptr<Edit::Object>& object) {
        target_.object = object;
        Render::getSectionTime(target_.sectionTime, *object, target_.frame, target_.time);
    }

private:
    RenderVideoTarget& target_;
    std::shared_ptr<Edit::Object> object_;
    SectionTime time_;
};

bool enabledVideoFilter(const Effect::EffectBase& effect) {
    return effect.effectType == Effect::EffectBase::kFilter && !effect.disable &&
           (effect.mediaType == Effect::EffectBase::kVideo || effect.mediaType == Effect::EffectBase::kVideoAudio);
}

} // namespace

void preInputPass(RenderVideoTarget& target) {
    if (target.objectChain == nullptr)
        return;
    CurrentObject current(target);
    for (const std::shared_ptr<Edit::Object>& object : *target.objectChain) {
        current.set(object);
        for (const std::shared_ptr<Effect::EffectBase>& effect : object->effects) {
            if (!effect->disable &&
                (effect->effectType == Effect::EffectBase::kInput || effect->effectType == Effect::EffectBase::kFilter))
                effect->preInputVideo(target);
        }
    }
}

std::shared_ptr<Media::ResourceBuffer> filterPass(RenderVideoTarget& target,
                                                  std::shared_ptr<Media::ResourceBuffer> image,
                                                  const Effect::EffectBase* startAfter) {
    if (target.objectChain == nullptr)
        return image;
    CurrentObject current(target);
    for (const std::shared_ptr<Edit::Object>& object : *target.objectChain) {
        if (image == nullptr)
            break;
        current.set(object);
        for (const std::shared_ptr<Effect::EffectBase>& effect : object->effects) {
            if (startAfter != nullptr) {
                if (effect.get() == startAfter)
                    startAfter = nullptr;
                continue;
            }
            if (!enabledVideoFilter(*effect))
                continue;
            image = effect->filterVideo(target, std::move(image));
            if (image == nullptr)
                return nullptr;
        }
    }
    return image;
}

void outputVideo(RenderVideoTarget& target, const std::shared_ptr<Media::ResourceBuffer>& image) {
    if ((image == nullptr && target.vertexList == nullptr) || target.objectChain == nullptr ||
        target.objectChain->empty() || target.drawParam.frameBuffer == nullptr)
        return;
    const std::shared_ptr<Edit::Object>& first = target.objectChain->front();
    if (first->effects.size() < 2)
        return;
    CurrentObject current(target);
    current.set(first);
    first->effects[1]->outputVideo(target, *target.drawParam.frameBuffer, image);
}

// ---- the section

RenderWorkerBase::RenderSection::RenderSection(RenderVideoWorker& worker, const Edit::Scene& scene, int32_t frame,
                                               Media::RenderBuffer* target, ResourceCache* cache,
                                               Anchor::AnchorList* anchors, int32_t lastLayer, bool subRender,
                                               double time) {
    const uint32_t width = clampSide(scene.videoWidth);
    const uint32_t height = clampSide(scene.videoHeight);
    const Media::Color::RGBA background = scene.background;
    worker.postObjectTask([target, width, height, background, &worker] {
        target->beginFrame();
        target->createTexture2D(width, height);
        const float a = background.a;
        const float color[4] = {background.r * a, background.g * a, background.b * a, a};
        worker.device().clearRenderTarget(target->renderTargetView(), color);
    });

    const int32_t key = subRender ? scene.index + kSubRenderKey : scene.index;
    if (!worker.scenesBeingRendered.insert(key).second) {
        System::Log::warn("Render::RenderWorkerBase::RenderSection::RenderSection", "recursive scene. index=%d num=%d", key,
                  static_cast<int>(worker.scenesBeingRendered.size()));
        return;
    }
    // The key goes on every exit, a throwing pre-input step included.
    struct KeyGuard {
        std::set<int32_t>& set;
        int32_t key;
        ~KeyGuard() { set.erase(key); }
    } keyGuard{worker.scenesBeingRendered, key};

    RenderVideoTarget context;
    context.scene = &scene;
    context.frame = context.baseFrame = frame;
    context.time = frame;
    context.drawParam.frameBuffer = target;
    context.anchorList = anchors;
    context.resourceCache = cache;

    const int32_t last = std::min(lastLayer, scene.lastLayer);
    for (int32_t i = 0; i <= last; ++i) {
        if (subRender) {
            context.frame = context.time = frame;
        }
        std::shared_ptr<Edit::Object> object = scene.getLayerObjectAt(i, context.frame, Effect::EffectBase::kVideo);
        if (object == nullptr || object->effects.empty())
            continue;
        if (subRender) {
            const double t = std::min(static_cast<double>(object->end), time);
            context.time = t;
            context.frame = static_cast<int32_t>(t);
            context.overrun = roundHalfAway(time - t);
        }
        context.layer = i;
        context.drawParam.layerMatrix.reset();

        Effect::EffectBase& lead = *object->effects[0];
        if (lead.effectType == Effect::EffectBase::kControl) {
            context.object = object;
            Render::getSectionTime(context.sectionTime, *object, context.frame, context.time);
            lead.preInputVideo(context);
            auto task = std::make_shared<RenderVideoTarget>(context);
            worker.postObjectTask([task, &worker] {
                worker.previousObjectImage.reset();
                Effect::EffectBase& control = *task->object->effects[0];
                control.controlVideo(*task);
                if (task->anchorList != nullptr) {
                    task->fixedSizeMark = 1;
                    control.drawAnchor(*task, 0, 0);
                }
            });
            context.objectChain.reset();
            continue;
        }
        if (lead.effectType != Effect::EffectBase::kInput || object->effects.size() < 2)
            continue;
        const uint8_t outputMedia = object->effects[1]->mediaType;
        if (outputMedia != Effect::EffectBase::kVideo && outputMedia != Effect::EffectBase::kVideoAudio)
            continue;

        const Edit::Layer& layer = *scene.getLayer(i).properties;
        if (layer.x != 0 || layer.y != 0) {
            auto matrix = std::make_shared<Media::LayerMatrix>();
            matrix->matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            matrix->matrix[12] = 2.0f * static_cast<float>(layer.x) / static_cast<float>(width);
            matrix->matrix[13] = -2.0f * static_cast<float>(layer.y) / static_cast<float>(height);
            matrix->offsetX = layer.x;
            matrix->offsetY = layer.y;
            context.drawParam.layerMatrix = std::move(matrix);
        }

        context.object = object;
        Render::getSectionTime(context.sectionTime, *object, context.frame, context.time);
        context.objectChain = buildVideoChain(context);
        preInputPass(context);
        auto task = std::make_shared<RenderVideoTarget>(context);
        worker.postObjectTask([task, &worker] {
            RenderVideoTarget& copy = *task;
            std::shared_ptr<Media::ResourceBuffer> image = copy.object->effects[0]->inputVideo(copy);
            if (image == nullptr)
                return;
            worker.previousObjectImage.reset();
            image = filterPass(copy, std::move(image), nullptr);
            if (image == nullptr)
                return;
            outputVideo(copy, image);
            worker.previousObjectImage = std::move(image);
        });
        context.objectChain.reset();
    }

    worker.postObjectTask([target, &worker] {
        worker.previousObjectImage.reset();
        target->fenceWrites();
    });
}

// ---- the worker

RenderVideoWorker::RenderingBuffer::RenderingBuffer(std::unique_ptr<Media::RenderBuffer> buffer)
    : buffer_(std::move(buffer)) {}

RenderVideoWorker::RenderingBuffer::~RenderingBuffer() {
    if (pool_ != nullptr && buffer_ != nullptr)
        pool_->giveBack(std::move(buffer_));
}

RenderVideoWorker::RenderVideoWorker(Media::Direct3DService& device, Edit::EditService& editService,
                                     int32_t cacheSize, std::shared_ptr<System::IniFile> stateFile,
                                     std::array<float, 4> clippingMask)
    : temporaryImageCacheSize(cacheSize), device_(device), editService_(editService), stateFile_(std::move(stateFile)) {
    clippingObjectMask = {clippingMask[0] * clippingMask[3], clippingMask[1] * clippingMask[3],
                          clippingMask[2] * clippingMask[3], clippingMask[3]};
    frameBuffer_ = std::make_unique<Media::RenderBuffer>(device_.pixelFormat(), device_.sampleDesc());
    cache_ = std::make_unique<ResourceCache>(temporaryImageCacheSize);
    if (stateFile_ != nullptr)
        binding_ = std::make_unique<System::Config::Binding>(settings_, stateFile_);
    objectThread_.setQueueBound(8);
}

RenderVideoWorker::~RenderVideoWorker() {
    frameThread_.stop();
    objectThread_.stop();
    binding_.reset();
    previousObjectImage.reset();
}

bool RenderVideoWorker::insideSection() const { return frameThread_.isWorkerThread() && sectionDepth_ > 0; }

void RenderVideoWorker::postObjectTask(Worker::WorkerThread::Task&& task) {
    // Object tasks run under the frame thread's shared hold: marked, they never wait for the lock.
    objectThread_.postTask(0, [work = std::move(task)] {
        System::EditHold::Borrow borrow;
        work();
    });
}

void RenderVideoWorker::requestRenderingFrame(RenderTaskType type, int32_t sceneIndex, int32_t frame,
                                              FrameCallback callback) {
    if (type == EditPreview || type == ScenePreview)
        frameThread_.removeTask(type);
    frameThread_.postTask(type, [this, type, sceneIndex, frame, callback = std::move(callback)] {
        if ((type == Playback || type == ScenePreviewPlayback) && frame < playbackFrame.load())
            return;
        System::PerformanceCounter counter;
        renderFrame(type, sceneIndex, frame, callback);
        System::Log::verbose("Render::RenderVideoWorker::requestRenderingFrame::frameTask", "rendered video frame [%d](%d) %1.3lf ms",
                     frame, sceneIndex, counter.elapsedMilliseconds());
    });
}

void RenderVideoWorker::renderFrame(RenderTaskType type, int32_t sceneIndex, int32_t frame,
                                    const FrameCallback& callback) {
    Edit::EditReadScope read = editService_.beginRead();
    // Whatever happens below, the object thread is empty before the hold goes.
    struct Flush {
        Worker::WorkerThread& thread;
        ~Flush() { thread.flush(); }
    } flush{objectThread_};
    std::shared_ptr<Edit::Scene> scene = editService_.getProject().findScene(sceneIndex);
    if (scene == nullptr)
        throw std::runtime_error("scene not found.");
    scenesBeingRendered.clear();
    Media::RenderBuffer* buffer = frameBuffer_.get();
    ResourceCache* cache = cache_.get();
    postObjectTask([cache] { cache->clear(); });
    Anchor::AnchorList* anchors = nullptr; // the edit preview's list, once anchors are published
    (void)type;
    ++sectionDepth_;
    struct Depth {
        int32_t& depth;
        ~Depth() { --depth; }
    } depth{sectionDepth_};
    RenderSection section(*this, *scene, frame, buffer, cache, anchors, std::numeric_limits<int32_t>::max(), false, 0.0);
    postObjectTask([buffer, frame, &callback, anchors] { callback(frame, *buffer, anchors); });
}

std::shared_ptr<RenderVideoWorker::RenderingBuffer> RenderVideoWorker::takeRenderingBuffer() {
    std::unique_ptr<Media::RenderBuffer> buffer;
    {
        std::lock_guard lock(poolMutex_);
        if (!pool_.empty()) {
            buffer = std::move(pool_.back());
            pool_.pop_back();
        }
    }
    if (buffer == nullptr)
        buffer = std::make_unique<Media::RenderBuffer>(device_.pixelFormat(), device_.sampleDesc());
    auto rendering = std::make_shared<RenderingBuffer>(std::move(buffer));
    rendering->pool_ = this;
    return rendering;
}

void RenderVideoWorker::giveBack(std::unique_ptr<Media::RenderBuffer> buffer) {
    std::lock_guard lock(poolMutex_);
    if (pool_.size() < 4)
        pool_.push_back(std::move(buffer));
}

void RenderVideoWorker::requestRenderingImage(const Edit::Scene* scene, int32_t frame, ImageCallback callback) {
    // Runs the callback once, with no image when nothing was drawn or the tasks were dropped.
    struct Once {
        ImageCallback callback;
        bool done = false;
        void call(std::shared_ptr<Media::ImageBuffer> image) {
            if (done)
                return;
            done = true;
            ImageCallback run = std::move(callback);
            run(std::move(image));
        }
        ~Once() {
            if (!done && callback)
                call(nullptr);
        }
    };
    auto once = std::make_shared<Once>();
    once->callback = std::move(callback);
    if (scene == nullptr)
        return;
    if (!insideSection()) {
        const int32_t sceneIndex = scene->index;
        frameThread_.postTask(OneShot, [this, sceneIndex, frame, once] {
            Edit::EditReadScope read = editService_.beginRead();
            struct Flush {
                Worker::WorkerThread& thread;
                ~Flush() { thread.flush(); }
            } flush{objectThread_};
            std::shared_ptr<Edit::Scene> found = editService_.getProject().findScene(sceneIndex);
            if (found == nullptr)
                return;
            ++sectionDepth_;
            struct Depth {
                int32_t& depth;
                ~Depth() { --depth; }
            } depth{sectionDepth_};
            requestRenderingImage(found.get(), frame, [once](std::shared_ptr<Media::ImageBuffer> image) {
                once->call(std::move(image));
            });
        });
        return;
    }
    std::shared_ptr<RenderingBuffer> rendering = takeRenderingBuffer();
    auto cache = std::make_shared<ResourceCache>(temporaryImageCacheSize);
    RenderSection section(*this, *scene, frame, rendering->buffer(), cache.get(), nullptr,
                          std::numeric_limits<int32_t>::max(), false, 0.0);
    postObjectTask([rendering, cache, once] {
        std::shared_ptr<Media::ImageBuffer> image = rendering->buffer()->createImageBuffer();
        // The buffer's read-back image is refilled later: hand over a copy of its own.
        once->call(image);
    });
}

std::shared_ptr<RenderVideoWorker::RenderingBuffer>
RenderVideoWorker::requestRenderingSceneChange(const Edit::Scene* scene, int32_t frame, double time, int32_t lastLayer) {
    std::shared_ptr<RenderingBuffer> rendering = takeRenderingBuffer();
    auto cache = std::make_shared<ResourceCache>(temporaryImageCacheSize);
    RenderSection section(*this, *scene, frame, rendering->buffer(), cache.get(), nullptr, lastLayer, true, time);
    postObjectTask([rendering, cache] {});
    return rendering;
}

void RenderVideoWorker::requestRenderingSubFrame(const Edit::Scene* scene, double time, int32_t lastLayer,
                                                 Anchor::AnchorList* anchors, SubFrameCallback callback) {
    std::shared_ptr<RenderingBuffer> rendering = takeRenderingBuffer();
    auto cache = std::make_shared<ResourceCache>(temporaryImageCacheSize);
    const double clamped = std::clamp(time, -2147483648.0, 2147483647.0);
    RenderSection section(*this, *scene, static_cast<int32_t>(clamped), rendering->buffer(), cache.get(), anchors,
                          lastLayer, true, clamped);
    postObjectTask([rendering, cache, callback = std::move(callback)] { callback(rendering->buffer()); });
}

} // namespace Render
