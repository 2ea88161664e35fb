#include "effect/control/CameraControl.h"

#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/anchor/AnchorAccess.h"
#include "effect/output/RenderTarget.h"

#include <algorithm>
#include <cmath>

namespace Effect {

namespace {

using Anchor::AnchorItem;
using Anchor::Vector4;

constexpr float kTwoPi = 6.2831853f;
// Radians of turn per pixel of drag.
constexpr float kTurnPerPixel = kTwoPi * 0.0005f;
// Pixels of camera travel per pixel of drag when zooming.
constexpr float kZoomPerPixel = 8;
constexpr float kShortestDistance = 4;
// The pitch stays off the poles, where yaw would lose its meaning.
constexpr float kLowestPitch = 0.001f;
constexpr float kHighestPitch = 3.1405928f;
// The free view camera keeps its target at least this far in front of its eye.
constexpr float kFreeViewTargetDistance = 256;

bool isLayerLocked(const Edit::Scene* scene, int32_t layer) {
    return scene != nullptr && scene->getLayer(layer).properties->lock;
}

bool isFinite(const Vector4& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]);
}

// The section point the frame stands on (the last one at the object's end), else the object anchor.
int32_t pointAtFrame(const Edit::Object& object, int32_t frame) {
    const auto last = static_cast<int32_t>(object.boundaries.size()) + 1;
    if (frame == object.end)
        return last;
    for (int32_t point = 0; point < last; ++point)
        if (AnchorEffectBase::getPointFrame(object, point) == frame)
            return point;
    return AnchorEffectBase::kObjectAnchor;
}

// The unit vector from the orbit centre to the eye.
Vector4 orbitDirection(float pitch, float yaw) {
    return {std::sin(pitch) * std::sin(yaw), std::cos(pitch), std::sin(pitch) * std::cos(yaw), 0};
}

// Puts the context's draw parameters back when it goes: the handles evaluate the camera's own view.
class KeptView {
public:
    explicit KeptView(Render::RenderVideoTarget& target) : target_(target), view_(target.drawParam) {}
    ~KeptView() { target_.drawParam = view_; }
    KeptView(const KeptView&) = delete;
    KeptView& operator=(const KeptView&) = delete;

private:
    Render::RenderVideoTarget& target_;
    Render::DrawParam view_;
};

} // namespace

void CameraControl::drawAnchor(Render::RenderVideoTarget& target, int32_t width, int32_t height) {
    if (target.anchorList == nullptr || !target.object)
        return;
    const auto& effects = target.object->effects;
    const auto found =
        std::find_if(effects.begin(), effects.end(), [this](const auto& e) { return e.get() == this; });
    if (found != effects.end() && !lock && !isLayerLocked(target.scene, target.layer)) {
        addCameraWidget(target, *found);
        if (!freeView) {
            const KeptTime keptTime(target);
            const KeptView keptView(target);
            createAnchor(target, *found, width, height);
        }
    }
    // The first control built the camera chain; a context that comes without it gets its own.
    if (target.objectChain == nullptr || target.objectChain->empty() ||
        target.objectChain->front() != target.object)
        target.buildChain(kCamera);
    target.mediaAnchorPass(kCamera, width, height);
}

void CameraControl::addCameraWidget(Render::RenderVideoTarget& target,
                                    const std::shared_ptr<EffectBase>& entry) {
    Anchor::AnchorList& list = *target.anchorList;
    const CameraRecord& used = recordInUse();
    const Vector4 eye{used.eye[0], used.eye[1], used.eye[2], 1};
    const Vector4 aim{used.target[0], used.target[1], used.target[2], 1};
    if (isFocusObject(target))
        pushObjectPoint(list, entry, {aim[0], aim[1], aim[2]}, viewProjection);

    const int32_t id = pointAtFrame(*target.object, target.frame);
    if (target.beforeCameraPassMark != 0) {
        const int32_t image = freeView ? 0 : mayEditKeys(target.object.get(), id) ? 1 : 2;
        // The icon's value tells the click which way to switch.
        list.addIcon(target.object, entry, kFreeViewIcon, image).value = freeView ? 1 : 0;
    }

    const float dx = eye[0] - aim[0];
    const float dy = eye[1] - aim[1];
    const float dz = eye[2] - aim[2];
    AnchorItem& item = list.addItem(AnchorItem::View, AnchorItem::RawOffset, target.object, entry, id);
    item.matrix = viewProjection;
    item.vectors[0] = {static_cast<float>(targetX.getValue(target)),
                       static_cast<float>(targetY.getValue(target)),
                       static_cast<float>(targetZ.getValue(target)), 1};
    item.vectors[1] = aim;
    item.vectors[2] = {std::atan2(std::sqrt(dx * dx + dz * dz), dy), std::atan2(dx, dz),
                       std::sqrt(dx * dx + dy * dy + dz * dz), relativeTarget && !freeView ? 1.0f : 0.0f};
    // The drag runs on the main thread while the next frame may rewrite the frame state: it learns
    // the view from the anchor.
    item.value = freeView ? 1 : 0;
}

bool CameraControl::mayEditKeys(const Edit::Object* object, int32_t id) const {
    const EffectItemNumber* items[] = {&x, &y, &z, &targetX, &targetY, &targetZ};
    if (id == kObjectAnchor)
        return std::none_of(std::begin(items), std::end(items),
                            [](const EffectItemNumber* item) { return item->keyValues.size() >= 2; });
    if (object == nullptr || id < 0 || id > kLastSectionPoint)
        return false;
    const size_t points = object->boundaries.size() + 2;
    return std::all_of(std::begin(items), std::end(items), [points](const EffectItemNumber* item) {
        return item->keyValues.size() <= 1 || item->keyValues.size() == points;
    });
}

bool CameraControl::anchorEvent(Anchor::AnchorEvent& event) {
    AnchorAccess& access = getAnchorAccess();
    // A lock set while the handles were up still keeps every edit out.
    const bool locked = lock || (event.object != nullptr &&
                                 isLayerLocked(access.getCurrentScene(), event.object->layerIndex));
    switch (event.type) {
    case Anchor::AnchorEvent::Drag:
    case Anchor::AnchorEvent::Key:
        return locked || MoveEffect::anchorEvent(event);
    case Anchor::AnchorEvent::Click:
        if (event.id != kFreeViewIcon)
            return MoveEffect::anchorEvent(event);
        access.setCameraFreeView(event.value == 0);
        return true;
    case Anchor::AnchorEvent::RightDrag:
        // Only the widget carries the orbit in its vectors.
        if (!locked && (event.flags & AnchorItem::RawOffset) != 0)
            dragCamera(event);
        return true;
    default:
        return MoveEffect::anchorEvent(event);
    }
}

void CameraControl::dragCamera(Anchor::AnchorEvent& event) {
    AnchorAccess& access = getAnchorAccess();
    const bool shift = access.isShiftDown();
    const bool control = access.isControlDown();
    const auto dx = static_cast<float>(event.dx);
    const auto dy = static_cast<float>(event.dy);
    Vector4& offset = event.vectors[0];
    Vector4& centre = event.vectors[1];
    Vector4& orbit = event.vectors[2]; // pitch, yaw, distance, relative flag
    EffectItemNumber* position[] = {&x, &y, &z};
    EffectItemNumber* aim[] = {&targetX, &targetY, &targetZ};

    if (orbit[3] == 1.0f) {
        // The target rides with the camera: the whole camera moves.
        Vector4 move{0, 0, 0, 0};
        if (control) {
            Vector4 along = offset;
            float length = std::sqrt(along[0] * along[0] + along[1] * along[1] + along[2] * along[2]);
            if (!(length > 0) || !std::isfinite(length))
                along = {0, 0, 1, 0}, length = 1;
            for (int i = 0; i < 3; ++i)
                move[i] = along[i] / length * -dy * kZoomPerPixel;
            if (!isFinite(move))
                return;
            for (int i = 0; i < 3; ++i)
                centre[i] += move[i];
        } else if (!moveEventPoint(event, 1, -dx, -dy, move)) {
            return;
        }
        if (!mayEditKeys(event.object.get(), event.id))
            return;
        for (int i = 0; i < 3; ++i)
            position[i]->addAnchorValue(event, move[i]);
        return;
    }

    Vector4 next = orbit;
    if (shift) {
        Vector4 pan;
        if (!moveEventPoint(event, 1, dx, dy, pan))
            return;
        for (int i = 0; i < 3; ++i)
            offset[i] += pan[i];
    } else if (control) {
        next[2] = std::max(kShortestDistance, next[2] + dy * kZoomPerPixel);
    } else {
        next[1] += dx * kTurnPerPixel;
        next[0] = std::clamp(next[0] + dy * kTurnPerPixel, kLowestPitch, kHighestPitch);
    }
    const Vector4 toEye = orbitDirection(next[0], next[1]);
    Vector4 eye{0, 0, 0, 1};
    for (int i = 0; i < 3; ++i)
        eye[i] = centre[i] + next[2] * toEye[i];
    if (!isFinite(eye) || !isFinite(next))
        return;
    orbit = next;

    if (event.value != 0) {
        Edit::Scene* scene = access.getCurrentScene();
        if (scene == nullptr)
            return;
        // A target close to the eye would make the free view turn about a point it almost sits on.
        const float reach = std::max(next[2], kFreeViewTargetDistance);
        Edit::DisplayCamera& camera = scene->displayCamera;
        camera.position = eye;
        for (int i = 0; i < 3; ++i)
            camera.target[i] = eye[i] - reach * toEye[i];
        camera.target[3] = 1;
        return;
    }
    if (!mayEditKeys(event.object.get(), event.id))
        return;
    for (int i = 0; i < 3; ++i)
        position[i]->setAnchorValue(event, eye[i]);
    if (shift)
        for (int i = 0; i < 3; ++i)
            aim[i]->setAnchorValue(event, offset[i]);
}

} // namespace Effect
