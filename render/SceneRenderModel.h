#pragma once

// The model walks of the render contexts over the project model: objects by layer and frame from the
// scene's layer records, section times by the section-time lookup, named buffers from the render's
// resource cache, a scene's sound from the audio worker.
//
// Threads: render threads, under the shared edit lock. Holds no state of its own.

#include "effect/output/RenderTarget.h"

namespace Render {

class RenderAudioWorker;
class RenderVideoWorker;

class SceneRenderModel final : public RenderModel {
public:
    std::shared_ptr<Edit::Object> findObject(const Edit::Scene& scene, int32_t layer,
                                             int32_t frame) const override;
    int32_t getLayerRange(const Edit::Scene& scene) const override;
    bool isLayerHidden(const Edit::Scene& scene, int32_t layer) const override;
    void getSectionTime(SectionTime& out, const Edit::Object& object, int32_t frame,
                        double time) const override;
    std::shared_ptr<Media::ResourceBuffer> findNamedBuffer(const RenderVideoTarget& target,
                                                           std::string_view name) const override;
    std::shared_ptr<Media::ResourceBuffer>
    takePreviousObjectImage(const RenderVideoTarget& target) const override;
    std::shared_ptr<PreInputBuffer> renderBeforeFrame(const RenderVideoTarget& target, int32_t frame,
                                                      double time, int32_t lastLayer) const override;
    Media::RenderBuffer* getBeforeFrame(const PreInputBuffer& buffer) const override;
    bool renderSubFrame(const RenderVideoTarget& target, double time, int32_t lastLayer, SubFrameSink sink,
                        bool deferredAnchors) const override;
    bool renderTargetObject(const RenderVideoTarget& copy,
                            const std::shared_ptr<Edit::Object>& object) const override;
    bool postObjectTask(const RenderVideoTarget& target, ObjectTaskCall task) const override;
    std::shared_ptr<PreInputBuffer> requestSceneSound(const RenderVideoTarget& target,
                                                      int32_t frame) const override;
    const Media::AudioBuffer* waitSceneSound(const PreInputBuffer& buffer) const override;

    // The worker whose previous-object image the contexts take and which draws before-frames; set
    // before rendering starts.
    RenderVideoWorker* video = nullptr;
    // The worker that renders the scenes' sound for video effects; set before rendering starts.
    RenderAudioWorker* audio = nullptr;
};

} // namespace Render
