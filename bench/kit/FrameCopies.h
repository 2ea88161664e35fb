#pragma once
// A control that copies the whole frame twice with glCopyImageSubData, into a kept image of its size
// and format and back: the least a pass over the composed frame costs, for the render benches.

#include "effect/EffectBase.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"

#include <epoxy/gl.h>

#include <memory>

namespace Bench {

class FrameCopies : public Effect::EffectBase {
public:
    FrameCopies() : EffectBase("ベンチ複写", kControl, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<FrameCopies>(); }
    void controlVideo(Render::RenderVideoTarget& target) override {
        Media::RenderBuffer& frame = *target.drawParam.frameBuffer;
        const auto width = static_cast<GLsizei>(frame.getWidth()), height = static_cast<GLsizei>(frame.getHeight());
        if (copy_ == nullptr)
            copy_ = std::make_unique<Media::ResourceBuffer>(frame.getWidth(), frame.getHeight(), frame.getFormat());
        frame.renderTargetView(); // after the frame's earlier writes
        glCopyImageSubData(frame.texture(), GL_TEXTURE_2D, 0, 0, 0, 0, copy_->texture(), GL_TEXTURE_2D, 0, 0, 0, 0,
                           width, height, 1);
        glCopyImageSubData(copy_->texture(), GL_TEXTURE_2D, 0, 0, 0, 0, frame.texture(), GL_TEXTURE_2D, 0, 0, 0, 0,
                           width, height, 1);
        frame.noteWrite();
    }

private:
    std::unique_ptr<Media::ResourceBuffer> copy_;
};

} // namespace Bench
