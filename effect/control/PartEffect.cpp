#include "effect/control/PartEffect.h"

#include "core/log/Log.h"
#include "effect/EffectDefine.h"
#include "effect/EffectService.h"
#include "effect/control/FrameCopy.h"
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
#include <numbers>
#include <span>
#include <stdexcept>

namespace Effect {

struct PartEffect::Shaders {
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
    float offsetMask[2];
    float inverseMaskSize[2];
    float angleS;
    float angleC;
};
static_assert(sizeof(PartConstants) == 32);

// What each thread's context keeps for the draws: the constant buffers of the two shaders and the
// masks of the last frames.
struct Kept {
    Media::GlBuffer partConstants;
    Media::GlBuffer offsetConstants;
    MaskKeep masks;
};

Kept& kept(Media::Direct3DService& device) {
    static const char key = 0;
    return keptInContext<Kept>(device, &key);
}

int32_t roundHalfAway(double value) {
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
    if (auto* own = dynamic_cast<PartEffect*>(&prototype))
        shaders = own->shaders;
}

bool PartEffect::hasMask() const {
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
    target.drawParam.cameraControl.reset();
    target.drawParam.groupControl.reset();
    Media::RenderBuffer* frame = target.drawParam.frameBuffer;
    Media::Direct3DService* device = direct3DService();
    if (frame == nullptr || device == nullptr || shaders == nullptr)
        return;
    try {
        static const char kCopyKey = 0;
        std::shared_ptr<Media::ResourceBuffer> image = copyFrame(*device, *frame, &kCopyKey);
        if (image == nullptr)
            return;
        target.buildChain(kVideo);
        image = target.filterPass(std::move(image));
        if (image == nullptr || image->texture() == 0)
            return;

        const Render::DrawParam& param = target.drawParam;
        const double frameWidth = frame->getWidth(), frameHeight = frame->getHeight();
        const int32_t offset[2] = {
            roundHalfAway((image->getWidth() - frameWidth) * 0.5 + param.cx - param.ox),
            roundHalfAway((image->getHeight() - frameHeight) * 0.5 + param.cy - param.oy)};
        const double angle = rotation.getValue(target) * std::numbers::pi / 180;
        const int32_t side = roundHalfAway(size.getValue(target));
        const double a = aspect.getValue(target) * 0.01;

        // Without a mask, or with one that covers nothing, the filtered frame goes in whole or not at all.
        const bool degenerate = side < 1 || a <= -1 || a >= 1;
        if (!hasMask() || degenerate) {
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

        std::shared_ptr<Media::ResourceBuffer> maskImage =
            mask.getMaskImage(target, side, side, &kept(*device).masks);
        if (maskImage == nullptr || maskImage->texture() == 0 || maskImage->getWidth() == 0 ||
            maskImage->getHeight() == 0)
            return;
        const double scale =
            side / static_cast<double>(std::max(maskImage->getWidth(), maskImage->getHeight()));
        if (const int32_t radius = roundHalfAway(blur.getValue(target)); radius > 0) {
            // The blur is the registered "ぼかし" filter's.
            auto* operation = findDefaultOperation<BlurOperation>(EffectService::Get());
            if (operation == nullptr) {
                reportFailure("default effect not found");
                return;
            }
            constexpr int32_t kExpand = 0;
            if (std::shared_ptr<Media::ResourceBuffer> blurred =
                    operation->blurBuffer(*maskImage, radius, 0, kExpand))
                maskImage = std::move(blurred);
        }
        double maskWidth = maskImage->getWidth() * scale;
        double maskHeight = maskImage->getHeight() * scale;
        if (a > 0)
            maskWidth *= 1 - a;
        else if (a < 0)
            maskHeight *= 1 + a;

        PartConstants constants{};
        constants.offset[0] = offset[0];
        constants.offset[1] = offset[1];
        constants.offsetMask[0] = static_cast<float>(-frameWidth / 2 - x.getValue(target));
        constants.offsetMask[1] = static_cast<float>(-frameHeight / 2 - y.getValue(target));
        constants.inverseMaskSize[0] = static_cast<float>(1 / maskWidth);
        constants.inverseMaskSize[1] = static_cast<float>(1 / maskHeight);
        constants.angleS = static_cast<float>(std::sin(angle));
        constants.angleC = static_cast<float>(std::cos(angle));

        shaders->load();
        Media::PixelShader& shader = shaders->part;
        Media::GlBuffer& buffer = kept(*device).partConstants;
        shader.uploadConstants(0, buffer, std::as_bytes(std::span(&constants, 1)));
        device->setConstantBuffer(Media::ShaderStage::Pixel, 0, buffer.get());
        device->setSampler(Media::ShaderStage::Pixel, 0, (*samplerStates())[kBorderSampler].createResource());
        const Media::BlendState* blend =
            (*blendStates())[invert.value ? kOutsideMask : kInsideMask].createResource();
        shader.renderResource2(*frame, *image, *maskImage, blend);
    } catch (const std::exception& failure) {
        reportFailure(failure.what());
    }
}

void PartEffect::reportFailure(const char* text) {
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
    return mask.scene >= 0 && mask.scene == scene;
}

bool PartEffect::getReferenceSceneTime(int32_t reference, int32_t frame, double& time) {
    const SceneAccess* scenes = getSceneAccess();
    const std::optional<Cache::SceneInfo> info =
        scenes != nullptr ? scenes->getSceneInfo(reference) : std::nullopt;
    if (fitScene.value) {
        const int64_t frames = info ? static_cast<int64_t>(info->lastFrame) + 1 : 0;
        if (frames > 0)
            time *= static_cast<double>(frame) / static_cast<double>(frames);
    } else if (info && info->videoRate > 0) {
        time = static_cast<double>(frame) * info->videoScale / info->videoRate;
    }
    return true;
}

} // namespace Effect
