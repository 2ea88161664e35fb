#pragma once

// The audio render worker: mixes the sound of one video frame of a scene into a float stereo buffer.
//
// Two threads. The frame thread ("RenderAudioWorker") runs frame requests, rendering buffers and scene
// blocks asked for from outside a section, one at a time: it holds the edit lock shared, walks the
// scene's layers (RenderWorkerBase::RenderSection, audio form) and runs the pre-input steps. The
// object thread ("RenderObjectWorkerAudio", at most 10 waiting tasks) runs the sample operations of
// larger renders in the order queued: buffer preparation, object and control tasks, block copies and
// completions. A frame whose sample work is small is mixed by the frame thread itself, in the same
// order, once its walk is done: handing it over would cost two wake-ups, more than the walk it could
// overlap. Either way all sample work of a task runs one operation at a time, under the task's hold,
// and is complete before the hold goes; frame callbacks run on the frame thread after the hold is
// released.
//
// Every section is built on the frame thread; the scenes being rendered belong to the request that
// builds them and the sections nested in it. Once a task's work goes to the object thread it goes in
// groups of up to sixteen, in order, and at the end of every section, so that the two threads do not
// wake each other once per object. After warm-up a frame allocates nothing: requests, tasks and
// rendering buffers are pooled records, the mix buffer is kept per request type and object buffers
// come from the worker's pool.
//
// An object whose steps throw is left out of the mix, which goes on without it; the failure is logged
// once per run of frames (render/FailureLog.h) and never reaches the main thread.

#include "core/thread/WorkerThread.h"
#include "effect/output/RenderTarget.h"
#include "effect/output/SamplePosition.h"
#include "media/audio/AudioBuffer.h"
#include "media/audio/AudioBufferPool.h"
#include "render/FailureLog.h"
#include "render/RecordPool.h"
#include "render/RenderVideoWorker.h"

#include "core/thread/Sync.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Edit {
class EditService;
class Object;
class Scene;
} // namespace Edit

namespace Media {
struct Volume;
} // namespace Media

namespace Render {

class RenderAudioWorker : public RenderWorkerBase {
public:
    // A frame of a scene (or its block's first frame) spans at most this many samples; a scene whose
    // rates give more, or whose rates are not positive, renders silence of at most this length.
    static constexpr int32_t kMaxFrameSamples = Render::kMaxFrameSamples;
    static constexpr int32_t kMaxAudioRate = 768000;
    // Tasks (groups of object tasks) that may wait on the object thread before a post blocks.
    static constexpr int32_t kObjectQueueBound = 10;
    // A frame-thread task of at most this many object tasks mixes on the frame thread (see above).
    static constexpr int32_t kFrameThreadTasks = 64;

    // One frame of a scene's mixed sound rendered for another thread. The event is set once the
    // samples are complete, also when the render failed (then the buffer may be empty).
    // Pooled: the storage and the record go back to the worker's pool when the last holder drops it.
    class RenderingBuffer : public PreInputBuffer, public Media::AudioBuffer, public Sync::Event {
    private:
        friend class RenderAudioWorker;
        int32_t sceneIndex_ = 0;
        int32_t frame_ = 0;
        // Under the pool's lock: the render is queued or running, and every holder has dropped the
        // buffer meanwhile (it goes back to the pool when the render ends).
        bool pending_ = false;
        bool orphaned_ = false;
    };

    // The frame and its mix; valid during the call only. Runs on the frame thread without the lock.
    using FrameCallback = std::function<void(int32_t frame, Media::AudioBuffer& buffer)>;
    // The finished block, or empty when the scene is gone or has no usable audio rate. Object thread.
    using BlockCallback = std::function<void(std::shared_ptr<Media::AudioBlockBuffer> block)>;

    explicit RenderAudioWorker(Edit::EditService& editService);
    // Stops the frame thread, then the object thread; queued requests are dropped unrun.
    ~RenderAudioWorker();
    RenderAudioWorker(const RenderAudioWorker&) = delete;
    RenderAudioWorker& operator=(const RenderAudioWorker&) = delete;

    // Drops the waiting frame requests of `type` (their callbacks never run; their records go back to
    // the pool); a request already rendering finishes. Returns how many. Any thread; with
    // frameThread().flush() after it, everything queued before has run.
    std::size_t removeTask(RenderTaskType type);
    // The tasks waiting on the frame thread, read under its queue lock: the player sizes its
    // read-ahead with it.
    std::size_t waitingTasks() const { return frameThread_.waitingTasks(); }
    // Cancels the queued frame requests of `type` (their callbacks never run; their records go back to
    // the pool), then waits until everything queued before has run. Not on the worker's threads.
    void cancelRequests(RenderTaskType type);
    // The frame requests queued and not cancelled, read under the pool's lock.
    std::size_t waitingRequests() { return requests_.waiting(); }
    // The frame request records made so far: after warm-up, queueing and removing makes no more.
    std::size_t requestPoolSize() { return requests_.size(); }
    // Room for `count` requests waiting at once, records and queue slots, made now: a caller that
    // keeps that many queued (the player's read-ahead) then allocates nothing per request.
    void reserveRequests(int32_t count) {
        requests_.reserve(count);
        frameThread_.reserveQueue(static_cast<std::size_t>(std::max(count, 0)));
    }
    // Queues a frame and returns at once. Type 1 first drops the queued requests of type 1.
    void requestRenderingFrame(RenderTaskType type, int32_t sceneIndex, int32_t frame,
                               FrameCallback callback);
    // Queues the render of a frame under a shared hold of its own and returns at once; wait on the
    // buffer's event. The scene is looked up again by its index when the render starts.
    std::shared_ptr<RenderingBuffer> createRenderingBuffer(const Edit::Scene* scene, int32_t frame);
    // One second of the scene's sound (block b starts at sample b x audio rate). Inside a section on
    // the frame thread it is built there, within the request's hold; from any other thread it is
    // queued on the frame thread with a hold of its own. The callback runs once, on the object thread.
    void createSceneAudioBlock(const Edit::Scene* scene, int32_t block, BlockCallback callback);
    void createSceneAudioBlock(int32_t sceneIndex, int32_t block, BlockCallback callback);

    // Set by the scene preview window while it is shown: edit-preview frames of another scene then
    // drop the cached sound of scenes used as media.
    std::atomic<bool> scenePreviewShown{false};
    // How many object tasks a frame-thread task may mix itself, at most kFrameThreadTasks; 0 sends
    // every sample operation to the object thread. Read as each task starts.
    std::atomic<int32_t> frameThreadTasks{kFrameThreadTasks};

    Edit::EditService& editService() { return editService_; }
    Worker::WorkerThread& frameThread() { return frameThread_; }
    Worker::WorkerThread& objectThread() { return objectThread_; }
    Media::AudioBufferPool& bufferPool() { return bufferPool_; }
    // The objects and frames that failed and were left out.
    const FailureLog& failures() const { return failures_; }
    // True on the frame thread while a section is being built.
    bool insideSection() const;
    // An edit waits and asked this pass to stop (frame or object thread): the caller leaves its object
    // out, and the pass is marked cut, so that its frame is asked for again rather than handed over.
    bool stopForEdit() {
        if (!System::EditHold::stopRequested())
            return false;
        passCut_ = true;
        return true;
    }
    // True on a thread of this worker while it builds a section of the scene.
    bool isRenderingScene(int32_t sceneIndex) const;

private:
    friend class RenderWorkerBase::RenderSection;
    struct ObjectTask;
    struct BlockState;
    struct Batch;
    struct ReadHold;
    class SectionWalk;
    struct RenderingPool;

    ObjectTask& takeTask();
    void giveBack(ObjectTask& task);
    void postTask(ObjectTask& task);
    void runTask(ObjectTask& task);
    // Hands the frame thread's pending tasks to the object thread as one queued task, once the frame
    // thread's task has given its work to the object thread.
    void submit();
    // From now on the current frame-thread task's sample work goes to the object thread.
    void handOver();
    void runBatch(Batch& batch);
    // The start and end of a frame-thread task's hold: the end runs the held work or waits for the
    // object thread.
    void beginTask();
    void endTask();
    void renderBuffer(RenderingBuffer& buffer);
    using Requests = FrameRequests<FrameCallback>;
    // The frame thread's task of a request: two pointers, held inside the queued task.
    struct RunRequest {
        RenderAudioWorker* worker;
        Requests::Request* request;
        void operator()() const { worker->runRequest(*request); }
    };
    void runRequest(Requests::Request& request);
    void buildSceneBlock(const Edit::Scene& scene, int32_t block, BlockCallback callback);
    // The shared gains of a layer setting, made once per distinct pair.
    std::shared_ptr<const Media::Volume> layerVolume(float left, float right);

    // What a task throws is logged and left there: the worker leaves out what failed and goes on.
    Worker::WorkerThread frameThread_{"RenderAudioWorker", Worker::TaskFailure::LogOnly};
    Edit::EditService& editService_;
    Media::AudioBufferPool bufferPool_;
    // The mix of each request type's frame, kept; used by the object thread, then by the callback.
    std::array<Media::AudioBuffer, 6> mixBuffers_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<ObjectTask>> tasks_;
    std::vector<ObjectTask*> freeTasks_;
    std::vector<std::unique_ptr<Batch>> batches_;
    std::vector<Batch*> freeBatches_;
    // The tasks the frame thread has queued but not yet handed over, and whether the current
    // frame-thread task gives its work to the object thread (frame thread only).
    Batch* pending_ = nullptr;
    bool handedOver_ = false;
    uint32_t heldLimit_ = 0;
    std::shared_ptr<RenderingPool> renderingPool_;
    Requests requests_;
    std::mutex volumeMutex_;
    std::vector<std::shared_ptr<const Media::Volume>> volumes_;
    // Sections being built on the frame thread (frame thread only).
    int32_t sectionDepth_ = 0;
    FailureLog failures_;
    // The pass in progress left something out for an edit (reset by the frame thread per task).
    std::atomic<bool> passCut_{false};
    Worker::WorkerThread objectThread_{"RenderObjectWorkerAudio", Worker::TaskFailure::LogOnly};
};

} // namespace Render
