#include "component/setting/EffectItemNumberControl.h"

#include "component/setting/EffectSetting.h"
#include "component/setting/SettingComponent.h"
#include "core/text/String.h"
#include "effect/EffectBase.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/MovementBase.h"

#include <algorithm>

namespace Component {

NumberPoints findNumberPoints(int32_t points, int32_t windowSection, int32_t sectionViewMode) {
    NumberPoints shown;
    const int32_t n = std::max(points, 1);
    shown.showSections = (sectionViewMode == 2 && n >= 2) || (sectionViewMode == 1 && n == 2);
    const int32_t largest = shown.showSections && n >= 3 ? n - 2 : !shown.showSections && n >= 2 ? n - 1 : 0;
    shown.sectionIndex = std::clamp(windowSection, 0, largest);
    shown.startIndex = std::clamp(shown.sectionIndex, 0, n - 1);
    shown.endIndex = std::min(shown.startIndex + 1, n - 1);
    return shown;
}

EffectItemNumberControl::EffectItemNumberControl(EffectSetting& owner,
                                                 const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                                 Effect::EffectItem& source)
    : EffectItemControl(owner, ownEffect, source), captionButton(layoutArea, 0, 0, headerWidth, 0),
      sliderArea(layoutArea, headerWidth + marginWidth, 0, 0, 0), startSlider(sliderArea, 0, 0, 0),
      endSlider(sliderArea, 0, 0, 0) {
    pointCount = static_cast<int32_t>(item->keyValues.size());
    captionButton.text = itemCaption(**effect, *item);
    captionButton.tooltipText = item->getMovement().name;
    setUpSlider(startSlider, false);
    setUpSlider(endSlider, true);
    addChild(captionButton);
    addChild(startSlider);
    addChild(endSlider);
    shown =
        findNumberPoints(pointCount, settingComponent.sectionIndex, settingComponent.options.sectionViewMode);
    loadValues();
}

EffectItemNumberControl::~EffectItemNumberControl() {
    // The sliders' gestures end with the row; the step ends here rather than staying open.
    startSlider.endChangeCallback = nullptr;
    endSlider.endChangeCallback = nullptr;
    gesture_.end();
}

void EffectItemNumberControl::setUpSlider(Control::SliderInputControl& slider, bool end) {
    const double scale = std::max(item->scale, 1);
    slider.setRange(item->defaultValue / scale, item->minValue / scale, item->maxValue / scale, 1.0 / scale);
    if (item->specialLabel != nullptr)
        slider.zeroText = System::String::utf8ToWide(item->specialLabel);
    slider.expressionsAllowed = true;
    const SettingOptions& options = settingComponent.options;
    slider.showCursorBar = options.sliderCursorHidden == 0;
    slider.hideMouse = options.slideMouseHidden != 0;
    slider.hideButtons = options.sliderButtonHidden != 0;
    slider.edit.joinGroup(settingComponent.focusGroup);
    slider.beginChangeCallback = [this](Control::SliderInputControl&) {
        gesture_.begin();
        recordEffects();
    };
    slider.valueChangedCallback = [this, end](Control::SliderInputControl& changed) {
        const int32_t index = end ? shown.endIndex : shown.startIndex;
        const double value = changed.getValue();
        const Effect::EffectItemNumber* own = item;
        applyValue(
            [own, index, value](Effect::EffectItem& target) {
                auto& number = static_cast<Effect::EffectItemNumber&>(target);
                // Another object's item follows only while it animates the same way.
                if (&number != own &&
                    (number.movement != own->movement || number.keyValues.size() != own->keyValues.size()))
                    return;
                number.setValue(value, index);
            },
            gesture_.isOpen());
    };
    slider.endChangeCallback = [this](Control::SliderInputControl&) { gesture_.end(); };
}

void EffectItemNumberControl::loadValues() {
    if (item->keyValues.empty())
        return;
    startSlider.startMark = shown.startIndex == 0;
    startSlider.endMark = shown.startIndex == pointCount - 1;
    startSlider.setValue(item->valueAt(shown.startIndex));
    endSlider.visible = shown.showSections;
    if (shown.showSections) {
        endSlider.startMark = false;
        endSlider.endMark = shown.sectionIndex + 2 == pointCount;
        endSlider.setValue(item->valueAt(shown.endIndex));
    }
}

void EffectItemNumberControl::procMove() {
    const int32_t area = fullRect.width - 3 * marginWidth - headerWidth;
    const int32_t half = area / 2;
    const int32_t s = half < 3 ? 1 : half - 1;
    if (shown.showSections) {
        startSlider.x = 0;
        startSlider.w = s;
        endSlider.x = -s;
        endSlider.w = s;
        endSlider.visible = true;
    } else {
        startSlider.x = 0;
        startSlider.w = 0;
        endSlider.visible = false;
    }
}

void EffectItemNumberControl::updateSectionIndex() {
    const NumberPoints next =
        findNumberPoints(pointCount, settingComponent.sectionIndex, settingComponent.options.sectionViewMode);
    if (next.sectionIndex == shown.sectionIndex)
        return;
    shown = next;
    updateItemValue();
    procPaint();
}

void EffectItemNumberControl::updateItemValue() {
    loadValues();
}

} // namespace Component
