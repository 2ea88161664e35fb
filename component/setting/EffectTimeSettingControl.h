#pragma once

// The curve area of the time-control editor: the target item's time curve drawn in the unit square
// (time across, progress up) with its points and handles, which the mouse drags with snapping; points
// are added and deleted from the menu, and the curve is copied and pasted. Every change is written to
// the item (every member of its linked group alike) inside an edit scope, one undo step per gesture. A
// press on empty space moves the cursor frame within the object.
//
// Threads: main thread. Ownership: owned by the editor window; the item belongs to the target effect,
// which the control holds.

#include "component/setting/TimeCurve.h"
#include "media/draw/PathGeometry.h"
#include "media/draw/RenderTarget.h"
#include "window/WindowClient.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Edit {
class Object;
} // namespace Edit

namespace Effect {
class EffectBase;
class EffectItemNumber;
} // namespace Effect

namespace Component {

class EffectTimeSettingControl : public Window::WindowControlRenderTarget {
public:
    using ControlAnchor = TimeCurve::ControlAnchor;

    // The owning window's options and menu entries.
    struct Owner {
        const int32_t* displaySectionPosition = nullptr;
        const int32_t* displaySectionTime = nullptr;
        std::function<void(Window::BaseMenu&)> appendContextMenu;
    };

    EffectTimeSettingControl(Window::ControlContainer& container, int32_t x, int32_t y, int32_t w, int32_t h,
                             Owner owner);

    bool setTarget(const std::shared_ptr<Edit::Object>& object, const std::shared_ptr<Effect::EffectBase>& effect,
                   Effect::EffectItemNumber* item);
    bool clearTarget();
    bool hasTarget() const { return item_ != nullptr; }
    void setCurrentFrame(int32_t frame);
    void loadPoints(const std::vector<double>& list);
    std::vector<double> getParams() const;
    void setParams(const std::vector<double>& list);
    // One undo step: the points of `list`, written to the item.
    void applyPoints(const std::vector<double>& list);
    // The menu's point edits, each one undo step.
    void addPoint(double x, double y);
    void deletePoint(int32_t index);

    // A press on the hovered element: the drag's part, index and press values; the drag's undo step
    // opens with the target effect recorded. False without a hovered element or while a drag runs.
    bool beginPointDrag();
    // Whether the item's list is the one the points give.
    bool holdsItemList();

    void procMouseMove(int32_t x, int32_t y) override;
    void procMouseDrag(int32_t a, int32_t b) override;
    void procKeyRelease() override;
    void procLButtonDown(int32_t x, int32_t y) override;
    void procDragCancel() override;
    void procContextMenu(int32_t x, int32_t y) override;
    void procPaint() override;
    void procMove() override;

    const std::shared_ptr<Edit::Object>& targetObject() const { return object_; }
    const std::shared_ptr<Effect::EffectBase>& targetEffect() const { return effect_; }
    Effect::EffectItemNumber* targetItem() const { return item_; }

    TimeCurve::Points points;
    int32_t hoverPart = 0;
    int32_t hoverIndex = -1;
    int32_t dragPart = 0;
    int32_t dragIndex = -1;
    float currentPosition = -1.0f;
    std::vector<double> copyBuffer;
    int32_t w = 0;
    int32_t h = 0;
    int32_t paintCount = 0;
    // Whether Shift is held; the platform's key state by default.
    std::function<bool()> shiftHeld;

private:
    class Snapper;
    // Frames from the start to the end of the object, as setCurrentFrame and the mid-point times use.
    double span() const;
    void scrub(int32_t a);
    void endDrag();
    void writeStep();
    // The item's mid-point progress values (the movement's key positions).
    void keyPositions(std::vector<double>& out) const;
    void drawPoint(std::size_t index, bool highlight);
    void fillCircle(float cx, float cy, float radius, const Media::Brush& brush);
    void strokeCircle(float cx, float cy, float radius, const Media::Brush& brush);

    Owner owner_;
    std::shared_ptr<Edit::Object> object_;
    std::shared_ptr<Effect::EffectBase> effect_;
    Effect::EffectItemNumber* item_ = nullptr;
    ControlAnchor pressed_;
    // Kept so that a drag step and a repaint allocate nothing once grown.
    std::vector<double> params_;
    std::vector<double> positions_;
    Media::PathGeometry geometry_;
    std::vector<Media::Point2F> samples_;
    // The border colour at half its alpha.
    Media::SolidColorBrush faint_{Media::Color::RGBA{}};
};

} // namespace Component
