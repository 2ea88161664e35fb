/*
 * Filters a copy of the composed frame and blends the result back through a mask. controlVideo
 * copies the frame, builds and runs the filter chain on the copy, works out how the result lies
 * over the frame, then lets the mask's state decide between no draw, a plain whole-frame draw and
 * a masked blend. The shader holder comes from createResource or, through shareResource, from a
 * prototype; buffers and masks are kept per drawing context. Exceptions from that work end in one
 * log line per object.
 */
#include "effect/control/PartEffect.h"

#include "core/log/Log.h"
#include "effect/EffectDefine.h"
#include "effect/EffectService.h"
#include "effect/control/FrameCopy.h"
#include "effect/filter/picture/MaskShape.h"
#include "effect/input/ImageLoad.h"
#include "effect/output/BufferFilters.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/Shader.h"
#include "media/gpu/ShaderCompile.h"
#include "media/gpu/ShaderSet.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <span>
#include <stdexcept>

namespace Effect {

struct PartEffect::Shaders {
    // If loading throws, the flag stays unset, so a later draw tries again.
    std::once_flag once;
    Media::PixelShader part;

    void load() {
        std::call_once(once, [this] { part.loadFromMemory(Media::requireBuiltInShader("partFilter")); });
    }
};

namespace {

constexpr const char* kPlace = "Effect::PartEffect::controlVideo";

// Entries of the shared state lists.
constexpr std::size_t kBorderSampler = 0; // linear, transparent black border
constexpr std::size_t kOutsideMask = 5;   // source x (1 - m) + destination x m
constexpr std::size_t kInsideMask = 6;    // source x m + destination x (1 - m)

// The layout of the shader's constant0.
struct PartConstants {
    int32_t offset[2];
    MaskPlacement mask;
};
// The struct is uploaded byte for byte, so a member added or moved here has to be matched in the
// shader.
static_assert(sizeof(PartConstants) == 32);

// What each thread's context keeps for the draws: the constant buffers of the two shaders and the
// masks of the last frames.
struct Kept {
    Media::GlBuffer partConstants;
    Media::GlBuffer offsetConstants;
    MaskKeep masks;
};

Kept& kept(Media::Direct3DService& device) {
    // Only the address matters: it is the key that finds this Kept in the context.
    static const char key = 0;
    return keptInContext<Kept>(device, &key);
}

int32_t roundHalfAway(double value) {
    // Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int32_t>(std::lround(value));
}

} // namespace

PartEffect::PartEffect() : MoveXYAnchorEffect(kName, kControl, kVideo) {
    objectType = kVideo;
    category = "画面効果";
    positionGroup = &group;
}

void PartEffect::createResource() {
    shaders = std::make_shared<Shaders>();
}

void PartEffect::shareResource(EffectBase& prototype) {
    // A prototype of another type leaves shaders as it was; while that is null, controlVideo draws
    // nothing.
    if (auto* own = dynamic_cast<PartEffect*>(&prototype))
        shaders = own->shaders;
}

bool PartEffect::hasMask() const {
    // Figure 0 and scene 0 count as chosen; negative numbers mean none.
    return mask.figure >= 0 || mask.scene >= 0 || !mask.path.empty();
}

void PartEffect::preInputVideo(Render::RenderVideoTarget& target) {
    mask.requestPreload(target);
}

Render::DrawParam PartEffect::getOutputView(Render::RenderVideoTarget& target) {
    Render::DrawParam view = target.drawParam;
    view.ox = view.oy = view.oz = 0;
    view.cx = view.cy = view.cz = 0;
    return view;
}

void PartEffect::controlVideo(Render::RenderVideoTarget& target) {
    // Cleared ahead of the early returns, so neither control stays in the draw parameters even
    // when nothing is drawn.
    target.drawParam.cameraControl.reset();
    target.drawParam.groupControl.reset();
    Media::RenderBuffer* frame = target.drawParam.frameBuffer;
    Media::Direct3DService* device = direct3DService();
    if (frame == nullptr || device == nullptr || shaders == nullptr)
        return;
    try {
        static const char kCopyKey = 0;
        // The frame is the destination of the final draw, so the filters need a separate image to
        // read.
        std::shared_ptr<Media::ResourceBuffer> image = copyFrame(*device, *frame, &kCopyKey);
        if (image == nullptr)
            return;
        target.buildChain(kVideo);
        image = target.filterPass(std::move(image));
        if (image == nullptr || image->texture() == 0)
            return;

        // Read after the filter pass, so that changes the filters made to the centre or position
        // count in the offset.
        const Render::DrawParam& param = target.drawParam;
        const double frameWidth = frame->getWidth(), frameHeight = frame->getHeight();
        // Where the frame's top left corner lies in the filtered image, in whole pixels. A blur
        // that widens 1920 to 1940 with cx and ox equal gives 10.
        const int32_t offset[2] = {
            roundHalfAway((image->getWidth() - frameWidth) * 0.5 + param.cx - param.ox),
            roundHalfAway((image->getHeight() - frameHeight) * 0.5 + param.cy - param.oy)};
        // Without a mask, or with one that covers nothing, the filtered frame goes in whole or not at all.
        std::shared_ptr<Media::ResourceBuffer> maskImage;
        MaskPlacement placement{};
        const MaskState state =
            hasMask() ? prepareMask(target, {&x, &y, &rotation, &size, &aspect, &blur, &mask}, frameWidth,
                                    frameHeight, false, &kept(*device).masks, maskImage, placement)
                      : MaskState::CoversNothing;
        if (state == MaskState::NoImage)
            return;
        if (state == MaskState::CoversNothing) {
            // Equal values mean the whole frame is filtered: no mask and not inverted, or an empty
            // mask inverted. The two other pairs leave the frame untouched.
            if (hasMask() != invert.value)
                return;
            Media::PixelShader& copy = shaderSet()->copyOffset;
            const int32_t constants[2] = {offset[0], offset[1]};
            Media::GlBuffer& buffer = kept(*device).offsetConstants;
            copy.uploadConstants(0, buffer, std::as_bytes(std::span(constants)));
            device->setConstantBuffer(Media::ShaderStage::Pixel, 0, buffer.get());
            copy.renderResource(*frame, *image);
            return;
        }

        PartConstants constants{};
        constants.offset[0] = offset[0];
        constants.offset[1] = offset[1];
        constants.mask = placement;

        // Reached only with a usable mask; the plain copy above does not need this shader.
        shaders->load();
        Media::PixelShader& shader = shaders->part;
        Media::GlBuffer& buffer = kept(*device).partConstants;
        shader.uploadConstants(0, buffer, std::as_bytes(std::span(&constants, 1)));
        device->setConstantBuffer(Media::ShaderStage::Pixel, 0, buffer.get());
        // Reads beyond an image's edge give transparent black instead of stretched edge pixels.
        device->setSampler(Media::ShaderStage::Pixel, 0, (*samplerStates())[kBorderSampler].createResource());
        // With m = 0.25 the normal state mixes 0.25 filtered with 0.75 frame; the inverted one
        // swaps the shares.
        const Media::BlendState* blend =
            (*blendStates())[invert.value ? kOutsideMask : kInsideMask].createResource();
        shader.renderResource2(*frame, *image, *maskImage, blend);
    } catch (const std::exception& failure) {
        reportFailure(failure.what());
    }
}

void PartEffect::reportFailure(const char* text) {
    // exchange returns the old value, so just one caller logs even if two fail at once.
    if (!failureReported_.exchange(true))
        System::Log::warn(kPlace, "%s", text);
}

void PartEffect::createAnchor(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry,
                              int32_t width, int32_t height) {
    if (hasMask())
        MoveXYAnchorEffect::createAnchor(target, entry, width, height);
}

bool PartEffect::canDropFile(const void*, const std::string& path) {
    return ImageLoad::isImageFile(path);
}

bool PartEffect::isReferenceScene(int32_t scene) {
    // The sign test keeps a negative scene number from matching when no scene is chosen.
    return mask.scene >= 0 && mask.scene == scene;
}

bool PartEffect::getReferenceSceneTime(int32_t reference, int32_t frame, double& time) {
    return maskSceneTime(fitScene.value, reference, frame, time);
}

} // namespace Effect
