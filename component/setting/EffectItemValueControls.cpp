/*
 * Builds the setting window's in-place rows and ties each to its effect item. A constructor
 * creates the child controls, wires their callbacks and loads the item through updateItemValue.
 * User input then runs the other way: a callback reads the control and writes the item through
 * applyValue or editItem. The integer and colour rows also open gesture_ when a change begins and
 * record the undo state there, so the changes that follow up to the end callback belong to one
 * step. Both rows close the gesture in their destructors too.
 */
#include "component/setting/EffectItemValueControls.h"

#include "component/setting/EffectItemChoiceControls.h"
#include "component/setting/ColorSettingComponent.h"
#include "component/setting/ItemRowValues.h"
#include "component/setting/EffectSetting.h"
#include "component/setting/SettingComponent.h"
#include "core/text/String.h"
#include "edit/EditScope.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "effect/Palette.h"
#include "effect/item/EffectItem.h"
#include "window/ToolTips.h"
#include "window/WindowMouseService.h"
#include "window/menu/MenuDefinition.h"
#include "window/popup/Menu.h"
#include "window/popup/Shortcut.h"

#include <algorithm>
#include <cstdio>

namespace Component {

namespace {

using Brushes = Resource::ColorBrushList;
using Bitmaps = Resource::BitmapList;

// procTextKey compares the whole code with these two, so a further modifier held down makes it a
// different key.
constexpr int32_t kUndoCode = Window::Shortcut::kCtrl | 'Z';
constexpr int32_t kRedoCode = Window::Shortcut::kCtrl | Window::Shortcut::kShift | 'Z';

// Accepts six letters or digits, or nothing at all; applyHexText puts the text through hexColor as
// well before storing it. The regex is static because the field keeps only its address, and this
// way it is also built just once.
const std::wregex& hexPattern() {
    static const std::wregex pattern(L"^([0-9a-zA-Z]{6}|)$");
    return pattern;
}

// Starts a row at the left edge when it shares its line with a row before it.
void takeShare(EffectItemBaseControl& row, float left, float right) {
    // The ratios are the row's share of the line: 0 and 0.5 give the left half, 0.5 and 1 the
    // right half. A row whose left is 0 keeps the x it was built with.
    row.leftRatio = left;
    row.rightRatio = right;
    if (left > 0.0f)
        row.layoutArea.x = 0;
}

} // namespace

// ---- check

EffectItemCheckControl::EffectItemCheckControl(EffectSetting& owner,
                                               const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                               Effect::EffectItem& source)
    : EffectItemControl(owner, ownEffect, source),
      box(layoutArea, 0, 0, owner.settingComponent->itemHeight() + 2, 0),
      caption(layoutArea, owner.settingComponent->itemHeight() + 2 + marginWidth, 0, 0, 0,
              itemCaption(**ownEffect, source), 0) {
    // applyCheck reads the state back from the box, so the box must already hold the new state
    // when this runs.
    box.setCheckCallback([this](Control::CheckButtonControl&) { applyCheck(); });
    // A press anywhere on the row toggles, at the press.
    rowClickAction = [this] {
        // A press beside the box does not go through the box, so its state is flipped by hand, and
        // before applyCheck reads it.
        box.checked = !box.checked;
        applyCheck();
    };
    addChild(box);
    addChild(caption);
    updateItemValue();
}

// The state is copied into the lambda, so each target gets the same value even if the box changes
// meanwhile.
void EffectItemCheckControl::applyCheck() {
    const bool state = box.checked;
    applyValue([state](Effect::EffectItem& target) { static_cast<Effect::EffectItemCheck&>(target).value = state; });
}

void EffectItemCheckControl::updateItemValue() {
    box.checked = item->value;
}

EffectItemCheckButtonControl::EffectItemCheckButtonControl(EffectSetting& owner,
                                                           const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                                           Effect::EffectItem& source)
    : EffectItemControl(owner, ownEffect, source), button(layoutArea, 0, 0, 0, 0) {
    // Several check buttons can stand on one line, each with the part its item gives as left and
    // right.
    takeShare(*this, item->left, item->right);
    button.text = itemCaption(**ownEffect, source);
    button.setCheckCallback([this](Control::CheckButtonControl& changed) {
        const bool state = changed.checked;
        // The cast goes to EffectItemCheck, so the write relies on the check button's item being
        // derived from that type.
        applyValue(
            [state](Effect::EffectItem& target) { static_cast<Effect::EffectItemCheck&>(target).value = state; });
    });
    addChild(button);
    updateItemValue();
}

void EffectItemCheckButtonControl::updateItemValue() {
    button.checked = item->value;
}

// ---- integer and layer range

EffectItemIntegerControl::EffectItemIntegerControl(EffectSetting& owner,
                                                   const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                                   Effect::EffectItem& source)
    : EffectItemControl(owner, ownEffect, source),
      layerRange(source.typeCode == Effect::EffectItem::LayerRange),
      caption(layoutArea, 0, 0, headerWidth, 0, itemCaption(**ownEffect, source), 1),
      slider(layoutArea, headerWidth + marginWidth, 0, 0) {
    slider.setRange(item->defaultValue, item->minimum, item->maximum, 1.0);
    const SettingOptions& options = settingComponent.options;
    slider.hideMouse = options.slideMouseHidden != 0;
    slider.hideButtons = options.sliderButtonHidden != 0;
    // A layer range shows dashes at zero and gets neither expressions nor the cursor bar; a plain
    // integer shows the item's own text at zero when it has one.
    if (layerRange) {
        slider.zeroText = L"---";
    } else {
        slider.allowExpressions();
        slider.showCursorBar = options.sliderCursorHidden == 0;
        if (item->text != nullptr)
            slider.zeroText = System::String::utf8ToWide(item->text);
    }
    slider.edit.joinGroup(settingComponent.focusGroup);
    // The gesture opens before the undo record is added, so the record falls inside the step. A
    // layer range belongs to the object and is recorded there; any other integer is recorded with
    // its effect.
    slider.beginChangeCallback = [this](Control::SliderInputControl&) {
        gesture_.begin();
        if (Undo::UndoService* undo = Undo::UndoService::Get()) {
            if (layerRange) {
                if (settingComponent.targetObject)
                    undo->addObjectLayerRange(settingComponent.targetObject);
            } else {
                // The effect is read through the slot at the moment of the press, not captured
                // when the row is built.
                undo->addEffectUpdate(*effect);
            }
        }
    };
    slider.valueChangedCallback = [this](Control::SliderInputControl& changed) {
        // The slider works in doubles; lround takes halves away from zero, so 2.5 is stored as 3
        // and -2.5 as -3.
        const auto value = static_cast<int32_t>(std::lround(changed.getValue()));
        // Runs for each change, during a drag as well. The last argument passes on whether a
        // gesture is open, that is, whether the begin callback has already recorded the undo
        // state.
        editItem(
            [this, value](Edit::EditScope& scope) {
                item->value = value;
                if (!layerRange)
                    return;
                // A new layer range also affects the layer the object lies on, so that layer is
                // marked for a range update. The mark is left out without a target object or
                // scene, when the object has no layer range, or when its layer index is negative
                // or past the last layer.
                scope.updateLayerObject = true;
                const std::shared_ptr<Edit::Object>& object = settingComponent.targetObject;
                if (object && object->layerRange && scope.scene && object->layerIndex >= 0 &&
                    static_cast<std::size_t>(object->layerIndex) < scope.scene->layers.size())
                    scope.scene->layers[static_cast<std::size_t>(object->layerIndex)]->needRangeUpdate = true;
            },
            false, gesture_.isOpen());
    };
    slider.endChangeCallback = [this](Control::SliderInputControl&) { gesture_.end(); };
    addChild(caption);
    addChild(slider);
    updateItemValue();
}

// gesture_ is declared after the slider and so is destroyed before it. Clearing the callback keeps
// a slider that ends a change while it is torn down from reaching a gesture that is gone. The
// explicit end then commits a drag still open, and it also runs when none is.
EffectItemIntegerControl::~EffectItemIntegerControl() {
    slider.endChangeCallback = nullptr;
    gesture_.end();
}

void EffectItemIntegerControl::updateItemValue() {
    slider.setValue(item->value);
}

// Paints only when the slider's position really moved, so a refresh that brings the same value
// costs no drawing.
void EffectItemIntegerControl::refreshItemValue() {
    const int32_t before = slider.position;
    updateItemValue();
    if (slider.position != before)
        slider.procPaint();
}

// ---- colour

float swatchOutlineLevel(uint8_t red, uint8_t green, uint8_t blue) {
    // White has luminance 1 and gets 0.34, black has 0 and gets 0.66. The clamp matters around the
    // middle: grey 128 has about 0.502, which would fall to -0.158 and is raised to 0.2, while
    // grey 127 has about 0.498, which would reach 1.158 and is cut to 0.8.
    const float luminance = (0.299f * red + 0.587f * green + 0.114f * blue) / 255.0f;
    const float level = luminance < 0.5f ? luminance + 0.66f : luminance - 0.66f;
    return std::clamp(level, 0.2f, 0.8f);
}

EffectItemColorControl::EffectItemColorControl(EffectSetting& owner,
                                               const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                               Effect::EffectItem& source)
    : EffectItemControl(owner, ownEffect, source), caption(layoutArea, 0, 0, headerWidth, 0),
      hexField(layoutArea, headerWidth + marginWidth, 0, headerWidth, 0),
      pickButton(layoutArea, headerWidth + marginWidth + headerWidth - marginWidth + 2, 0,
                 owner.settingComponent->itemHeight(), 0,
                 bitmapList != nullptr ? &(*bitmapList)[Bitmaps::Pipette] : nullptr),
      swatch(layoutArea, headerWidth + headerWidth + 2 + owner.settingComponent->itemHeight(), 0,
             owner.settingComponent->itemHeight(), 0),
      decimalText(layoutArea, headerWidth + headerWidth + 2 + 2 * owner.settingComponent->itemHeight(), 0, 0, 0,
                  "", 0) {
    // In the positions above, the margins cancel out for the pick button. With a headerWidth of 80
    // and an item height of 20 it starts at 162, the swatch at 182 and the decimal text at 202, so
    // a change to one width shifts all that follow.
    caption.text = itemCaption(**ownEffect, source);
    caption.clickCallback = [this](Control::ButtonControl&) { showPresetMenu(); };
    if (bitmapList != nullptr)
        caption.iconBitmap = &(*bitmapList)[Bitmaps::ColorCircles];
    caption.iconTooltipText = rowText("色を編集");
    caption.iconClickCallback = [this](Control::TextIconButtonControl&) { openColorWindow(); };
    hexField.pattern = &hexPattern();
    hexField.edit.filter.emplace(L"[0-9a-zA-Z]");
    // Only this kind can be empty, so only here does the empty field need a text that says so.
    if (item->typeCode == Effect::EffectItem::ColorOrNone)
        hexField.placeholderText = System::String::utf8ToWide(rowText("未指定"));
    // Opening the gesture first puts the recorded effects into the same step as the colours stored
    // while typing.
    hexField.beginChangeCallback = [this](Control::ButtonInputControl&) {
        gesture_.begin();
        recordEffects();
    };
    hexField.valueChangedCallback = [this](Control::ButtonInputControl& field) { applyHexText(field.valueText); };
    // Once the gesture is closed the row is loaded from the item again, so that it shows what was
    // stored and not a text that applyHexText turned away.
    hexField.endChangeCallback = [this](Control::ButtonInputControl&) {
        gesture_.end();
        updateItemValue();
        procPaint();
    };
    hexField.edit.joinGroup(settingComponent.focusGroup);
    pickButton.tooltipText = "画面上から色を取得";
    pickButton.clickCallback = [this](Control::ButtonControl&) { beginPick(); };
    swatch.paintCallback = [this](Control::RectControl& rect) {
        const int32_t w = rect.fullRect.width;
        const int32_t h = rect.fullRect.height;
        float level = 0.66f;
        // An unspecified colour gets no fill of its own: the swatch shows the brush set in
        // procPaint, framed at the default level 0.66.
        if (item->none == 0) {
            const Media::Color::RGBA colour{item->red / 255.0f, item->green / 255.0f, item->blue / 255.0f, 1.0f};
            // A brush changes (and makes its pattern) only when the colour does.
            if (swatchFill_.getColor() != colour)
                swatchFill_.setColor(colour);
            // The fill stays one pixel inside the edges, where the outline is drawn afterwards.
            rect.fillRectangle(1, 1, w - 1, h - 1, swatchFill_);
            level = swatchOutlineLevel(item->red, item->green, item->blue);
        }
        const Media::Color::RGBA outline{level, level, level, 1.0f};
        if (swatchOutline_.getColor() != outline)
            swatchOutline_.setColor(outline);
        rect.drawRectangle(0, 0, w, h, swatchOutline_, 1);
    };
    addChild(caption);
    addChild(hexField);
    addChild(pickButton);
    addChild(swatch);
    addChild(decimalText);
    updateItemValue();
}

// As in the integer row, gesture_ is destroyed before the field that could still call it, so the
// callback goes first and an open step is then committed.
EffectItemColorControl::~EffectItemColorControl() {
    hexField.endChangeCallback = nullptr;
    gesture_.end();
}

// Loads both texts from the item. The prompt of a running pick takes precedence in the decimal
// text; otherwise an unspecified colour leaves it empty.
void EffectItemColorControl::updateItemValue() {
    char text[16];
    if (item->none != 0) {
        hexField.setText(L"", true, false);
    } else {
        // Two digits for each channel keep the text at six characters, as the field's pattern
        // demands: 255, 8, 0 becomes "ff0800". The longest text put into the buffer is
        // "255,255,255", 12 bytes with its terminator.
        std::snprintf(text, sizeof text, "%02x%02x%02x", item->red, item->green, item->blue);
        hexField.setText(System::String::utf8ToWide(text), !hexField.changing, false);
    }
    if (picking) {
        decimalText.text = rowText("マウスクリックで色を取得");
    } else if (item->none != 0) {
        decimalText.text.clear();
    } else {
        std::snprintf(text, sizeof text, "%d,%d,%d", item->red, item->green, item->blue);
        decimalText.text = text;
    }
}

// Does nothing when there is no colour window or no target object.
void EffectItemColorControl::openColorWindow() {
    if (EffectColorSettingComponent* window = EffectColorSettingComponent::Get())
        if (settingComponent.targetObject)
            window->setTarget(settingComponent.targetObject, *item, true);
}

// Brush and icon state are set at each paint, because the colour window may have turned to another
// item since the last one.
void EffectItemColorControl::procPaint() {
    swatch.fillBrush = &(*brushList)[Brushes::Grouping];
    const EffectColorSettingComponent* window = EffectColorSettingComponent::Get();
    caption.iconSelected = window != nullptr && window->isEditing(*item);
    EffectItemBaseControl::procPaint();
}

void EffectItemColorControl::applyHexText(const std::wstring& text) {
    const std::string typed = System::String::wideToUtf8(text);
    // An empty text passes without hexColor only for the kind that can be unspecified. Any other
    // text that hexColor does not take leaves the item untouched and starts no edit.
    if (!(typed.empty() && item->typeCode == Effect::EffectItem::ColorOrNone) && !hexColor(typed))
        return;
    editItem(
        [this, &typed](Edit::EditScope& scope) {
            scope.refreshColorSetting = true;
            // This row's item is written first, since store copies its channels and its none flag
            // from there to the others. The lambda holds typed by reference, so it has to run
            // before editItem returns.
            storeHexText(*item, typed);
            const auto store = [this](Effect::EffectItemColor& target) {
                target.red = item->red;
                target.green = item->green;
                target.blue = item->blue;
                target.none = item->none;
            };
            const Edit::EditService* edit = Edit::EditService::Get();
            const std::shared_ptr<Edit::Scene> scene = edit != nullptr ? edit->getCurrentScene() : nullptr;
            // Without a scene or a target object only this item changes. An effect whose matching
            // item is absent or not a colour fails the cast and is passed over.
            if (scene && settingComponent.targetObject)
                for (const auto& other : scene->getSameEffectsOfSelectedObjects(*settingComponent.targetObject, **effect))
                    if (auto* match = dynamic_cast<Effect::EffectItemColor*>(findSameItem(**effect, *item, *other)))
                        store(*match);
        },
        false, gesture_.isOpen());
}

// Presets and picked colours both come through here. Clearing none turns an unspecified colour
// into a set one; without it the new channels would be stored but not shown.
void EffectItemColorControl::applyColor(const Media::Color::RGBBytes& colour) {
    applyValue(
        [colour](Effect::EffectItem& target) {
            auto& stored = static_cast<Effect::EffectItemColor&>(target);
            stored.red = colour.r;
            stored.green = colour.g;
            stored.blue = colour.b;
            stored.none = 0;
        },
        false, Effect::EditScopeAccess::RefreshSetting | Effect::EditScopeAccess::RefreshColorSetting);
}

void EffectItemColorControl::beginPick() {
    Window::WindowMouseService* mouse = router;
    if (mouse == nullptr)
        return;
    // Set before anything reloads the row, so that updateItemValue shows the prompt instead of the
    // numbers.
    picking = true;
    mouse->beginColorPick(this, Window::Cursor::Program129);
    // A set colour of kind 14 becomes unspecified first: the pick then sets it as a step of its own.
    if (item->typeCode == Effect::EffectItem::ColorOrNone && item->none == 0) {
        // The edit asks for a refresh of the setting window, which is why this branch returns
        // without painting the row itself.
        editItem(
            [this](Edit::EditScope& scope) {
                scope.refreshSetting = true;
                scope.refreshColorSetting = true;
                item->red = item->green = item->blue = 0;
                item->none = 1;
            },
            false);
        return;
    }
    updateItemValue();
    procPaint();
}

// picking is dropped first, so that the reload replaces the prompt with the colour's numbers. A
// null colour means that nothing was picked: the item stays as it is and only the row is redrawn.
void EffectItemColorControl::procPickColor(const std::array<uint8_t, 3>* colour) {
    picking = false;
    if (colour != nullptr) {
        applyColor({(*colour)[0], (*colour)[1], (*colour)[2]});
        return;
    }
    updateItemValue();
    procPaint();
}

// A chosen preset takes the same path as a picked colour, after its channels are turned into
// bytes.
void EffectItemColorControl::showPresetMenu() {
    Window::PopupMenu menu;
    Menu::insertPresetColorMenu(menu, [this](const Effect::PresetColorDefine& define) {
        applyColor(Media::Color::toBytes(define.color));
    });
    menu.show();
}

// ---- string

EffectItemStringControl::EffectItemStringControl(EffectSetting& owner,
                                                 const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                                 Effect::EffectItem& source)
    : EffectItemControl(owner, ownEffect, source),
      caption(layoutArea, 0, 0, headerWidth, 0, itemCaption(**ownEffect, source), 0),
      edit(layoutArea, headerWidth + marginWidth, 0) {
    edit.backgroundBrush = &(*brushList)[Brushes::Grouping];
    // One line: no line breaks get in, typed or pasted.
    edit.filter.emplace(L"[^\r\n]");
    edit.joinGroup(settingComponent.focusGroup);
    // Loaded before the change callback is attached, so that filling the field cannot count as an
    // edit.
    updateItemValue();
    edit.textChangedCallback = [this](Control::EditControl& changed) {
        std::string text = changed.utf8();
        // text is a local held by reference, so the lambda must run before editItem returns.
        editItem([this, &text](Edit::EditScope&) { storeLineText(*item, text); }, false);
    };
    addChild(caption);
    addChild(edit);
}

// Equal text is left alone, so a refresh caused by the user's own typing does not replace the text
// or redo its layout.
void EffectItemStringControl::updateItemValue() {
    if (edit.utf8() == item->text)
        return;
    edit.text = System::String::utf8ToWide(item->text);
    edit.updateTextLayout();
    edit.updateScroll();
}

// ---- text

EffectItemTextControl::EffectItemTextControl(EffectSetting& owner,
                                             const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                             Effect::EffectItem& source)
    : EffectItemControl(owner, ownEffect, source, 4 * (owner.settingComponent->itemHeight() + 2)),
      edit(layoutArea, 0, -settingStyleValue("ScrollBarSize", 20)),
      scrollBar(layoutArea, edit, -settingStyleValue("ScrollBarSize", 20), settingStyleValue("ScrollBarSize", 20)) {
    edit.backgroundBrush = &(*brushList)[Brushes::Grouping];
    // U+FE00 to U+FE0F are Unicode's variation selectors; the filter lets other characters
    // through.
    edit.filter.emplace(L"[^\uFE00-\uFE0F]");
    edit.keyHook = [this](int32_t key) {
        return procTextKey(key, Window::WindowHandle::currentMessage().modifiers);
    };
    // This row has no caption control, so the item's name appears as a tooltip over the field.
    edit.hoverCallback = [this](Control::EditControl&, int32_t, int32_t) {
        Window::ToolTips::showAtCursor(itemCaption(**effect, *item), 0);
    };
    updateItemValue();
    edit.textChangedCallback = [this](Control::EditControl& changed) {
        std::string text = changed.utf8();
        // Noted before the edit starts, so that a paint set off by it finds the lengths equal and
        // does not reload the field being typed in.
        shownLength_ = static_cast<std::size_t>(changed.length());
        editItem(
            [this, &text](Edit::EditScope& scope) {
                scope.refreshTextSetting = true;
                storeText(*item, text);
            },
            true);
    };
    addChild(edit);
    addChild(scrollBar);
}

// The shortcut table is asked first, so a key mapped to undo or redo works here as well. A code of
// 0 means no mapping, and the code is then built from the key and its modifiers. Keys other than
// undo and redo return false and are left to the field.
bool EffectItemTextControl::procTextKey(int32_t virtualKey, uint16_t modifiers) {
    const Window::Shortcut* shortcut = Window::Shortcut::Get();
    int32_t code = shortcut != nullptr ? shortcut->getDefaultCode(virtualKey, modifiers) : 0;
    // A key no shortcut takes stands for itself.
    if (code == 0)
        code = Window::Shortcut::makeCode(virtualKey, modifiers);
    if (code != kUndoCode && code != kRedoCode)
        return false;
    if (Undo::UndoService* undo = Undo::UndoService::Get()) {
        if (code == kUndoCode)
            undo->undoText(*item);
        else
            undo->redoText(*item);
    }
    // The key counts as used even when no undo service exists.
    return true;
}

// Layout comes before scrolling, and the bar is updated last because it takes its state from the
// field.
void EffectItemTextControl::updateItemValue() {
    if (edit.utf8() == item->text)
        return;
    edit.text = System::String::utf8ToWide(item->text);
    shownLength_ = edit.text.size();
    edit.updateTextLayout();
    edit.updateScroll();
    scrollBar.updateFromEdit();
}

// Comparing the length first spares a full text comparison at each paint. A change elsewhere that
// keeps the length is not noticed here and shows with the next call of updateItemValue.
void EffectItemTextControl::procPaint() {
    // Edits made elsewhere (the text window) show at the next paint.
    if (static_cast<std::size_t>(System::String::countCodePoints(item->text)) != shownLength_)
        updateItemValue();
    EffectItemBaseControl::procPaint();
}

// ---- button

EffectItemButtonControl::EffectItemButtonControl(EffectSetting& owner,
                                                 const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                                 Effect::EffectItem& source)
    : EffectItemControl(owner, ownEffect, source), button(layoutArea, 0, 0, 0, 0, 0) {
    takeShare(*this, item->left, item->right);
    button.text = itemCaption(**ownEffect, source);
    button.clickCallback = [this](Control::ButtonControl&) {
        // An item without an action ignores the click. The row starts no edit and records no undo
        // step itself; that is up to the action.
        if (item->onClick)
            item->onClick();
    };
    addChild(button);
}

} // namespace Component
