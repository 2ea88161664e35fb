#pragma once

// The video render worker: turns a request for one frame of one scene into a finished frame buffer.
//
// Two threads. The frame thread ("RenderVideoWorker") takes requests one at a time, holds the edit
// lock shared, walks the scene's layers (RenderWorkerBase::RenderSection) and runs the effects'
// pre-input steps. The object thread ("RenderObjectWorkerVideo") runs, strictly in order, the GPU work
// the walk queues: one task per object, the start and end of a section, the start and finish of
// clipping runs (render/ClippingRun.h) and the hand-over that calls the requester back with the frame.
// The frame thread waits for the object thread before it lets the lock go, so every object task and
// every callback runs under the frame's shared hold; no thread ever releases another's hold.
//
// An object whose steps throw is left out of the frame, which renders on without it; the failure is
// logged once per run of frames (render/FailureLog.h) and never reaches the main thread.
//
// GPU objects belong to the object thread: the frame thread never touches GL. The worker keeps one
// frame buffer and one resource cache for its frames and a small pool of buffers for sub-renders;
// each is reset per request, not made again.

#include "core/app/Config.h"
#include "core/app/RenderTaskType.h"
#include "core/thread/EditHold.h"
#include "core/thread/WorkerThread.h"
#include "effect/anchor/AnchorList.h"
#include "effect/output/RenderTarget.h"
#include "render/ClippingRun.h"
#include "render/FailureLog.h"
#include "render/RecordPool.h"
#include "render/ResourceCache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace Edit {
class EditLock;
class EditService;
class Object;
class Scene;
} // namespace Edit

namespace Media {
class AudioBuffer;
class Direct3DService;
struct LayerMatrix;
class ImageBuffer;
class RenderBuffer;
class ResourceBuffer;
} // namespace Media

namespace System {
class IniFile;
} // namespace System

namespace Render {

class RenderVideoWorker;
class RenderAudioWorker;

class RenderWorkerBase {
public:
    // Composes one frame of one scene: walks the layers on the frame thread and queues the GPU work
    // on the worker's object thread. When the constructor returns the work is queued, not done.
    class RenderSection {
    public:
        RenderSection(RenderVideoWorker& worker, const Edit::Scene& scene, int32_t frame,
                      Media::RenderBuffer* target, ResourceCache* cache, Anchor::AnchorList* anchors,
                      int32_t lastLayer, bool subRender, double time);
        // The audio form: mixes the frame into `output`, which the first queued task sizes to the
        // frame's samples and clears. Frame thread of the audio worker.
        RenderSection(RenderAudioWorker& worker, const Edit::Scene& scene, int32_t frame,
                      Media::AudioBuffer* output);
    };

    // Recursion keys of the sections being built (the scene index, plus 1000000000 in a sub-render),
    // as a small flat set: sections nest only a few deep. Frame thread.
    class SceneKeys {
    public:
        // False when the key is already there.
        bool insert(int64_t key);
        void erase(int64_t key);
        void clear() { keys_.clear(); }
        bool empty() const { return keys_.empty(); }
        std::size_t size() const { return keys_.size(); }
        bool contains(int64_t key) const;

    private:
        std::vector<int64_t> keys_;
    };
    SceneKeys scenesBeingRendered;
};

class RenderVideoWorker : public RenderWorkerBase {
public:
    // A sub-render's target, held shared by the tasks that draw into it and by the one that asked.
    class RenderingBuffer : public PreInputBuffer {
    public:
        explicit RenderingBuffer(std::unique_ptr<Media::RenderBuffer> buffer);
        ~RenderingBuffer() override;
        Media::RenderBuffer* buffer() const { return buffer_.get(); }

    private:
        friend class RenderVideoWorker;
        std::unique_ptr<Media::RenderBuffer> buffer_;
        RenderVideoWorker* pool_ = nullptr;
    };
    // An image that a pre-input step keeps for its input or filter step.
    class RenderingResourceBuffer : public PreInputBuffer {
    public:
        std::shared_ptr<Media::ResourceBuffer> buffer;
    };

    // The frame (valid during the call only) and the worker's anchor list (filled in edit-preview
    // frames, empty in the others; never null).
    using FrameCallback =
        std::function<void(int32_t frame, Media::RenderBuffer& buffer, Anchor::AnchorList* anchors)>;
    using ImageCallback = std::function<void(std::shared_ptr<Media::ImageBuffer> image)>;

    // `temporaryImageCacheSize` in pixels; the "Render.video" settings load from `stateFile` (none:
    // defaults, not saved).
    RenderVideoWorker(Media::Direct3DService& device, Edit::EditService& editService,
                      int32_t temporaryImageCacheSize, std::shared_ptr<System::IniFile> stateFile = nullptr,
                      std::array<float, 4> clippingObjectMask = {});
    // Stops both threads (queued requests are dropped unrun), then saves the settings.
    ~RenderVideoWorker();
    RenderVideoWorker(const RenderVideoWorker&) = delete;
    RenderVideoWorker& operator=(const RenderVideoWorker&) = delete;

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
    // Queues a frame and returns at once. Types 1 and 2 first drop the queued requests of their type
    // (their callbacks never run).
    void requestRenderingFrame(RenderTaskType type, int32_t sceneIndex, int32_t frame,
                               FrameCallback callback);
    // The body of a queued request (frame thread).
    void renderFrame(RenderTaskType type, int32_t sceneIndex, int32_t frame, const FrameCallback& callback);
    // A scene's frame as an image, for the image cache. The callback runs exactly once, on the object
    // thread: with an empty image when the section fails or its tasks are dropped. Frame thread inside
    // a section, or any other thread (then it queues a request of its own with its own shared hold).
    void requestRenderingImage(const Edit::Scene* scene, int32_t frame, ImageCallback callback);
    // The same by scene index, looked up under the request's own hold.
    void requestRenderingImage(int32_t sceneIndex, int32_t frame, ImageCallback callback);
    // The picture of the layers above `lastLayer` at `time`, drawn by tasks already queued when this
    // returns. Frame thread, inside a section.
    std::shared_ptr<RenderingBuffer> requestRenderingSceneChange(const Edit::Scene* scene, int32_t frame,
                                                                 double time, int32_t lastLayer);
    // One sub-frame at `time`: the layers up to `lastLayer` drawn into the worker's kept sub-frame
    // buffer, which the sink then gets on the object thread. The sub-frame's contexts carry the
    // rendering flag. Only the objects a camera defers in it publish anchors, into `anchors` when
    // given: they stand in for the frame's own deferred objects, which the caller drops; everything
    // else published its anchors in the frame already. Frame thread, inside a section; allocates
    // nothing once warm.
    void requestRenderingSubFrame(const Edit::Scene* scene, double time, int32_t lastLayer,
                                  Anchor::AnchorList* anchors, SubFrameSink sink);
    // `object` drawn with a copy of `copy` (made its current object, its chain built anew and its
    // pre-input steps run) by a task queued now, the copy's rendering flag set. A context whose flag is
    // set already, or an object this is already rendering, is refused with a warning. False when
    // nothing was queued. Frame thread, inside a section.
    bool renderingTargetObject(const RenderVideoTarget& copy, const std::shared_ptr<Edit::Object>& object);

    // Queues GPU work behind the section's tasks (object thread, key 0), marked as running under the
    // frame's shared hold. A callable of up to 16 trivially copyable bytes is queued without allocating.
    template <class Work> void postObjectTask(Work&& work) {
        using Body = std::decay_t<Work>;
        if constexpr (std::is_trivially_copyable_v<Body> && sizeof(Body) <= 16) {
            objectThread_.postTask(0,
                                   [work = Body(std::forward<Work>(work))]() mutable { runBorrowed(work); });
        } else {
            objectThread_.postTask(
                0, Worker::WorkerThread::Task(
                       [work = Body(std::forward<Work>(work))]() mutable { runBorrowed(work); }));
        }
    }

    // The image of the object drawn last in the current section; object thread only.
    std::shared_ptr<Media::ResourceBuffer> previousObjectImage;
    // Takes previousObjectImage out of its slot (object thread). An object that draws the image it took
    // leaves the slot empty, so a second taker in a row gets nothing rather than the same picture.
    std::shared_ptr<Media::ResourceBuffer> takePreviousObjectImage();
    // The frame playback has reached; playback requests below it are skipped, and counted.
    std::atomic<int32_t> playbackFrame{0};
    std::atomic<uint64_t> skippedPlaybackFrames{0};
    // Set by the scene preview window while it is shown: edit-preview frames of another scene then
    // drop the cached frames of scenes used as media.
    std::atomic<bool> scenePreviewShown{false};
    // Premultiplied colour of clipping objects in the edit preview.
    std::array<float, 4> clippingObjectMask{};
    // The masks and saved frames of clipping runs, kept between frames.
    ClippingRuns& clippingRuns() { return clippingRuns_; }
    const int32_t temporaryImageCacheSize;
    // Anchors published during the current edit-preview frame; handed to every frame callback.
    // Cleared by the frame thread before a section, then written by object tasks until the flush.
    Anchor::AnchorList anchorList;
    // The lock slot of the frame render in progress (frame thread), or null: the audio worker's
    // pre-input requests take the shared hold over while they wait.
    Edit::EditLock** currentReadHold = nullptr;

    // "Render.video", read by the previews and the camera control.
    int32_t gridXY = 0;
    int32_t cameraGrid = 1;
    int32_t visibleClippingObject = 1;
    int32_t cameraFreeView = 0;

    Media::Direct3DService& device() { return device_; }
    Edit::EditService& editService() { return editService_; }
    // The objects and frames that failed and were left out.
    const FailureLog& failures() const { return failures_; }
    Worker::WorkerThread& frameThread() { return frameThread_; }
    Worker::WorkerThread& objectThread() { return objectThread_; }
    // True on the frame thread while a request's section is being built.
    bool insideSection() const;
    // An edit waits and asked this pass to stop (frame or object thread): the caller leaves its object
    // out, and the pass is marked cut, so that its frame is not handed over but asked for again.
    bool stopForEdit() {
        if (!System::EditHold::stopRequested())
            return false;
        passCut_ = true;
        return true;
    }
    // True on the frame thread while a section of the scene (not a sub-render of it) is being built.
    bool isRenderingScene(int32_t sceneIndex) const {
        return insideSection() && scenesBeingRendered.contains(sceneIndex);
    }

private:
    friend class RenderWorkerBase::RenderSection;
    struct ObjectTask;
    class SectionWalk;

    template <class Work> static void runBorrowed(Work& work) {
        // Object tasks run under the frame thread's shared hold: marked, they never wait for the lock.
        System::EditHold::Borrow borrow;
        work();
    }

    // Pooled records of object tasks and frame requests: taken and given back under the pool lock,
    // so after warm-up a frame makes no new ones.
    ObjectTask& takeTask();
    void giveBack(ObjectTask& task);
    void postTask(ObjectTask& task);
    void runTask(ObjectTask& task);
    // The steps of a task that belong to the frame rather than one object: start, end, clipping, a
    // camera scope's flush.
    void runFrameStep(ObjectTask& task);
    // An object's input, filters and output on the object thread.
    void drawObject(RenderVideoTarget& copy);
    // Runs one object's step at `place`; when it throws, the object is left out and the failure logged.
    template <class Step> void guarded(const char* place, const RenderVideoTarget& copy, Step&& step);
    // A camera scope's deferred objects: 3D ones by depth, the camera's second control, then the flat
    // ones in layer order.
    void flushDeferred(ObjectTask& task);
    using Requests = FrameRequests<FrameCallback>;
    // The frame thread's task of a request: two pointers, held inside the queued task.
    struct RunRequest {
        RenderVideoWorker* worker;
        Requests::Request* request;
        void operator()() const { worker->runRequest(*request); }
    };
    void runRequest(Requests::Request& request);
    // The shared layer matrix of an offset, made once per distinct offset and scene size.
    std::shared_ptr<Media::LayerMatrix> layerMatrix(int32_t x, int32_t y, uint32_t width, uint32_t height);

    std::shared_ptr<RenderingBuffer> takeRenderingBuffer();
    void giveBack(std::unique_ptr<Media::RenderBuffer> buffer);

    // What a task throws is logged and left there: the worker leaves out what failed and goes on.
    Worker::WorkerThread frameThread_{"RenderVideoWorker", Worker::TaskFailure::LogOnly};
    Media::Direct3DService& device_;
    Edit::EditService& editService_;
    std::shared_ptr<System::IniFile> stateFile_;
    // The kept frame buffer and the cache of frame requests; used on the object thread.
    std::unique_ptr<Media::RenderBuffer> frameBuffer_;
    std::unique_ptr<ResourceCache> cache_;
    // The image last handed out of previousObjectImage (object thread).
    std::weak_ptr<Media::ResourceBuffer> handedOutImage_;
    // What the hand-over task of the frame in progress calls (written by the frame thread before the
    // task is queued).
    const FrameCallback* handOverCallback_ = nullptr;
    int32_t handOverFrame_ = 0;
    int32_t handOverScene_ = 0;
    FailureLog failures_;
    // The pass in progress left something out for an edit (reset by the frame thread per request).
    std::atomic<bool> passCut_{false};
    // Buffers given back by finished sub-renders.
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<Media::RenderBuffer>> pool_;
    // Sub-frames: drawn one after another on the object thread into one kept buffer with one kept
    // cache; the sinks of those queued wait in a ring that outlasts the object queue's bound.
    std::unique_ptr<Media::RenderBuffer> subFrameBuffer_;
    std::unique_ptr<ResourceCache> subFrameCache_;
    std::array<SubFrameSink, 64> subFrameSinks_{};
    uint32_t nextSubFrameSink_ = 0;
    // Frame thread: the next section walked is a sub-frame's, and where its deferred objects publish
    // their anchors; the objects renderingTargetObject is in.
    bool subFrameSection_ = false;
    Anchor::AnchorList* subFrameAnchors_ = nullptr;
    std::vector<const Edit::Object*> targetObjects_;
    std::vector<std::unique_ptr<ObjectTask>> tasks_;
    std::vector<ObjectTask*> freeTasks_;
    Requests requests_;
    ClippingRuns clippingRuns_;
    // Frame thread: the group stack of the sections being built (each section uses the entries above
    // its own base) and the layer matrices by offset.
    std::vector<std::pair<std::shared_ptr<Edit::Object>, int64_t>> groupStack_;
    std::vector<std::shared_ptr<Media::LayerMatrix>> layerMatrices_;
    int32_t sectionDepth_ = 0;
    System::Config::ParameterSet settings_{"Render.video"};
    System::Config::Int gridXYParameter_{settings_, "GridXY", &gridXY, 0};
    System::Config::Int cameraGridParameter_{settings_, "CameraGrid", &cameraGrid, 1};
    System::Config::Int visibleClippingParameter_{settings_, "VisibleClippingObject", &visibleClippingObject,
                                                  1};
    System::Config::Int cameraFreeViewParameter_{settings_, "CameraFreeView", &cameraFreeView, 0};
    std::unique_ptr<System::Config::Binding> binding_;
    Worker::WorkerThread objectThread_{"RenderObjectWorkerVideo", Worker::TaskFailure::LogOnly};
};

} // namespace Render
