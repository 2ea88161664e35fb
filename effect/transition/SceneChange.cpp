/*
 * Draws the change from a "before" picture to the current one directly on the frame buffer, which
 * already holds the current picture when drawing starts. preInputVideo has to run first to request
 * the before frame; controlVideo then looks it up, usually copies it, gathers the settings and
 * calls either a function from the table or the mask wipe. A transition that moves the current
 * picture or draws beneath it copies the target first, because its own drawing overwrites it. The
 * copies belong to the drawing context and are reused from frame to frame, while the shaders are
 * shared between effect instances and loaded on the first draw.
 */
#include "effect/transition/SceneChange.h"

#include "core/log/Log.h"
#include "edit/model/Object.h"
#include "effect/EditCommandAccess.h"
#include "effect/EffectDefine.h"
#include "effect/EffectService.h"
#include "effect/output/BufferFilters.h"
#include "effect/output/RenderTarget.h"
#include "media/draw/ResourceService.h"
#include "media/draw/TransitionList.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderCompile.h"
#include "media/gpu/ShaderSet.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <numbers>
#include <span>
#include <stdexcept>
#include <string>

namespace Effect {

// Instances that share this set also share its once flag, so the shaders are built once for all of
// them.
struct SceneChange::Shaders {
    std::once_flag once;
    std::unique_ptr<Media::PixelShader> slice, offset, randomLine, wipe;

    void load() {
        // If a load throws, the flag stays unset and the next frame tries all four again.
        std::call_once(once, [this] {
            const auto make = [](const char* name) {
                auto shader = std::make_unique<Media::PixelShader>();
                shader->loadFromMemory(Media::requireBuiltInShader(name));
                return shader;
            };
            slice = make("sceneSlice");
            offset = make("sceneOffset");
            randomLine = make("sceneRandomLine");
            wipe = make("wipeBlend");
        });
    }
};

namespace {

using Params = SceneChange::SceneChangeParams;

// Entries of the shared blend state list.
constexpr std::size_t kWipe = 5;
constexpr std::size_t kWipeReversed = 6;
constexpr std::size_t kFactorMix = 21; // source x (1 - factor) + destination x factor

const Media::BlendState* blendEntry(const Params& p, std::size_t index) {
    return (*p.effect->blendStates())[index].createResource();
}

int32_t width(const Params& p) {
    return static_cast<int32_t>(p.target->getWidth());
}

int32_t height(const Params& p) {
    return static_cast<int32_t>(p.target->getHeight());
}

// The divisions of the strip transitions: 1 .. H / 2, and 1 for a frame of one row.
uint32_t stripCount(const Params& p) {
    // The inner max keeps the upper bound at 1 or more, since std::clamp needs its bounds in
    // order. With 1080 rows, a setting of 1000 gives 540 strips and a setting of 0 gives 1.
    const int32_t most = std::max(1, height(p) / 2);
    return static_cast<uint32_t>(std::clamp(p.divisions, 1, most));
}

// The clear goes straight to the device, so the write is noted on the target by hand, as in
// crossFade.
void clearTarget(const Params& p, const float color[4]) {
    p.effect->direct3DService()->clearRenderTarget(p.target->renderTargetView(), color);
    p.target->noteWrite();
}

// The copies a transition draws from, kept by the drawing context so that a frame makes no buffer.
struct Copies {
    std::unique_ptr<Media::ResourceBuffer> before, current, mask;
};

Copies& keptCopies(Media::Direct3DService& device) {
    // The address of this variable, not its value, is the key of the context's slot.
    static const char key = 0;
    std::shared_ptr<void>& slot = device.contextScratch(&key);
    if (!slot)
        slot = std::make_shared<Copies>();
    return *static_cast<Copies*>(slot.get());
}

// The result refers to the kept buffer, so the next copy into the same slot overwrites it. The
// before and current pictures have separate slots because most moving transitions need both at
// once.
Media::ResourceBuffer& copyOf(Media::RenderBuffer& frame, std::unique_ptr<Media::ResourceBuffer>& kept) {
    if (kept == nullptr)
        kept = std::make_unique<Media::ResourceBuffer>(frame.getWidth(), frame.getHeight());
    frame.copyInto(*kept);
    return *kept;
}

// A copy of the target as it is now.
Media::ResourceBuffer& copyTarget(const Params& p) {
    // Call this before clearing or replacing the target; afterwards the current picture is gone.
    return copyOf(*p.target, keptCopies(*p.effect->direct3DService()).current);
}

void replaceTarget(const Params& p, Media::ResourceBuffer& image) {
    p.effect->shaderSet()->copyTexel.renderResource(*p.target, image);
}

// The image fades out as the factor rises: at 0.25 the target becomes 75 % image and 25 % of what
// it held.
void mix(const Params& p, Media::ResourceBuffer& image, float factor) {
    const float factors[4] = {factor, factor, factor, factor};
    p.effect->shaderSet()->copyTexel.renderResourceBlendFactor(*p.target, image, blendEntry(p, kFactorMix),
                                                               factors);
}

// The bytes are passed as they lie in memory, so the members of Constants must match the shader's
// layout. The callers pad theirs to 16 bytes, the unit of a Direct3D constant buffer.
template <class Constants>
void bindConstants(const Params& p, Media::PixelShader& shader, const Constants& constants) {
    const Media::ConstantRange range = shader.streamConstants(0, std::as_bytes(std::span(&constants, 1)));
    p.effect->direct3DService()->setConstantBuffer(Media::ShaderStage::Pixel, 0, range);
}

// The image moved by (-x, -y): pixel p shows texel p + (x, y); pixels without a texel keep the target.
void drawOffset(const Params& p, Media::ResourceBuffer& image, int32_t x, int32_t y) {
    const int32_t offset[4] = {x, y, 0, 0};
    bindConstants(p, *p.shaders->offset, offset);
    p.shaders->offset->renderResource(*p.target, image);
}

void drawWithParam(const Params& p, Media::ResourceBuffer& image, Render::DrawParam param, bool blendOver) {
    param.frameBuffer = p.target;
    p.effect->drawImageWithParam(param, *p.target, &image, blendOver);
}

// std::lround takes halves away from zero, so -2.5 becomes -3.
int32_t roundPixels(double value) {
    return static_cast<int32_t>(std::lround(value));
}

// ---- the transitions

void crossFade(const Params& p) {
    // A copy exists here only when the before frame is multisampled. Otherwise the frame is read
    // through its own view and the same mix is set up by hand, without the cost of a copy.
    if (p.before != nullptr) {
        mix(p, *p.before, p.progress);
        return;
    }
    Media::Direct3DService& device = *p.effect->direct3DService();
    const float factors[4] = {p.progress, p.progress, p.progress, p.progress};
    Media::setRenderTarget(device, *p.target);
    device.setShaderResource(Media::ShaderStage::Pixel, 0, p.beforeFrame->shaderResourceView());
    p.effect->shaderSet()->copyTexel.draw(blendEntry(p, kFactorMix), factors);
    p.target->noteWrite();
}

void fadeThrough(const Params& p, const float color[4]) {
    // x runs from 0 to 2. Below 1 the before picture fades into the colour; from 1 on the colour
    // fades into the current picture. Progress 0.25 gives half before and half colour, and 0.75
    // gives half colour and half current.
    float x = 2 * p.progress;
    if (x < 1) {
        clearTarget(p, color);
        mix(p, *p.before, x);
        return;
    }
    // This overwrites the kept copy and not the before frame itself; the before picture is no
    // longer needed in this half.
    p.before->clear(color);
    mix(p, *p.before, x - 1);
}

void fadeBlack(const Params& p) {
    const float black[4] = {0, 0, 0, 1};
    fadeThrough(p, black);
}

void fadeWhite(const Params& p) {
    const float white[4] = {1, 1, 1, 1};
    fadeThrough(p, white);
}

void slice(const Params& p) {
    // With a width of 1920 and progress 0.25 the travel is 480 forward and 1440 reversed.
    // Reversed, the current picture is the one that moves, and its travel ends at 0, over the
    // before picture.
    const float travel = static_cast<float>(width(p)) * (p.reverse ? 1 - p.progress : p.progress);
    // Converting a negative float to an unsigned integer is undefined, hence the floor at 0.
    const auto x = static_cast<uint32_t>(std::max(0.0f, travel));
    const uint32_t constants[4] = {p.vertical ? 0 : x, p.vertical ? x : 0, stripCount(p), 0};
    Media::ResourceBuffer* moved = p.before;
    // The order matters: the current picture is saved before the before picture takes its place on
    // the target.
    if (p.reverse) {
        moved = &copyTarget(p);
        replaceTarget(p, *p.before);
    }
    bindConstants(p, *p.shaders->slice, constants);
    p.shaders->slice->renderResource(*p.target, *moved);
}

void randomLine(const Params& p) {
    const uint32_t n = stripCount(p);
    struct {
        float ratio;
        // Only one of the two divisions is set, depending on the direction; the other stays 0.
        uint32_t divideX, divideY, unused;
    } constants{p.progress, p.vertical ? n : 0, p.vertical ? 0 : n, 0};
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    if (resources == nullptr)
        throw std::runtime_error("no drawing resources for the random lines");
    Media::ResourceBuffer& noise = resources->noiseTexture(resources->permutationNoise);
    bindConstants(p, *p.shaders->randomLine, constants);
    p.shaders->randomLine->renderResource2(*p.target, *p.before, noise, nullptr);
}

void slide(const Params& p) {
    const double a = p.angle * std::numbers::pi / 180;
    const double f = p.reverse ? 1 - p.progress : p.progress;
    const double w = width(p), h = height(p);
    double dx, dy;
    // Finds the shift along the angle that takes the picture just out of the frame: the side
    // reached first sets the full width or height, and the other component follows from the slope.
    // At 1920 x 1080 and 45 degrees the height decides, giving (1080, 1080). The divisor cannot be
    // zero in either branch, because the comparison picks the side whose sine or cosine is
    // non-zero.
    if (std::abs(h * std::cos(a)) > std::abs(w * std::sin(a))) {
        dx = std::cos(a) <= 0 ? -w : w;
        dy = w * std::sin(a) / std::abs(std::cos(a));
    } else {
        dx = h * std::cos(a) / std::abs(std::sin(a));
        dy = std::sin(a) <= 0 ? -h : h;
    }
    Media::ResourceBuffer* moved = p.before;
    if (p.reverse) {
        moved = &copyTarget(p);
        replaceTarget(p, *p.before);
    }
    // drawOffset moves against its arguments, so angle 0 sends the picture to the left and 90
    // sends it up.
    drawOffset(p, *moved, roundPixels(dx * f), roundPixels(dy * f));
}

void push(const Params& p) {
    // These are drawOffset shifts, so a positive dx pushes to the left and the negative dy pushes
    // downward.
    double dx = p.vertical ? 0 : width(p), dy = p.vertical ? -height(p) : 0;
    if (p.reverse)
        dx = -dx, dy = -dy;
    const double f = p.progress;
    Media::ResourceBuffer& current = copyTarget(p);
    const float clear[4] = {0, 0, 0, 0};
    clearTarget(p, clear);
    drawOffset(p, *p.before, roundPixels(dx * f), roundPixels(dy * f));
    // The current picture trails by one full frame. At width 1920 and progress 0.25 the before
    // picture is shifted left by 480 and the current one still sits 1440 to the right.
    drawOffset(p, current, roundPixels((f - 1) * dx), roundPixels((f - 1) * dy));
}

void swap(const Params& p) {
    const double turn = p.progress * std::numbers::pi;
    // The sideways shift is 0 at both ends and a third of the frame at the middle, and the two
    // pictures take it in opposite directions.
    float l = static_cast<float>(0.33 * std::sin(turn) * (p.vertical ? height(p) : width(p)));
    if (p.reverse)
        l = -l;
    const auto c = static_cast<float>(std::cos(turn));
    Media::ResourceBuffer& current = copyTarget(p);
    const float clear[4] = {0, 0, 0, 0};
    clearTarget(p, clear);
    Render::DrawParam before, after;
    if (p.vertical)
        before.oy = l, after.oy = -l;
    else
        before.ox = -l, after.ox = l;
    // The depths trade places along the cosine: before goes from 0 to 1024 and after from 1024 to
    // 0, meeting at 512 halfway.
    before.oz = (1 - c) * 512;
    after.oz = (1 + c) * 512;
    // The picture with the larger oz is drawn first so that the other lands over it; the order
    // flips where the depths cross.
    if (p.progress < 0.5f) {
        drawWithParam(p, current, after, false);
        drawWithParam(p, *p.before, before, false);
    } else {
        drawWithParam(p, *p.before, before, false);
        drawWithParam(p, current, after, false);
    }
}

void shrinkTurn(const Params& p) {
    // Reversed, x falls from 1 to 0 and the current picture arrives over the before one, instead
    // of the before picture leaving over the current one.
    const float x = p.reverse ? 1 - p.progress : p.progress;
    Render::DrawParam param;
    param.rz = 360 * x;
    // The square makes depth and fading start slowly: at x = 0.5 the picture has turned 180
    // degrees, stands at depth 2048 and keeps an alpha of 0.75.
    param.oz = x * x * 1024 * 8;
    param.alpha = 1 - x * x;
    if (!p.reverse) {
        drawWithParam(p, *p.before, param, true);
        return;
    }
    Media::ResourceBuffer& current = copyTarget(p);
    replaceTarget(p, *p.before);
    drawWithParam(p, current, param, true);
}

void turn(const Params& p) {
    Media::ResourceBuffer& current = copyTarget(p);
    const float clear[4] = {0, 0, 0, 0};
    clearTarget(p, clear);
    float degrees = 180 * p.progress * (p.reverse ? -1 : 1);
    Media::ResourceBuffer* shown = p.before;
    // The pictures change at 90 degrees, when the shown one is edge-on. The extra 180 keeps the
    // current picture from appearing mirrored: forward it runs from 270 to 360, reversed from 90
    // to 0.
    if (p.progress >= 0.5f) {
        degrees += 180;
        shown = &current;
    }
    Render::DrawParam param;
    (p.vertical ? param.rx : param.ry) = degrees;
    drawWithParam(p, *shown, param, true);
}

void cubeTurn(const Params& p) {
    Media::ResourceBuffer& current = copyTarget(p);
    const float clear[4] = {0, 0, 0, 0};
    clearTarget(p, clear);
    const auto side = static_cast<float>(p.vertical ? height(p) : width(p));
    const float d = p.reverse ? -90.0f : 90.0f;
    // Each picture is a cube face turning about an axis half a side away along z, which is the
    // distance from a cube's centre to its face.
    const auto face = [&](Media::ResourceBuffer& image, float degrees) {
        Render::DrawParam param;
        param.oz = side / 2;
        param.cz = side / 2;
        (p.vertical ? param.rx : param.ry) = degrees;
        drawWithParam(p, image, param, true);
    };
    // The faces stay 90 degrees apart: at progress 0.25 they stand at 22.5 and -67.5. The one
    // turned further away is drawn first, so the one facing the viewer lands on top.
    if (p.progress < 0.5f) {
        face(current, (p.progress - 1) * d);
        face(*p.before, p.progress * d);
    } else {
        face(*p.before, p.progress * d);
        face(current, (p.progress - 1) * d);
    }
}

// The before frame up to the middle, the current one after it, blurred by the registry's filter
// through `blur` (operation, source) and put in place of the target; without the filter one warning.
template <class Operation, class Blur> void blurBorrowed(const Params& p, const Blur& blur) {
    auto* operation = findDefaultOperation<Operation>(EffectService::Get());
    if (operation == nullptr) {
        p.effect->reportFailure("default effect not found");
        return;
    }
    // The current picture is blurred from a copy, so the target is not read while it is replaced.
    Media::ResourceBuffer& source = p.progress < 0.5f ? *p.before : copyTarget(p);
    const std::shared_ptr<Media::ResourceBuffer> blurred = blur(*operation, source);
    // Without a result the target keeps the current picture.
    if (blurred != nullptr)
        replaceTarget(p, *blurred);
}

// Rises from 0 at the start to 1 at the middle and falls back to 0, with 0.5 at progress 0.25. The
// blur is therefore strongest where blurBorrowed switches pictures, which hides the cut.
float towardsMiddle(const Params& p) {
    return 1 - std::abs(2 * p.progress - 1);
}

void radialBlur(const Params& p) {
    blurBorrowed<RadialBlurOperation>(p, [&](RadialBlurOperation& operation, Media::ResourceBuffer& source) {
        float centreX = 0, centreY = 0;
        return operation.radialBlurBuffer(source, centreX, centreY, towardsMiddle(p) * 80, 0, 0, true);
    });
}

void blurThrough(const Params& p) {
    blurBorrowed<BlurOperation>(p, [&](BlurOperation& operation, Media::ResourceBuffer& source) {
        // The amount peaks at 400 at the middle; progress 0.25 gives 200.
        return operation.blurBuffer(source, roundPixels(towardsMiddle(p) * 400), 0, 2);
    });
}

// The position in this table is the value of the kind item, used for the option list, the item
// flags and the dispatch, so reordering entries changes what a stored value means. Entry 0 has to
// stay the cross-fade, since controlVideo skips the copy of the before frame for it. The number is
// the mask of settings the transition offers, tested in isItemEnabled.
constexpr std::array<SceneChange::SceneChangeDefine, SceneChange::kWipeBase> kDefines = {{
    {"クロスフェード", crossFade, 0},
    {"暗転", fadeBlack, 0},
    {"ホワイトアウト", fadeWhite, 0},
    {"スライス", slice, 37},
    {"ランダムライン", randomLine, 36},
    {"スライド", slide, 3},
    {"押し出し", push, 33},
    {"スワップ", swap, 33},
    {"縮小回転", shrinkTurn, 1},
    {"回転", turn, 33},
    {"キューブ回転", cubeTurn, 33},
    {"放射ブラー", radialBlur, 0},
    {"ぼかし", blurThrough, 0},
}};

// One mask for all wipes, whichever pattern is chosen.
constexpr uint32_t kWipeFlags = 17;

} // namespace

const std::array<SceneChange::SceneChangeDefine, SceneChange::kWipeBase>& SceneChange::getDefines() {
    return kDefines;
}

const std::shared_ptr<OptionList>& SceneChange::getTransitionList() {
    // Built once, on the first call. The wipes are added only if the resource service and its list
    // exist by then.
    static const std::shared_ptr<OptionList> list = [] {
        std::shared_ptr<OptionList> made = OptionList::create(kName);
        for (std::size_t i = 0; i < kDefines.size(); ++i)
            made->addItem(static_cast<int32_t>(i), kDefines[i].name);
        if (Resource::ResourceService* resources = Resource::ResourceService::Get();
            resources != nullptr && resources->transitionList != nullptr) {
            const Resource::TransitionList& wipes = *resources->transitionList;
            // Wipe k gets the value kWipeBase + k; controlVideo subtracts the base again to find
            // the pattern.
            for (std::size_t k = 0; k < wipes.size(); ++k)
                made->addItem(kWipeBase + static_cast<int32_t>(k), wipes.at(k).name);
        }
        return made;
    }();
    return list;
}

// A negative value offers none of the optional settings. Values from kWipeBase up get the wipe
// mask without a check that the pattern exists.
uint32_t SceneChange::getItemFlags(int32_t value) {
    if (value < 0)
        return 0;
    return value < kWipeBase ? kDefines[static_cast<std::size_t>(value)].flags : kWipeFlags;
}

float SceneChange::getProgress(const Render::RenderVideoTarget& target) {
    if (!target.object)
        return 0;
    const Edit::Object& object = *target.object;
    // The floor of 1 avoids a division by zero for an object whose start and end coincide. With
    // start 100 and end 110, time 105 gives 0.5.
    const double length = std::max(1, object.end - object.start);
    const double progress = (target.time - object.start) / length;
    // A time that is not finite counts as progress 0; times outside the object are held at 0 or 1.
    return static_cast<float>(std::clamp(std::isfinite(progress) ? progress : 0.0, 0.0, 1.0));
}

SceneChange::SceneChange()
    : EffectBase(kName, kControl, kVideo), kind(itemList, "種類", 0, getTransitionList()) {
    objectType = kNone;
    category = "シーンチェンジ";
    filterObject = true;
    kind.notifyChange = 1;
    // Sets the mask for the initial kind, so isItemEnabled answers correctly before any change
    // event.
    updateItemState();
}

void SceneChange::createResource() {
    // Only the empty set is made here; loading waits for controlVideo.
    shaders = std::make_shared<Shaders>();
}

void SceneChange::shareResource(EffectBase& prototype) {
    // A prototype of another type leaves the pointer as it was, and controlVideo draws nothing
    // while it is null.
    if (auto* own = dynamic_cast<SceneChange*>(&prototype))
        shaders = own->shaders;
}

void SceneChange::requestBeforeFrame(Render::RenderVideoTarget& target) {
    if (!target.object)
        return;
    // Asks for the frame just before the object starts, limited by the layer below this one. The
    // result stays in preInput until controlVideo reads it.
    target.preInput = target.renderBeforeFrame(target.object->start - 1, target.time, target.layer - 1);
}

Media::RenderBuffer* SceneChange::findBeforeFrame(const Render::RenderVideoTarget& target,
                                                  const char* place) {
    if (!target.preInput) {
        System::Log::warn(place, "no before frame buffer");
        return nullptr;
    }
    Media::RenderBuffer* beforeFrame = Render::RenderVideoTarget::getBeforeFrame(*target.preInput);
    if (beforeFrame == nullptr)
        System::Log::warn(place, "invalid before frame buffer");
    return beforeFrame;
}

void SceneChange::preInputVideo(Render::RenderVideoTarget& target) {
    requestBeforeFrame(target);
}

void SceneChange::controlVideo(Render::RenderVideoTarget& target) {
    Media::RenderBuffer* beforeFrame = findBeforeFrame(target, "Effect::SceneChange::controlVideo");
    // Leaving early keeps the frame as it is, so the current picture shows without a transition.
    if (beforeFrame == nullptr)
        return;
    Media::RenderBuffer* frame = target.drawParam.frameBuffer;
    if (frame == nullptr || shaders == nullptr)
        return;
    // A failure while loading or drawing must not end the render: it is reported and the frame
    // stays as far as it was drawn.
    try {
        shaders->load();
        SceneChangeParams params;
        params.effect = this;
        params.shaders = shaders.get();
        params.beforeFrame = beforeFrame;
        // Only the cross-fade leaves the before frame as it is: it reads the frame itself.
        if (kind.value != 0 || beforeFrame->multisampled())
            params.before = &copyOf(*beforeFrame, keptCopies(*direct3DService()).before);
        // From here on, before is null only for a cross-fade whose frame is not multisampled; the
        // other transitions use it without a check.
        params.target = frame;
        params.progress = getProgress(target);
        params.angle = static_cast<int32_t>(std::lround(angle.getValue(target)));
        params.divisions = static_cast<int32_t>(std::lround(divisions.getValue(target)));
        params.blur = static_cast<int32_t>(std::lround(blur.getValue(target)));
        params.vertical = vertical.value;
        params.reverse = reverse.value;
        params.keepAspect = keepAspect.value;
        // Wipes are taken out first, which also keeps the table lookup below within its bounds.
        if (kind.value >= kWipeBase) {
            wipe(params, kind.value - kWipeBase);
            return;
        }
        const SceneChangeDefine* define =
            kind.value >= 0 ? &kDefines[static_cast<std::size_t>(kind.value)] : nullptr;
        if (define == nullptr || define->func == nullptr) {
            System::Log::warn("Effect::SceneChange::controlVideo", "no scene change func");
            return;
        }
        define->func(params);
    } catch (const std::exception& failure) {
        reportFailure(failure.what());
    }
}

// The atomic exchange lets only the first failure of this instance reach the log, even with
// several threads. Later failures stay silent, whatever their text, so a broken transition does
// not log on each frame.
void SceneChange::reportFailure(const char* text) {
    if (!failureReported_.exchange(true))
        System::Log::warn("Effect::SceneChange::controlVideo", "%s", text);
}

void SceneChange::wipe(const SceneChangeParams& params, int32_t pattern) {
    constexpr const char* kPlace = "Effect::SceneChange::wipe";
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    const Resource::TransitionList* wipes = resources != nullptr ? resources->transitionList.get() : nullptr;
    std::unique_ptr<Media::ResourceBuffer>& mask = keptCopies(*direct3DService()).mask;
    bool drawn = false;
    if (wipes != nullptr && pattern >= 0 && static_cast<std::size_t>(pattern) < wipes->size()) {
        // Reversing runs the mask backwards and also selects the opposite blend entry below; the
        // two belong together.
        const float progress = params.reverse ? 1 - params.progress : params.progress;
        if (mask == nullptr)
            mask = std::make_unique<Media::ResourceBuffer>(params.target->getWidth(),
                                                           params.target->getHeight());
        drawn = wipes->at(static_cast<std::size_t>(pattern))
                    .drawWipeImage(*mask, params.target->getWidth(), params.target->getHeight(), progress,
                                   params.blur, params.keepAspect);
    }
    // Reached when there is no list, the pattern is out of range or the mask could not be drawn.
    // The target is still untouched and keeps the current picture.
    if (!drawn) {
        System::Log::warn(kPlace, "no scene change mask");
        return;
    }
    params.shaders->wipe->renderResource2(*params.target, *params.before, *mask,
                                          blendEntry(params, params.reverse ? kWipeReversed : kWipe));
}

bool SceneChange::itemEvent(const EffectEvent& event) {
    if (event.kind != EffectEvent::ItemChanged)
        return false;
    // The mask is refreshed before the windows are rebuilt, so that they can ask isItemEnabled for
    // the new state.
    updateItemState();
    rebuildSettingWindows(event.scope);
    return true;
}

void SceneChange::updateItemState() {
    enabledItems_ = getItemFlags(kind.value);
}

bool SceneChange::isItemEnabled(const EffectItem& item) const {
    // Items are recognised by address. One that is not listed here, such as the kind itself, is
    // always enabled.
    const struct {
        const EffectItem* item;
        uint32_t flag;
    } rows[] = {{&reverse, ReverseItem}, {&angle, AngleItem},       {&divisions, DivisionItem},
                {&blur, BlurItem},       {&keepAspect, AspectItem}, {&vertical, VerticalItem}};
    for (const auto& row : rows)
        if (row.item == &item)
            return (enabledItems_ & row.flag) != 0;
    return true;
}

} // namespace Effect
