#pragma once

// The rows that edit a value in place: checks, check buttons, whole numbers, layer ranges, colours,
// strings, texts and action buttons. A check, a preset or picked colour, a string change and a text
// change are one undo step each; a slider drag or a typed hexadecimal colour is one step per gesture.
//
// Threads: main thread.

#include "component/setting/EffectItemControl.h"
#include "core/Color.h"
#include "window/control/EditControl.h"
#include "window/control/RangeControl.h"
#include "window/control/SliderInputControl.h"

#include <array>
#include <optional>
#include <regex>
#include <string>

namespace Effect {
class EffectItemCheck;
class EffectItemCheckButton;
class EffectItemInteger;
class EffectItemColor;
class EffectItemString;
class EffectItemText;
class EffectItemButton;
} // namespace Effect

namespace Component {

class EffectItemCheckControl final : public EffectItemControl<Effect::EffectItemCheck> {
public:
    EffectItemCheckControl(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                           Effect::EffectItem& item);
    void updateItemValue() override;
    // Stores the box's state for this item and the same checks of the other selected objects.
    void applyCheck();

    Control::CheckButtonControl box;
    Control::TextControl caption;
};

class EffectItemCheckButtonControl final : public EffectItemControl<Effect::EffectItemCheckButton> {
public:
    EffectItemCheckButtonControl(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                                 Effect::EffectItem& item);
    void updateItemValue() override;

    Control::CheckTextButtonControl button;
};

// Integer rows and layer-range rows (kind code 12).
class EffectItemIntegerControl final : public EffectItemControl<Effect::EffectItemInteger> {
public:
    EffectItemIntegerControl(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                             Effect::EffectItem& item);
    ~EffectItemIntegerControl() override;
    void updateItemValue() override;
    void refreshItemValue() override;

    bool layerRange;
    Control::TextControl caption;
    Control::SliderInputControl slider;

private:
    Undo::GestureStep gesture_;
};
using EffectItemLayerRangeControl = EffectItemIntegerControl;

// The outline level of a swatch for a colour: its luminance moved 0.66 towards the other end, kept in
// 0.2 .. 0.8.
float swatchOutlineLevel(uint8_t red, uint8_t green, uint8_t blue);

class EffectItemColorControl final : public EffectItemControl<Effect::EffectItemColor> {
public:
    EffectItemColorControl(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                           Effect::EffectItem& item);
    ~EffectItemColorControl() override;
    void updateItemValue() override;
    void procPaint() override;
    void procPickColor(const std::array<uint8_t, 3>* colour) override;

    // A typed text of the field: six digits store the colour, an empty text of kind 14 clears it.
    void applyHexText(const std::wstring& text);
    // The colour (none: unspecified) for this item and the same colours of the other selected objects,
    // as one undo step with the item change event.
    void applyColor(const Media::Color::RGBBytes& colour);
    void beginPick();
    void showPresetMenu();
    // The colour window on this item and the same items of the other selected objects.
    void openColorWindow();

    bool picking = false;
    Control::TextIconButtonControl caption;
    Control::ButtonInputControl hexField;
    Control::BitmapButtonControl pickButton;
    Control::RectControl swatch;
    Control::TextControl decimalText;

private:
    Undo::GestureStep gesture_;
    Media::SolidColorBrush swatchFill_{Media::Color::RGBA{0, 0, 0, 1}};
    Media::SolidColorBrush swatchOutline_{Media::Color::RGBA{0.66f, 0.66f, 0.66f, 1}};
};

class EffectItemStringControl final : public EffectItemControl<Effect::EffectItemString> {
public:
    EffectItemStringControl(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                            Effect::EffectItem& item);
    void updateItemValue() override;

    Control::TextControl caption;
    Control::EditControl edit;
};

class EffectItemTextControl final : public EffectItemControl<Effect::EffectItemText> {
public:
    EffectItemTextControl(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                          Effect::EffectItem& item);
    void updateItemValue() override;
    void procPaint() override;
    // The undo and redo keys of the text's own steps; true when the key was one of them.
    bool procTextKey(int32_t virtualKey, uint16_t modifiers);

    Control::EditControl edit;
    Control::EditScrollBarControl scrollBar;

private:
    // The item's length in code points as last loaded or stored.
    std::size_t shownLength_ = 0;
};

class EffectItemButtonControl final : public EffectItemControl<Effect::EffectItemButton> {
public:
    EffectItemButtonControl(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                            Effect::EffectItem& item);

    Control::TextButtonControl button;
};

} // namespace Component
