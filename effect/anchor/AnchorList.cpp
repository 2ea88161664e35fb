/*
 * Collects anchors: the projecting methods bring points into clip space where needed, drop what is
 * not in front, divide by w and append an item with the result. Only the first count_ entries of
 * items_ are in use; clear lowers count_ but keeps the slots for reuse, which is why append resets
 * a slot before handing it out. Methods that return an item give the scratch item when nothing was
 * added, so callers may write to the result without a check.
 */
#include "effect/anchor/AnchorList.h"

#include <cmath>
#include <utility>

namespace Anchor {

// The initialiser of owner reads the members effect and object, as the parameters are already
// moved from; this needs owner declared after both in the class.
AnchorItem::AnchorItem(int32_t itemKind, uint32_t itemFlags, std::shared_ptr<Edit::Object> itemObject,
                       std::shared_ptr<Effect::EffectBase> itemEffect, int32_t itemId)
    : kind(itemKind), object(std::move(itemObject)), effect(std::move(itemEffect)), id(itemId),
      flags(itemFlags),
      owner(effect ? static_cast<const void*>(effect.get()) : static_cast<const void*>(object.get())) {}

// Moving items_ does not touch count_, so it is zeroed by hand; otherwise the emptied list would
// still count slots it no longer has.
AnchorList::AnchorList(AnchorList&& other) noexcept
    : items_(std::move(other.items_)), count_(std::exchange(other.count_, 0)) {}

AnchorList& AnchorList::operator=(AnchorList&& other) noexcept {
    items_ = std::move(other.items_);
    count_ = std::exchange(other.count_, 0);
    other.items_.clear();
    return *this;
}

Vector4 AnchorList::transform(const Point3& point, const Media::Matrix4& m) {
    return transform(Vector4{point[0], point[1], point[2], 1.0f}, m);
}

// Row vector times matrix, so m[12] to m[15] hold the translation: the point (0, 0, 0) comes out
// as exactly that row.
Vector4 AnchorList::transform(const Vector4& v, const Media::Matrix4& m) {
    Vector4 out{};
    for (int c = 0; c < 4; ++c)
        out[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c] + v[3] * m[12 + c];
    return out;
}

// In front means w / z above 1: w 3 with z 2 passes, w 2 with z 3 does not.
bool AnchorList::isInFront(const Vector4& clip) {
    // Only a comparison that is made and fails rejects: a ratio that is not a number counts as in front.
    return !(clip[3] / clip[2] - 1.0f <= 0.0f);
}

bool AnchorList::project(const Vector4& clip, Point2& out) {
    if (!isInFront(clip))
        return false;
    // A w of 0 is not tested beforehand; it gives an infinity or no number, which the check below
    // rejects.
    const float x = clip[0] / clip[3];
    const float y = clip[1] / clip[3];
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    out = {x, y};
    return true;
}

void AnchorList::clear() {
    // The slots stay, but their shared pointers must go, or an idle list would keep objects and
    // effects alive.
    for (size_t i = 0; i < count_; ++i) {
        items_[i].object.reset();
        items_[i].effect.reset();
    }
    count_ = 0;
}

AnchorItem& AnchorList::append(int32_t kind, uint32_t flags, const std::shared_ptr<Edit::Object>& object,
                               const std::shared_ptr<Effect::EffectBase>& effect, int32_t id,
                               const void* owner) {
    if (count_ == items_.size())
        items_.emplace_back();
    AnchorItem& item = items_[count_++];
    // The slot may still hold an earlier anchor, so each field is set or emptied; a new AnchorItem
    // field needs its reset here too.
    item.kind = kind;
    item.object = object;
    item.effect = effect;
    item.id = id;
    item.flags = flags;
    item.owner = owner;
    item.colour = {};
    item.image = 0;
    item.points.clear();
    item.snapPoints.clear();
    item.matrix = {};
    item.vectors = {};
    item.text.clear();
    item.value = 0;
    item.screenPoints.clear();
    item.centre = {};
    item.radius = 0;
    return item;
}

// The item handed out when nothing was added. It is not counted, so writes to it never reach the
// list; what the previous caller stored in its pointers and lists is released first.
AnchorItem& AnchorList::rejected() {
    scratch_.object.reset();
    scratch_.effect.reset();
    scratch_.points.clear();
    scratch_.snapPoints.clear();
    scratch_.text.clear();
    return scratch_;
}

AnchorItem& AnchorList::addItem(int32_t kind, uint32_t flags, const std::shared_ptr<Edit::Object>& object,
                                const std::shared_ptr<Effect::EffectBase>& effect, int32_t id) {
    // The owner falls back to the object when there is no effect; addProjected stores the effect's
    // address alone.
    const void* owner =
        effect ? static_cast<const void*>(effect.get()) : static_cast<const void*>(object.get());
    return append(kind, flags, object, effect, id, owner);
}

AnchorItem& AnchorList::addProjected(int32_t kind, const std::shared_ptr<Edit::Object>& object,
                                     const std::shared_ptr<Effect::EffectBase>& effect, int32_t id,
                                     const Point3& point, const Media::Matrix4& matrix, uint32_t flags) {
    Point2 projected;
    if (!project(transform(point, matrix), projected))
        return rejected();
    AnchorItem& item = append(kind, flags | AnchorItem::Tooltip, object, effect, id, effect.get());
    item.points.push_back(projected);
    return item;
}

AnchorItem& AnchorList::addPoint(const std::shared_ptr<Edit::Object>& object,
                                 const std::shared_ptr<Effect::EffectBase>& effect, int32_t id,
                                 const Point3& point, const Media::Matrix4& matrix, uint32_t flags) {
    return addProjected(AnchorItem::Point, object, effect, id, point, matrix, flags);
}

AnchorItem& AnchorList::addFilterPoint(const std::shared_ptr<Edit::Object>& object,
                                       const std::shared_ptr<Effect::EffectBase>& effect, int32_t id,
                                       const Point3& point, const Media::Matrix4& matrix, uint32_t flags) {
    return addProjected(AnchorItem::FilterPoint, object, effect, id, point, matrix, flags);
}

AnchorItem& AnchorList::addSmallPoint(const std::shared_ptr<Edit::Object>& object,
                                      const std::shared_ptr<Effect::EffectBase>& effect, int32_t id,
                                      const Point3& point, const Media::Matrix4& matrix, uint32_t flags) {
    return addProjected(AnchorItem::SmallPoint, object, effect, id, point, matrix, flags);
}

namespace {

// The quantity isInFront tests, kept as a number so that addLine can place the cut along an edge.
float frontMargin(const Vector4& v) {
    return v[3] / v[2] - 1.0f;
}

// Corners at the depth of the transformed origin are the ones the snapping offers.
bool isSnapDepth(const Vector4& v, const Media::Matrix4& matrix) {
    // A corner with z 0 gets the depth x * m[2] + y * m[6] + m[14], so the exact comparison holds
    // for a rectangle without tilt and fails for corners turned out of that plane.
    return v[2] == matrix[14];
}

constexpr uint32_t kSnapFlags = AnchorItem::Snap | AnchorItem::SnapTargets;

} // namespace

AnchorItem& AnchorList::addLine(const std::shared_ptr<Edit::Object>& object,
                                const std::shared_ptr<Effect::EffectBase>& effect, int32_t id,
                                const std::array<Vector4, 4>& corners, const Media::Matrix4& matrix,
                                uint32_t flags) {
    std::array<Vector4, 4> v;
    std::array<float, 4> s;
    for (int i = 0; i < 4; ++i) {
        v[i] = transform(corners[i], matrix);
        s[i] = frontMargin(v[i]);
    }
    // Cuts the quad at the front limit: a corner in front is kept, and an edge with one end on
    // each side adds one point. That is at most two per edge, hence the room for 8 below.
    clipped_.clear();
    for (int i = 0; i < 4; ++i) {
        const Vector4& a = v[i];
        const Vector4& b = v[(i + 1) % 4];
        const float sa = s[i];
        const float sb = s[(i + 1) % 4];
        if (!(sa > 0) && !(sb > 0))
            continue;
        if (sa > 0)
            clipped_.push_back(a);
        if ((sa > 0) != (sb > 0)) {
            // The share of the way from a to b: margins 0.5 and -1.5 give 0.25. All four
            // components are blended before the division by w.
            const float t = sa / (sa - sb);
            Vector4 crossing;
            for (int c = 0; c < 4; ++c)
                crossing[c] = a[c] - t * (a[c] - b[c]);
            clipped_.push_back(crossing);
        }
    }
    // Points whose division is not finite drop out like hidden corners.
    Point2 points[8];
    size_t count = 0;
    for (const Vector4& c : clipped_) {
        const float x = c[0] / c[3];
        const float y = c[1] / c[3];
        if (std::isfinite(x) && std::isfinite(y))
            points[count++] = {x, y};
    }
    if (count < 3)
        return rejected();
    AnchorItem& item =
        append(AnchorItem::Area, flags | AnchorItem::Tooltip, object, effect, id, effect.get());
    item.points.assign(points, points + count);
    // Snap points come from the uncut corners, so a crossing made by the cut is not offered.
    if (flags & kSnapFlags) {
        for (const Vector4& c : v) {
            const float x = c[0] / c[3];
            const float y = c[1] / c[3];
            if (isSnapDepth(c, matrix) && std::isfinite(x) && std::isfinite(y))
                item.snapPoints.push_back({x, y});
        }
    }
    return item;
}

void AnchorList::addSegment(const Vector4& base, const Vector4& tip,
                            const std::shared_ptr<Edit::Object>& object,
                            const std::shared_ptr<Effect::EffectBase>& effect, int32_t id,
                            const Point3& point, const Media::Matrix4& matrix, uint32_t flags) {
    Point2 from;
    Point2 to;
    if (!project(base, from) || !project(tip, to))
        return;
    // Compares clip x and y before the division, so a tip that differs from the base only in z or
    // w is dropped too.
    if (base[0] == tip[0] && base[1] == tip[1])
        return;
    // One unit of clip x at the depth of base, 0.25 for w 4; updateScreenPoints measures it to
    // size the handle.
    const float reference = from[0] + 1.0f / base[3];
    if (!std::isfinite(reference))
        return;
    AnchorItem& item = append(AnchorItem::Axis, flags, object, effect, id, effect.get());
    item.points.push_back(from);
    item.points.push_back(to);
    item.points.push_back({reference, from[1]});
    item.matrix = matrix;
    item.vectors[0] = {point[0], point[1], point[2], 1.0f};
    item.vectors[1] = item.vectors[0];
}

// Adds up to four corner handles for a rectangle centred on the origin; 200 by 100 has its corners
// at 100 and 50 to either side. projection decides what is visible and where, while second gives
// the space in which the corners are stored in the item's vectors.
void AnchorList::addRectangle(const std::shared_ptr<Edit::Object>& object,
                              const std::shared_ptr<Effect::EffectBase>& effect, int32_t id, int32_t width,
                              int32_t height, const Point3& extraPoint, const Vector4& extraVector,
                              const Media::Matrix4& second, const Media::Matrix4& projection,
                              const Media::Matrix4& itemMatrix, uint32_t flags) {
    const float hw = static_cast<float>(width) / 2;
    const float hh = static_cast<float>(height) / 2;
    const std::array<Vector4, 4> corners{
        {{-hw, -hh, 0, 1}, {hw, -hh, 0, 1}, {hw, hh, 0, 1}, {-hw, hh, 0, 1}}};
    std::array<Vector4, 4> clip;
    std::array<Vector4, 4> kept;
    std::array<Point2, 4> screen;
    std::array<bool, 4> front;
    for (int i = 0; i < 4; ++i) {
        clip[i] = transform(corners[i], projection);
        kept[i] = transform(corners[i], second);
        // A failed project leaves screen[i] unset, so front[i] must be checked before reading it.
        front[i] = project(clip[i], screen[i]);
    }
    struct Handle {
        int corner, first, second, opposite;
        uint32_t flags;
    };
    // Each row is a corner, its two neighbours, the corner across and the flags added: corner 0
    // lies between 3 and 1, across from 2.
    static constexpr Handle kHandles[4] = {
        {0, 3, 1, 2, 0x2080a0},
        {1, 0, 2, 3, 0x2080c0},
        {2, 1, 3, 0, 0x208120},
        {3, 2, 0, 1, 0x208140},
    };
    const auto sameClip = [&](int a, int b) { return clip[a][0] == clip[b][0] && clip[a][1] == clip[b][1]; };
    for (const Handle& h : kHandles) {
        // The opposite corner may be hidden, since only its stored vector is used and not its
        // place on screen.
        if (!front[h.corner] || !front[h.first] || !front[h.second])
            continue;
        if (sameClip(h.corner, h.first) || sameClip(h.corner, h.second))
            continue;
        AnchorItem& item = append(AnchorItem::Corner, flags | h.flags, object, effect, id, effect.get());
        item.points.push_back(screen[h.corner]);
        item.points.push_back(screen[h.first]);
        item.points.push_back(screen[h.second]);
        item.matrix = itemMatrix;
        item.vectors[0] = kept[h.corner];
        item.vectors[1] = kept[h.corner];
        item.vectors[2] = kept[h.opposite];
        item.vectors[3] = extraVector;
        item.vectors[4] = {extraPoint[0], extraPoint[1], extraPoint[2], 1.0f};
    }
}

// Makes one item per visible run of points: of six points with the second hidden, the lone first
// is taken back and the last four form one item. The items carry the owner but no object or
// effect.
void AnchorList::addPolyline(const void* owner, const Vector4* points, size_t count, const Vector4* colour) {
    const int32_t kind = colour ? AnchorItem::ColorPath : AnchorItem::Path;
    // While a run is open nothing else is appended, so it is the last item and lowering count_
    // removes exactly that one.
    AnchorItem* run = nullptr;
    for (size_t i = 0; i < count; ++i) {
        Point2 projected;
        if (!project(points[i], projected)) {
            // A run of one point is no line: its item is taken back.
            if (run && run->points.size() < 2)
                --count_;
            run = nullptr;
            continue;
        }
        if (!run) {
            run = &append(kind, 0, nullptr, nullptr, 0, owner);
            if (colour)
                run->colour = *colour;
        }
        run->points.push_back(projected);
    }
    // The loop closes runs only at hidden points, so a single point left at the end is taken back
    // here.
    if (run && run->points.size() < 2)
        --count_;
}

void AnchorList::addPointPair(const std::shared_ptr<Edit::Object>& object,
                              const std::shared_ptr<Effect::EffectBase>& effect, const Point3& point,
                              const Media::Matrix4& matrix, uint32_t flags) {
    const Vector4 clip = transform(point, matrix);
    Point2 projected;
    if (!project(clip, projected))
        return;
    AnchorItem& item = append(AnchorItem::ObjectPoint, flags, object, effect, 0, effect.get());
    item.points.push_back(projected);
    if ((flags & kSnapFlags) && isSnapDepth(clip, matrix))
        item.snapPoints.push_back(projected);
}

// Unlike addPointPair, takes a point already in clip space and stores no object, effect or flags;
// a null colour selects the uncoloured kind.
void AnchorList::addObjectPoint(const void* owner, const Vector4& point, const Vector4* colour) {
    Point2 projected;
    if (!project(point, projected))
        return;
    AnchorItem& item = append(colour ? AnchorItem::ColorObjectPoint : AnchorItem::ObjectPoint, 0, nullptr,
                              nullptr, 0, owner);
    if (colour)
        item.colour = *colour;
    item.points.push_back(projected);
}

void AnchorList::addMarker(const void* owner, const Vector4& point) {
    Point2 projected;
    if (!project(point, projected))
        return;
    append(AnchorItem::Marker, 0, nullptr, nullptr, 0, owner).points.push_back(projected);
}

AnchorItem& AnchorList::addIcon(const std::shared_ptr<Edit::Object>& object,
                                const std::shared_ptr<Effect::EffectBase>& effect, int32_t id,
                                int32_t image) {
    AnchorItem& item =
        append(AnchorItem::Icon, AnchorItem::Tooltip | AnchorItem::ScreenFixed | AnchorItem::ClickOnly,
               object, effect, id, effect.get());
    item.image = image;
    // Top left and bottom right, as hitTest reads them. Nothing is projected, so an icon is added
    // whatever the view.
    item.points.push_back({0, 0});
    item.points.push_back({32, 32});
    return item;
}

} // namespace Anchor
