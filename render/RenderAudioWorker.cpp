#include "render/RenderAudioWorker.h"

#include "core/log/Log.h"
#include "core/thread/EditHold.h"
#include "edit/EditService.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/BuiltinEffects.h"
#include "effect/EffectBase.h"
#include "effect/control/GroupControl.h"
#include "effect/control/TimeControl.h"
#include "effect/output/OutputAudioEffect.h"
#include "media/audio/Volume.h"
#include "media/cache/CacheService.h"
#include "render/RecordPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

namespace Render {

namespace {

// The range of a control whose layer count is 0: every following layer.
constexpr int64_t kAllLayers = 1000000;
constexpr std::size_t kVolumeLimit = 64;
// Where failures are logged: the walk's pre-input steps, the sample work, a frame request and its
// callback.
constexpr const char* kSectionPlace = "Render::RenderAudioWorker::RenderSection";
constexpr const char* kObjectPlace = "Render::RenderAudioWorker::objectTask";
constexpr const char* kFramePlace = "Render::RenderAudioWorker::requestRenderingFrame::frameTask";
constexpr const char* kCallbackPlace = "Render::RenderAudioWorker::requestRenderingFrame::callback";

bool named(const Effect::EffectBase& effect, const char* name) {
    return std::strcmp(effect.name, name) == 0;
}

bool isAudioMedia(uint8_t media) {
    return media == Effect::EffectBase::kAudio || media == Effect::EffectBase::kVideoAudio;
}

int64_t rangeOf(const Edit::Object& object) {
    const int32_t value = object.effects.front()->getLayerRange().value;
    return value == 0 ? kAllLayers : std::max<int64_t>(value, 0);
}

// Rates with which a frame covers a sane number of samples.
bool saneRates(const Edit::Scene& scene) {
    if (scene.videoRate <= 0 || scene.videoScale <= 0 || scene.audioRate <= 0 ||
        scene.audioRate > RenderAudioWorker::kMaxAudioRate)
        return false;
    return static_cast<double>(scene.audioRate) * scene.videoScale / scene.videoRate <=
           RenderAudioWorker::kMaxFrameSamples - 1;
}

void warnRates(const Edit::Scene& scene) {
    System::Log::warn("Render::RenderAudioWorker::RenderSection",
                      "invalid scene audio format. index=%d rate=%d scale=%d audio=%d", scene.index,
                      scene.videoRate, scene.videoScale, scene.audioRate);
}

// The first frame of block b: (b x audioRate x rate) / (audioRate x scale), truncated.
int64_t blockFirstFrame(const Edit::Scene& scene, int32_t block) {
    const __int128 numerator = static_cast<__int128>(block) * scene.audioRate * scene.videoRate;
    const __int128 denominator = static_cast<__int128>(scene.audioRate) * scene.videoScale;
    if (denominator == 0)
        return 0;
    const __int128 frame = numerator / denominator;
    return static_cast<int64_t>(std::clamp<__int128>(frame, std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max()));
}

// The scenes being rendered by the request running on this thread and the sections nested in it, and
// the group controls of those sections (each section uses the entries above its own base).
struct ThreadSections {
    RenderWorkerBase::SceneKeys keys;
    std::vector<std::pair<std::shared_ptr<Edit::Object>, int64_t>> groups;
    int32_t depth = 0;
};
thread_local ThreadSections threadSections;

const RenderAudioTarget& emptyTarget() {
    static const RenderAudioTarget target;
    return target;
}

} // namespace

// ---- pooled records

struct RenderAudioWorker::ObjectTask {
    enum Kind : uint8_t { Prepare, Input, Control, Copy, Complete };
    Kind kind = Input;
    RenderAudioTarget target;
    // The chain list the context points at, kept with the record and refilled.
    std::shared_ptr<ObjectChain> chain = std::make_shared<ObjectChain>();
    // Prepare: the buffer and its length. Copy: the frame's samples [start, count) go to `filled`.
    Media::AudioBuffer* output = nullptr;
    uint32_t count = 0;
    uint32_t start = 0;
    uint32_t filled = 0;
    std::shared_ptr<BlockState> block;
};

struct RenderAudioWorker::Batch {
    // Handed over as the object thread's work: in groups of kGroup, or all the held work at once.
    static constexpr uint32_t kGroup = 16;
    static constexpr uint32_t kSize = std::max<uint32_t>(kGroup, kFrameThreadTasks);
    std::array<ObjectTask*, kSize> tasks{};
    uint32_t count = 0;
};

// A frame-thread task's shared hold; whatever happens, its sample work is done before it goes.
struct RenderAudioWorker::ReadHold {
    explicit ReadHold(RenderAudioWorker& worker) : read(worker.editService_.beginRead()), worker(worker) {
        worker.beginTask();
    }
    ~ReadHold() { worker.endTask(); }
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;
    Edit::EditReadScope read;
    RenderAudioWorker& worker;
};

// Rendering buffers, and the control blocks of the shared pointers that hand them out, kept while the
// worker or any buffer lives: asking for a frame's sound allocates nothing once the pool is warm.
struct RenderAudioWorker::RenderingPool {
    struct alignas(std::max_align_t) Block {
        std::byte bytes[128];
    };
    template <class T> struct Allocator {
        using value_type = T;
        // Shared, so that the pool outlives the control block being freed through it.
        std::shared_ptr<RenderingPool> pool;
        explicit Allocator(std::shared_ptr<RenderingPool> owner) : pool(std::move(owner)) {}
        template <class U> Allocator(const Allocator<U>& other) : pool(other.pool) {}
        T* allocate(std::size_t count) {
            static_assert(sizeof(T) <= sizeof(Block) && alignof(T) <= alignof(Block));
            if (count != 1)
                throw std::bad_alloc();
            return static_cast<T*>(pool->takeBlock());
        }
        void deallocate(T* block, std::size_t) noexcept { pool->giveBackBlock(block); }
        template <class U> bool operator==(const Allocator<U>& other) const { return pool == other.pool; }
    };
    struct Return {
        RenderingPool* pool;
        void operator()(RenderingBuffer* buffer) const noexcept {
            std::lock_guard lock(pool->mutex);
            if (buffer->pending_)
                buffer->orphaned_ = true;
            else
                pool->free.push_back(buffer);
        }
    };

    static std::shared_ptr<RenderingBuffer> take(const std::shared_ptr<RenderingPool>& pool) {
        RenderingBuffer* buffer = nullptr;
        {
            std::lock_guard lock(pool->mutex);
            buffer = &takeRecord(pool->all, pool->free);
        }
        // Given back only by its last holder, so nothing else touches it now.
        buffer->reset();
        buffer->allocate(0, 2);
        return std::shared_ptr<RenderingBuffer>(buffer, Return{pool.get()}, Allocator<RenderingBuffer>(pool));
    }
    void* takeBlock() {
        std::lock_guard lock(mutex);
        if (freeBlocks.empty()) {
            blocks.push_back(std::make_unique<Block>());
            freeBlocks.reserve(blocks.size());
            return blocks.back().get();
        }
        void* block = freeBlocks.back();
        freeBlocks.pop_back();
        return block;
    }
    void giveBackBlock(void* block) noexcept {
        std::lock_guard lock(mutex);
        freeBlocks.push_back(block);
    }
    // The render of `buffer` has ended. Signalled under the lock, so that a waiter that drops the
    // buffer at once finds it back in the pool for its next request.
    void finish(RenderingBuffer& buffer) {
        std::lock_guard lock(mutex);
        buffer.pending_ = false;
        if (std::exchange(buffer.orphaned_, false))
            free.push_back(&buffer);
        else
            buffer.set();
    }
    void setPending(RenderingBuffer& buffer) {
        std::lock_guard lock(mutex);
        buffer.pending_ = true;
    }
    // Buffers whose render was queued and has not run.
    void inFlight(std::vector<RenderingBuffer*>& out) {
        std::lock_guard lock(mutex);
        for (const std::unique_ptr<RenderingBuffer>& buffer : all) {
            if (buffer->pending_)
                out.push_back(buffer.get());
        }
    }

    std::mutex mutex;
    std::vector<std::unique_ptr<RenderingBuffer>> all;
    std::vector<RenderingBuffer*> free;
    std::vector<std::unique_ptr<Block>> blocks;
    std::vector<void*> freeBlocks;
};

struct RenderAudioWorker::BlockState {
    std::shared_ptr<Media::AudioBlockBuffer> block;
    Media::AudioBufferPtr frame;
    BlockCallback callback;
};

RenderAudioWorker::ObjectTask& RenderAudioWorker::takeTask() {
    std::lock_guard lock(poolMutex_);
    return takeTaskRecord(tasks_, freeTasks_);
}

void RenderAudioWorker::giveBack(ObjectTask& task) {
    task.target = emptyTarget();
    task.chain->clear();
    task.output = nullptr;
    task.block.reset();
    std::lock_guard lock(poolMutex_);
    freeTasks_.push_back(&task);
}

void RenderAudioWorker::postTask(ObjectTask& task) {
    // Past the frame thread's share, the held tasks and all that follow go to the object thread.
    if (!handedOver_ && (pending_ != nullptr ? pending_->count : 0) >= heldLimit_)
        handOver();
    if (pending_ == nullptr) {
        std::lock_guard lock(poolMutex_);
        pending_ = &takeRecord(batches_, freeBatches_);
        pending_->count = 0;
    }
    pending_->tasks[pending_->count++] = &task;
    if (handedOver_ && pending_->count == Batch::kGroup)
        submit();
}

void RenderAudioWorker::handOver() {
    handedOver_ = true;
    submit();
}

void RenderAudioWorker::submit() {
    if (!handedOver_ || pending_ == nullptr)
        return;
    Batch* batch = std::exchange(pending_, nullptr);
    if (batch->count != 0 && objectThread_.postTask(0, [this, batch] { runBatch(*batch); }))
        return;
    for (uint32_t i = 0; i < batch->count; ++i)
        giveBack(*batch->tasks[i]);
    std::lock_guard lock(poolMutex_);
    freeBatches_.push_back(batch);
}

void RenderAudioWorker::runBatch(Batch& batch) {
    for (uint32_t i = 0; i < batch.count; ++i) {
        // One failing object costs only its own sound.
        ObjectTask& task = *batch.tasks[i];
        const RenderAudioTarget& target = task.target;
        const bool object = task.kind == ObjectTask::Input || task.kind == ObjectTask::Control;
        failures_.run({kObjectPlace, object ? target.object.get() : nullptr,
                       target.scene != nullptr ? target.scene->index : -1, object ? target.layer : -1,
                       target.frame},
                      [&] { runTask(task); });
    }
    std::lock_guard lock(poolMutex_);
    freeBatches_.push_back(&batch);
}

void RenderAudioWorker::beginTask() {
    handedOver_ = false;
    heldLimit_ = static_cast<uint32_t>(std::clamp(frameThreadTasks.load(), 0, kFrameThreadTasks));
}

void RenderAudioWorker::endTask() {
    if (handedOver_) {
        submit();
        objectThread_.flush();
        handedOver_ = false;
        return;
    }
    // Never handed over: the object thread has nothing of this task, and the frame thread, which
    // holds the hold, mixes the frame itself in the order queued.
    if (Batch* batch = std::exchange(pending_, nullptr))
        runBatch(*batch);
}

std::shared_ptr<const Media::Volume> RenderAudioWorker::layerVolume(float left, float right) {
    std::lock_guard lock(volumeMutex_);
    for (const std::shared_ptr<const Media::Volume>& kept : volumes_) {
        if (kept->left == left && kept->right == right)
            return kept;
    }
    auto volume = std::make_shared<Media::Volume>();
    volume->left = left;
    volume->right = right;
    if (volumes_.size() >= kVolumeLimit)
        volumes_.erase(volumes_.begin());
    volumes_.push_back(volume);
    return volume;
}

// ---- the section

// The walk of one section on the frame thread: decides per layer and queues the sample work.
class RenderAudioWorker::SectionWalk {
public:
    SectionWalk(RenderAudioWorker& worker, const Edit::Scene& scene, Media::AudioBuffer* output)
        : worker_(worker), scene_(scene), output_(output), sections_(threadSections),
          groupBase_(sections_.groups.size()) {
        if (sections_.depth++ == 0)
            sections_.keys.clear();
    }
    ~SectionWalk() {
        sections_.groups.resize(groupBase_);
        --sections_.depth;
    }
    SectionWalk(const SectionWalk&) = delete;
    SectionWalk& operator=(const SectionWalk&) = delete;

    void run(int32_t frame);

private:
    void layerStep(int32_t layer);
    // Runs an object's walk steps; when one throws, the frame goes on without the object.
    template <class Step> void guarded(const Edit::Object& object, int32_t layer, Step&& step);
    void control(const std::shared_ptr<Edit::Object>& object, int32_t layer);
    void makeCurrent(const std::shared_ptr<Edit::Object>& object) {
        context_.object = object;
        object->getSectionTime(context_.sectionTime, context_.frame, context_.time);
        context_.objectSamplePosition = context_.samplePosition - getSamplePosition(scene_, object->start);
    }
    void queueControl(const std::shared_ptr<Edit::Object>& object);
    void queueInput(const std::shared_ptr<Edit::Object>& object);
    void post(ObjectTask& task, ObjectTask::Kind kind) {
        task.kind = kind;
        task.target = context_;
        context_.objectChain.reset();
        worker_.postTask(task);
    }
    void dropTimeControl() {
        timeControlActive_ = false;
        context_.timeControl.reset();
        context_.frame = context_.baseFrame;
        context_.time = context_.baseFrame;
        context_.samplePosition = getSamplePosition(scene_, context_.baseFrame);
    }

    // Gives a record back unless it was posted (a throwing pre-input step).
    struct Taken {
        RenderAudioWorker& worker;
        ObjectTask* task;
        ~Taken() {
            if (task != nullptr)
                worker.giveBack(*task);
        }
    };

    RenderAudioWorker& worker_;
    const Edit::Scene& scene_;
    Media::AudioBuffer* output_;
    ThreadSections& sections_;
    const std::size_t groupBase_;
    RenderAudioTarget context_;
    bool timeControlActive_ = false;
    int64_t timeControlEnd_ = 0;
};

void RenderAudioWorker::SectionWalk::run(int32_t frame) {
    const bool sane = saneRates(scene_);
    context_.scene = &scene_;
    context_.frame = context_.baseFrame = frame;
    context_.time = frame;
    context_.buffer = output_;
    context_.bufferPool = &worker_.bufferPool_;
    context_.audioRate = scene_.audioRate;
    context_.samplePosition = getSamplePosition(scene_, frame);
    context_.sampleCount = getFrameSampleCount(scene_, frame);
    {
        // First, so that the buffer has the frame's length and is silent whatever follows.
        ObjectTask& prepare = worker_.takeTask();
        prepare.output = output_;
        prepare.count = static_cast<uint32_t>(context_.sampleCount);
        prepare.kind = ObjectTask::Prepare;
        worker_.postTask(prepare);
    }
    if (!sections_.keys.insert(scene_.index)) {
        System::Log::warn("Render::RenderWorkerBase::RenderSection::RenderSection",
                          "recursive scene. index=%d num=%d", scene_.index,
                          static_cast<int>(sections_.keys.size()));
        return;
    }
    struct KeyGuard {
        SceneKeys& keys;
        int64_t key;
        ~KeyGuard() { keys.erase(key); }
    } keyGuard{sections_.keys, scene_.index};
    if (!sane) {
        warnRates(scene_);
        return;
    }
    for (int32_t layer = 0; layer <= scene_.lastLayer && layer >= 0 && !worker_.stopForEdit(); ++layer)
        layerStep(layer);
}

void RenderAudioWorker::SectionWalk::layerStep(int32_t layer) {
    if (timeControlActive_ && timeControlEnd_ < layer)
        dropTimeControl();
    std::shared_ptr<Edit::Object> object =
        scene_.getLayerObjectAt(layer, context_.frame, Effect::EffectBase::kAudio);
    if (object == nullptr)
        return;
    context_.layer = layer;
    context_.layerVolume.reset();
    auto& groups = sections_.groups;
    while (groups.size() > groupBase_ && groups.back().second < layer)
        groups.pop_back();
    context_.groupControl = groups.size() > groupBase_ ? groups.back().first : nullptr;

    const Effect::EffectBase& lead = *object->effects.front();
    if (lead.effectType == Effect::EffectBase::kControl) {
        guarded(*object, layer, [&] { control(object, layer); });
        return;
    }
    if (lead.effectType != Effect::EffectBase::kInput || object->effects.size() < 2 ||
        !isAudioMedia(object->effects[1]->mediaType))
        return;
    const Edit::Layer& properties = *scene_.getLayer(layer).properties;
    if (properties.volume != 100.0f || properties.balance != 0.0f) {
        float left = 1, right = 1;
        Effect::OutputAudioEffect::scaleGains(left, right, properties.volume * 0.01f,
                                              properties.balance * 0.01f);
        context_.layerVolume = worker_.layerVolume(left, right);
    }
    guarded(*object, layer, [&] { queueInput(object); });
}

template <class Step>
void RenderAudioWorker::SectionWalk::guarded(const Edit::Object& object, int32_t layer, Step&& step) {
    if (worker_.failures_.run({kSectionPlace, &object, scene_.index, layer, context_.frame}, step))
        return;
    // What the object's steps left in the context goes with it; its record went back already.
    context_.objectChain.reset();
    if (!timeControlActive_)
        dropTimeControl();
}

void RenderAudioWorker::SectionWalk::control(const std::shared_ptr<Edit::Object>& object, int32_t layer) {
    Effect::EffectBase& lead = *object->effects.front();
    if (named(lead, Effect::GroupAudioControl::kName)) {
        if (auto* group = dynamic_cast<Effect::GroupAudioControl*>(&lead))
            group->parentLayer = context_.groupControl != nullptr ? context_.groupControl->layerIndex : -1;
        queueControl(object);
        context_.groupControl = object;
        sections_.groups.emplace_back(object, static_cast<int64_t>(layer) + rangeOf(*object));
        return;
    }
    if (named(lead, Effect::TimeControl::kName)) {
        // Replaced, also when the new one fails: the layers below then keep the frame's time.
        if (timeControlActive_)
            dropTimeControl();
        makeCurrent(object);
        lead.preInputAudio(context_);
        context_.timeControl = object;
        timeControlActive_ = true;
        timeControlEnd_ = object->layerRange ? static_cast<int64_t>(layer) + rangeOf(*object) : layer;
        return;
    }
    queueControl(object);
}

void RenderAudioWorker::SectionWalk::queueControl(const std::shared_ptr<Edit::Object>& object) {
    Taken taken{worker_, &worker_.takeTask()};
    makeCurrent(object);
    // A chain the control builds, here or in its task, fills the task's kept list.
    context_.chainStorage = taken.task->chain;
    struct StorageGuard {
        RenderAudioTarget& context;
        ~StorageGuard() { context.chainStorage.reset(); }
    } storageGuard{context_};
    object->effects.front()->preInputAudio(context_);
    post(*std::exchange(taken.task, nullptr), ObjectTask::Control);
}

void RenderAudioWorker::SectionWalk::queueInput(const std::shared_ptr<Edit::Object>& object) {
    Taken taken{worker_, &worker_.takeTask()};
    makeCurrent(object);
    context_.buildChain(Effect::EffectBase::kAudio, taken.task->chain);
    struct ChainGuard {
        RenderAudioTarget& context;
        ~ChainGuard() { context.objectChain.reset(); }
    } chainGuard{context_};
    context_.appendGroupChain();
    context_.preInputPass();
    post(*std::exchange(taken.task, nullptr), ObjectTask::Input);
}

RenderWorkerBase::RenderSection::RenderSection(RenderAudioWorker& worker, const Edit::Scene& scene,
                                               int32_t frame, Media::AudioBuffer* output) {
    ++worker.sectionDepth_;
    struct Depth {
        int32_t& depth;
        ~Depth() { --depth; }
    } depth{worker.sectionDepth_};
    // The section's tasks go over as it ends, a throwing pre-input step included.
    struct Submit {
        RenderAudioWorker& worker;
        ~Submit() { worker.submit(); }
    } submit{worker};
    RenderAudioWorker::SectionWalk walk(worker, scene, output);
    walk.run(frame);
}

void RenderAudioWorker::runTask(ObjectTask& task) {
    // Sample work runs under the hold of the thread that queued it: marked, it never waits for the
    // lock. The frame thread mixing its own frame holds that hold itself.
    std::optional<System::EditHold::Borrow> borrow;
    if (!System::EditHold::isMarked())
        borrow.emplace();
    struct Back {
        RenderAudioWorker& worker;
        ObjectTask& task;
        ~Back() { worker.giveBack(task); }
    } back{*this, task};
    switch (task.kind) {
    case ObjectTask::Prepare:
        task.output->allocate(task.count, 2);
        task.output->clear();
        break;
    case ObjectTask::Input:
        if (!stopForEdit())
            task.target.processObject();
        break;
    case ObjectTask::Control:
        if (!stopForEdit())
            task.target.object->effects.front()->controlAudio(task.target);
        break;
    case ObjectTask::Copy: {
        BlockState& state = *task.block;
        if (state.frame->getLength() != task.count) {
            System::Log::error("Render::RenderAudioWorker::createSceneAudioBlock::copyTask",
                               "invalid rendering sample num.");
            break;
        }
        state.block->copyFrom(task.filled, *state.frame, task.start, task.count);
        break;
    }
    case ObjectTask::Complete: {
        BlockState& state = *task.block;
        state.frame.reset();
        BlockCallback callback = std::move(state.callback);
        // A block an edit cut short is none: the cache would keep it.
        if (passCut_.load())
            state.block.reset();
        callback(std::move(state.block));
        break;
    }
    }
}

// ---- the worker

RenderAudioWorker::RenderAudioWorker(Edit::EditService& editService) : editService_(editService) {
    objectThread_.setQueueBound(kObjectQueueBound);
    // As many records as the bounded queue, one group being filled and one running can hold, made
    // now, so that how far the frame thread runs ahead never makes new ones during a render.
    constexpr int32_t kGroups = kObjectQueueBound + 2;
    makeRecords(batches_, freeBatches_, kGroups);
    makeRecords(tasks_, freeTasks_, kGroups * static_cast<int32_t>(Batch::kGroup) + kFrameThreadTasks);
    requests_.reserve(64);
    renderingPool_ = std::make_shared<RenderingPool>();
}

RenderAudioWorker::~RenderAudioWorker() {
    frameThread_.stop();
    objectThread_.stop();
    // Renders dropped unrun: their waiters get an empty buffer instead of waiting for ever.
    std::vector<RenderingBuffer*> dropped;
    renderingPool_->inFlight(dropped);
    for (RenderingBuffer* buffer : dropped) {
        buffer->allocate(0, 2);
        renderingPool_->finish(*buffer);
    }
}

bool RenderAudioWorker::insideSection() const {
    return frameThread_.isWorkerThread() && sectionDepth_ > 0;
}

bool RenderAudioWorker::isRenderingScene(int32_t sceneIndex) const {
    const bool own = frameThread_.isWorkerThread() || objectThread_.isWorkerThread();
    return own && threadSections.depth > 0 && threadSections.keys.contains(sceneIndex);
}

void RenderAudioWorker::requestRenderingFrame(RenderTaskType type, int32_t sceneIndex, int32_t frame,
                                              FrameCallback callback) {
    Requests::Request* request =
        &requests_.take(type, sceneIndex, frame, std::move(callback), type == EditPreview);
    if (!frameThread_.postTask(type, RunRequest{this, request}))
        requests_.giveBack(*request);
}

std::size_t RenderAudioWorker::removeTask(RenderTaskType type) {
    return requests_.removeQueued<RunRequest>(frameThread_, type);
}

void RenderAudioWorker::cancelRequests(RenderTaskType type) {
    requests_.cancel(type);
    frameThread_.flush();
}

void RenderAudioWorker::runRequest(Requests::Request& request) {
    Requests::Back back{requests_, &request};
    if (!requests_.start(request))
        return;
    passCut_ = false;
    const auto slot = static_cast<std::size_t>(std::clamp<int32_t>(request.type, 0, 5));
    Media::AudioBuffer& mix = mixBuffers_[slot];
    // A frame that cannot render at all (its scene is gone) is logged as a failing object is, and its
    // callback is not called; a callback that throws is logged the same way.
    const bool rendered = failures_.run({kFramePlace, nullptr, request.sceneIndex, -1, request.frame}, [&] {
        ReadHold hold(*this);
        const Edit::Project& project = editService_.getProject();
        if (request.type == EditPreview && scenePreviewShown.load() &&
            request.sceneIndex != project.previewScene) {
            if (Cache::CacheService* caches = Cache::CacheService::Get())
                caches->getAudioCache().clearSceneAudio();
        }
        std::shared_ptr<Edit::Scene> scene = project.findScene(request.sceneIndex);
        if (scene == nullptr)
            throw std::runtime_error("invalid scene index");
        RenderSection section(*this, *scene, request.frame, &mix);
    });
    if (rendered && passCut_.load()) {
        // An edit cut the frame short: asked for again, it renders once the edit is done.
        if (requests_.requeue(request) && frameThread_.postTask(request.type, RunRequest{this, &request}))
            back.keep();
        return;
    }
    if (rendered)
        failures_.run({kCallbackPlace, nullptr, request.sceneIndex, -1, request.frame},
                      [&] { request.callback(request.frame, mix); });
}

std::shared_ptr<RenderAudioWorker::RenderingBuffer>
RenderAudioWorker::createRenderingBuffer(const Edit::Scene* scene, int32_t frame) {
    std::shared_ptr<RenderingBuffer> rendering = RenderingPool::take(renderingPool_);
    if (scene == nullptr) {
        rendering->set();
        return rendering;
    }
    rendering->sceneIndex_ = scene->index;
    rendering->frame_ = frame;
    renderingPool_->setPending(*rendering);
    RenderingBuffer* buffer = rendering.get();
    // Set once the task has run, or by the destructor when it was dropped unrun, so that a waiter never
    // waits for ever.
    if (!frameThread_.postTask(OneShot, [this, buffer] { renderBuffer(*buffer); }))
        renderingPool_->finish(*rendering);
    return rendering;
}

void RenderAudioWorker::renderBuffer(RenderingBuffer& buffer) {
    struct Finish {
        RenderingPool& pool;
        RenderingBuffer& buffer;
        ~Finish() { pool.finish(buffer); }
    } finish{*renderingPool_, buffer};
    // A hold of its own, which joins the requester's pass: the requester keeps its hold while it waits,
    // and an edit waiting between the two does not block this one.
    ReadHold hold(*this);
    passCut_ = false;
    std::shared_ptr<Edit::Scene> found = editService_.getProject().findScene(buffer.sceneIndex_);
    if (found != nullptr)
        RenderSection section(*this, *found, buffer.frame_, &buffer);
}

void RenderAudioWorker::createSceneAudioBlock(const Edit::Scene* scene, int32_t block,
                                              BlockCallback callback) {
    if (scene == nullptr) {
        callback(nullptr);
        return;
    }
    if (insideSection()) {
        buildSceneBlock(*scene, block, std::move(callback));
        return;
    }
    createSceneAudioBlock(scene->index, block, std::move(callback));
}

void RenderAudioWorker::createSceneAudioBlock(int32_t sceneIndex, int32_t block, BlockCallback callback) {
    if (insideSection()) {
        std::shared_ptr<Edit::Scene> found = editService_.getProject().findScene(sceneIndex);
        if (found == nullptr) {
            callback(nullptr);
            return;
        }
        buildSceneBlock(*found, block, std::move(callback));
        return;
    }
    auto shared = std::make_shared<BlockCallback>(std::move(callback));
    const bool posted = frameThread_.postTask(OneShot, [this, sceneIndex, block, shared] {
        ReadHold hold(*this);
        passCut_ = false;
        std::shared_ptr<Edit::Scene> found = editService_.getProject().findScene(sceneIndex);
        if (found == nullptr) {
            (*shared)(nullptr);
            return;
        }
        ++sectionDepth_;
        struct Depth {
            int32_t& depth;
            ~Depth() { --depth; }
        } depth{sectionDepth_};
        buildSceneBlock(*found, block, std::move(*shared));
    });
    if (!posted)
        (*shared)(nullptr);
}

void RenderAudioWorker::buildSceneBlock(const Edit::Scene& scene, int32_t block, BlockCallback callback) {
    // A block is a second of frames: the object thread mixes each while the next is walked, and the
    // completion runs there.
    handOver();
    if (scene.audioRate <= 0 || scene.audioRate > kMaxAudioRate) {
        warnRates(scene);
        callback(nullptr);
        return;
    }
    auto state = std::make_shared<BlockState>();
    state->callback = std::move(callback);
    state->block = std::make_shared<Media::AudioBlockBuffer>();
    state->block->allocate(static_cast<uint32_t>(scene.audioRate), 2);
    state->block->clear();
    state->frame = bufferPool_.take(0, 2);
    const int64_t blockStart = static_cast<int64_t>(block) * scene.audioRate;
    if (saneRates(scene)) {
        int64_t filled = 0;
        for (int64_t f = blockFirstFrame(scene, block); f <= scene.lastFrame && filled < scene.audioRate;
             ++f) {
            RenderSection section(*this, scene, static_cast<int32_t>(f), state->frame.get());
            const int64_t start = blockStart - getSamplePosition(scene, f) + filled;
            const int64_t count = getSamplePosition(scene, f + 1) - getSamplePosition(scene, f);
            if (start < 0 || start > count) {
                System::Log::error("Render::RenderAudioWorker::createSceneAudioBlock",
                                   "invalid rendering sample position.");
                break;
            }
            ObjectTask& copy = takeTask();
            copy.kind = ObjectTask::Copy;
            copy.block = state;
            copy.start = static_cast<uint32_t>(start);
            copy.count = static_cast<uint32_t>(count);
            copy.filled = static_cast<uint32_t>(filled);
            postTask(copy);
            filled += count - start;
        }
    } else {
        warnRates(scene);
    }
    ObjectTask& complete = takeTask();
    complete.kind = ObjectTask::Complete;
    complete.block = std::move(state);
    postTask(complete);
    submit();
}

} // namespace Render
