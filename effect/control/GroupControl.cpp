/*
 * Places groups of objects, scales groups of sounds, and runs filters over the whole frame or mix
 * composed so far. A group stores its combined result in itself (groupMatrix, groupProjection and
 * identity, or gains), and a group nested in it reads those fields through the context's
 * groupControl. The outer group's control call must therefore run first in a frame, or the inner
 * one combines with stale values. FilterObject works differently: it copies the frame or mix,
 * sends the copy through the filter chain and writes the result back over the original.
 */
#include "effect/control/GroupControl.h"

#include "core/log/Log.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectDefine.h"
#include "effect/control/FrameCopy.h"
#include "effect/output/ObjectDrawing.h"
#include "media/audio/AudioBuffer.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Effect {

namespace {

using Media::Matrix4;
using ObjectDrawing::multiply;

// Only the object's first effect is examined. Null means that there is no object, that it has no
// effects, or that it starts with something other than a GroupControl. The pointer does not own
// the group, so the object has to outlive its use.
const GroupControl* enclosingGroup(const std::shared_ptr<Edit::Object>& object) {
    if (object == nullptr || object->effects.empty())
        return nullptr;
    return dynamic_cast<const GroupControl*>(object->effects.front().get());
}

// The entry of `effect` in the context's object, which the anchors are published under.
std::shared_ptr<EffectBase> entryOf(const Render::RenderTargetBase& target, const EffectBase& effect) {
    if (target.object != nullptr)
        for (const std::shared_ptr<EffectBase>& entry : target.object->effects)
            if (entry.get() == &effect)
                return entry;
    return nullptr;
}

} // namespace

// ---- グループ制御

GroupControl::GroupControl() : MoveEffect(kName, kControl, kVideo) {
    objectType = kVideo;
    category = "オブジェクト制御";
    positionGroup = &group;
    zoomItem = &zoom;
    rotationItem = &rotationZ;
}

void GroupControl::controlVideo(Render::RenderVideoTarget& target) {
    const auto at = [&target](const EffectItemNumber& item) { return item.getValue(target); };
    const double px = at(x), py = at(y), pz = at(z);
    const double ax = at(rotationX), ay = at(rotationY), az = at(rotationZ), scale = at(zoom);
    // X and Y are left out on purpose: a group that is merely shifted still counts as identity,
    // though its matrix carries the shift. The comparison is exact, so a rotation of 360 does not
    // count.
    const bool own = scale == 100 && pz == 0 && az == 0 && ay == 0 && ax == 0;
    // RotZ x RotY x RotX x S x T(X, Y, Z): a member point turns about Z, Y and X, scales, then moves.
    // The scale is uniform, so it is the object matrix of those values.
    Render::DrawParam place;
    place.rx = static_cast<float>(ax);
    place.ry = static_cast<float>(ay);
    place.rz = static_cast<float>(az);
    place.sx = place.sy = place.sz = static_cast<float>(scale * 0.01);
    place.ox = static_cast<float>(px);
    place.oy = static_cast<float>(py);
    place.oz = static_cast<float>(pz);
    const Matrix4 local = place.getObjectMatrix();
    if (const GroupControl* outer = enclosingGroup(target.drawParam.groupControl)) {
        // With row vectors the left matrix acts first, so a member goes through this group and
        // then the outer one. A member at x = 10 under zoom 200 and X = 5 lands at 25; an outer
        // zoom of 50 with X = 100 takes it to 112.5.
        groupMatrix = multiply(local, outer->groupMatrix);
        // Nested groups inherit the outermost group's projection unchanged, and one non-neutral
        // group in the nesting clears identity for those inside it.
        groupProjection = outer->groupProjection;
        identity = outer->identity && own;
        return;
    }
    groupMatrix = local;
    const Media::RenderBuffer* frame = target.drawParam.frameBuffer;
    // The projection takes X and Y alone; Z, rotation and zoom reach members through groupMatrix.
    Render::DrawParam screen;
    screen.ox = static_cast<float>(px);
    screen.oy = static_cast<float>(py);
    // An empty frame buffer projects as a one-pixel one rather than dividing by zero.
    groupProjection = screen.getScreenMatrix(frame != nullptr ? std::max(frame->getWidth(), 1u) : 1u,
                                             frame != nullptr ? std::max(frame->getHeight(), 1u) : 1u);
    identity = own;
}

void GroupControl::drawAnchor(Render::RenderVideoTarget& target, int32_t width, int32_t height) {
    if (target.anchorList == nullptr)
        return;
    // The entry is null when this effect is not in the context's object, and no anchor is made
    // then.
    if (std::shared_ptr<EffectBase> entry = entryOf(target, *this))
        createAnchor(target, entry, width, height);
}

Render::DrawParam GroupControl::getOutputView(Render::RenderVideoTarget& target) {
    return getControlOutputView(target);
}

// ---- グループ制御(音声)

void GroupAudioControl::controlAudio(Render::RenderAudioTarget& target) {
    const auto v = static_cast<float>(volume.getValue(target) * 0.01);
    const auto b = static_cast<float>(balance.getValue(target));
    // Balance lowers the opposite side and never raises its own: at volume 100, balance 50 gives
    // left 0.5 and right 1, and balance -100 gives left 1 and right 0.
    Media::Volume out{v, v};
    if (b > 0)
        out.left = v * (100 - b) * 0.01f;
    else if (b < 0)
        out.right = v * (100 + b) * 0.01f;
    if (target.groupControl != nullptr && !target.groupControl->effects.empty()) {
        if (const auto* outer = dynamic_cast<const GroupAudioControl*>(target.groupControl->effects.front().get())) {
            // The outer gains already include those of the groups around it, so one multiplication
            // per side covers any nesting depth.
            out.left *= outer->gains.left;
            out.right *= outer->gains.right;
        }
    }
    gains = out;
}

// ---- フィルタオブジェクト

void FilterObject::initDefine(EffectDefine& define) {
    define.hiddenFromMenus = true;
}

namespace {

// Sets the filter-object mode for the span of a slot.
template <class Target> struct FilterObjectMode {
    Target& target;
    explicit FilterObjectMode(Target& t) : target(t) { target.filterObject = 1; }
    // Runs on early returns and exceptions too. It writes 0 rather than the earlier value, so
    // these guards must not be nested on one target.
    ~FilterObjectMode() { target.filterObject = 0; }
    FilterObjectMode(const FilterObjectMode&) = delete;
    FilterObjectMode& operator=(const FilterObjectMode&) = delete;
};

void clearToBackground(Render::RenderVideoTarget& target, Media::RenderBuffer& frame) {
    float colour[4] = {0, 0, 0, 0};
    if (target.scene != nullptr) {
        const auto& background = target.scene->background;
        // The colour is premultiplied: red 1 at alpha 0.5 is cleared as 0.5. Without a scene the
        // frame becomes transparent black.
        colour[0] = background.r * background.a;
        colour[1] = background.g * background.a;
        colour[2] = background.b * background.a;
        colour[3] = background.a;
    }
    Media::Direct3DService::Get()->clearRenderTarget(frame.renderTargetView(), colour);
    frame.noteWrite();
}

} // namespace

// The chain is built here, ahead of the pre-input pass; controlVideo calls filterPass without
// building one.
void FilterObject::preInputVideo(Render::RenderVideoTarget& target) {
    FilterObjectMode mode(target);
    target.buildChain(kVideo);
    target.preInputPass();
}

void FilterObject::controlVideo(Render::RenderVideoTarget& target) {
    constexpr const char* kPlace = "Effect::FilterObject::controlVideo";
    FilterObjectMode mode(target);
    // Cleared before the filters run, so an enclosing camera or group does not act on the
    // full-frame image.
    target.drawParam.cameraControl.reset();
    target.drawParam.groupControl.reset();
    target.updateExtendedColour();
    Media::RenderBuffer* frame = target.drawParam.frameBuffer;
    if (frame == nullptr || frame->texture() == 0)
        return;
    static const char kCopyKey = 0;
    // The filters get a copy because the frame itself is the destination at the end. If no copy
    // can be made, the frame stays as composed.
    std::shared_ptr<Media::ResourceBuffer> image = copyFrame(*Media::Direct3DService::Get(), *frame, &kCopyKey);
    if (image == nullptr)
        return;
    image = target.filterPass(std::move(image));
    // Once the filters have run, a missing or unusable image replaces the frame with the
    // background instead of leaving the unfiltered picture.
    if (image == nullptr) {
        System::Log::warn(kPlace, "no filter frame buffer");
        clearToBackground(target, *frame);
        return;
    }
    if (image->getWidth() != frame->getWidth() || image->getHeight() != frame->getHeight() ||
        image->texture() == 0) {
        System::Log::warn(kPlace, "different frame buffer size");
        clearToBackground(target, *frame);
        return;
    }
    // glCopyImageSubData converts nothing and needs compatible formats and equal sample counts, so
    // other cases take the drawing path below.
    if (image->getFormat() == frame->getFormat() && !frame->multisampled()) {
        frame->renderTargetView(); // waits for another context's writes to the frame
        image->shaderResourceView(); // and to the image
        glCopyImageSubData(image->texture(), GL_TEXTURE_2D, 0, 0, 0, 0, frame->texture(), GL_TEXTURE_2D, 0, 0, 0,
                           0, static_cast<GLsizei>(frame->getWidth()), static_cast<GLsizei>(frame->getHeight()), 1);
        // The copy went straight through GL, so the write has to be noted by hand.
        frame->noteWrite();
        return;
    }
    // Another format, or samples to fill: drawn 1:1 at the frame centre, replacing what is there.
    drawImageWithParam(getOutputView(target), *frame, image.get(), false);
}

// Anchors are laid out in the scene's video size, not in the size passed in; without a scene there
// are none.
void FilterObject::drawAnchor(Render::RenderVideoTarget& target, int32_t, int32_t) {
    if (target.scene != nullptr)
        target.filterAnchorPass(target.scene->videoWidth, target.scene->videoHeight);
}

// Starts from a fresh DrawParam and takes over just the frame buffer, so no position, zoom or
// rotation from the context shifts the full-frame image.
Render::DrawParam FilterObject::getOutputView(Render::RenderVideoTarget& target) {
    Render::DrawParam view;
    view.frameBuffer = target.drawParam.frameBuffer;
    return view;
}

void FilterObject::preInputAudio(Render::RenderAudioTarget& target) {
    FilterObjectMode mode(target);
    target.buildChain(kAudio);
    target.preInputPass();
}

void FilterObject::controlAudio(Render::RenderAudioTarget& target) {
    constexpr const char* kPlace = "Effect::FilterObject::controlAudio";
    FilterObjectMode mode(target);
    target.groupControl.reset();
    if (target.buffer == nullptr)
        return;
    Media::AudioBuffer& mix = *target.buffer;
    const uint32_t length = mix.getLength();
    const int32_t channels = mix.getChannels();
    Media::AudioBufferPtr copy = target.takeBuffer(length, channels);
    for (int32_t channel = 0; channel < channels; ++channel)
        std::copy_n(mix.getBuffer(channel), length, copy->getBuffer(channel));
    // The filters receive the copy, so mix still holds the unfiltered sound. Both failure paths
    // below return before the clear and leave it audible, unlike the video path, which blanks the
    // frame.
    Media::AudioBufferPtr result = target.filterPass(std::move(copy));
    if (result == nullptr) {
        System::Log::warn(kPlace, "no filter audio buffer");
        return;
    }
    if (result->getLength() != length || result->getChannels() != channels) {
        System::Log::warn(kPlace, "different audio buffer size");
        return;
    }
    // Clearing first makes the result replace the mix rather than add to it; the target's left and
    // right volumes are applied in the same step.
    mix.clear();
    mix.mix(*result, target.volumeLeft, target.volumeRight);
}

} // namespace Effect
