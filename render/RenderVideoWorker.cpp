#include "render/RenderVideoWorker.h"

#include "core/file/IniFile.h"
#include "core/log/Log.h"
#include "core/thread/PerformanceCounter.h"
#include "edit/EditService.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/BuiltinEffects.h"
#include "effect/EffectBase.h"
#include "effect/control/CameraControl.h"
#include "effect/control/GroupControl.h"
#include "effect/control/TimeControl.h"
#include "effect/output/DeferredTargets.h"
#include "effect/output/SimpleOutput.h"
#include "media/cache/CacheService.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/LayerMatrix.h"
#include "media/image/ImageBuffer.h"
#include "render/RecordPool.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Render {

namespace {

constexpr int64_t kSubRenderKey = 1000000000;
constexpr int32_t kMaxSide = 16384;
// The range of a control whose layer count is 0: every following layer.
constexpr int64_t kAllLayers = 1000000;
constexpr std::size_t kLayerMatrixLimit = 64;
constexpr int32_t kObjectQueueBound = 8;
// Where failures are logged: the walk's pre-input steps, an object's GPU work, the depth keys of a
// camera scope, a frame request and its hand-over.
constexpr const char* kSectionPlace = "Render::RenderWorkerBase::RenderSection::RenderSection";
constexpr const char* kObjectPlace = "Render::RenderVideoWorker::objectTask";
constexpr const char* kFlushPlace = "Render::RenderVideoWorker::flushDeferred";
constexpr const char* kFramePlace = "Render::RenderVideoWorker::requestRenderingFrame::frameTask";
constexpr const char* kHandOverPlace = "Render::RenderVideoWorker::renderFrame::handOver";

// Each side of a crafted scene size kept within what a texture can be.
uint32_t clampSide(int32_t side) {
    return static_cast<uint32_t>(std::clamp(side, 1, kMaxSide));
}

int32_t roundHalfAway(double v) {
    if (std::isnan(v))
        return 0;
    const double r = std::round(v);
    if (r <= std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    if (r >= std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
}

// A time as a frame request can carry it: finite, within the frame numbers.
double clampTime(double time) {
    if (std::isnan(time))
        return 0;
    return std::clamp(time, static_cast<double>(std::numeric_limits<int32_t>::min()),
                      static_cast<double>(std::numeric_limits<int32_t>::max()));
}

bool named(const Effect::EffectBase& effect, const char* name) {
    return std::strcmp(effect.name, name) == 0;
}

int32_t indexOf(const Edit::Scene* scene) {
    return scene != nullptr ? scene->index : -1;
}

bool isVideoMedia(uint8_t media) {
    return media == Effect::EffectBase::kVideo || media == Effect::EffectBase::kVideoAudio;
}

// Layers a control object covers below its own: its layer count, 0 meaning all.
int64_t rangeOf(const Edit::Object& object) {
    const int32_t value = object.effects.front()->getLayerRange().value;
    return value == 0 ? kAllLayers : std::max<int64_t>(value, 0);
}

const RenderVideoTarget& emptyTarget() {
    static const RenderVideoTarget target;
    return target;
}

} // namespace

// ---- pooled records

struct RenderVideoWorker::ObjectTask {
    enum Kind : uint8_t { Start, Draw, Control, Flush, ClipStart, ClipFinish, End };
    Kind kind = Draw;
    // The context copy the task runs with; its frame buffer is the section's target.
    RenderVideoTarget target;
    // The chain list the context points at, kept with the record and refilled. Its room is made with
    // the record: which records draw objects changes with timing, so a first fill may come late.
    std::shared_ptr<ObjectChain> chain = [] {
        auto chain = std::make_shared<ObjectChain>();
        chain->reserve(8);
        return chain;
    }();
    // Start: the frame's size and clear colour.
    uint32_t width = 0;
    uint32_t height = 0;
    std::array<float, 4> clear{};
    // Flush: the camera scope's object tasks in layer order, and the 3D ones with their depth keys;
    // both lists keep their room with the record, made with it as the chain's is.
    std::vector<ObjectTask*> deferred = [] {
        std::vector<ObjectTask*> list;
        list.reserve(32);
        return list;
    }();
    std::vector<std::pair<float, uint32_t>> keyed = [] {
        std::vector<std::pair<float, uint32_t>> list;
        list.reserve(32);
        return list;
    }();
    // ClipStart and ClipFinish: the run's record, which the finish gives back; whether the finish
    // shows the mask over the frame; whether the start finds the frame holding only `clear`.
    ClippingRun* clip = nullptr;
    bool overlay = false;
    bool blank = false;
};

RenderVideoWorker::ObjectTask& RenderVideoWorker::takeTask() {
    std::lock_guard lock(poolMutex_);
    return takeTaskRecord(tasks_, freeTasks_);
}

void RenderVideoWorker::giveBack(ObjectTask& task) {
    // A run whose finish never ran (a stopping thread) goes back all the same.
    if (task.kind == ObjectTask::ClipFinish && task.clip != nullptr)
        clippingRuns_.giveBack(*task.clip);
    task.clip = nullptr;
    task.overlay = false;
    task.blank = false;
    task.target = emptyTarget();
    task.chain->clear();
    // Deferred tasks that never ran (a throwing step, a stopping thread) go back with their flush.
    for (ObjectTask* item : task.deferred)
        if (item != nullptr)
            giveBack(*item);
    task.deferred.clear();
    task.keyed.clear();
    std::lock_guard lock(poolMutex_);
    freeTasks_.push_back(&task);
}

void RenderVideoWorker::postTask(ObjectTask& task) {
    if (!objectThread_.postTask(0, [this, record = &task] { runTask(*record); }))
        giveBack(task);
}

std::shared_ptr<Media::LayerMatrix> RenderVideoWorker::layerMatrix(int32_t x, int32_t y, uint32_t width,
                                                                   uint32_t height) {
    const float dx = 2.0f * static_cast<float>(x) / static_cast<float>(width);
    const float dy = -2.0f * static_cast<float>(y) / static_cast<float>(height);
    for (const std::shared_ptr<Media::LayerMatrix>& kept : layerMatrices_) {
        if (kept->offsetX == x && kept->offsetY == y && kept->matrix[12] == dx && kept->matrix[13] == dy)
            return kept;
    }
    auto matrix = std::make_shared<Media::LayerMatrix>();
    matrix->matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, dx, dy, 0, 1};
    matrix->offsetX = x;
    matrix->offsetY = y;
    if (layerMatrices_.size() >= kLayerMatrixLimit)
        layerMatrices_.erase(layerMatrices_.begin());
    layerMatrices_.push_back(matrix);
    return matrix;
}

// ---- the section

bool RenderWorkerBase::SceneKeys::insert(int64_t key) {
    if (contains(key))
        return false;
    keys_.push_back(key);
    return true;
}

void RenderWorkerBase::SceneKeys::erase(int64_t key) {
    auto found = std::find(keys_.begin(), keys_.end(), key);
    if (found != keys_.end())
        keys_.erase(found);
}

bool RenderWorkerBase::SceneKeys::contains(int64_t key) const {
    return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

// The walk of one section on the frame thread: decides per layer and queues the GPU work. Its
// context points at it as the list of objects deferred under the camera.
class RenderVideoWorker::SectionWalk final : public DeferredTargets {
public:
    SectionWalk(RenderVideoWorker& worker, const Edit::Scene& scene, Media::RenderBuffer* target,
                bool subRender, double time)
        : worker_(worker), scene_(scene), target_(target), subRender_(subRender), time_(time),
          groupBase_(worker.groupStack_.size()) {}
    ~SectionWalk() {
        worker_.groupStack_.resize(groupBase_);
        if (flush_ != nullptr)
            worker_.giveBack(*flush_);
        // A step threw with a run open: its finish still goes after the run's tasks, so the target
        // gets its frame back and the record returns to the pool behind them.
        if (clip_ != nullptr) {
            try {
                finishClipping();
            } catch (const std::exception& e) {
                System::Log::warn("Render::RenderWorkerBase::RenderSection::RenderSection", "%s", e.what());
            }
        }
    }
    SectionWalk(const SectionWalk&) = delete;
    SectionWalk& operator=(const SectionWalk&) = delete;

    void run(int32_t frame, ResourceCache* cache, Anchor::AnchorList* anchors, int32_t lastLayer);
    // The camera scope's objects deferred so far go back unrun; its second control still runs.
    void drop() override;

private:
    void layerStep(int32_t layer);
    // Runs an object's walk steps; when one throws, the frame goes on without the object.
    template <class Step> void guarded(const Edit::Object& object, int32_t layer, Step&& step);
    void control(const std::shared_ptr<Edit::Object>& object, int32_t layer);
    void queueControl(const std::shared_ptr<Edit::Object>& object);
    void queueObject(const std::shared_ptr<Edit::Object>& object);
    // Copies the context into the record; the section's context lets go of what the task now holds.
    ObjectTask& fill(ObjectTask& task, ObjectTask::Kind kind);
    // Fills the record and hands it to the object thread.
    void post(ObjectTask& task, ObjectTask::Kind kind) {
        // Every task posted this way but a run's start may write the frame.
        if (kind != ObjectTask::ClipStart)
            frameBlank_ = false;
        worker_.postTask(fill(task, kind));
    }
    void resetTime() {
        context_.frame = context_.baseFrame;
        context_.time = context_.baseFrame;
    }
    // Ends the camera scope: its deferred objects and second control go over as one task.
    void flushCamera();
    // A clipping object: opens a run when none is open and draws the object into the run's mask.
    void clippingObject(const std::shared_ptr<Edit::Object>& object);
    // The first input or control object after a run's clipping objects sets where the run ends: its
    // own layer, or the last layer it covers.
    void endClippingAt(const Edit::Object& object, int32_t layer) {
        if (clip_ != nullptr && clipEnd_ == 0)
            clipEnd_ = object.layerRange ? static_cast<int64_t>(layer) + rangeOf(object) : layer;
    }
    // Queues the open run's finish and closes it.
    void finishClipping();

    // Gives a record back unless it was posted (a throwing pre-input step).
    struct Taken {
        RenderVideoWorker& worker;
        ObjectTask* task;
        ~Taken() {
            if (task != nullptr)
                worker.giveBack(*task);
        }
    };

    RenderVideoWorker& worker_;
    const Edit::Scene& scene_;
    Media::RenderBuffer* target_;
    const bool subRender_;
    const double time_;
    const std::size_t groupBase_;
    uint32_t width_ = 1;
    uint32_t height_ = 1;
    RenderVideoTarget context_;
    bool timeControlActive_ = false;
    int64_t timeControlEnd_ = 0;
    // The open camera scope: its camera object, last layer and the task collecting its objects.
    std::shared_ptr<Edit::Object> camera_;
    int64_t cameraEnd_ = 0;
    ObjectTask* flush_ = nullptr;
    // The open clipping run and its last layer, 0 until an object after its clipping objects sets it.
    ClippingRun* clip_ = nullptr;
    int64_t clipEnd_ = 0;
    // The frame holds only its clear colour: nothing that may write it was posted since its start.
    bool frameBlank_ = false;
    // Where the deferred objects publish anchors when the section's others publish none (a
    // sub-frame's), else null.
    Anchor::AnchorList* deferredAnchors_ = nullptr;
    std::array<float, 4> clear_{};
};

void RenderVideoWorker::SectionWalk::run(int32_t frame, ResourceCache* cache, Anchor::AnchorList* anchors,
                                         int32_t lastLayer) {
    width_ = clampSide(scene_.videoWidth);
    height_ = clampSide(scene_.videoHeight);
    {
        ObjectTask& start = worker_.takeTask();
        start.width = width_;
        start.height = height_;
        const Media::Color::RGBA& background = scene_.background;
        start.clear = {background.r * background.a, background.g * background.a, background.b * background.a,
                       background.a};
        start.target.drawParam.frameBuffer = target_;
        start.kind = ObjectTask::Start;
        clear_ = start.clear;
        frameBlank_ = true;
        worker_.postTask(start);
    }

    const int64_t key = subRender_ ? scene_.index + kSubRenderKey : scene_.index;
    if (!worker_.scenesBeingRendered.insert(key)) {
        System::Log::warn("Render::RenderWorkerBase::RenderSection::RenderSection",
                          "recursive scene. index=%lld num=%d", static_cast<long long>(key),
                          static_cast<int>(worker_.scenesBeingRendered.size()));
        return;
    }
    // The key goes on every exit, a throwing pre-input step included.
    struct KeyGuard {
        SceneKeys& keys;
        int64_t key;
        ~KeyGuard() { keys.erase(key); }
    } keyGuard{worker_.scenesBeingRendered, key};

    context_.scene = &scene_;
    context_.frame = context_.baseFrame = frame;
    context_.time = frame;
    context_.drawParam.frameBuffer = target_;
    context_.anchorList = anchors;
    // A preview with anchors shows the screen icons too (the clipping-object switch).
    context_.anchorMode = anchors != nullptr ? Render::RenderVideoTarget::AnchorIcons : 0;
    context_.resourceCache = cache;
    context_.cameraFreeView = worker_.cameraFreeView != 0 ? 1 : 0;
    context_.subFrameMark = std::exchange(worker_.subFrameSection_, false) ? 1 : 0;
    deferredAnchors_ = std::exchange(worker_.subFrameAnchors_, nullptr);
    context_.deferredTargets = this;
    context_.cameraGrid = worker_.cameraGrid != 0 ? 1 : 0;

    const int32_t last = std::min(lastLayer, scene_.lastLayer);
    // Checked after the last layer too: a script of a pre-input step may have been stopped there.
    for (int32_t layer = 0; !worker_.stopForEdit() && layer <= last && layer >= 0; ++layer)
        layerStep(layer);
    flushCamera();
    finishClipping();

    ObjectTask& end = worker_.takeTask();
    end.target.drawParam.frameBuffer = target_;
    end.kind = ObjectTask::End;
    worker_.postTask(end);
}

void RenderVideoWorker::SectionWalk::drop() {
    if (flush_ == nullptr)
        return;
    for (ObjectTask*& item : flush_->deferred)
        worker_.giveBack(*std::exchange(item, nullptr));
    flush_->deferred.clear();
}

void RenderVideoWorker::SectionWalk::layerStep(int32_t layer) {
    if (timeControlActive_ && timeControlEnd_ < layer) {
        timeControlActive_ = false;
        context_.timeControl.reset();
        resetTime();
    }
    if (subRender_)
        resetTime();
    std::shared_ptr<Edit::Object> object =
        scene_.getLayerObjectAt(layer, context_.frame, Effect::EffectBase::kVideo);
    if (object == nullptr)
        return;
    if (camera_ != nullptr && cameraEnd_ < layer)
        flushCamera();
    if (clip_ != nullptr && clipEnd_ != 0 && clipEnd_ < layer)
        finishClipping();
    if (subRender_) {
        const double t = std::min(static_cast<double>(object->end), time_);
        context_.time = t;
        context_.frame = static_cast<int32_t>(t);
        context_.overrun = roundHalfAway(time_ - t);
    }
    context_.layer = layer;
    context_.drawParam.layerMatrix.reset();

    auto& groups = worker_.groupStack_;
    while (groups.size() > groupBase_ && groups.back().second < layer)
        groups.pop_back();
    context_.drawParam.groupControl = groups.size() > groupBase_ ? groups.back().first : nullptr;

    const Effect::EffectBase& lead = *object->effects.front();
    if (lead.effectType == Effect::EffectBase::kControl) {
        endClippingAt(*object, layer);
        guarded(*object, layer, [&] { control(object, layer); });
        return;
    }
    if (lead.effectType != Effect::EffectBase::kInput || object->effects.size() < 2 ||
        !isVideoMedia(object->effects[1]->mediaType))
        return;
    if (!object->clipping)
        endClippingAt(*object, layer);
    // Deferred objects let it go again; a clipping object draws flat, moved by its layer's offset.
    const Edit::Layer& properties = *scene_.getLayer(layer).properties;
    if (properties.x != 0 || properties.y != 0)
        context_.drawParam.layerMatrix = worker_.layerMatrix(properties.x, properties.y, width_, height_);
    guarded(*object, layer, [&] {
        if (object->clipping)
            clippingObject(object);
        else
            queueObject(object);
    });
}

template <class Step>
void RenderVideoWorker::SectionWalk::guarded(const Edit::Object& object, int32_t layer, Step&& step) {
    if (worker_.failures_.run({kSectionPlace, &object, scene_.index, layer, context_.frame}, step))
        return;
    // What the object's steps left in the context goes with it; its records went back already.
    context_.objectChain.reset();
    context_.preInput.reset();
    if (!timeControlActive_)
        resetTime();
}

void RenderVideoWorker::SectionWalk::control(const std::shared_ptr<Edit::Object>& object, int32_t layer) {
    Effect::EffectBase& lead = *object->effects.front();
    if (named(lead, Effect::GroupControl::kName)) {
        auto& groups = worker_.groupStack_;
        if (auto* group = dynamic_cast<Effect::GroupControl*>(&lead))
            group->parentLayer = groups.size() > groupBase_ ? groups.back().first->layerIndex : -1;
        queueControl(object);
        context_.drawParam.groupControl = object;
        groups.emplace_back(object, static_cast<int64_t>(layer) + rangeOf(*object));
        return;
    }
    if (named(lead, Effect::TimeControl::kName)) {
        if (subRender_)
            return;
        if (timeControlActive_) {
            // Replaced, also when the new one fails: the layers below then keep the frame's time.
            timeControlActive_ = false;
            context_.timeControl.reset();
            resetTime();
        }
        context_.object = object;
        object->getSectionTime(context_.sectionTime, context_.frame, context_.time);
        lead.preInputVideo(context_);
        context_.timeControl = object;
        timeControlActive_ = true;
        timeControlEnd_ = object->layerRange ? static_cast<int64_t>(layer) + rangeOf(*object) : layer;
        return;
    }
    if (named(lead, Effect::CameraControl::kName)) {
        // The second camera's first control sees no camera.
        flushCamera();
        queueControl(object);
        camera_ = object;
        cameraEnd_ = object->layerRange ? static_cast<int64_t>(layer) + rangeOf(*object) : layer;
        context_.drawParam.cameraControl = object;
        return;
    }
    queueControl(object);
}

void RenderVideoWorker::SectionWalk::flushCamera() {
    if (camera_ == nullptr)
        return;
    Taken taken{worker_, flush_ != nullptr ? std::exchange(flush_, nullptr) : &worker_.takeTask()};
    context_.object = camera_;
    camera_->getSectionTime(context_.sectionTime, context_.frame, context_.time);
    camera_.reset();
    post(*std::exchange(taken.task, nullptr), ObjectTask::Flush);
    context_.drawParam.cameraControl.reset();
    context_.beforeCameraPassMark = 0;
}

void RenderVideoWorker::SectionWalk::clippingObject(const std::shared_ptr<Edit::Object>& object) {
    if (clip_ == nullptr) {
        ObjectTask& start = worker_.takeTask();
        start.clip = clip_ = &worker_.clippingRuns_.take();
        start.clear = clear_;
        start.blank = frameBlank_;
        clipEnd_ = 0;
        post(start, ObjectTask::ClipStart);
    }
    queueObject(object);
    context_.beforeClippingMark = 0;
}

void RenderVideoWorker::SectionWalk::finishClipping() {
    if (clip_ == nullptr)
        return;
    ObjectTask& finish = worker_.takeTask();
    finish.kind = ObjectTask::ClipFinish;
    finish.clip = std::exchange(clip_, nullptr);
    clipEnd_ = 0;
    // Only edit-preview frames carry anchors; the setting is read here, under the frame's hold.
    finish.overlay = context_.anchorList != nullptr && worker_.visibleClippingObject != 0;
    post(finish, ObjectTask::ClipFinish);
}

RenderVideoWorker::ObjectTask& RenderVideoWorker::SectionWalk::fill(ObjectTask& task, ObjectTask::Kind kind) {
    task.kind = kind;
    task.target = context_;
    // The walk is gone when the task runs.
    task.target.deferredTargets = nullptr;
    context_.objectChain.reset();
    context_.preInput.reset();
    return task;
}

void RenderVideoWorker::SectionWalk::queueControl(const std::shared_ptr<Edit::Object>& object) {
    Taken taken{worker_, &worker_.takeTask()};
    context_.object = object;
    object->getSectionTime(context_.sectionTime, context_.frame, context_.time);
    // A chain the control builds, here or in its task, fills the task's kept list.
    context_.chainStorage = taken.task->chain;
    struct StorageGuard {
        RenderVideoTarget& context;
        ~StorageGuard() { context.chainStorage.reset(); }
    } storageGuard{context_};
    object->effects.front()->preInputVideo(context_);
    post(*std::exchange(taken.task, nullptr), ObjectTask::Control);
}

void RenderVideoWorker::SectionWalk::queueObject(const std::shared_ptr<Edit::Object>& object) {
    Taken taken{worker_, &worker_.takeTask()};
    context_.object = object;
    object->getSectionTime(context_.sectionTime, context_.frame, context_.time);
    context_.buildChain(Effect::EffectBase::kVideo, taken.task->chain);
    context_.appendGroupChain();
    struct ChainGuard {
        RenderVideoTarget& context;
        ~ChainGuard() { context.objectChain.reset(); }
    } chainGuard{context_};
    context_.preInputPass();
    if (object->clipping) {
        // Into the run's mask, now: clipping objects are never deferred.
        ObjectTask& item = fill(*std::exchange(taken.task, nullptr), ObjectTask::Draw);
        item.target.drawParam.frameBuffer = clip_->mask.get();
        worker_.postTask(item);
        return;
    }
    if (camera_ == nullptr) {
        post(*std::exchange(taken.task, nullptr), ObjectTask::Draw);
        return;
    }
    // Under a camera the object waits for the scope's depth order; its pre-input steps ran in layer
    // order above.
    if (flush_ == nullptr)
        flush_ = &worker_.takeTask();
    ObjectTask& item = fill(*std::exchange(taken.task, nullptr), ObjectTask::Draw);
    item.target.drawParam.layerMatrix.reset();
    if (deferredAnchors_ != nullptr) {
        item.target.anchorList = deferredAnchors_;
        item.target.anchorMode = RenderVideoTarget::AnchorIcons;
    }
    flush_->deferred.push_back(&item);
}

void RenderVideoWorker::runTask(ObjectTask& task) {
    System::EditHold::Borrow borrow;
    struct Back {
        RenderVideoWorker& worker;
        ObjectTask& task;
        ~Back() { worker.giveBack(task); }
    } back{*this, task};
    RenderVideoTarget& copy = task.target;
    switch (task.kind) {
    case ObjectTask::Draw:
        guarded(kObjectPlace, copy, [&] { drawObject(copy); });
        return;
    case ObjectTask::Control:
        if (stopForEdit())
            return;
        guarded(kObjectPlace, copy, [&] {
            struct Check {
                RenderVideoWorker& worker;
                ~Check() { worker.stopForEdit(); }
            } check{*this};
            previousObjectImage.reset();
            // Controls copy into the frame and filter all of it: an open clipping run takes it as written.
            device_.widenWatches(copy.drawParam.frameBuffer->texture());
            Effect::EffectBase& control = *copy.object->effects.front();
            control.controlVideo(copy);
            if (copy.anchorList != nullptr) {
                copy.fixedSizeMark = 1;
                control.drawAnchor(copy, 0, 0);
            }
        });
        return;
    default:
        break;
    }
    // The frame's own steps: a failure costs the rest of the step, logged as the objects' are.
    failures_.run({kObjectPlace, nullptr, indexOf(copy.scene), -1, copy.frame}, [&] { runFrameStep(task); });
}

void RenderVideoWorker::runFrameStep(ObjectTask& task) {
    RenderVideoTarget& copy = task.target;
    switch (task.kind) {
    case ObjectTask::Start: {
        Media::RenderBuffer& buffer = *copy.drawParam.frameBuffer;
        buffer.beginFrame();
        buffer.createTexture2D(task.width, task.height);
        device_.clearRenderTarget(buffer.renderTargetView(), task.clear.data());
        break;
    }
    case ObjectTask::Draw:
    case ObjectTask::Control:
        break;
    case ObjectTask::Flush:
        // The camera's second control may write the frame in ways the device cannot place.
        device_.widenWatches(copy.drawParam.frameBuffer->texture());
        flushDeferred(task);
        break;
    case ObjectTask::ClipStart:
        clippingRuns_.start(*task.clip, *copy.drawParam.frameBuffer, task.blank ? &task.clear : nullptr);
        break;
    case ObjectTask::ClipFinish:
        clippingRuns_.finish(*task.clip, *copy.drawParam.frameBuffer,
                             task.overlay ? &clippingObjectMask : nullptr);
        break;
    case ObjectTask::End:
        previousObjectImage.reset();
        // Whoever reads the target does so on this thread (hand-over, read-back, later tasks), so the
        // writes need no fence for another context: a flush starts them.
        glFlush();
        break;
    }
}

template <class Step>
void RenderVideoWorker::guarded(const char* place, const RenderVideoTarget& copy, Step&& step) {
    failures_.run({place, copy.object.get(), indexOf(copy.scene), copy.layer, copy.frame}, step);
}

void RenderVideoWorker::drawObject(RenderVideoTarget& copy) {
    if (stopForEdit())
        return;
    // A stop asked while the object drew may have ended its scripts early: the pass is cut then.
    struct Check {
        RenderVideoWorker& worker;
        ~Check() { worker.stopForEdit(); }
    } check{*this};
    // A clipping object draws into its mask without the camera.
    if (copy.object->clipping)
        copy.drawParam.cameraControl.reset();
    copy.updateExtendedColour();
    handedOutImage_.reset();
    std::shared_ptr<Media::ResourceBuffer> image = copy.object->effects.front()->inputVideo(copy);
    if (image == nullptr)
        return;
    previousObjectImage.reset();
    image = copy.filterPass(std::move(image));
    if (image == nullptr)
        return;
    copy.outputVideo(image);
    if (copy.frameSpaceMark == 0) {
        const auto width = static_cast<int32_t>(image->getWidth());
        const auto height = static_cast<int32_t>(image->getHeight());
        copy.filterAnchorPass(width, height);
        copy.outputAnchors(width, height);
    }
    if (handedOutImage_.lock() != image)
        previousObjectImage = std::move(image);
}

std::shared_ptr<Media::ResourceBuffer> RenderVideoWorker::takePreviousObjectImage() {
    std::shared_ptr<Media::ResourceBuffer> image = std::exchange(previousObjectImage, nullptr);
    handedOutImage_ = image;
    return image;
}

void RenderVideoWorker::flushDeferred(ObjectTask& task) {
    // Each deferred task goes back as it is done; those left go back with the flush record.
    auto drawItem = [&](std::size_t index) {
        ObjectTask* item = std::exchange(task.deferred[index], nullptr);
        if (item == nullptr)
            return;
        struct Back {
            RenderVideoWorker& worker;
            ObjectTask& item;
            ~Back() { worker.giveBack(item); }
        } back{*this, *item};
        guarded(kObjectPlace, item->target, [&] { drawObject(item->target); });
    };
    // Keys come from the matrices the camera's and the groups' first controls wrote on this thread.
    task.keyed.clear();
    for (std::size_t i = 0; i < task.deferred.size(); ++i) {
        RenderVideoTarget& target = task.deferred[i]->target;
        const Edit::Object& object = *target.object;
        if (!object.camera || object.clipping || object.effects.size() < 2 ||
            named(*object.effects[1], Effect::SimpleOutput::kName))
            continue;
        // A key that cannot be had sends the object to the back; its draw says whether it fails too.
        float key = std::numeric_limits<float>::quiet_NaN();
        guarded(kFlushPlace, target, [&] {
            const DrawParam view = object.effects[1]->getOutputView(target);
            const Media::Matrix4 m = view.getWorldViewProjectionMatrix();
            // The origin (0, 0, 0, 1) through the matrix: its last row.
            const float z = m[14], w = m[15];
            key = z > 0 ? z / w : z;
            if (view.alpha < 1.0f || view.blend != 0)
                key -= 10000;
        });
        task.keyed.emplace_back(key, static_cast<uint32_t>(i));
    }
    // Nearest first; equal keys keep layer order so renders repeat, and a key that is no number
    // goes farthest. The index breaks ties: a stable sort would take a buffer every frame.
    std::sort(task.keyed.begin(), task.keyed.end(), [](const auto& a, const auto& b) {
        const bool aNumber = !std::isnan(a.first), bNumber = !std::isnan(b.first);
        if (aNumber != bNumber)
            return aNumber;
        if (aNumber && a.first != b.first)
            return a.first > b.first;
        return a.second < b.second;
    });
    for (const auto& entry : task.keyed)
        drawItem(entry.second);
    task.keyed.clear();
    previousObjectImage.reset();
    // The camera's second control; the flat objects draw whether or not it worked.
    guarded(kFlushPlace, task.target,
            [&] { task.target.object->effects.front()->controlVideo(task.target); });
    for (std::size_t i = 0; i < task.deferred.size(); ++i) {
        if (task.deferred[i] == nullptr)
            continue;
        task.deferred[i]->target.drawParam.cameraControl.reset();
        drawItem(i);
    }
    task.deferred.clear();
}

RenderWorkerBase::RenderSection::RenderSection(RenderVideoWorker& worker, const Edit::Scene& scene,
                                               int32_t frame, Media::RenderBuffer* target,
                                               ResourceCache* cache, Anchor::AnchorList* anchors,
                                               int32_t lastLayer, bool subRender, double time) {
    RenderVideoWorker::SectionWalk walk(worker, scene, target, subRender, time);
    walk.run(frame, cache, anchors, lastLayer);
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
    : temporaryImageCacheSize(cacheSize), device_(device), editService_(editService),
      stateFile_(std::move(stateFile)) {
    clippingObjectMask = {clippingMask[0] * clippingMask[3], clippingMask[1] * clippingMask[3],
                          clippingMask[2] * clippingMask[3], clippingMask[3]};
    frameBuffer_ = std::make_unique<Media::RenderBuffer>(device_.pixelFormat(), device_.sampleDesc());
    cache_ = std::make_unique<ResourceCache>(temporaryImageCacheSize);
    if (stateFile_ != nullptr)
        binding_ = std::make_unique<System::Config::Binding>(settings_, stateFile_);
    subFrameBuffer_ = std::make_unique<Media::RenderBuffer>(device_.pixelFormat(), device_.sampleDesc());
    subFrameCache_ = std::make_unique<ResourceCache>(temporaryImageCacheSize);
    targetObjects_.reserve(8);
    static_assert(kObjectQueueBound + 8 < 64, "a queued sub-frame's sink slot is not reused");
    objectThread_.setQueueBound(kObjectQueueBound);
    // The records in flight (the queue, the running task, the one being filled, a camera's flush)
    // vary with timing from frame to frame: made up front, a later frame never needs a new one.
    makeRecords(tasks_, freeTasks_, kObjectQueueBound + 8);
}

RenderVideoWorker::~RenderVideoWorker() {
    frameThread_.stop();
    objectThread_.stop();
    binding_.reset();
    previousObjectImage.reset();
}

bool RenderVideoWorker::insideSection() const {
    return frameThread_.isWorkerThread() && sectionDepth_ > 0;
}

void RenderVideoWorker::requestRenderingFrame(RenderTaskType type, int32_t sceneIndex, int32_t frame,
                                              FrameCallback callback) {
    Requests::Request* request = &requests_.take(type, sceneIndex, frame, std::move(callback),
                                                 type == EditPreview || type == ScenePreview);
    if (!frameThread_.postTask(type, RunRequest{this, request}))
        requests_.giveBack(*request);
}

std::size_t RenderVideoWorker::removeTask(RenderTaskType type) {
    return requests_.removeQueued<RunRequest>(frameThread_, type);
}

void RenderVideoWorker::cancelRequests(RenderTaskType type) {
    requests_.cancel(type);
    frameThread_.flush();
}

void RenderVideoWorker::runRequest(Requests::Request& request) {
    Requests::Back back{requests_, &request};
    if (!requests_.start(request))
        return;
    if ((request.type == Playback || request.type == ScenePreviewPlayback) &&
        request.frame < playbackFrame.load()) {
        skippedPlaybackFrames.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    System::PerformanceCounter counter;
    passCut_ = false;
    // A frame that cannot render at all (its scene is gone) is logged as a failing object is.
    if (!failures_.run({kFramePlace, nullptr, request.sceneIndex, -1, request.frame}, [&] {
            renderFrame(static_cast<RenderTaskType>(request.type), request.sceneIndex, request.frame,
                        request.callback);
        }))
        return;
    if (passCut_.load()) {
        // An edit cut the frame short: asked for again, it renders once the edit is done.
        if (requests_.requeue(request) && frameThread_.postTask(request.type, RunRequest{this, &request}))
            back.keep();
        return;
    }
    System::Log::verbose(kFramePlace, "rendered video frame [%d](%d) %1.3lf ms", request.frame,
                         request.sceneIndex, counter.elapsedMilliseconds());
}

void RenderVideoWorker::renderFrame(RenderTaskType type, int32_t sceneIndex, int32_t frame,
                                    const FrameCallback& callback) {
    Edit::EditReadScope read = editService_.beginRead();
    currentReadHold = &read.lock;
    // Whatever happens below, the object thread is empty before the hold goes.
    struct Flush {
        RenderVideoWorker& worker;
        ~Flush() {
            worker.objectThread_.flush();
            worker.currentReadHold = nullptr;
        }
    } flush{*this};
    const Edit::Project& project = editService_.getProject();
    std::shared_ptr<Edit::Scene> scene = project.findScene(sceneIndex);
    if (scene == nullptr)
        throw std::runtime_error("scene not found.");
    if (Cache::CacheService* caches = Cache::CacheService::Get()) {
        // Frames of scenes used as media are stale once the edit preview shows another scene than the
        // scene preview does.
        if (type == EditPreview && scenePreviewShown.load() && sceneIndex != project.previewScene)
            caches->getImageCache().clearSceneImages();
        caches->getVramCache().beginFrame();
    }
    Media::RenderBuffer* buffer = frameBuffer_.get();
    postObjectTask([cache = cache_.get()] { cache->clear(); });
    anchorList.clear();
    scenesBeingRendered.clear();
    ++sectionDepth_;
    struct Depth {
        int32_t& depth;
        ~Depth() { --depth; }
    } depth{sectionDepth_};
    RenderSection section(*this, *scene, frame, buffer, cache_.get(),
                          type == EditPreview ? &anchorList : nullptr, std::numeric_limits<int32_t>::max(),
                          false, 0.0);
    handOverCallback_ = &callback;
    handOverFrame_ = frame;
    handOverScene_ = sceneIndex;
    postObjectTask([this] {
        // A frame an edit cut short is not handed over: it is asked for again.
        if (passCut_.load())
            return;
        failures_.run({kHandOverPlace, nullptr, handOverScene_, -1, handOverFrame_},
                      [this] { (*handOverCallback_)(handOverFrame_, *frameBuffer_, &anchorList); });
    });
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

namespace {

// Runs an image callback once, with no image when nothing was drawn or the tasks were dropped.
struct ImageOnce {
    RenderVideoWorker::ImageCallback callback;
    bool done = false;
    void call(std::shared_ptr<Media::ImageBuffer> image) {
        if (done)
            return;
        done = true;
        RenderVideoWorker::ImageCallback run = std::move(callback);
        run(std::move(image));
    }
    ~ImageOnce() {
        if (!done && callback)
            call(nullptr);
    }
};

} // namespace

void RenderVideoWorker::requestRenderingImage(int32_t sceneIndex, int32_t frame, ImageCallback callback) {
    auto once = std::make_shared<ImageOnce>();
    once->callback = std::move(callback);
    if (insideSection()) {
        std::shared_ptr<Edit::Scene> found = editService_.getProject().findScene(sceneIndex);
        if (found != nullptr)
            requestRenderingImage(found.get(), frame, [once](std::shared_ptr<Media::ImageBuffer> image) {
                once->call(std::move(image));
            });
        return;
    }
    frameThread_.postTask(OneShot, [this, sceneIndex, frame, once] {
        Edit::EditReadScope read = editService_.beginRead();
        passCut_ = false;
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
}

void RenderVideoWorker::requestRenderingImage(const Edit::Scene* scene, int32_t frame,
                                              ImageCallback callback) {
    if (scene == nullptr) {
        ImageOnce{std::move(callback)}.call(nullptr);
        return;
    }
    if (!insideSection()) {
        requestRenderingImage(scene->index, frame, std::move(callback));
        return;
    }
    auto once = std::make_shared<ImageOnce>();
    once->callback = std::move(callback);
    std::shared_ptr<RenderingBuffer> rendering = takeRenderingBuffer();
    auto cache = std::make_shared<ResourceCache>(temporaryImageCacheSize);
    RenderSection section(*this, *scene, frame, rendering->buffer(), cache.get(), nullptr,
                          std::numeric_limits<int32_t>::max(), false, 0.0);
    postObjectTask([this, rendering, cache, once] {
        // An image an edit cut short is none: whoever keeps it would keep a part of the frame.
        if (passCut_.load()) {
            once->call(nullptr);
            return;
        }
        // The buffer's read-back image is refilled later: the cache gets a copy of its own.
        once->call(rendering->buffer()->createImageBuffer());
    });
}

std::shared_ptr<RenderVideoWorker::RenderingBuffer>
RenderVideoWorker::requestRenderingSceneChange(const Edit::Scene* scene, int32_t frame, double time,
                                               int32_t lastLayer) {
    std::shared_ptr<RenderingBuffer> rendering = takeRenderingBuffer();
    auto cache = std::make_shared<ResourceCache>(temporaryImageCacheSize);
    RenderSection section(*this, *scene, frame, rendering->buffer(), cache.get(), nullptr, lastLayer, true,
                          clampTime(time));
    postObjectTask([rendering, cache] {});
    return rendering;
}

void RenderVideoWorker::requestRenderingSubFrame(const Edit::Scene* scene, double time, int32_t lastLayer,
                                                 Anchor::AnchorList* anchors, SubFrameSink sink) {
    if (scene == nullptr)
        return;
    // The cache is the sub-frame's alone: emptied before its walk's tasks run.
    postObjectTask([cache = subFrameCache_.get()] { cache->clear(); });
    const double clamped = clampTime(time);
    subFrameSection_ = true;
    subFrameAnchors_ = anchors;
    RenderSection section(*this, *scene, static_cast<int32_t>(clamped), subFrameBuffer_.get(),
                          subFrameCache_.get(), nullptr, lastLayer, true, clamped);
    subFrameSection_ = false;
    subFrameAnchors_ = nullptr;
    if (sink.call == nullptr)
        return;
    // The object queue holds far fewer tasks than the ring: a slot is read before it comes round again.
    const uint32_t slot = nextSubFrameSink_++ % subFrameSinks_.size();
    subFrameSinks_[slot] = sink;
    postObjectTask([this, slot] {
        const SubFrameSink run = subFrameSinks_[slot];
        run.call(run.owner, *subFrameBuffer_);
    });
}

bool RenderVideoWorker::renderingTargetObject(const RenderVideoTarget& copy,
                                              const std::shared_ptr<Edit::Object>& object) {
    if (object == nullptr || object->effects.empty() || !insideSection())
        return false;
    if (copy.subFrameMark != 0 ||
        std::find(targetObjects_.begin(), targetObjects_.end(), object.get()) != targetObjects_.end()) {
        System::Log::warn("Render::RenderVideoWorker::renderingTargetObject",
                          "recursive rendering object. layer=%d frame=%d", copy.layer, copy.frame);
        return false;
    }
    targetObjects_.push_back(object.get());
    struct Leave {
        std::vector<const Edit::Object*>& objects;
        ~Leave() { objects.pop_back(); }
    } leave{targetObjects_};
    ObjectTask* task = &takeTask();
    struct Taken {
        RenderVideoWorker& worker;
        ObjectTask*& task;
        ~Taken() {
            if (task != nullptr)
                worker.giveBack(*task);
        }
    } taken{*this, task};
    task->kind = ObjectTask::Draw;
    task->target = copy;
    RenderVideoTarget& target = task->target;
    target.subFrameMark = 1;
    target.deferredTargets = nullptr;
    target.object = object;
    object->getSectionTime(target.sectionTime, target.frame, target.time);
    target.buildChain(Effect::EffectBase::kVideo, task->chain);
    target.appendGroupChain();
    target.preInputPass();
    postTask(*std::exchange(task, nullptr));
    return true;
}

} // namespace Render
