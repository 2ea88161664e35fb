/*
 * Publishes an object's preview handles while a frame renders, and turns drags and key presses on
 * them into new values of the position, zoom and rotation items. createAnchor appends the outline
 * or origin point and the centre, then stops early unless the object has the focus and is the one
 * in the setting window; that object also gets handles, section points and its path. Drags use the
 * matrix and vectors that travel with the anchor: moveAnchor passes size handles to dragSize and
 * moves the position itself for the rest. centerAnchorMode, stored at the start of createAnchor,
 * is read again by createHandles and getAnchorPosition.
 */
#include "effect/anchor/MoveEffect.h"

#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/MovementBase.h"
#include "effect/output/RenderTarget.h"
#include "effect/anchor/AnchorAccess.h"
#include "media/gpu/GpuBuffer.h"

#include <algorithm>
#include <cmath>

namespace Effect {

namespace {

using Anchor::AnchorItem;
using Anchor::Vector4;

// With row vectors, p x (a x b) equals (p x a) x b, so `a` is the transform applied first.
// Swapping the arguments gives a different result.
Media::Matrix4 multiply(const Media::Matrix4& a, const Media::Matrix4& b) {
    Media::Matrix4 out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] + a[r * 4 + 2] * b[8 + c] +
                             a[r * 4 + 3] * b[12 + c];
    return out;
}

bool isStatic(const EffectItemNumber& item) {
    return EffectItemNumber::isDefaultMovement(item.movement);
}

float length3(const Vector4& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

} // namespace

// `inputSize` is written on each path, so callers can pass it on without checking the result. It
// is true just when the returned item belongs to the object's first effect, and createHandles then
// marks the size frame with the InputSize flag.
EffectItemNumber* MoveEffect::getSizeItem(const Edit::Object& object, bool& inputSize) const {
    inputSize = false;
    if (effectType == kOutput && !object.effects.empty() && object.effects.front() &&
        object.effects.front()->effectType == kInput) {
        auto* size = dynamic_cast<EffectItemNumber*>(object.effects.front()->findItem("サイズ"));
        if (size != nullptr && isStatic(*size)) {
            inputSize = true;
            return size;
        }
    }
    return zoomItem;
}

void MoveEffect::createAnchor(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry,
                              int32_t width, int32_t height) {
    AnchorAccess& access = getAnchorAccess();
    // Relaxed order is enough because the flag stands alone and publishes no other data.
    centerAnchorMode.store(access.settings().displayObjectCenterAnchor, std::memory_order_relaxed);
    Anchor::AnchorList& list = *target.anchorList;
    const std::shared_ptr<Edit::Object>& object = target.object;
    const Render::DrawParam view = getObjectView(target);
    const bool focus = isFocusObject(target);

    uint32_t sectionFlags = AnchorItem::SectionPoint;
    uint32_t currentFlags = AnchorItem::ObjectAnchor;
    const bool camera = view.cameraControl && object->camera;
    // Camera and group controls take no part in snapping. For other objects the section points can
    // snap but offer no targets, while the current anchor does both.
    if (!camera && !view.groupControl) {
        sectionFlags |= AnchorItem::Snap;
        currentFlags |= AnchorItem::Snap | AnchorItem::SnapTargets;
    }

    if (object->clipping && (target.anchorMode & Render::RenderVideoTarget::AnchorIcons))
        list.addIcon(object, entry, kClippingIcon, access.isClippingObjectDisplayed() ? 3 : 4);

    const Media::Matrix4 wvp = view.getWorldViewProjectionMatrix();
    const Media::Matrix4 toClip = view.getViewMatrix();
    AnchorItem* current = nullptr;
    if (target.anchorMode & Render::RenderVideoTarget::AnchorPointMode) {
        current = &list.addPoint(object, entry, kObjectAnchor, {0, 0, 0}, wvp, currentFlags);
    } else {
        // The rectangle is centred on the object's own origin: 1280 x 720 gives corners at x =
        // -640 and 640, y = -360 and 360. They run around the edge in order, as a quadrilateral
        // needs.
        const float hw = static_cast<float>(width) / 2;
        const float hh = static_cast<float>(height) / 2;
        const std::array<Vector4, 4> corners{
            {{-hw, hh, 0, 1}, {-hw, -hh, 0, 1}, {hw, -hh, 0, 1}, {hw, hh, 0, 1}}};
        // The screen outline replaces the view-projection with the frame buffer's screen matrix.
        // Without a frame buffer the normal projection stays in use.
        Media::Matrix4 outline = wvp;
        if ((target.anchorMode & Render::RenderVideoTarget::AnchorScreenOutline) &&
            view.frameBuffer != nullptr)
            outline = multiply(view.getObjectMatrix(), view.getScreenMatrix(view.frameBuffer->getWidth(),
                                                                            view.frameBuffer->getHeight()));
        current = &list.addLine(object, entry, kObjectAnchor, corners, outline, currentFlags);
    }
    // `current` points into the list's item vector, or at its scratch item after a rejection, so
    // both fields are filled here, before the next add can grow the vector and move its items.
    // Vector 0 keeps the object's position next to the matrix that projects it.
    current->matrix = toClip;
    current->vectors[0] = {view.ox, view.oy, view.oz, 1};

    // The mask carries over just the two snap bits, so the centre point does not get the
    // ObjectAnchor flag. Without the focus it is marked HoverOnly.
    list.addPointPair(object, entry, {0, 0, 0}, wvp,
                      (focus ? 0u : static_cast<uint32_t>(AnchorItem::HoverOnly)) |
                          (currentFlags & (AnchorItem::Snap | AnchorItem::SnapTargets)));
    if (!focus)
        return;
    if (view.groupControl) {
        const Vector4 colour = access.getStyleColour("CenterGroup").value_or(Vector4{1, 1, 0, 1});
        list.addObjectPoint(object.get(), Anchor::AnchorList::transform(Anchor::Point3{0, 0, 0}, toClip),
                            &colour);
    }
    if (access.getSettingObject() != object)
        return;
    createHandles(target, entry, width, height, view);
    if (!isPositionAnimated())
        return;
    EffectItemNumber* items[3];
    const size_t count = positionItems(items);
    // Each boundary splits the object once more: two boundaries give three sections and the four
    // points 0 to 3, which is why the loop below includes `sections` itself.
    const int32_t sections = static_cast<int32_t>(object->boundaries.size()) + 1;
    size_t maxKeys = 0;
    for (size_t i = 0; i < count; ++i)
        maxKeys = std::max(maxKeys, items[i]->keyValues.size());
    for (int32_t point = 0; point <= sections; ++point) {
        if (!isSectionPointDrawn(point, sections, maxKeys))
            continue;
        bool accepted = false;
        bool shown = true;
        // One item without a key index for this point hides the point, whereas a single item with
        // an editable key is enough to accept it. With no position items `accepted` stays false
        // and nothing is added.
        for (size_t i = 0; i < count; ++i) {
            const int32_t index = sectionKeyIndex(point, sections, items[i]->keyValues.size());
            if (index < 0) {
                shown = false;
                break;
            }
            items[i]->clampValueIndex(index); // an item without keys fails here
            accepted = accepted || items[i]->getMovement().isKeyEditable(*items[i], index);
        }
        if (!shown || !accepted)
            continue;
        // The view has to be evaluated after the time is set, so that the point stands where the
        // object is at that frame. The point number becomes the anchor's id, which tells a section
        // point from the object anchor.
        setTargetTime(target, getPointFrame(*object, point));
        const Render::DrawParam at = getObjectView(target);
        AnchorItem& item =
            list.addPoint(object, entry, point, {0, 0, 0}, at.getWorldViewProjectionMatrix(), sectionFlags);
        item.matrix = at.getViewMatrix();
        item.vectors[0] = {at.ox, at.oy, at.oz, 1};
    }
    addPathAnchor(target);
}

void MoveEffect::createHandles(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry,
                               int32_t width, int32_t height, const Render::DrawParam& view) {
    Anchor::AnchorList& list = *target.anchorList;
    const std::shared_ptr<Edit::Object>& object = target.object;
    AnchorAccess& access = getAnchorAccess();
    // The handles stand at the section point the setting window shows.
    const int32_t sections = static_cast<int32_t>(object->boundaries.size()) + 1;
    // `sections` is at least 1, so the clamp range is valid even for an object without boundaries.
    // With two boundaries the result lies between 0 and 2.
    const int32_t section = std::clamp(access.getCurrentSection(), 0, sections - 1);
    const KeptTime kept(target);
    Render::DrawParam at = view;
    // Inside the shown section the handles follow the current frame. Outside it they are evaluated
    // at the section's first frame, and both the matrix and the origin below come from that view.
    if (target.frame < getPointFrame(*object, section) ||
        target.frame > getPointFrame(*object, section + 1)) {
        setTargetTime(target, getPointFrame(*object, section));
        at = getObjectView(target);
    }
    const Media::Matrix4 toClip = at.getViewMatrix();
    const Anchor::Point3 origin{at.ox, at.oy, at.oz};

    if (at.cameraControl && object->camera) {
        // Each handle is 100 scene units long before projection. X and Z point towards positive
        // values, Y towards negative ones.
        constexpr float kAxisLength = 100;
        const Vector4 base = Anchor::AnchorList::transform(origin, toClip);
        const struct {
            Anchor::Point3 tip;
            uint32_t flags;
        } axes[] = {
            {{origin[0] + kAxisLength, origin[1], origin[2]}, AnchorItem::AxisHandle | AnchorItem::AxisX},
            {{origin[0], origin[1] - kAxisLength, origin[2]}, AnchorItem::AxisHandle | AnchorItem::AxisY},
            {{origin[0], origin[1], origin[2] + kAxisLength}, AnchorItem::AxisHandle | AnchorItem::AxisZ},
        };
        for (const auto& axis : axes)
            list.addSegment(base, Anchor::AnchorList::transform(axis.tip, toClip), object, entry,
                            kObjectAnchor, origin, toClip, axis.flags);
    }

    bool inputSize = false;
    EffectItemNumber* size = getSizeItem(*object, inputSize);
    // A size frame needs an item to change and an object outline drawn in the normal way, so
    // centre-anchor mode, fixed-size or sub-object marks and the screen outline each rule it out.
    if (size != nullptr && !centerAnchorMode.load(std::memory_order_relaxed) && !target.fixedSizeMark &&
        !target.subObjectMark && !(target.anchorMode & Render::RenderVideoTarget::AnchorScreenOutline)) {
        EffectItemNumber* items[3];
        const size_t count = positionItems(items);
        bool allStatic = isStatic(*size);
        for (size_t i = 0; i < count; ++i)
            allStatic = allStatic && isStatic(*items[i]);
        // Items with a movement change over time, so the frame is then offered just on the
        // object's exact start or end frame. If size and position items are all static, any frame
        // will do.
        if (allStatic || target.frame == object->start || target.frame == object->end) {
            // The handler rebuilds the position from the frame: where the position items start (base),
            // how far the position lies from the frame's centre (offset), and the size as a factor.
            Anchor::Point3 base = origin;
            // Removing the items' own values leaves the part of the position they do not control:
            // an origin x of 150 with an item value of 100 gives a base of 50. dragSize subtracts
            // this base again to get back to an item value.
            for (size_t i = 0; i < count; ++i)
                base[i] -= static_cast<float>(items[i]->getValue(target));
            const Media::Matrix4 objectMatrix = at.getObjectMatrix();
            const Vector4 centre = Anchor::AnchorList::transform(Anchor::Point3{0, 0, 0}, objectMatrix);
            // The fourth component holds the size as a factor, so 150 percent is kept as 1.5.
            const Vector4 extra{origin[0] - centre[0], origin[1] - centre[1], origin[2] - centre[2],
                                static_cast<float>(size->getValue(target) * 0.01)};
            list.addRectangle(object, entry, kObjectAnchor, width, height, base, extra, objectMatrix,
                              at.getWorldViewProjectionMatrix(), toClip,
                              inputSize ? AnchorItem::InputSize : 0u);
        }
    }
}

// Distances are tested per axis, so x may snap to one target and y to another. At a width of 1280
// the reach is 8 / 640 = 0.0125. An axis without a match keeps offset 0, and the lower limit of 1
// avoids dividing by zero for an empty preview.
Anchor::Point2 MoveEffect::snapOffset(const std::vector<Anchor::Point2>& sources,
                                      const std::vector<Anchor::Point2>& targets, int32_t width,
                                      int32_t height) {
    const float reachX = kSnapPixels / std::max(static_cast<float>(width) / 2, 1.0f);
    const float reachY = kSnapPixels / std::max(static_cast<float>(height) / 2, 1.0f);
    Anchor::Point2 offset{0, 0};
    for (const Anchor::Point2& s : sources)
        for (const Anchor::Point2& t : targets) {
            if (std::abs(t[0] - s[0]) < reachX)
                offset[0] = t[0] - s[0];
            if (std::abs(t[1] - s[1]) < reachY)
                offset[1] = t[1] - s[1];
        }
    return offset;
}

// Resizes about the opposite corner `a`: the ratio of the new diagonal to the starting one scales
// the size, and the position follows so that `a` stays put. Values are set outright from the
// starting corner, not added step by step. If the point cannot be moved, no item is touched.
void MoveEffect::dragSize(Anchor::AnchorEvent& event, EffectItemNumber* members[3], size_t count) {
    bool inputSize = false;
    EffectItemNumber* size = event.object ? getSizeItem(*event.object, inputSize) : zoomItem;
    Vector4 step;
    if (!moveEventPoint(event, 1, static_cast<float>(event.dx), static_cast<float>(event.dy), step))
        return;
    const Vector4& a = event.vectors[2]; // the opposite corner stays
    const Vector4& b = event.vectors[1]; // the dragged corner now
    const Vector4& c = event.vectors[0]; // the dragged corner at the start
    const Vector4 ca{c[0] - a[0], c[1] - a[1], c[2] - a[2], 0};
    const Vector4 ba{b[0] - a[0], b[1] - a[1], b[2] - a[2], 0};
    constexpr float kMinimum = 16;
    // A corner dragged past the opposite one would still have a growing length, so the direction
    // is tested first and the minimum used instead. With a starting diagonal of 200 the ratio then
    // stops at 16 / 200 = 0.08.
    const bool sameWay = ba[0] * ca[0] + ba[1] * ca[1] + ba[2] * ca[2] > 0;
    const float ratio =
        std::max(sameWay ? length3(ba) : kMinimum, kMinimum) / std::max(length3(ca), kMinimum);
    if (!std::isfinite(ratio))
        return;
    const Vector4& offset = event.vectors[3];
    const Vector4& base = event.vectors[4];
    if (size != nullptr)
        size->setAnchorValue(event, ratio * offset[3] * 100);
    // At ratio 1 the terms give centre plus offset minus base, which is the present item value.
    // With a = -100, ca = 200, zero offset and base, and ratio 1.5, the result is -100 + 150 = 50,
    // the middle of the new span from -100 to 200.
    for (size_t i = 0; i < count; ++i)
        members[i]->setAnchorValue(event, a[i] + ratio / 2 * ca[i] + ratio * offset[i] - base[i]);
}

void MoveEffect::moveAnchor(Anchor::AnchorEvent& event) {
    EffectItemNumber* items[3];
    const size_t count = positionItems(items);
    if (event.flags & AnchorItem::SizeHandle) {
        dragSize(event, items, count);
        return;
    }
    float dx = static_cast<float>(event.dx);
    float dy = static_cast<float>(event.dy);
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;
    AnchorAccess& access = getAnchorAccess();
    if (!(event.flags & AnchorItem::AxisHandle) && access.settings().anchorObjectMoveSnap &&
        (event.flags & AnchorItem::Snap)) {
        access.getSnapPoints(event, snapSources_, snapTargets_);
        // The sources stand where the previous step left them.
        const float w = static_cast<float>(std::max(1, event.displayWidth));
        const float h = static_cast<float>(std::max(1, event.displayHeight));
        // Moves the sources to where this step would land before comparing them. The drag is in
        // pixels with y down and the points are normalised with y up, hence the factor 2 and the
        // minus sign: 64 pixels of 1280 become 0.1.
        for (Anchor::Point2& s : snapSources_) {
            s[0] += 2 * dx / w;
            s[1] -= 2 * dy / h;
        }
        const Anchor::Point2 offset =
            snapOffset(snapSources_, snapTargets_, event.displayWidth, event.displayHeight);
        // Turns the normalised correction back into pixels. A target 0.005 to the right at width
        // 1280 adds 0.005 x 640 = 3.2 pixels to the drag.
        dx += offset[0] * w / 2;
        dy -= offset[1] * h / 2;
    }
    Vector4 delta;
    if (!moveEventPoint(event, 0, dx, dy, delta))
        return;
    if (event.flags & AnchorItem::AxisHandle) {
        const int axis = (event.flags & AnchorItem::AxisX)   ? 0
                         : (event.flags & AnchorItem::AxisY) ? 1
                         : (event.flags & AnchorItem::AxisZ) ? 2
                                                             : -1;
        // A position made of two items has no third one to change, so a Z handle does nothing
        // there. Neither does a handle without an axis flag.
        if (axis >= 0 && static_cast<size_t>(axis) < count)
            items[axis]->addAnchorValue(event, delta[axis]);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        items[i]->addAnchorValue(event, delta[i]);
}

// Direction keys need at least two position items, with 4 and 6 changing the first and 2 and 8 the
// second. An unknown key, or a missing zoom or rotation item, leaves `item` null and changes
// nothing.
void MoveEffect::keyAnchor(Anchor::AnchorEvent& event) {
    const AnchorAccess::Settings settings = getAnchorAccess().settings();
    EffectItemNumber* items[3];
    const size_t count = positionItems(items);
    EffectItemNumber* item = nullptr;
    double delta = 0;
    switch (event.key) {
    case Keypad2:
        item = count >= 2 ? items[1] : nullptr, delta = settings.mediaMoveDelta;
        break;
    case Keypad8:
        item = count >= 2 ? items[1] : nullptr, delta = -settings.mediaMoveDelta;
        break;
    case Keypad4:
        item = count >= 2 ? items[0] : nullptr, delta = -settings.mediaMoveDelta;
        break;
    case Keypad6:
        item = count >= 2 ? items[0] : nullptr, delta = settings.mediaMoveDelta;
        break;
    case KeypadPlus:
        item = zoomItem, delta = settings.mediaZoomDelta;
        break;
    case KeypadMinus:
        item = zoomItem, delta = -settings.mediaZoomDelta;
        break;
    case KeypadMultiply:
        item = rotationItem, delta = settings.mediaRotateDelta;
        break;
    case KeypadDivide:
        item = rotationItem, delta = -settings.mediaRotateDelta;
        break;
    default:
        break;
    }
    if (item != nullptr)
        item->addAnchorValue(event, delta);
}

// Works on a copy, so the context's own draw parameters stay as they were. With two position items
// oz is passed through unchanged.
Render::DrawParam MoveEffect::getControlOutputView(Render::RenderVideoTarget& target) const {
    Render::DrawParam view = target.drawParam;
    EffectItemNumber* items[3];
    const size_t count = positionItems(items);
    float* position[3] = {&view.ox, &view.oy, &view.oz};
    for (size_t i = 0; i < count; ++i)
        *position[i] += static_cast<float>(items[i]->getValue(target));
    return view;
}

// The result is a clip-space vector not yet divided by w, so a caller must check that it is in
// front of the eye before projecting it. In centre-anchor mode the view's cx, cy and cz are
// cleared before the matrix is built.
Anchor::Vector4 MoveEffect::getAnchorPosition(Render::RenderVideoTarget& target, double time) {
    setTargetTime(target, time);
    Render::DrawParam view = getObjectView(target);
    if (centerAnchorMode.load(std::memory_order_relaxed))
        view.cx = view.cy = view.cz = 0;
    return Anchor::AnchorList::transform(Anchor::Point3{0, 0, 0}, view.getWorldViewProjectionMatrix());
}

} // namespace Effect
