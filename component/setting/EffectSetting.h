#pragma once

// One block of the object setting window: a header row (fold button, title, the effect's switches)
// and one row per shown item of the effect, or of an input effect and the output that follows it. The
// block also carries the selection of effects and the reordering of filters by dragging; a dragged
// reorder is one undo step however far the block travels.
//
// Threads: main thread. A block lives until its window destroys it; its rows go with it.

#include "edit/undo/GestureStep.h"
#include "window/control/ButtonControl.h"
#include "window/control/LayoutControl.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Effect {
class EffectBase;
class EffectItem;
} // namespace Effect

namespace Component {

class SettingComponent;
class EffectSetting;
class EffectItemBaseControl;

class EffectSettingSelect {
public:
    bool isSelected = false;
};

class EffectSettingHeader final : public Window::WindowControlRenderTarget {
public:
    EffectSettingHeader(EffectSetting& block, Window::WindowControl& parent);

    void procLButtonDown(int32_t x, int32_t y) override;
    void procMouseEnter() override { procPaint(); }
    void procMouseLeave() override { procPaint(); }
    void procPaint() override;

    // Adds the k-th button of the strip (right to left) and narrows the title to its left.
    template <class Button> Button& addButton(std::unique_ptr<Button> button) {
        Button& made = *button;
        buttons.push_back(std::move(button));
        title.w = -static_cast<int32_t>(buttons.size()) * height_;
        return made;
    }
    // Layout values of the next button of the strip.
    int32_t nextButtonX() const { return -static_cast<int32_t>(buttons.size() + 1) * height_; }
    int32_t buttonWidth() const { return height_ - 6; }

    EffectSetting& block;
    Control::LayoutControl row;
    Control::IconButtonControl foldButton;
    Control::TextControl title;
    Control::LayoutControl strip;
    std::vector<std::unique_ptr<Control::ButtonControl>> buttons;
    Control::CheckButtonControl* enableCheck = nullptr;
    Control::CheckBitmapButtonControl* lockCheck = nullptr;
    Control::CheckBitmapButtonControl* cameraCheck = nullptr;
    Control::CheckBitmapButtonControl* clippingCheck = nullptr;
    Control::ButtonControl* presetButton = nullptr;
    Control::ButtonControl* changeButton = nullptr;

private:
    int32_t height_;
};

class EffectSetting final : public Window::WindowControlRenderTarget, public EffectSettingSelect {
public:
    // In the window's block container; `subEffect` is the output of an input's block, or empty.
    EffectSetting(SettingComponent& window, std::shared_ptr<Effect::EffectBase> effect,
                  std::shared_ptr<Effect::EffectBase> subEffect = nullptr);
    // The drag's step is committed; the rows go before the header.
    ~EffectSetting() override;

    void createItemControls();
    static void clearSelection();
    EffectItemBaseControl* findItemControl(const Effect::EffectItem& item) const;
    // The effect the rows made now belong to (the factory asks it while createItemControls runs).
    const std::shared_ptr<Effect::EffectBase>& buildingEffect() const { return *building_; }
    // The row's effect pointer for `effect` (the block keeps them while its rows live).
    const std::shared_ptr<Effect::EffectBase>* effectSlot(const Effect::EffectBase& effect) const;

    void procLButtonDown(int32_t x, int32_t y) override;
    void procMouseDrag(int32_t dx, int32_t dy) override;
    void procDragStop() override { procDragCancel(); }
    void procDragCancel() override;
    // Files go to the block's first file row when its effect takes them.
    bool procDragOver(int32_t x, int32_t y, Window::DropRecord& record) override;
    bool procDrop(int32_t x, int32_t y, Window::DropRecord& record) override;
    // The first row of a file, figure, mask or media file item; null when none.
    EffectItemBaseControl* findFileRow() const;
    // The block's menu; the block is selected while it is open.
    void procContextMenu(int32_t x, int32_t y) override;
    // Delete, copy, paste and cut by their shortcuts' default keys while the block is held.
    bool procDragKey(int32_t virtualKey) override;
    void procPaint() override;
    void procMove() override {}

    // Fills `control`'s area for `effect`: the selection inset by 2, else hover or plain grouping.
    static void drawEffectBackground(Window::WindowControlRenderTarget& control,
                                     const Effect::EffectBase& effect);
    // The row height of the header (H + 4).
    int32_t headerRowHeight() const;
    // Toggles the effect's folded flag and rebuilds the rows and the window's layout.
    void toggleFolding();

    // ---- commands: each change is one undo step; failures are shown once their edit has closed.
    // Cut, cut this and the following, copy (filters), copy this and the following (filters).
    void cutEffect();
    void cutAfterEffect();
    void copyEffect();
    void copyAfterEffect();
    // The copied filters that fit the target, in their copied order, before `position` (null: at the end).
    static void pasteEffect(SettingComponent& window, const Effect::EffectBase* position);
    // The effect (and the output of its block, put back to the input's default output) to its defaults.
    void setDefaultSetting();
    void saveDefaultSetting();
    void discardDefaultSetting();
    void makeAlias();
    void removeOwnEffect();
    void showChangeMenu();
    bool isFirstBlock() const;
    // The effects of this block and the blocks after it.
    std::vector<std::shared_ptr<Effect::EffectBase>> laterEffects() const;
    // Runs `command`; an exception is logged and shown in an error box.
    static void runCommand(const char* place, const std::function<void()>& command);

    static Effect::EffectBase* selectedEffect;

    SettingComponent* settingComponent;
    std::shared_ptr<Effect::EffectBase> mainEffect;
    std::shared_ptr<Effect::EffectBase> subEffect;
    bool movedInDrag = false;
    bool inFoldedGroup = false;
    Control::LayoutControl headerRow;
    Control::RectControl separatorRect;
    EffectSettingHeader effectHeader;
    std::vector<std::shared_ptr<EffectItemBaseControl>> itemControls;

private:
    void wireHeaderButtons();
    void createRows(const std::shared_ptr<Effect::EffectBase>& effect, bool effectLabel);
    bool canReorder() const;
    bool tryMove(bool up);

    const std::shared_ptr<Effect::EffectBase>* building_ = &mainEffect;
    Undo::GestureStep gesture_;
    int32_t lastPointerY_ = 0;
};

} // namespace Component
