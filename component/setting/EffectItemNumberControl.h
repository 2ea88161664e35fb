#pragma once

// The row of an animated number: a caption button and one slider, or two for the start and end of
// the section at the cursor. A slider drag or a typed entry is one undo step; every step of a drag is
// an edit of its own that fires the object event, so the picture follows the drag.
//
// Threads: main thread.

#include "component/setting/EffectItemControl.h"
#include "window/control/SliderInputControl.h"

#include <cstdint>

namespace Effect {
class EffectItemNumber;
class MovementDefine;
} // namespace Effect

namespace Component {

// Which key values a number row shows: `points` keys, the window's section (or nearest point) and its
// section mode.
struct NumberPoints {
    bool showSections = false;
    int32_t sectionIndex = 0;
    int32_t startIndex = 0;
    int32_t endIndex = 0;
};
NumberPoints findNumberPoints(int32_t points, int32_t windowSection, int32_t sectionViewMode);

class EffectItemNumberControl final : public EffectItemControl<Effect::EffectItemNumber> {
public:
    EffectItemNumberControl(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                            Effect::EffectItem& item);
    // An open gesture is committed.
    ~EffectItemNumberControl() override;

    // The caption's icon shows whether the time-control editor edits this item.
    void procPaint() override;
    void procMove() override;
    void updateSectionIndex() override;
    void updateItemValue() override;
    void refreshItemValue() override;

    // The movement menu at the pointer: the movements the item offers, its flags, its settings and
    // its group.
    void showMovementMenu();
    // Builds the movement menu into `menu`.
    void appendMovementMenu(Window::BaseMenu& menu);
    // The chosen movement for this item and the same items of the other selected objects, one undo
    // step; the window is rebuilt.
    void updateMovement(const Effect::MovementDefine& define);
    // Flips flag bit `mask` (1 accelerate, 2 decelerate, 4 mid-points ignored) the same way.
    void updateMovementFlag(uint32_t mask);
    // The movement's name, then " : " and the parameters when it has any.
    std::string movementText() const;

    NumberPoints shown;
    int32_t pointCount = 0;
    Control::TextIconButtonControl captionButton;
    Control::LayoutControl sliderArea;
    Control::SliderInputControl startSlider;
    Control::SliderInputControl endSlider;

private:
    void setUpSlider(Control::SliderInputControl& slider, bool end);
    void loadValues();

    Undo::GestureStep gesture_;
    int32_t pendingIndex_ = 0;
    double pendingValue_ = 0.0;
};

} // namespace Component
