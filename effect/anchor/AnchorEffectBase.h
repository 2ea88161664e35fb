#pragma once

// The bases of effects with an on-screen position: while a preview frame renders they publish handles
// (anchors) into the context's anchor list, and on the main thread they change their position items
// when a handle is dragged, clicked or keyed.
//
// Anchor ids: 0 .. points - 1 are the object's section points (0 the start), kObjectAnchor the object's
// current position (a drag moves every key), kClippingIcon the clipping-object toggle. Ids above
// kLastSectionPoint are never section points.
//
// Threads: drawAnchor and the builders (createAnchor, set*Anchor, getAnchorPosition, addPathAnchor) run
// on the video render worker under the shared edit lock and change only the context they are given;
// anchorEvent and its handlers run on the main thread inside the preview's edit scope.
// Ownership: the position items are members of the derived effect; the pointers own nothing.

#include "effect/EffectBase.h"
#include "effect/anchor/AnchorList.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Effect {

class EffectItemNumber;
class EffectItemNumberGroup;

class AnchorEffectBase : public EffectBase {
public:
    using EffectBase::EffectBase;

    static constexpr int32_t kLastSectionPoint = 99999999;
    static constexpr int32_t kObjectAnchor = 100000000;
    static constexpr int32_t kClippingIcon = 200000000;
    static constexpr int32_t kFreeViewIcon = 200000001;

    // Nothing for a locked effect or layer, for an effect its object does not hold, or for a filter
    // whose object is not the focus object; else createAnchor with the context's time kept.
    void drawAnchor(Render::RenderVideoTarget& target, int32_t width, int32_t height) override;
    // 1 drag, 2 select the section, 3 jump to the section point, 5 key; true for those kinds.
    bool anchorEvent(Anchor::AnchorEvent& event) override;

    // ---- anchor slots ----
    virtual void createAnchor(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry,
                              int32_t width, int32_t height) = 0;
    virtual void moveAnchor(Anchor::AnchorEvent& event) = 0;
    virtual void keyAnchor(Anchor::AnchorEvent& event) = 0;
    // A projected point: kind 6 for filters, 8 for the others.
    virtual Anchor::AnchorItem& pushAnchorItem(Anchor::AnchorList& list,
                                               const std::shared_ptr<Edit::Object>& object,
                                               const std::shared_ptr<EffectBase>& entry, int32_t id,
                                               const Anchor::Point3& point, const Media::Matrix4& matrix,
                                               uint32_t flags);
    virtual void setCurrentAnchor(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry,
                                  int32_t id, uint32_t flags);
    virtual void setSectionAnchor(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry,
                                  int32_t point, uint32_t flags);
    // The clip-space position of the anchor at `time` (frames); sets the context's time.
    virtual Anchor::Vector4 getAnchorPosition(Render::RenderVideoTarget& target, double time) = 0;
    // (point, 1) through the matrix as an object point; filters colour it with the style's "Anchor".
    virtual void pushObjectPoint(Anchor::AnchorList& list, const std::shared_ptr<EffectBase>& entry,
                                 const Anchor::Point3& point, const Media::Matrix4& matrix);
    void addObjectAnchor(Anchor::AnchorList& list, const std::shared_ptr<EffectBase>& entry,
                         const Anchor::Point3& point, const Media::Matrix4& matrix) {
        pushObjectPoint(list, entry, point, matrix);
    }

    // ---- shared operations ----
    // Selects the event's section point in the object setting window; the clipping icon toggles the
    // display of clipping objects.
    void jumpToAnchorFrame(const Anchor::AnchorEvent& event);
    // The motion path of the position items from the object's start to its end, with markers; none
    // for a fixed-size or sub-object image.
    void addPathAnchor(Render::RenderVideoTarget& target);

    // The key index of an item with `keyCount` keys that section point `point` of an object with
    // `sectionCount` sections shows; -1 when the point shows no key of it.
    static int32_t sectionKeyIndex(int32_t point, int32_t sectionCount, size_t keyCount);
    // Whether point `point` of an object with `sectionCount` sections is drawn for items whose largest
    // key count is `maxKeys`.
    static bool isSectionPointDrawn(int32_t point, int32_t sectionCount, size_t maxKeys);
    // The key index that section point `point` shows of each of `count` items; false when the point
    // has no handle: the items' key counts do not match the points, or no item's movement takes a key
    // there.
    static bool sectionKeys(int32_t point, int32_t sectionCount, EffectItemNumber* const* items, size_t count,
                            int32_t* index);
    // The frame of section point `point`: the start, start + mid-point offset, or the end.
    static int32_t getPointFrame(const Edit::Object& object, int32_t point);
    // The view of the object's output (its own when this is the output or the leading control), with
    // its matrices.
    Render::DrawParam getObjectView(Render::RenderVideoTarget& target);

    // The position, members in the order X, Y (, Z); null while the derived effect has not set it.
    EffectItemNumberGroup* positionGroup = nullptr;

protected:
    // The position members present (up to three).
    size_t positionItems(EffectItemNumber* out[3]) const;
    bool isPositionAnimated() const;
    // Sets the context's time to `time` frames and recomputes its section.
    static void setTargetTime(Render::RenderVideoTarget& target, double time);
    bool isFocusObject(const Render::RenderVideoTarget& target) const;
    bool isFilter() const { return effectType == kFilter; }
    // Moves event vector `slot` by a mouse step of (dx, dy) pixels through the event's matrix and gives
    // the change; false, moving nothing, when the matrix has no inverse or the change is not a sane
    // number.
    static bool moveEventPoint(Anchor::AnchorEvent& event, int slot, float dx, float dy,
                               Anchor::Vector4& delta);
    // Larger position changes in one step are taken as broken input.
    static constexpr float kLargestStep = 1e7f;

    // Puts the context's time fields back when it goes, so that anchor building may move them.
    class KeptTime {
    public:
        explicit KeptTime(Render::RenderVideoTarget& target);
        ~KeptTime();
        KeptTime(const KeptTime&) = delete;
        KeptTime& operator=(const KeptTime&) = delete;

    private:
        Render::RenderVideoTarget& target_;
        int32_t frame_;
        double time_;
        Render::SectionTime sectionTime_;
    };

    // Path samples, kept between frames so that building anchors allocates nothing.
    std::vector<Anchor::Vector4> pathPoints_;
};

// A 2D position "X", "Y".
class MoveXYAnchorEffect : public AnchorEffectBase {
public:
    using AnchorEffectBase::AnchorEffectBase;

    void createAnchor(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry,
                      int32_t width, int32_t height) override;
    void moveAnchor(Anchor::AnchorEvent& event) override;
    void keyAnchor(Anchor::AnchorEvent&) override {}
    void setCurrentAnchor(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry,
                          int32_t id, uint32_t flags) override;
    void setSectionAnchor(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry,
                          int32_t point, uint32_t flags) override;
    Anchor::Vector4 getAnchorPosition(Render::RenderVideoTarget& target, double time) override;
};

// A 3D position "X", "Y", "Z"; the effect builds its own anchors.
class MoveXYZAnchorEffect : public AnchorEffectBase {
public:
    using AnchorEffectBase::AnchorEffectBase;

    void moveAnchor(Anchor::AnchorEvent& event) override;
    void keyAnchor(Anchor::AnchorEvent&) override {}
};

} // namespace Effect
