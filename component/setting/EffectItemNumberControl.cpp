/*
 * Shows one number item as a row: a caption button for how the value moves over time, and one or
 * two sliders for the key values at the current section. findNumberPoints turns the window's
 * section into key value indices, kept in `shown`; loadValues reads the item through those indices
 * into the sliders, so `shown` has to be set first. A slider change goes back through applyValue,
 * with gesture_ holding the undo step open during a drag. The menu actions take another path: they
 * gather the matching items of the selected objects, open an edit scope, record the objects for
 * undo and then change the items.
 */
#include "component/setting/EffectItemNumberControl.h"

#include "component/setting/EffectSetting.h"
#include "component/setting/EffectTimeSettingComponent.h"
#include "component/setting/SettingComponent.h"
#include "core/log/Log.h"
#include "core/text/String.h"
#include "core/text/TranslateService.h"
#include "edit/EditService.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "effect/EffectDefine.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/MovementBase.h"
#include "window/menu/MenuDefinition.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Component {

namespace {

using Effect::EffectItemNumber;
using Bitmaps = Resource::BitmapList;

// Compares by address, except that two different pointers also match when isDefaultMovement holds
// for both. The menu actions use this to decide which targets to skip.
bool sameMovement(const Effect::MovementBase* a, const Effect::MovementBase* b) {
    return a == b || (EffectItemNumber::isDefaultMovement(a) && EffectItemNumber::isDefaultMovement(b));
}

// Falls back to the text as given when no language is active or the service does not exist.
std::string translated(const char* text, std::string_view section) {
    if (Translate::isActive())
        if (const Translate::TranslateService* service = Translate::TranslateService::Get())
            return std::string(service->translateEffect(std::string_view(text), section));
    return text;
}

// Shares ownership of the object, while the effect and item are plain pointers that own nothing
// and must not be used after their effect is gone.
struct Target {
    std::shared_ptr<Edit::Object> object;
    Effect::EffectBase* effect;
    EffectItemNumber* item;
};

// The row's item in the focus object, then the same items of the other selected objects.
std::vector<Target> movementTargets(const std::shared_ptr<Edit::Object>& object, Effect::EffectBase& effect,
                                    EffectItemNumber& item) {
    // The row's own item goes in first, so the list has at least one entry even when there is no
    // edit service or no scene.
    std::vector<Target> targets{{object, &effect, &item}};
    const Edit::EditService* edit = Edit::EditService::Get();
    const std::shared_ptr<Edit::Scene> scene = edit != nullptr ? edit->getCurrentScene() : nullptr;
    if (!scene)
        return targets;
    // Another object joins only if findSameItem finds a counterpart in its effect and that
    // counterpart is a number item.
    for (const auto& [other, otherEffect] : scene->getSameEffectObjectsOfSelectedObjects(*object, effect))
        if (other && otherEffect)
            if (auto* match = dynamic_cast<EffectItemNumber*>(findSameItem(effect, item, *otherEffect)))
                targets.push_back({other, otherEffect.get(), match});
    return targets;
}

// The item alone, or every member of its linked group.
std::vector<EffectItemNumber*> linkedItems(const Effect::EffectBase& effect, EffectItemNumber& item) {
    // Returns a copy of the member list. A group that exists but is not linked counts as no group,
    // so its items change one by one.
    Effect::EffectItemNumberGroup* group = findItemGroup(effect, item);
    if (group != nullptr && group->linked)
        return group->members;
    return {&item};
}

// The caption, its icon and the point count are set in the row's constructor alone, so a changed
// movement or flag needs the setting rebuilt, not just repainted.
void markEditScope(Edit::EditScope& scope, const std::shared_ptr<Edit::Object>& object) {
    scope.rebuildSetting = true;
    scope.refreshColorSetting = true;
    scope.refreshTextSetting = true;
    scope.notifyObject = true;
    scope.refreshTimeSetting = true;
    scope.object = object;
}

} // namespace

// Picks the key values to show. With 4 points, mode 2 and window section 5, the section is clamped
// to 2 and the sliders show points 2 and 3. With mode 0 the section becomes 3 and the single
// slider shows point 3.
NumberPoints findNumberPoints(int32_t points, int32_t windowSection, int32_t sectionViewMode) {
    NumberPoints shown;
    const int32_t n = std::max(points, 1);
    // Mode 2 gives two sliders from two points up, mode 1 for exactly two points. Any other case
    // gives one slider.
    shown.showSections = (sectionViewMode == 2 && n >= 2) || (sectionViewMode == 1 && n == 2);
    // Two sliders need a point after the start, so the last section of n points is n - 2. One
    // slider can also stand on the last point, n - 1. Two points in section view leave only
    // section 0.
    const int32_t largest = shown.showSections && n >= 3 ? n - 2 : !shown.showSections && n >= 2 ? n - 1 : 0;
    shown.sectionIndex = std::clamp(windowSection, 0, largest);
    shown.startIndex = std::clamp(shown.sectionIndex, 0, n - 1);
    // On the last point there is no next one, so the end index stays equal to the start index.
    shown.endIndex = std::min(shown.startIndex + 1, n - 1);
    return shown;
}

EffectItemNumberControl::EffectItemNumberControl(EffectSetting& owner,
                                                 const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                                 Effect::EffectItem& source)
    : EffectItemControl(owner, ownEffect, source), captionButton(layoutArea, 0, 0, headerWidth, 0),
      sliderArea(layoutArea, headerWidth + marginWidth, 0, 0, 0), startSlider(sliderArea, 0, 0, 0),
      endSlider(sliderArea, 0, 0, 0) {
    // Counted once. findNumberPoints and loadValues rely on this number for the row's whole life,
    // so a change in the number of key values calls for a new row.
    pointCount = static_cast<int32_t>(item->keyValues.size());
    captionButton.text = itemCaption(**effect, *item);
    captionButton.tooltipText = movementText();
    const Effect::MovementBase& movement = item->getMovement();
    if (bitmapList != nullptr) {
        // Time control wins over parameters: a movement with both gets the clock. The icon's click
        // callback tests in the same order, so the two must be changed together.
        if (movement.timeControl) {
            captionButton.iconBitmap = &(*bitmapList)[Bitmaps::Clock];
            captionButton.iconTooltipText = "時間制御を編集";
        } else if (!movement.paramNames.empty()) {
            captionButton.iconBitmap = &(*bitmapList)[Bitmaps::Gear];
            captionButton.iconTooltipText = "設定値を変更";
        }
    }
    captionButton.clickCallback = [this](Control::ButtonControl&) { showMovementMenu(); };
    captionButton.iconClickCallback = [this](Control::TextIconButtonControl&) {
        const std::shared_ptr<Edit::Object> object = settingComponent.targetObject;
        if (!object)
            return;
        if (item->getMovement().timeControl) {
            if (EffectTimeSettingComponent* editor = EffectTimeSettingComponent::Get())
                editor->setTarget(object, *item);
        } else if (!item->getMovement().paramNames.empty()) {
            Edit::EditCommand::openMovementSetting(object, *item);
        }
    };
    setUpSlider(startSlider, false);
    setUpSlider(endSlider, true);
    addChild(captionButton);
    addChild(startSlider);
    addChild(endSlider);
    // Must come before loadValues, which reads the key values through `shown`.
    shown =
        findNumberPoints(pointCount, settingComponent.sectionIndex, settingComponent.options.sectionViewMode);
    loadValues();
}

EffectItemNumberControl::~EffectItemNumberControl() {
    // The sliders' gestures end with the row; the step ends here rather than staying open.
    startSlider.endChangeCallback = nullptr;
    // The sliders are members and are destroyed after this body, so without a callback they cannot
    // reach back into the row while it is being torn down.
    endSlider.endChangeCallback = nullptr;
    gesture_.end();
}

// `end` is captured by the change callback and tells which of the two shown points this slider
// writes.
void EffectItemNumberControl::setUpSlider(Control::SliderInputControl& slider, bool end) {
    // Held at 1 or more so that the divisions below are valid. The item's limits are divided by
    // it: with a scale of 100, a maximum of 500 becomes 5.0 and the step 0.01.
    const double scale = std::max(item->scale, 1);
    slider.setRange(item->defaultValue / scale, item->minValue / scale, item->maxValue / scale, 1.0 / scale);
    if (item->specialLabel != nullptr)
        slider.zeroText = System::String::utf8ToWide(item->specialLabel);
    slider.allowExpressions();
    const SettingOptions& options = settingComponent.options;
    slider.showCursorBar = options.sliderCursorHidden == 0;
    slider.hideMouse = options.slideMouseHidden != 0;
    slider.hideButtons = options.sliderButtonHidden != 0;
    slider.edit.joinGroup(settingComponent.focusGroup);
    // The step has to be open before recordEffects, which records into the open step. The old
    // values are thus stored once, before the first change of the drag.
    slider.beginChangeCallback = [this](Control::SliderInputControl&) {
        gesture_.begin();
        recordEffects();
    };
    // During a gesture the effects are already recorded, so applyValue is told not to record them
    // again and the whole drag stays one undo step. Outside a gesture applyValue does the
    // recording itself.
    slider.valueChangedCallback = [this, end](Control::SliderInputControl& changed) {
        // Looked up at the time of the change, not at set-up, because updateSectionIndex can move
        // the row to other points while the slider stays the same.
        pendingIndex_ = end ? shown.endIndex : shown.startIndex;
        pendingValue_ = changed.getValue();
        // The store captures the row alone, so that the call keeps its function without the heap; the
        // row outlives every store of one apply.
        applyValue(
            [this](Effect::EffectItem& target) {
                // The cast is unchecked and relies on applyValue passing items of the same kind as
                // the row's own.
                auto& number = static_cast<Effect::EffectItemNumber&>(target);
                // Another object's item follows only while it animates the same way.
                if (&number != item &&
                    (number.movement != item->movement || number.keyValues.size() != item->keyValues.size()))
                    return;
                number.setValue(pendingValue_, pendingIndex_);
            },
            gesture_.isOpen());
    };
    slider.endChangeCallback = [this](Control::SliderInputControl&) { gesture_.end(); };
}

// An item without key values leaves the sliders as they are, since there is no index to read.
void EffectItemNumberControl::loadValues() {
    if (item->keyValues.empty())
        return;
    startSlider.startMark = shown.startIndex == 0;
    // With a single point, index 0 is both first and last, so the slider carries both marks.
    startSlider.endMark = shown.startIndex == pointCount - 1;
    startSlider.setValue(item->valueAt(shown.startIndex));
    endSlider.visible = shown.showSections;
    if (shown.showSections) {
        endSlider.startMark = false;
        // The end slider shows the point after the section, so it is the last one when section + 2
        // equals the count: with 4 points, section 2 has the mark and section 1 does not.
        endSlider.endMark = shown.sectionIndex + 2 == pointCount;
        endSlider.setValue(item->valueAt(shown.endIndex));
    }
}

void EffectItemNumberControl::procPaint() {
    const EffectTimeSettingComponent* editor = EffectTimeSettingComponent::Get();
    // Asked anew at each paint, so the icon follows the time editor's target without the editor
    // having to know this row.
    captionButton.iconSelected = editor != nullptr && editor->editsItem(*item);
    EffectItemControl::procPaint();
}

void EffectItemNumberControl::procMove() {
    const int32_t area = fullRect.width - 3 * marginWidth - headerWidth;
    const int32_t half = area / 2;
    // For a width of 400, margins of 4 and a header of 100, the area is 288, half is 144 and each
    // slider gets 143, leaving 2 between them. A very narrow row still gets 1, never 0 or less.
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
    // Compares the clamped sections, so a window that moves on past the item's last section causes
    // no reload or repaint.
    if (next.sectionIndex == shown.sectionIndex)
        return;
    shown = next;
    updateItemValue();
    procPaint();
}

// Reloads both sliders and repaints one only if its position moved, which spares the caption and
// an unchanged slider.
void EffectItemNumberControl::refreshItemValue() {
    const int32_t start = startSlider.position;
    const int32_t end = endSlider.position;
    loadValues();
    if (startSlider.position != start)
        startSlider.procPaint();
    if (endSlider.visible && endSlider.position != end)
        endSlider.procPaint();
}

// Loads without painting; the caller has to paint, as updateSectionIndex does.
void EffectItemNumberControl::updateItemValue() {
    loadValues();
}

} // namespace Component

namespace Component {

// Gives the name alone, or the name, " : " and the parameters joined by commas, such as "name :
// 10,20". appendMovementMenu cuts the text at that separator, so the two must keep the same form.
std::string EffectItemNumberControl::movementText() const {
    const Effect::MovementBase& movement = item->getMovement();
    std::string text = translated(movement.name, movement.name);
    const std::span<const double> params = item->getMovementParams();
    if (!movement.paramNames.empty() && !params.empty()) {
        text += " : ";
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (i > 0)
                text += ',';
            text += System::String::formatNumber(params[i]);
        }
    }
    return text;
}

void EffectItemNumberControl::appendMovementMenu(Window::BaseMenu& menu) {
    Menu::insertMovementMenu(menu, *item,
                             [this](const Effect::MovementDefine& define) { updateMovement(define); });
    const Effect::MovementBase& movement = item->getMovement();
    bool separated = false;
    // The first flag entry adds the separator and later ones do not, so a movement that offers no
    // flags leaves no stray line. The action takes the mask by value because it runs after this
    // function has returned.
    auto flagItem = [&](const char* text, uint32_t mask) {
        if (!separated)
            menu.insertSeparator();
        separated = true;
        const Window::BaseMenu::Item entry =
            menu.insertItem(text, [this, mask] { updateMovementFlag(mask); });
        if (Window::MenuItem* shown = entry.menu->findCommand(entry.id))
            shown->checked = (item->flags & mask) != 0;
    };
    // A flag is offered only where the movement's own settings allow it: a negative setting hides
    // acceleration or deceleration, and ignoring the middle points also needs a negative
    // fixedValueCount.
    if (movement.accelerationSetting >= 0)
        flagItem("加速", EffectItemNumber::kAccelerate);
    if (movement.decelerationSetting >= 0)
        flagItem("減速", EffectItemNumber::kDecelerate);
    if (movement.twoPointSetting < 2 && movement.fixedValueCount < 0)
        flagItem("中間点無視", EffectItemNumber::kTwoPoint);
    if (!movement.paramNames.empty()) {
        menu.insertSeparator();
        std::string text = "設定";
        const std::string full = movementText();
        // Reuses the parameter part of the caption's tooltip: "name : 10,20" gives an entry ending
        // in " : 10,20". Without parameter values the entry keeps its plain text.
        const std::size_t colon = full.find(" : ");
        if (colon != std::string::npos)
            text += full.substr(colon);
        menu.insertItem(text, [this] {
            if (const std::shared_ptr<Edit::Object> object = settingComponent.targetObject)
                Edit::EditCommand::openMovementSetting(object, *item);
        });
    }
    if (Effect::EffectItemNumberGroup* group = findItemGroup(**effect, *item)) {
        menu.insertSeparator();
        const Window::BaseMenu::Item entry = menu.insertItem(
            std::string("グループ化") + " " + translated(group->name.c_str(), (*effect)->name),
            [this, group] {
                if (const std::shared_ptr<Edit::Object> object = settingComponent.targetObject)
                    Edit::EditCommand::toggleMovementGroup(object, *group, *item);
            });
        if (Window::MenuItem* shown = entry.menu->findCommand(entry.id))
            shown->checked = group->linked;
    }
}

// Nothing of the row is used after show(), because a chosen entry can rebuild the setting and
// destroy the row.
void EffectItemNumberControl::showMovementMenu() {
    Window::PopupMenu menu;
    appendMovementMenu(menu);
    menu.show();
}

void EffectItemNumberControl::updateMovement(const Effect::MovementDefine& define) {
    Edit::EditService* edit = Edit::EditService::Get();
    const std::shared_ptr<Edit::Object> object = settingComponent.targetObject;
    if (edit == nullptr || !object)
        return;
    System::Log::info("Component::EffectItemNumberControl::updateMovement",
                      "set move type [%s] layer=%d frame=%d", define.getName().c_str(), object->layerIndex,
                      object->start);
    Effect::MovementBase* chosen = define.movement.get();
    // Taken before the scope: its rebuild destroys this row.
    const std::vector<Target> targets = movementTargets(object, **effect, *item);
    Edit::EditScope scope = edit->beginEdit();
    markEditScope(scope, object);
    Undo::UndoService* undo = scope.openUndo();
    for (const Target& target : targets) {
        // A target that already moves this way is passed over, so it gets no undo section and its
        // key values are not touched.
        if (sameMovement(target.item->movement, chosen))
            continue;
        if (undo != nullptr)
            undo->addObjectSection(target.object);
        // Linkage is looked up in the target's own effect, so the same choice may change a whole
        // group in one object and a single item in another.
        for (EffectItemNumber* member : linkedItems(*target.effect, *target.item))
            member->changeMovement(chosen, *target.object);
    }
    // The time editor is moved to this item only when its option equals 1. This stands inside the
    // scope's lifetime because it still uses the row's item.
    if (chosen != nullptr && chosen->timeControl)
        if (EffectTimeSettingComponent* editor = EffectTimeSettingComponent::Get();
            editor != nullptr && editor->showWindowTargetMovement == 1)
            editor->setTarget(object, *item);
}

void EffectItemNumberControl::updateMovementFlag(uint32_t mask) {
    Edit::EditService* edit = Edit::EditService::Get();
    const std::shared_ptr<Edit::Object> object = settingComponent.targetObject;
    if (edit == nullptr || !object)
        return;
    System::Log::info("Component::EffectItemNumberControl::updateMovementFlag",
                      "toggle move flag [%d] layer=%d frame=%d", static_cast<int>(mask), object->layerIndex,
                      object->start);
    // The new state comes from the row's item and is then given to the others, not inverted for
    // each. If the flag is off here and on in another object, both end up on.
    const bool set = (item->flags & mask) == 0;
    const Effect::MovementBase* own = item->movement;
    const std::vector<Target> targets = movementTargets(object, **effect, *item);
    Edit::EditScope scope = edit->beginEdit();
    markEditScope(scope, object);
    Undo::UndoService* undo = scope.openUndo();
    for (const Target& target : targets) {
        // Only items recorded here change: another movement's flags mean something else.
        if (!sameMovement(target.item->movement, own))
            continue;
        // Recorded before the members are looked at, so an object is in the step even if its flags
        // already have the new state.
        if (undo != nullptr)
            undo->addObjectSection(target.object);
        // The boundaries are the inner points, and the object's start and end add two: 2
        // boundaries make 4 points. It is worked out per object, since selected objects can have
        // different numbers of boundaries.
        const int points = static_cast<int>(target.object->boundaries.size()) + 2;
        for (EffectItemNumber* member : linkedItems(*target.effect, *target.item))
            if (((member->flags & mask) != 0) != set) {
                // The test above lets through only members whose bit differs from `set`, so
                // flipping it gives exactly the wanted state. The value count is then brought up
                // to date for the new flags.
                member->flags ^= mask;
                member->updateValueCount(points);
            }
    }
}

} // namespace Component
