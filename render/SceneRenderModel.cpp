/*
 * Answers the render contexts' questions by forwarding each to the scene's layers, the target's
 * resource cache or a render worker. A missing worker, cache or scene makes the methods that need
 * it return null or false instead of failing. Before-frames and scene sound go in two steps: a
 * request returns a PreInputBuffer handle, and a second call turns that handle into its picture or
 * samples.
 */
#include "render/SceneRenderModel.h"

#include "edit/model/Scene.h"
#include "render/RenderAudioWorker.h"
#include "render/RenderVideoWorker.h"
#include "render/ResourceCache.h"
#include "render/SectionTime.h"

#include <utility>

namespace Render {

std::shared_ptr<Edit::Object> SceneRenderModel::findObject(const Edit::Scene& scene, int32_t layer,
                                                           int32_t frame) const {
    return scene.getLayer(layer).findObjectAt(frame);
}

int32_t SceneRenderModel::getLayerRange(const Edit::Scene& scene) const {
    return static_cast<int32_t>(scene.layers.size());
}

bool SceneRenderModel::isLayerHidden(const Edit::Scene& scene, int32_t layer) const {
    return scene.getLayer(layer).properties->hide;
}

void SceneRenderModel::getSectionTime(SectionTime& out, const Edit::Object& object, int32_t frame,
                                      double time) const {
    // The Render:: qualifier is needed: without it the name finds this member function, which
    // takes the same arguments and would call itself without end.
    Render::getSectionTime(out, object, frame, time);
}

// A hit also makes the entry the cache's most recently used, so this const lookup changes which
// image is evicted next.
std::shared_ptr<Media::ResourceBuffer> SceneRenderModel::findNamedBuffer(const RenderVideoTarget& target,
                                                                         std::string_view name) const {
    return target.resourceCache != nullptr ? target.resourceCache->getBuffer(name) : nullptr;
}

std::shared_ptr<Media::ResourceBuffer>
SceneRenderModel::takePreviousObjectImage(const RenderVideoTarget&) const {
    return video != nullptr ? video->takePreviousObjectImage() : nullptr;
}

std::shared_ptr<PreInputBuffer> SceneRenderModel::renderBeforeFrame(const RenderVideoTarget& target,
                                                                    int32_t frame, double time,
                                                                    int32_t lastLayer) const {
    if (video == nullptr || target.scene == nullptr)
        return nullptr;
    return video->requestRenderingSceneChange(target.scene, frame, time, lastLayer);
}

// The handle comes in as the base type, so the cast checks that it is the video worker's own kind;
// another kind of handle gives null.
Media::RenderBuffer* SceneRenderModel::getBeforeFrame(const PreInputBuffer& buffer) const {
    const auto* rendering = dynamic_cast<const RenderVideoWorker::RenderingBuffer*>(&buffer);
    return rendering != nullptr ? rendering->buffer() : nullptr;
}

// True means that the request was made, false that nothing was drawn and the sink was not passed
// on. The target's anchor list goes along just when deferredAnchors is set; otherwise the worker
// gets null.
bool SceneRenderModel::renderSubFrame(const RenderVideoTarget& target, double time, int32_t lastLayer,
                                      SubFrameSink sink, bool deferredAnchors) const {
    if (video == nullptr || target.scene == nullptr || !video->insideSection())
        return false;
    video->requestRenderingSubFrame(target.scene, time, lastLayer,
                                    deferredAnchors ? target.anchorList : nullptr, sink);
    return true;
}

bool SceneRenderModel::renderTargetObject(const RenderVideoTarget& copy,
                                          const std::shared_ptr<Edit::Object>& object) const {
    return video != nullptr && video->renderingTargetObject(copy, object);
}

bool SceneRenderModel::postObjectTask(const RenderVideoTarget&, ObjectTaskCall task) const {
    if (video == nullptr || !video->insideSection() || task.call == nullptr)
        return false;
    // The lambda keeps its own copy of task, so the caller's may go, but what task.owner refers to
    // has to last until the task has run.
    video->postObjectTask([task] { task.call(task.owner); });
    return true;
}

std::shared_ptr<PreInputBuffer> SceneRenderModel::requestSceneSound(const RenderVideoTarget& target,
                                                                    int32_t frame) const {
    // The worker's own threads would wait for themselves.
    if (audio == nullptr || target.scene == nullptr || audio->frameThread().isWorkerThread() ||
        audio->objectThread().isWorkerThread())
        return nullptr;
    return audio->createRenderingBuffer(target.scene, frame);
}

// The result is the handle itself seen as an audio buffer, so it is valid only while the caller
// holds the handle. The const_cast is there because wait() is not const.
const Media::AudioBuffer* SceneRenderModel::waitSceneSound(const PreInputBuffer& buffer) const {
    const auto* rendering = dynamic_cast<const RenderAudioWorker::RenderingBuffer*>(&buffer);
    if (rendering == nullptr)
        return nullptr;
    const_cast<RenderAudioWorker::RenderingBuffer*>(rendering)->wait();
    return rendering;
}

} // namespace Render
