/*
 * Builds and runs one block of the setting window: a header with its buttons, and below it the
 * rows for a main effect and an optional sub effect. The constructor fills the header and then
 * calls createItemControls, which folding calls again to rebuild the rows from the items. A press
 * on the block selects it and starts a drag; while dragging, tryMove shifts the effect within its
 * object and the block within the window together, and procDragCancel closes the resulting undo
 * step. The selection is one static effect pointer shared by the blocks, which the painting code
 * reads too.
 */
#include "component/setting/EffectSetting.h"

#include "component/setting/EffectItemControl.h"
#include "component/setting/SettingComponent.h"
#include "core/app/EventService.h"
#include "core/app/SettingService.h"
#include "edit/EditService.h"
#include "edit/EffectManager.h"
#include "edit/model/Object.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "media/draw/VectorIcons.h"
#include "window/ToolTips.h"
#include "window/WindowMouseService.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <cmath>

namespace Component {

namespace {

using Brushes = Resource::ColorBrushList;
using Bitmaps = Resource::BitmapList;
using Effect::EffectBase;

// Compared with the effect's name to leave out the lock button, so it must match that name
// exactly.
constexpr const char* kFilterObject = "フィルタオブジェクト";

int32_t itemHeightOf(const SettingComponent& window) {
    return window.itemHeight();
}

// Gives null without a bitmap list, so callers may pass the result on only where a missing picture
// is allowed.
const Media::Bitmap* bitmapOf(Window::WindowControlRenderTarget& control, Bitmaps::Entry entry) {
    return control.bitmapList != nullptr ? &(*control.bitmapList)[entry] : nullptr;
}

} // namespace

// Holds a main effect and does not own it; the block's destructor resets it before the effect can
// go away. Null means that no block is selected.
EffectBase* EffectSetting::selectedEffect = nullptr;

// ---- header

EffectSettingHeader::EffectSettingHeader(EffectSetting& owner, Window::WindowControl& parent)
    : WindowControlRenderTarget(parent, 0, 2, 0, 0), block(owner),
      row(*this, 0, 0, 0, itemHeightOf(*owner.settingComponent)),
      foldButton(row, 0, 0, itemHeightOf(*owner.settingComponent), 0, &Media::IconDot),
      title(row, itemHeightOf(*owner.settingComponent) + 2, 0, 0, 0, "", 0), strip(row, 0, 4, 0, -2),
      height_(itemHeightOf(*owner.settingComponent)) {}

// The header has no press handling of its own: selection and dragging belong to the block.
void EffectSettingHeader::procLButtonDown(int32_t x, int32_t y) {
    block.procLButtonDown(x, y);
}

void EffectSettingHeader::procPaint() {
    if (!Control::canPaintControl(*this))
        return;
    {
        // The scope covers the background only and is closed before the child controls paint
        // themselves.
        Control::ControlPaintScope scope(*this);
        EffectSetting::drawEffectBackground(*this, *block.mainEffect);
    }
    // Selection wins over hovering.
    const Media::Brush& background = (*brushList)[block.isSelected ? Brushes::GroupingSelect
                                                  : hovered        ? Brushes::GroupingHover
                                                                   : Brushes::Grouping];
    foldButton.backgroundBrush = &background;
    foldButton.procPaint();
    title.procPaint();
    // The buttons draw their own background, so each gets the header's current brush before it
    // paints, or it would stand out after a change of selection or hover. The first type that
    // matches decides; a button of another kind keeps its brush.
    for (const std::unique_ptr<Control::ButtonControl>& button : buttons) {
        if (auto* check = dynamic_cast<Control::CheckButtonControl*>(button.get()))
            check->idleBrush = &background;
        else if (auto* bitmap = dynamic_cast<Control::BitmapButtonControl*>(button.get()))
            bitmap->backgroundBrush = &background;
        else if (auto* icon = dynamic_cast<Control::IconButtonControl*>(button.get()))
            icon->backgroundBrush = &background;
        button->procPaint();
    }
}

// ---- block

EffectSetting::EffectSetting(SettingComponent& window, std::shared_ptr<EffectBase> effect,
                             std::shared_ptr<EffectBase> sub)
    : WindowControlRenderTarget(window.blockContainer, 0, 0, 0, window.itemHeight() + 4),
      settingComponent(&window), mainEffect(std::move(effect)), subEffect(std::move(sub)),
      headerRow(*this, 0, 0, 0, window.itemHeight() + 4), separatorRect(headerRow, 0, 0, 0, 2),
      effectHeader(*this, headerRow) {
    separatorRect.fillBrush = &(*brushList)[Brushes::Background];
    takesContextMenu = true;
    takesDrops = true;
    // The item states are brought up to date before any rows are built from them.
    mainEffect->updateItemState();
    if (subEffect)
        subEffect->updateItemState();

    EffectSettingHeader& header = effectHeader;
    const int32_t H = window.itemHeight();
    // A main effect without items has nothing of its own to fold, so the button then gets no
    // action.
    if (!mainEffect->itemList.empty())
        header.foldButton.clickCallback = [this](Control::ButtonControl&) { toggleFolding(); };

    // nextButtonX is asked before the new button joins the strip, so the buttons stand in the
    // order of these calls. A button that is left out leaves no gap.
    auto& enable = header.addButton(std::make_unique<Control::CheckButtonControl>(
        header.strip, header.nextButtonX(), 0, header.buttonWidth(), 0));
    enable.checked = !mainEffect->disable;
    // Relies on the window adding a block to effectSettings only after it is constructed: for the
    // first block the list is still empty here. That block stands for the object itself unless its
    // main effect is a filter.
    const bool firstBlock = window.effectSettings.empty();
    enable.tooltipText = firstBlock && mainEffect->effectType != EffectBase::kFilter
                             ? "オブジェクトの表示・非表示"
                             : "フィルタ効果の有効・無効";
    header.enableCheck = &enable;

    // Audio effects and the filter object get no lock button.
    if (mainEffect->mediaType != EffectBase::kAudio && std::string_view(mainEffect->name) != kFilterObject) {
        auto& lock = header.addButton(std::make_unique<Control::CheckBitmapButtonControl>(
            header.strip, header.nextButtonX(), 0, header.buttonWidth(), 0));
        lock.checked = mainEffect->lock;
        lock.checkedBitmap = bitmapOf(*this, Bitmaps::LockClosed);
        lock.uncheckedBitmap = bitmapOf(*this, Bitmaps::LockOpen);
        lock.tooltipText = "プレビュー編集の操作をロック";
        header.lockCheck = &lock;
    }
    // Changing is offered for filters, for blocks that have a sub effect, and for control effects
    // without an object type.
    const bool isFilter = mainEffect->effectType == EffectBase::kFilter;
    if (isFilter || subEffect ||
        (mainEffect->effectType == EffectBase::kControl && mainEffect->objectType == EffectBase::kNone)) {
        auto& change = header.addButton(std::make_unique<Control::BitmapButtonControl>(
            header.strip, header.nextButtonX(), 0, header.buttonWidth(), 0,
            bitmapOf(*this, Bitmaps::Refresh)));
        header.changeButton = &change;
        change.tooltipText = isFilter ? "フィルタ効果を切替\n同じラベルのフィルタに切り替えます"
                                      : "オブジェクトの切替\n同じラベルのオブジェクトに切り替えます";
    }
    if (!mainEffect->itemList.empty()) {
        auto& preset = header.addButton(std::make_unique<Control::IconButtonControl>(
            header.strip, header.nextButtonX(), 0, header.buttonWidth(), 0, &Media::IconList));
        preset.tooltipText = "プリセットを適用";
        header.presetButton = &preset;
    }
    // Clipping and camera are states of the object, not of an effect, so they are read from the
    // target object. They appear only beside a sub effect that puts out video, and the output
    // named in the test is excluded.
    const Edit::Object* object = window.targetObject.get();
    if (subEffect && object != nullptr &&
        (subEffect->mediaType == EffectBase::kVideo || subEffect->mediaType == EffectBase::kVideoAudio) &&
        std::string_view(subEffect->name) != "基本出力") {
        auto& clipping = header.addButton(std::make_unique<Control::CheckBitmapButtonControl>(
            header.strip, header.nextButtonX(), 0, header.buttonWidth(), 0));
        clipping.checked = object->clipping;
        header.clippingCheck = &clipping;
        clipping.checkedBitmap = bitmapOf(*this, Bitmaps::Scissors);
        clipping.uncheckedBitmap = bitmapOf(*this, Bitmaps::ScissorsGray);
        clipping.tooltipText =
            "クリッピングオブジェクトの有効・無効\n下位レイヤーのオブジェクトを切り抜きする";
        auto& camera = header.addButton(std::make_unique<Control::CheckBitmapButtonControl>(
            header.strip, header.nextButtonX(), 0, header.buttonWidth(), 0));
        camera.checked = object->camera;
        header.cameraCheck = &camera;
        camera.checkedBitmap = bitmapOf(*this, Bitmaps::CameraWhite);
        camera.uncheckedBitmap = bitmapOf(*this, Bitmaps::CameraGray);
        camera.tooltipText = "カメラ制御の対象";
    }
    // Main effect "A" with sub effect "B" gives the title "A [B]".
    header.title.text = mainEffect->getDisplayName();
    if (subEffect)
        header.title.text += " [" + subEffect->getDisplayName() + "]";
    (void)H;
    // Comes after the last addButton, when the button pointers kept in the header are final.
    wireHeaderButtons();

    createItemControls();
    // The effects are handed the block only after its rows are built; a folded block has none at
    // this point.
    mainEffect->initItemControl(*this);
    if (subEffect)
        subEffect->initItemControl(*this);
}

// Resetting the static pointer keeps it from outliving the effect it names. The rows are dropped
// here by hand, while the effects and the header are still alive, because they point at this
// block's effect slots.
EffectSetting::~EffectSetting() {
    if (selectedEffect == mainEffect.get())
        selectedEffect = nullptr;
    itemControls.clear();
}

// Must agree with the header height set in the constructor: an item height of 20 gives 24 in both
// places.
int32_t EffectSetting::headerRowHeight() const {
    return settingComponent->itemHeight() + 4;
}

// Returns the address of the block's own shared pointer, not a copy, so a row that keeps it must
// not outlive the block. An effect that is not the sub effect is taken to be the main one.
const std::shared_ptr<EffectBase>* EffectSetting::effectSlot(const EffectBase& effect) const {
    if (subEffect.get() == &effect)
        return &subEffect;
    return &mainEffect;
}

// Rebuilds the rows from nothing, so row pointers obtained earlier become invalid. A block without
// any items shows a dot and a disabled button, a folded one a right chevron and no rows, and an
// open one a down chevron with its rows.
void EffectSetting::createItemControls() {
    itemControls.clear();
    // createRows carries this flag from item to item, so a value left from the last build would
    // hide rows here.
    inFoldedGroup = false;
    Control::IconButtonControl& fold = effectHeader.foldButton;
    if (mainEffect->itemList.empty() && (!subEffect || subEffect->itemList.empty())) {
        fold.icon = &Media::IconDot;
        fold.enabled = false;
        return;
    }
    if (mainEffect->hide) {
        fold.icon = &Media::IconChevronRight;
        return;
    }
    fold.icon = &Media::IconChevronDown;
    // Every block's text fields take turns with Tab among themselves.
    settingComponent->focusGroup = std::make_shared<Control::EditFocusGroup::Members>();
    // The sub effect's rows come first, which also sets the order in which findFileRow searches.
    if (subEffect) {
        createRows(subEffect, true);
        createRows(mainEffect, true);
    } else {
        createRows(mainEffect, false);
    }
    building_ = &mainEffect;
    // A new group is put in place so that fields created later do not join this block's Tab order.
    settingComponent->focusGroup = std::make_shared<Control::EditFocusGroup::Members>();
}

// Walks the items in order and remembers whether the group it is in is folded. With a folded label
// "A", item x, an unnamed label and item y, the result is the label's row and y's row: x is
// skipped, and the unnamed label ends the group without a row of its own.
void EffectSetting::createRows(const std::shared_ptr<EffectBase>& effect, bool effectLabel) {
    building_ = effectSlot(*effect);
    const bool labels = settingComponent->options.visibleSubGroupLabel != 0;
    const auto& items = effect->itemList;
    // With two effects in the block, each needs a heading to be told apart. One is added, without
    // an item, unless the effect's items already start with a label.
    if (effectLabel && labels && !items.empty() &&
        items.front()->typeCode != Effect::EffectItem::GroupLabel) {
        auto label = std::make_shared<EffectItemGroupLabelControl>(*this, building_, nullptr);
        inFoldedGroup = label->isFolded();
        itemControls.push_back(std::move(label));
    }
    for (Effect::EffectItem* item : items) {
        if (item->typeCode == Effect::EffectItem::GroupLabel) {
            // With labels switched off the flag is never set, so the items of folded groups are
            // shown as well.
            if (!labels)
                continue;
            if (item->name.empty()) {
                inFoldedGroup = false;
                continue;
            }
            auto label = std::make_shared<EffectItemGroupLabelControl>(*this, building_, item);
            inFoldedGroup = label->isFolded();
            itemControls.push_back(std::move(label));
            continue;
        }
        if (inFoldedGroup)
            continue;
        // An item may yield no control and then simply has no row.
        if (std::shared_ptr<EffectItemBaseControl> control = item->createControl(*this, this))
            itemControls.push_back(std::move(control));
    }
}

// The flag is flipped first because createItemControls reads it. The new rows then need a layout
// and a move before they can be painted at their places.
void EffectSetting::toggleFolding() {
    mainEffect->hide = !mainEffect->hide;
    createItemControls();
    settingComponent->layoutSettings();
    settingComponent->procMove();
    settingComponent->procPaint();
}

// The shared pointer names an effect, not a block, so the block is looked up in the window to drop
// its mark and repaint it. Without a window only the pointer is cleared.
void EffectSetting::clearSelection() {
    if (selectedEffect == nullptr)
        return;
    if (SettingComponent* window = SettingComponent::Get())
        for (const std::unique_ptr<EffectSetting>& block : window->effectSettings)
            if (block->mainEffect.get() == selectedEffect) {
                block->isSelected = false;
                block->procPaint();
            }
    selectedEffect = nullptr;
}

// Compares addresses, not contents, so headings without an item never match. The result is valid
// until the rows are next rebuilt.
EffectItemBaseControl* EffectSetting::findItemControl(const Effect::EffectItem& item) const {
    for (const std::shared_ptr<EffectItemBaseControl>& row : itemControls)
        if (row->getItem() == &item)
            return row.get();
    return nullptr;
}

// True for a filter with another filter directly before or after it in the object's list. A single
// filter after the object's main effect has nowhere to go; with two filters there, both can move.
bool EffectSetting::canReorder() const {
    const Edit::Object* object = settingComponent->targetObject.get();
    if (object == nullptr || mainEffect->effectType != EffectBase::kFilter)
        return false;
    const auto& effects = object->effects;
    const auto found = std::find(effects.begin(), effects.end(), mainEffect);
    if (found == effects.end())
        return false;
    const bool filterBefore = found != effects.begin() && (*(found - 1))->effectType == EffectBase::kFilter;
    const bool filterAfter = found + 1 != effects.end() && (*(found + 1))->effectType == EffectBase::kFilter;
    return filterBefore || filterAfter;
}

void EffectSetting::procLButtonDown(int32_t x, int32_t y) {
    if (router != nullptr) {
        // The header hands its press over: the block takes the drag.
        router->pressedTarget = this;
        // The cursor tells at the press whether dragging can change the order.
        router->beginDrag(x, y, canReorder() ? Window::Cursor::Exchange32652 : Window::Cursor::No);
        router->updateWindowCursor();
    }
    if (!isSelected) {
        // The old block is unmarked before selectedEffect is overwritten, because clearSelection
        // finds that block through the old pointer. Pressing a block already selected changes
        // nothing.
        clearSelection();
        selectedEffect = mainEffect.get();
        isSelected = true;
        procPaint();
    }
}

// Scrolls when the pointer leaves the list area, then tries a single swap with a neighbour.
void EffectSetting::procMouseDrag(int32_t, int32_t dy) {
    SettingComponent& window = *settingComponent;
    const int32_t y = (router != nullptr ? router->dragOrigin.y : fullRect.y) + dy;
    const int32_t fromTop = y - window.clientRect.y;
    const Setting::SettingService* settings = Setting::SettingService::Get();
    const int32_t ratio = settings != nullptr ? settings->dragAutoScrollRatio : 0;
    // The scroll step grows with the distance past the edge. With a headerHeight of 60, a ratio of
    // 50 and the pointer at 40, it is (40 - 60) * 50 / 100 = -10. Without settings the ratio is 0
    // and the position stays.
    if (fromTop < window.headerHeight)
        window.scrollTo(window.scrollPosition +
                        static_cast<int32_t>(std::lround((fromTop - window.headerHeight) * ratio / 100.0)));
    else if (fromTop > window.clientRect.height)
        window.scrollTo(window.scrollPosition + static_cast<int32_t>(std::lround(
                                                    (fromTop - window.clientRect.height) * ratio / 100.0)));
    // tryMove measures from this value, so it is stored before the call.
    lastPointerY_ = y;
    if (canReorder() && tryMove(y < fullRect.y)) {
        // The blocks get their new places at once, as the next drag step compares the pointer with
        // fullRect again.
        window.layoutSettings();
        window.procMove();
        window.procPaint();
    }
}

// Swaps this block with its neighbour above or below once the pointer is far enough. Blocks and
// effects are two lists that must keep the same order, so both are searched and both change
// together. The target object is used without a test: canReorder must have returned true just
// before.
bool EffectSetting::tryMove(bool up) {
    SettingComponent& window = *settingComponent;
    auto& blocks = window.effectSettings;
    const auto self =
        std::find_if(blocks.begin(), blocks.end(),
                     [this](const std::unique_ptr<EffectSetting>& b) { return b.get() == this; });
    if (self == blocks.end())
        return false;
    const std::shared_ptr<Edit::Object> object = window.targetObject;
    auto& effects = object->effects;
    const auto at = std::find(effects.begin(), effects.end(), mainEffect);
    if (at == effects.end())
        return false;
    auto other = self;
    if (up) {
        // The upper neighbour must exist in both lists and be a filter; this keeps filters from
        // moving above the object's main effect.
        if (self == blocks.begin() || at == effects.begin() || (*(at - 1))->effectType != EffectBase::kFilter)
            return false;
        other = self - 1;
    } else {
        if (self + 1 == blocks.end() || at + 1 == effects.end() ||
            (*(at + 1))->effectType != EffectBase::kFilter)
            return false;
        other = self + 1;
    }
    // The thresholds keep a swap from being undone by the next drag step. With a height of 40 and
    // a neighbour of 100, moving down needs a pointer beyond min(100, 70) + 4 = 74. At 75 the
    // block moves down by 100, which leaves the pointer at -25, and moving back up needs less than
    // min(0, -30) - 4 = -34.
    const int32_t pointer = lastPointerY_ - fullRect.y;
    const int32_t otherHeight = (*other)->h;
    if (up ? pointer >= std::min(0, (h - otherHeight) / 2) - 4
           : pointer <= std::min(otherHeight, (h + otherHeight) / 2) + 4)
        return false;
    Edit::EditService* edit = Edit::EditService::Get();
    if (edit == nullptr)
        return false;
    {
        // The edit covers the undo record and both swaps and ends with this block, before the
        // caller lays the window out.
        Edit::EditScope scope = edit->beginEdit();
        // Only the first swap of a drag opens the gesture and records the effects, and it does so
        // before they move. Later swaps join that step, so one undo restores the order from before
        // the drag.
        if (!movedInDrag) {
            movedInDrag = true;
            gesture_.begin();
            if (Undo::UndoService* undo = Undo::UndoService::Get())
                undo->addObjectEffect(object);
        }
        Edit::EffectManager manager(*object);
        if (up)
            manager.moveEffectUp(*mainEffect);
        else
            manager.moveEffectDown(*mainEffect);
        // Swaps the owning pointers only; the blocks keep their addresses, so the router's
        // pressedTarget still points at this one.
        std::iter_swap(self, other);
    }
    return true;
}

// The swaps already made stay. If there were any, their undo step is closed and the object change
// is announced once for the whole drag; a press without a swap does neither. The selection ends in
// both cases.
void EffectSetting::procDragCancel() {
    if (movedInDrag) {
        movedInDrag = false;
        gesture_.end();
        if (Event::EventService* events = Event::EventService::Get())
            events->objectChange.notify(nullptr);
    }
    clearSelection();
}

// Returns the first row whose item takes a file. Headings without an item are skipped, and rows in
// folded groups do not exist, so they cannot be found.
EffectItemBaseControl* EffectSetting::findFileRow() const {
    for (const std::shared_ptr<EffectItemBaseControl>& row : itemControls) {
        const Effect::EffectItem* item = row->getItem();
        if (item == nullptr)
            continue;
        switch (item->typeCode) {
        case Effect::EffectItem::File:
        case Effect::EffectItem::FigureSelect:
        case Effect::EffectItem::MaskSelect:
        case Effect::EffectItem::MediaFile:
            return row.get();
        default:
            break;
        }
    }
    return nullptr;
}

namespace {

// Only the first file of a drop counts. The emptiness test must stay ahead of front().
bool fileRowTakes(EffectItemBaseControl* row, const Window::DropRecord& record) {
    return row != nullptr && !record.files.empty() &&
           (*row->effect)->canDropFile(row->getItem(), record.files.front());
}

} // namespace

bool EffectSetting::procDragOver(int32_t, int32_t, Window::DropRecord& record) {
    if (!fileRowTakes(findFileRow(), record))
        return false;
    // Moved down by the cursor's height so that the pointer does not cover the tip.
    Window::POINT at = record.point;
    at.y += Window::ToolTips::cursorHeight();
    Window::ToolTips::show(at, "ファイルを設定", 0);
    return true;
}

// Makes the same test as procDragOver again, so a drop is judged by the rows as they are now.
bool EffectSetting::procDrop(int32_t, int32_t, Window::DropRecord& record) {
    EffectItemBaseControl* row = findFileRow();
    if (!fileRowTakes(row, record))
        return false;
    row->updateFile(record.files.front());
    return true;
}

void EffectSetting::drawEffectBackground(Window::WindowControlRenderTarget& control,
                                         const EffectBase& effect) {
    const EffectBase* shown = &effect;
    // selectedEffect only ever holds main effects, so the output effect in the first block borrows
    // the selection of that block's main effect.
    if (effect.effectType == EffectBase::kOutput)
        if (SettingComponent* window = SettingComponent::Get())
            if (!window->effectSettings.empty() && window->effectSettings.front()->subEffect.get() == &effect)
                shown = window->effectSettings.front()->mainEffect.get();
    Resource::ColorBrushList& brushes = *control.brushList;
    // The inset of 2 pixels leaves room for the frame that a selected block draws along its
    // border.
    if (shown == selectedEffect)
        control.fillRectangle(2, 2, control.fullRect.width - 2, control.fullRect.height - 2,
                              brushes[Brushes::GroupingSelect]);
    else
        control.fillArea(brushes[control.hovered ? Brushes::GroupingHover : Brushes::Grouping]);
}

void EffectSetting::procPaint() {
    if (!Control::canPaintControl(*this))
        return;
    {
        Control::ControlPaintScope scope(*this);
        fillArea((*brushList)[isSelected ? Brushes::GroupingSelect : Brushes::Grouping]);
    }
    separatorRect.procPaint();
    effectHeader.procPaint();
    // Rows without visible height are skipped.
    for (const std::shared_ptr<EffectItemBaseControl>& row : itemControls)
        if (row->visibleRect.height > 0)
            row->procPaint();
    // The frame comes last, in a scope of its own, because the header and the rows would otherwise
    // paint over it.
    if (isSelected) {
        Control::ControlPaintScope scope(*this);
        drawRectangle(1, 1, fullRect.width - 1, fullRect.height - 1, (*brushList)[Brushes::BorderFocus], 2);
    }
}

} // namespace Component
