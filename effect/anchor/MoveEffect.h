#pragma once

// The positioning base of the outputs, the group control and the camera control: the items that
// position, zoom and turn the object, which the media nudges and the preview handles change. A derived
// effect points these at its own items when it is built.
//
// Anchors: the object's outline (or origin point) and centre, a clipping-object icon, and for the focus
// object shown in the setting window its axis handles, size frame, section points and path. Drags move
// the position (snapping to other objects' points), an axis handle one axis, a size handle the size;
// the numeric keypad nudges position, zoom and turn.
//
// Threads: as AnchorEffectBase. centerAnchorMode is written by render threads and read by whichever
// thread builds or evaluates anchors next, hence atomic.
// Ownership: the items are members of the derived effect; the pointers own nothing.

#include "effect/anchor/AnchorEffectBase.h"

#include <atomic>

namespace Effect {

class MoveEffect : public AnchorEffectBase {
public:
    using AnchorEffectBase::AnchorEffectBase;

    // The keypad's keys as the preview forwards them: the default shortcut codes of the commands
    // bound to them (virtual keys).
    enum Key : int32_t {
        KeypadDivide = 111,
        KeypadMultiply = 106,
        KeypadMinus = 109,
        KeypadPlus = 107,
        Keypad2 = 98,
        Keypad4 = 100,
        Keypad6 = 102,
        Keypad8 = 104,
    };
    // Pixels within which a dragged point snaps.
    static constexpr float kSnapPixels = 8;

    void createAnchor(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry,
                      int32_t width, int32_t height) override;
    void moveAnchor(Anchor::AnchorEvent& event) override;
    void keyAnchor(Anchor::AnchorEvent& event) override;
    // The object's origin through world x view-projection at `time`.
    Anchor::Vector4 getAnchorPosition(Render::RenderVideoTarget& target, double time) override;

    // The group and camera controls' view: the context's draw parameters with the position at the
    // context's time added.
    Render::DrawParam getControlOutputView(Render::RenderVideoTarget& target) const;
    // The item the size frame and size handle change: the input's "サイズ" when it has the no-move
    // movement, else zoomItem; null when neither exists.
    EffectItemNumber* getSizeItem(const Edit::Object& object, bool& inputSize) const;
    // The offsets that bring any of `sources` within kSnapPixels of any of `targets` (last pair wins per
    // axis), in normalised units of a `width` x `height` preview.
    static Anchor::Point2 snapOffset(const std::vector<Anchor::Point2>& sources,
                                     const std::vector<Anchor::Point2>& targets, int32_t width,
                                     int32_t height);

    std::atomic<bool> centerAnchorMode{false};
    // Null when the effect has no zoom item or no turn item.
    EffectItemNumber* zoomItem = nullptr;
    EffectItemNumber* rotationItem = nullptr;

private:
    void createHandles(Render::RenderVideoTarget& target, const std::shared_ptr<EffectBase>& entry,
                       int32_t width, int32_t height, const Render::DrawParam& view);
    void dragSize(Anchor::AnchorEvent& event, EffectItemNumber* members[3], size_t count);

    std::vector<Anchor::Point2> snapSources_;
    std::vector<Anchor::Point2> snapTargets_;
};

} // namespace Effect
