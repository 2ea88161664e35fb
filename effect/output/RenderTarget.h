#pragma once

// The per-object contexts that the render workers hand to every effect slot: where and when the slot
// runs (scene, layer, frame, object and its section time, the chain of objects whose filters apply), and
// for video the draw parameters, buffers and marks, for audio the gains and the sample position.
//
// The render workers fill one context per render section, change it object by object and copy it when
// an object renders another one in a nested way; a copy is independent of the context it came from.
// Copies are plain value copies: the shared fields gain a reference, nothing is allocated.
//
// Threads: a context belongs to the render thread that renders with it. The model reads (objects at a
// layer and frame, section times, named buffers) go through the RenderModel that the render service
// installs before rendering starts.

#include "effect/output/DrawParam.h"
#include "effect/output/VideoContext.h"
#include "media/audio/AudioBufferPool.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace Anchor {
class AnchorList;
} // namespace Anchor

namespace Edit {
class Scene;
} // namespace Edit

namespace Media {
class AudioBuffer;
class VertexList;
struct Volume;
} // namespace Media

namespace Render {

class ResourceCache;
class DeferredTargets; // the render section's 3D objects waiting for depth-ordered drawing

// What an effect's pre-input step prepares for its input or filter step.
class PreInputBuffer {
public:
    virtual ~PreInputBuffer() = default;
};

// The objects whose filters apply to the current object; the first owns the output effect.
using ObjectChain = std::vector<std::shared_ptr<Edit::Object>>;

class RenderVideoTarget;

// The header the video and audio contexts share. Both are the evaluation context of the items of the
// effects they run.
class RenderTargetBase : public Effect::VideoContext {
public:
    const Edit::Scene* scene = nullptr;
    int32_t layer = 0;
    int32_t frame = 0;
    // The frame with a fraction in sub-frame renders and under a time control.
    double time = 0;
    // In a sub-render: frames by which the time lies beyond the object's last frame.
    int32_t overrun = 0;
    // The sub-object being drawn and how many there are (scripts' "index" and "num").
    int32_t index = 0;
    int32_t num = 1;
    // Frames subtracted from the frame for the current sub-object.
    int32_t delay = 0;
    // Set while a filter object applies its filters to the whole frame.
    uint8_t filterObject = 0;
    std::shared_ptr<Edit::Object> object;
    SectionTime sectionTime;
    std::shared_ptr<const ObjectChain> objectChain;
    // The list a render section lends to the chain a control builds in its slots (the control task's
    // own, so a frame makes none), or null: buildChain then makes one.
    std::shared_ptr<ObjectChain> chainStorage;

    // ---- Effect::VideoContext ----
    int32_t getFrame() const override { return frame; }
    int32_t getLayerRange() const override;
    bool isLayerHidden(int32_t layerIndex) const override;
    const Effect::EffectList* findObjectEffects(int32_t layerIndex, int32_t frame) const override;
    // Section time recomputed at the context's time.
    void setCurrentObject(int32_t layerIndex, int32_t frame) override;
    int32_t getSceneRate() const override;
    int32_t getSceneScale() const override;
    const Edit::Object* getObject() const override { return object.get(); }
    double getTime() const override { return time; }
    SectionTime getSectionTimeAt(double at) const override;
    SectionTime getSectionTime() const override { return sectionTime; }
    int32_t getObjectIndex() const override { return index; }

    // The chain becomes the current object and, unless the filter-object flag is set, the filter-led
    // objects on the layers below it down to the first other object (media filter 1 video, 2 audio,
    // 4 camera). Fills `storage` when given (the render sections reuse their lists), else
    // chainStorage, else a new list.
    void buildChain(uint8_t mediaFilter, const std::shared_ptr<ObjectChain>& storage = nullptr);
};

// Makes chain entries current for a pass; puts the object current before, with its section time,
// back on every exit.
class CurrentObject {
public:
    explicit CurrentObject(RenderTargetBase& target)
        : target_(target), object_(target.object), time_(target.sectionTime) {}
    ~CurrentObject() {
        target_.object = std::move(object_);
        target_.sectionTime = time_;
    }
    CurrentObject(const CurrentObject&) = delete;
    CurrentObject& operator=(const CurrentObject&) = delete;
    void set(const std::shared_ptr<Edit::Object>& entry);

private:
    RenderTargetBase& target_;
    std::shared_ptr<Edit::Object> object_;
    SectionTime time_;
};

// A call on the object thread to an owner that outlives the frame's tasks (an effect, which the
// frame's edit hold keeps): queued without allocating.
struct ObjectTaskCall {
    void (*call)(void* owner) = nullptr;
    void* owner = nullptr;
};
// The same handed a finished sub-frame, valid during the call.
struct SubFrameSink {
    void (*call)(void* owner, Media::RenderBuffer& frame) = nullptr;
    void* owner = nullptr;
};

// The model walks of the contexts, installed by the render service. Every method runs on render
// threads under the shared edit lock.
class RenderModel {
public:
    virtual ~RenderModel() = default;
    // The object on that layer of the scene at the frame, or null.
    virtual std::shared_ptr<Edit::Object> findObject(const Edit::Scene& scene, int32_t layer,
                                                     int32_t frame) const = 0;
    virtual int32_t getLayerRange(const Edit::Scene& scene) const = 0;
    virtual bool isLayerHidden(const Edit::Scene& scene, int32_t layer) const = 0;
    // Where `time` falls in the object's sections, `frame` being the time truncated.
    virtual void getSectionTime(SectionTime& out, const Edit::Object& object, int32_t frame,
                                double time) const = 0;
    // The buffer the context's resource cache keeps under `name`, or null.
    virtual std::shared_ptr<Media::ResourceBuffer> findNamedBuffer(const RenderVideoTarget& target,
                                                                   std::string_view name) const = 0;
    // The image of the object the render worker drew last, taken out of its slot (object thread of a
    // worker's render), or null.
    virtual std::shared_ptr<Media::ResourceBuffer>
    takePreviousObjectImage(const RenderVideoTarget& target) const {
        (void)target;
        return nullptr;
    }
    // The picture of layers 0 .. lastLayer of the context's scene with the objects alive at `frame`, each
    // at its own last frame at most, drawn by tasks queued ahead of the caller's own (frame thread of a
    // worker's render), or null.
    virtual std::shared_ptr<PreInputBuffer> renderBeforeFrame(const RenderVideoTarget& target, int32_t frame,
                                                              double time, int32_t lastLayer) const {
        (void)target, (void)frame, (void)time, (void)lastLayer;
        return nullptr;
    }
    // The frame of a renderBeforeFrame result; null for any other buffer.
    virtual Media::RenderBuffer* getBeforeFrame(const PreInputBuffer& buffer) const {
        (void)buffer;
        return nullptr;
    }
    // A sub-frame of layers 0 .. lastLayer of the context's scene at `time`, drawn by tasks queued
    // ahead of the caller's own; the sink then gets the frame on the object thread (frame thread of a
    // worker's render). False, nothing queued, outside one. With `deferredAnchors`, the objects a
    // camera defers in it publish their anchors into the context's anchor list, in place of the
    // frame's own deferred objects that the caller drops.
    virtual bool renderSubFrame(const RenderVideoTarget& target, double time, int32_t lastLayer,
                                SubFrameSink sink, bool deferredAnchors) const {
        (void)target, (void)time, (void)lastLayer, (void)sink, (void)deferredAnchors;
        return false;
    }
    // `object` drawn with `copy` (made its current object, its chain built and prepared) by a task
    // queued ahead of the caller's own, with the copy's rendering flag set; a copy whose flag is set
    // already is refused (frame thread of a worker's render). False when nothing was queued.
    virtual bool renderTargetObject(const RenderVideoTarget& copy,
                                    const std::shared_ptr<Edit::Object>& object) const {
        (void)copy, (void)object;
        return false;
    }
    // Runs the task on the object thread behind the tasks queued so far (frame thread of a worker's
    // render). False, nothing queued, outside one.
    virtual bool postObjectTask(const RenderVideoTarget& target, ObjectTaskCall task) const {
        (void)target, (void)task;
        return false;
    }
    // The mixed sound of the context's scene at `frame`, queued on the audio render worker, which
    // renders it under an edit hold of its own (frame thread of a worker's render), or null.
    virtual std::shared_ptr<PreInputBuffer> requestSceneSound(const RenderVideoTarget& target,
                                                              int32_t frame) const {
        (void)target, (void)frame;
        return nullptr;
    }
    // Waits until a requestSceneSound result is complete and gives its samples (possibly none); null
    // for any other buffer.
    virtual const Media::AudioBuffer* waitSceneSound(const PreInputBuffer& buffer) const {
        (void)buffer;
        return nullptr;
    }
};

// Installs the model (null removes it), before any context is used and while none is in use. Without
// one, contexts find no objects and give the section time of a one-frame object.
void setRenderModel(const RenderModel* model);
const RenderModel* getRenderModel();

class RenderVideoTarget : public RenderTargetBase {
public:
    using DrawParam = Render::DrawParam;

    DrawParam drawParam;
    // Geometry an input supplies in place of the plain quad of its image, or empty.
    std::shared_ptr<Media::VertexList> vertexList;
    // Where anchors are published (edit preview only), else null. Not owned.
    Anchor::AnchorList* anchorList = nullptr;
    // What the preview asks of the anchors.
    enum AnchorMode : uint8_t {
        AnchorIcons = 1,         // screen icons (the clipping-object toggle)
        AnchorPointMode = 2,     // objects as a point at their origin instead of their outline
        AnchorScreenOutline = 4, // outlines built from the object matrix in screen space
    };
    uint8_t anchorMode = 0;
    ResourceCache* resourceCache = nullptr;
    // What the pre-input slot handed over to the input slot, or empty.
    std::shared_ptr<PreInputBuffer> preInput;
    // The context of the enclosing object while a sub-object is processed, else null.
    RenderVideoTarget* parent = nullptr;
    // The active "時間制御(オブジェクト)" object, or empty.
    std::shared_ptr<Edit::Object> timeControl;
    // The section's objects waiting for the camera's depth order (effect/output/DeferredTargets.h),
    // set on the frame thread during the walk only.
    DeferredTargets* deferredTargets = nullptr;
    int32_t baseFrame = 0;
    // The image already holds the object drawn in frame space: outputs only place it.
    uint8_t frameSpaceMark = 0;
    // The drawn shape no longer matches the object's rectangle: filters keep the image size and the
    // anchors draw no path. Passed up to the parent.
    uint8_t fixedSizeMark = 0;
    // Drawn as several sub-objects; anchors treat it as fixed size.
    uint8_t subObjectMark = 0;
    // The position is final: outputs add no "X"/"Y" of their own.
    uint8_t absolutePositionMark = 0;
    uint8_t beforeCameraPassMark = 1;
    uint8_t beforeClippingMark = 1;
    // Colour items take their value through an enabled "拡張色設定" in the chain.
    uint8_t extendedColorMark = 0;
    uint8_t subFrameMark = 0;
    // The render worker's camera preview settings for the frame: "CameraFreeView" (the scene's free
    // view camera replaces a camera's own in an edit preview) and "CameraGrid".
    uint8_t cameraFreeView = 0;
    uint8_t cameraGrid = 0;

    DrawParam getOutputView(Effect::EffectBase& output) override;
    DrawParam getOutputViewAt(int32_t layerIndex, int32_t frame, Effect::EffectBase& output) const override;
    std::shared_ptr<Media::ResourceBuffer> findNamedBuffer(std::string_view name) const override;
    bool isExpandedColor() const override { return extendedColorMark != 0; }
    // The finished image of the object drawn just before, once: the slot is left empty. Null outside
    // a render worker's render (no resource cache).
    std::shared_ptr<Media::ResourceBuffer> takePreviousObjectImage() const;
    // RenderModel::renderBeforeFrame for this context's scene; null outside a worker's render.
    std::shared_ptr<PreInputBuffer> renderBeforeFrame(int32_t frame, double time, int32_t lastLayer) const;
    // RenderModel::getBeforeFrame.
    static Media::RenderBuffer* getBeforeFrame(const PreInputBuffer& buffer);
    // RenderModel::renderSubFrame, renderTargetObject and postObjectTask with this context; false
    // outside a worker's render.
    bool renderSubFrame(double atTime, int32_t lastLayer, SubFrameSink sink,
                        bool deferredAnchors = false) const;
    bool renderTargetObject(const std::shared_ptr<Edit::Object>& target) const;
    bool postObjectTask(ObjectTaskCall task) const;

    // ---- the object chain and the passes over it ----
    // A pass that works on another chain entry makes it the current object (with its section time) and
    // puts the object it started with back on every exit, a throwing effect included.

    // Appends the enclosing group controls that carry filters, innermost first. Completes the chain
    // buildChain just made, before the context is copied.
    void appendGroupChain();
    // The pre-input steps of the chain's enabled inputs and filters.
    void preInputPass();
    // The chain's enabled video filters in order, after `startAfter` when given; the image (possibly
    // none: a filter that returns none stops the rest).
    std::shared_ptr<Media::ResourceBuffer> filterPass(std::shared_ptr<Media::ResourceBuffer> image,
                                                      const Effect::EffectBase* startAfter = nullptr);
    // filterPass for one sub-object: only sub-object 0 publishes filter anchors; `parent` becomes the
    // parent context when there is none and takes the fixed-size mark.
    std::shared_ptr<Media::ResourceBuffer> applyFiltersFrom(std::shared_ptr<Media::ResourceBuffer> image,
                                                            const Effect::EffectBase* startAfter,
                                                            RenderVideoTarget* parentContext);
    void filterAnchorPass(int32_t width, int32_t height, const Effect::EffectBase* startAfter = nullptr);
    // controlVideo of every enabled filter of the chain, whatever its media kind (the camera's chain).
    void cameraFilterPass();
    void mediaAnchorPass(uint8_t mediaKind, int32_t a, int32_t b);
    // Draws through the chain's output effect into the frame buffer.
    void outputVideo(const std::shared_ptr<Media::ResourceBuffer>& image);
    void outputAnchors(int32_t width, int32_t height);
    // The draw parameters the output effect will use (a control's own when the object is a control).
    void getOutputView(DrawParam& out);
    // Sets the extended-colour mark when an enabled "拡張色設定" is in the chain.
    void updateExtendedColour();
};

class RenderAudioTarget : public RenderTargetBase {
public:
    // Gains applied when the object's samples are mixed; audio filters multiply them.
    float volumeLeft = 1.0f;
    float volumeRight = 1.0f;
    // The frame's mix, where outputs mix. Not owned.
    Media::AudioBuffer* buffer = nullptr;
    // The layer's gains, or empty at the layer's neutral setting.
    std::shared_ptr<const Media::Volume> layerVolume;
    // The innermost "グループ制御(音声)" object covering the layer, or empty.
    std::shared_ptr<Edit::Object> groupControl;
    std::shared_ptr<Edit::Object> timeControl;
    // The frame before any time control.
    int32_t baseFrame = 0;
    // Samples from the object's first frame to the sample position.
    int64_t objectSamplePosition = 0;
    int32_t audioRate = 0;
    int64_t samplePosition = 0;
    int32_t sampleCount = 0;
    // Where object buffers come from (the render worker's pool), or null: buffers of their own.
    Media::AudioBufferPool* bufferPool = nullptr;

    // A buffer for an input's samples, from the pool when there is one.
    Media::AudioBufferPtr takeBuffer(uint32_t length, int32_t channels) const;

    // ---- the object chain and the passes over it, as the video context's ----
    // Appends the enclosing "グループ制御(音声)" objects that carry filters, innermost first.
    void appendGroupChain();
    // preInputAudio of the chain's enabled inputs and filters.
    void preInputPass();
    // The chain's enabled sound filters in order; none or empty as soon as one gives that.
    Media::AudioBufferPtr filterPass(Media::AudioBufferPtr samples);
    // Mixes through the chain's output effect into the frame's mix.
    void outputAudio(Media::AudioBuffer& samples);
    // Input, filters and output of the current object (the render worker's object task).
    void processObject();

    // Nothing is drawn in an audio render: the default placement.
    DrawParam getOutputView(Effect::EffectBase& output) override;
    DrawParam getOutputViewAt(int32_t layerIndex, int32_t frame, Effect::EffectBase& output) const override;
};

} // namespace Render

namespace Effect {

// What an audio group control applies to the objects under it; the mix finds it on the control
// object's first effect that implements it.
class ControlVolume {
public:
    virtual ~ControlVolume() = default;
    // The left and right factors for the object of `target`, with every enclosing group's.
    virtual Media::Volume getControlVolume(const Render::RenderAudioTarget& target) const = 0;

    // The first effect of `object` that implements this, or null.
    static const ControlVolume* find(const Edit::Object& object);
};

} // namespace Effect
