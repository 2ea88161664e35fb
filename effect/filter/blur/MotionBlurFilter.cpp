/*
 * Builds motion blur by mixing several renders of past moments into a buffer that outlives the
 * frame. preInputVideo plans the moments, stores weight and scene size in members, then queues the
 * preparation of the buffer and one render per moment. An object's own sub-frames come back
 * through filterVideo, which passes them to execute, while a filter object's arrive as finished
 * frames in blendSubFrame; both end in blendIntoMotion. The frame's own call of filterVideo comes
 * last and returns a copy of the buffer. The members must be set before anything is queued, since
 * the queued work reads them.
 */
#include "effect/filter/blur/MotionBlurFilter.h"

#include "core/log/Log.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/control/FrameCopy.h"
#include "effect/filter/Canvases.h"
#include "effect/output/DeferredTargets.h"
#include "media/cache/CacheService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"

#include <algorithm>

namespace Effect {

namespace {

constexpr const char* kPlace = "Effect::MotionBlurFilter::filterVideo";
constexpr std::size_t kWeightedMix = 21; // source x (1 - f) + destination x f
constexpr float kTransparent[4] = {0, 0, 0, 0};

// A side of 0 or less becomes 1, so the conversion to unsigned never sees a negative number and
// the buffer never has an empty side.
uint32_t sceneSide(int32_t side) {
    return static_cast<uint32_t>(std::clamp(side, 1, 16384));
}

// The result points into `target` or its chain and is valid only as long as they are. It is null
// when there is neither a chain nor an object.
const std::shared_ptr<Edit::Object>* chainFront(const Render::RenderVideoTarget& target) {
    if (target.objectChain != nullptr && !target.objectChain->empty())
        return &target.objectChain->front();
    return target.object != nullptr ? &target.object : nullptr;
}

Cache::VramCache* vramCache() {
    Cache::CacheService* caches = Cache::CacheService::Get();
    return caches != nullptr ? &caches->getVramCache() : nullptr;
}

} // namespace

Render::DrawParam MotionBlurFilter::getOutputView(Render::RenderVideoTarget& target) {
    Render::DrawParam view;
    target.getOutputView(view);
    return view;
}

void MotionBlurFilter::preInputVideo(Render::RenderVideoTarget& target) {
    // A render of the sub-frames (this one's or a filter object's) blurs nothing again.
    if (target.subFrameMark != 0 || target.scene == nullptr || target.object == nullptr)
        return;
    // filterVideo reads this later in the frame, so it is set anew for each frame before the early
    // return. Sub-frames return above and leave the frame's value alone.
    skip_ = target.drawParam.cameraControl != nullptr && target.cameraFreeView != 0;
    if (skip_)
        return;
    const int32_t start = target.object->start, end = target.object->end;
    MotionPlan plan;
    if (!planMotion(interval.getValue(target), resolution.getValue(target), target.time, start, end,
                    target.baseFrame, history_, plan))
        return;
    weight_ = plan.weight;
    sceneWidth_ = sceneSide(target.scene->videoWidth);
    sceneHeight_ = sceneSide(target.scene->videoHeight);
    // Queued ahead of the renders, so that the buffer exists, and is emptied if need be, before
    // the first blend.
    if (!target.postObjectTask({&MotionBlurFilter::prepareMotionBuffer, this}))
        return;

    const std::shared_ptr<Edit::Object>* front = chainFront(target);
    pending_ = 0;
    // A filter object's blur replaces the camera's objects waiting below it: the last sub-frame draws
    // them at the frame's time, so they publish their anchors there, and they are not drawn sharp
    // over the blur. "残像" keeps them sharp on top.
    const bool replacesDeferred =
        target.filterObject != 0 && target.drawParam.cameraControl != nullptr && !afterimage.value;
    bool lastQueued = false;
    // Oldest first: the newest render is blended last.
    for (int32_t i = plan.count - 1; i >= 0; --i) {
        // With a count of 3, i runs 2, 1, 0, so i == 0 marks the newest sub-frame.
        const double at = subFrameTime(plan, target.time, i, start, end);
        if (target.filterObject != 0) {
            // Only layers below the filter object are rendered. `lastQueued` is overwritten on
            // each turn and so ends up telling whether the newest sub-frame was queued.
            lastQueued = target.renderSubFrame(at, target.layer - 1, {&MotionBlurFilter::blendSubFrame, this},
                                               replacesDeferred && i == 0);
            continue;
        }
        if (front == nullptr)
            break;
        // The sub-frame gets its own target, so its time does not leak into the frame, and it is
        // cut off from the frame's chain, anchors and deferred objects. `front` still points into
        // the original target and outlives the reset of the copy's chain.
        Render::RenderVideoTarget copy = target;
        copy.objectChain.reset();
        copy.anchorList = nullptr;
        copy.deferredTargets = nullptr;
        // The frame number is the time with its fraction cut off: 12.75 belongs to frame 12.
        copy.frame = static_cast<int32_t>(at);
        copy.time = at;
        // Counted before it is queued: the object thread may draw it at once.
        ++pending_;
        // Nothing will arrive for a render that was not queued, so its count is taken back.
        if (!copy.renderTargetObject(*front))
            --pending_;
    }
    // The waiting objects are dropped only when the newest sub-frame, which draws them instead,
    // was really queued; otherwise they would be missing from the picture.
    if (replacesDeferred && lastQueued && target.deferredTargets != nullptr)
        target.deferredTargets->drop();
}

void MotionBlurFilter::prepareMotionBuffer(void* owner) {
    auto& self = *static_cast<MotionBlurFilter*>(owner);
    Cache::VramCache* cache = vramCache();
    if (cache == nullptr)
        return;
    const auto id = static_cast<uint64_t>(self.id);
    std::shared_ptr<Media::ResourceBuffer> motion =
        cache->getObjectBuffer(id, self.sceneWidth_, self.sceneHeight_);
    // A weight of 0 or less carries nothing over from earlier frames, so a kept buffer is emptied.
    // With a positive weight its content stays and forms the trail.
    if (motion == nullptr)
        cache->createObjectBuffer(id, self.sceneWidth_, self.sceneHeight_);
    else if (self.weight_ <= 0)
        motion->clear(kTransparent);
}

std::shared_ptr<Media::ResourceBuffer> MotionBlurFilter::motionBuffer() {
    Cache::VramCache* cache = vramCache();
    std::shared_ptr<Media::ResourceBuffer> motion =
        cache != nullptr ? cache->getObjectBuffer(static_cast<uint64_t>(id), sceneWidth_, sceneHeight_)
                         : nullptr;
    if (motion == nullptr || motion->texture() == 0) {
        // The exchange lets the warning through once per instance, although this runs for each
        // sub-frame and each frame.
        if (!missingReported_.exchange(true))
            System::Log::warn(kPlace, "no motion frame buffer");
        return nullptr;
    }
    return motion;
}

void MotionBlurFilter::blendIntoMotion(Media::ResourceBuffer& motion, uint32_t source) {
    Media::Direct3DService& device = *direct3DService();
    // The weight is the share of the old content that survives a blend. With 0.75, three renders
    // in a row count 0.14, 0.19 and 0.25, the newest most, and 0.42 of the earlier content
    // remains.
    const float factors[4] = {weight_, weight_, weight_, weight_};
    Media::setResourceTarget(device, motion);
    device.setShaderResource(Media::ShaderStage::Pixel, 0, source);
    shaderSet()->copyTexel.draw((*blendStates())[kWeightedMix].createResource(), factors);
    motion.noteWrite();
}

void MotionBlurFilter::blendSubFrame(void* owner, Media::RenderBuffer& frame) {
    auto& self = *static_cast<MotionBlurFilter*>(owner);
    std::shared_ptr<Media::ResourceBuffer> motion = self.motionBuffer();
    if (motion == nullptr || frame.texture() == 0)
        return;
    // A multisampled texture cannot be read as an ordinary one, so it is first copied into a plain
    // buffer.
    if (frame.multisampled()) {
        static const char kResolveKey = 0;
        std::shared_ptr<Media::ResourceBuffer> resolved =
            copyFrame(*self.direct3DService(), frame, &kResolveKey);
        if (resolved != nullptr)
            self.blendIntoMotion(*motion, resolved->shaderResourceView());
        return;
    }
    self.blendIntoMotion(*motion, frame.shaderResourceView());
}

void MotionBlurFilter::execute(Render::RenderVideoTarget& target, Media::ResourceBuffer* image) {
    std::shared_ptr<Media::ResourceBuffer>& buffer = offscreen_;
    // The buffer is made on first use and resized only when the scene size changes.
    if (buffer == nullptr)
        buffer = std::make_shared<Media::ResourceBuffer>(sceneWidth_, sceneHeight_);
    else if (buffer->getWidth() != sceneWidth_ || buffer->getHeight() != sceneHeight_)
        buffer->resizeTexture(sceneWidth_, sceneHeight_);
    if (buffer->texture() == 0) {
        System::Log::warn(kPlace, "no motion offscreen buffer");
        return;
    }
    std::shared_ptr<Media::ResourceBuffer> motion = motionBuffer();
    if (motion == nullptr)
        return;
    // The object may cover only part of the scene, so pixels of the previous sub-frame would
    // otherwise be blended again.
    buffer->clear(kTransparent);
    {
        Render::CurrentObject current(target);
        if (const std::shared_ptr<Edit::Object>* front = chainFront(target))
            current.set(*front);
        drawObjectToScreenImage(target, *buffer, image);
    }
    blendIntoMotion(*motion, buffer->shaderResourceView());
}

std::shared_ptr<Media::ResourceBuffer>
MotionBlurFilter::filterVideo(Render::RenderVideoTarget& target,
                              std::shared_ptr<Media::ResourceBuffer> image) {
    if (target.subFrameMark != 0) {
        // The object's own sub-frames are drawn before anything else meets it again in this frame.
        if (pending_ <= 0)
            return image;
        --pending_;
        execute(target, image.get());
        // The picture is already in the motion buffer, so the sub-frame has no image to pass on.
        return nullptr;
    }
    // Counts left by sub-frames that never got here are dropped, so that they cannot claim a later
    // render that belongs to someone else.
    pending_ = 0;
    // Written as a negated comparison so that NaN is turned away together with 0.
    if (skip_ || !(interval.getValue(target) > 0))
        return image;
    std::shared_ptr<Media::ResourceBuffer> motion = motionBuffer();
    Media::Direct3DService* device = direct3DService();
    if (motion == nullptr || device == nullptr)
        return image;
    if (target.filterObject == 0) {
        // Anchors are given out from the sharp image's size and must come before the placement is
        // reset below.
        if (target.frameSpaceMark == 0 && image != nullptr)
            target.outputAnchors(static_cast<int32_t>(image->getWidth()),
                                 static_cast<int32_t>(image->getHeight()));
        if (afterimage.value && image != nullptr) {
            // The sharp image stays in the trail of the next frames too.
            Render::CurrentObject current(target);
            if (const std::shared_ptr<Edit::Object>* front = chainFront(target))
                current.set(*front);
            drawObjectToScreenImage(target, *motion, image.get());
        }
        // Each sub-frame was drawn with the object's full transform, so the buffer is already in
        // place on the frame. Leaving the placement as it was would apply the transform a second
        // time.
        target.frameSpaceMark = 1;
        target.fixedSizeMark = 1;
        target.drawParam.resetPlacement();
    }
    // The motion buffer is needed again in the next frame, so a copy goes out and later steps
    // cannot draw over the trail.
    std::shared_ptr<Media::ResourceBuffer> result = copyToCanvas(*device, *motion);
    return result != nullptr ? result : image;
}

} // namespace Effect
