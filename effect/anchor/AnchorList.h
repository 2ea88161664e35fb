#pragma once

// The preview handles one rendered frame publishes: effects, scripts and the preview itself append
// items while the frame renders; the list then travels with the frame to the preview, which lays the
// items out, hit-tests and draws them. Points are stored in normalised device coordinates (x and y from
// -1 to +1, y up).
//
// Projection: a point p with matrix M (row vectors) gives v = p x M; v is in front of the eye unless
// w / z - 1 > 0 is false, and is stored as (x / w, y / w). A point whose stored coordinates would not
// be finite is rejected like one behind the eye, so the preview never sees NaN or infinity.
//
// Storage: clear() keeps the items and their point storage for the next frame, so a list that is
// refilled every frame stops allocating once it has seen its largest frame.
//
// Threads: filled by one render thread at a time, read on the main thread after the hand-over; no lock.
// Ownership: items hold shared references to their object and effect; the owner address is a key only.

#include "effect/anchor/AnchorEvent.h"
#include "media/gpu/Matrix4.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Media {
class Bitmap;
}

namespace Resource {
class BitmapList;
}

namespace Anchor {

using Point2 = std::array<float, 2>;
using Point3 = std::array<float, 3>;

struct AnchorItem {
    enum Kind : int32_t {
        Icon = 1,
        ObjectPoint = 2,
        ColorObjectPoint = 3,
        Axis = 4,
        Corner = 5,
        FilterPoint = 6,
        SmallPoint = 7,
        Point = 8,
        Area = 9,
        ColorPath = 10,
        Path = 11,
        Marker = 12,
        Guide = 13,
        View = 14,
    };
    enum Flag : uint32_t {
        AxisX = 0x4,
        AxisY = 0x8,
        AxisZ = 0x10,
        Tooltip = 0x8000,
        ObjectAnchor = 0x10000,
        ScreenFixed = 0x20000,
        ClickOnly = 0x40000,
        SectionPoint = 0x80000,
        AxisHandle = 0x100000,
        SizeHandle = 0x200000,
        InputSize = 0x400000,
        Snap = 0x2000000,
        SnapTargets = 0x4000000,
        Hidden = 0x8000000,
        NoHit = 0x10000000,
        HoverOnly = 0x20000000,
        RawOffset = 0x40000000,
    };

    AnchorItem() = default;
    AnchorItem(int32_t itemKind, uint32_t itemFlags, std::shared_ptr<Edit::Object> itemObject,
               std::shared_ptr<Effect::EffectBase> itemEffect, int32_t itemId);
    AnchorItem(AnchorItem&&) = default;
    AnchorItem& operator=(AnchorItem&&) = default;
    AnchorItem(const AnchorItem&) = delete;
    AnchorItem& operator=(const AnchorItem&) = delete;

    int32_t kind = 0;
    std::shared_ptr<Edit::Object> object;
    std::shared_ptr<Effect::EffectBase> effect;
    int32_t id = 0;
    uint32_t flags = 0;
    const void* owner = nullptr;
    Vector4 colour{};
    int32_t image = 0;
    std::vector<Point2> points;
    std::vector<Point2> snapPoints;
    Media::Matrix4 matrix{};
    std::array<Vector4, 5> vectors{}; // A to E
    std::string text;
    int32_t value = 0;
    // Filled by the preview's layout.
    std::vector<Point2> screenPoints;
    Point2 centre{};
    float radius = 0;

    // ---- the preview's side, in pixels of its control (main thread)
    // Screen point i = centre + point i scaled; then the kind's adjustments: a thin area is widened,
    // a corner handle pushed out to 16 px from its neighbours, an axis handle's tip set one reference
    // step from its base with its pixels-to-units scale in vector C.
    void updateScreenPoints(const Point2& origin, float scaleX, float scaleY);
    // Kind 9: a rectangle of at least 16 x 16 px along the longest edge, or a 16 px square on one spot.
    void widenArea();
    bool hitTest(float x, float y) const;
    // The layout left what the kind needs: enough points, every value finite and within reach of
    // the screen. Items that fail are neither hit nor drawn.
    bool hasUsableLayout() const;
    // Object, effect, id and flags all equal.
    bool isSameAnchor(const AnchorItem& other) const {
        return object == other.object && effect == other.effect && id == other.id && flags == other.flags;
    }
    // The icon's picture; null for an index outside 0..4, logged once.
    const Media::Bitmap* getImageBitmap(Resource::BitmapList& images) const;
};

class AnchorList {
public:
    AnchorList() = default;
    AnchorList(AnchorList&&) noexcept;
    AnchorList& operator=(AnchorList&&) noexcept;

    // ---- the add operations; all append ----
    // Kind 8 (6, 7) with flags | 0x8000. On rejection nothing is added and the scratch item (not in the
    // list) is returned, so that callers may set fields unconditionally.
    AnchorItem& addPoint(const std::shared_ptr<Edit::Object>& object,
                         const std::shared_ptr<Effect::EffectBase>& effect, int32_t id, const Point3& point,
                         const Media::Matrix4& matrix, uint32_t flags);
    AnchorItem& addFilterPoint(const std::shared_ptr<Edit::Object>& object,
                               const std::shared_ptr<Effect::EffectBase>& effect, int32_t id,
                               const Point3& point, const Media::Matrix4& matrix, uint32_t flags);
    AnchorItem& addSmallPoint(const std::shared_ptr<Edit::Object>& object,
                              const std::shared_ptr<Effect::EffectBase>& effect, int32_t id,
                              const Point3& point, const Media::Matrix4& matrix, uint32_t flags);
    // The quadrilateral of the four corners through the matrix, clipped at the eye plane: kind 9 with
    // flags | 0x8000, rejected when fewer than three corners remain. With 0x2000000 or 0x4000000 in the
    // flags, the corners at the depth of the transformed origin become snap points.
    AnchorItem& addLine(const std::shared_ptr<Edit::Object>& object,
                        const std::shared_ptr<Effect::EffectBase>& effect, int32_t id,
                        const std::array<Vector4, 4>& corners, const Media::Matrix4& matrix, uint32_t flags);
    // An axis handle from `base` to `tip` (clip space): kind 4; the matrix and the point (as vectors A
    // and B) are kept for the handler.
    void addSegment(const Vector4& base, const Vector4& tip, const std::shared_ptr<Edit::Object>& object,
                    const std::shared_ptr<Effect::EffectBase>& effect, int32_t id, const Point3& point,
                    const Media::Matrix4& matrix, uint32_t flags);
    // The four corner handles (kind 5) of a width x height rectangle: points through `projection`,
    // corners kept through `second`.
    void addRectangle(const std::shared_ptr<Edit::Object>& object,
                      const std::shared_ptr<Effect::EffectBase>& effect, int32_t id, int32_t width,
                      int32_t height, const Point3& extraPoint, const Vector4& extraVector,
                      const Media::Matrix4& second, const Media::Matrix4& projection,
                      const Media::Matrix4& itemMatrix, uint32_t flags);
    // One item per run of two or more consecutive points in front (clip space): kind 10 with a colour,
    // 11 without.
    void addPolyline(const void* owner, const Vector4* points, size_t count, const Vector4* colour);
    // Kind 2, id 0.
    void addPointPair(const std::shared_ptr<Edit::Object>& object,
                      const std::shared_ptr<Effect::EffectBase>& effect, const Point3& point,
                      const Media::Matrix4& matrix, uint32_t flags);
    // Kind 3 with a colour, 2 without (clip space).
    void addObjectPoint(const void* owner, const Vector4& point, const Vector4* colour);
    // Kind 12 (clip space).
    void addMarker(const void* owner, const Vector4& point);
    // Kind 1 fixed to the top right corner: flags 0x68000, points (0, 0) and (32, 32) pixels.
    AnchorItem& addIcon(const std::shared_ptr<Edit::Object>& object,
                        const std::shared_ptr<Effect::EffectBase>& effect, int32_t id, int32_t image);
    // An item the maker fills itself (guide lines, the view anchor).
    AnchorItem& addItem(int32_t kind, uint32_t flags, const std::shared_ptr<Edit::Object>& object,
                        const std::shared_ptr<Effect::EffectBase>& effect, int32_t id);

    // ---- reading ----
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    AnchorItem& operator[](size_t index) { return items_[index]; }
    const AnchorItem& operator[](size_t index) const { return items_[index]; }
    AnchorItem* begin() { return items_.data(); }
    AnchorItem* end() { return items_.data() + count_; }
    const AnchorItem* begin() const { return items_.data(); }
    const AnchorItem* end() const { return items_.data() + count_; }
    // Empties the list; item storage stays for reuse. References to the objects and effects are dropped.
    void clear();

    // The projection rule: v = (point, 1) x matrix, and whether v is in front.
    static Vector4 transform(const Point3& point, const Media::Matrix4& matrix);
    static Vector4 transform(const Vector4& point, const Media::Matrix4& matrix);
    static bool isInFront(const Vector4& clip);
    // (x / w, y / w); false when v is behind the eye or the result is not finite.
    static bool project(const Vector4& clip, Point2& out);

private:
    // The next item, reset, with its storage kept.
    AnchorItem& append(int32_t kind, uint32_t flags, const std::shared_ptr<Edit::Object>& object,
                       const std::shared_ptr<Effect::EffectBase>& effect, int32_t id, const void* owner);
    AnchorItem& addProjected(int32_t kind, const std::shared_ptr<Edit::Object>& object,
                             const std::shared_ptr<Effect::EffectBase>& effect, int32_t id,
                             const Point3& point, const Media::Matrix4& matrix, uint32_t flags);
    AnchorItem& rejected();

    std::vector<AnchorItem> items_;
    size_t count_ = 0;
    AnchorItem scratch_;
    // Working storage of addLine's clipping.
    std::vector<Vector4> clipped_;
};

} // namespace Anchor
