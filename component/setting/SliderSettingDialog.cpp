/*
 * Builds the dialog's two rows from clamped values and, once create() succeeds, reads the rows
 * back through the same clamps.
 */
#include "component/setting/SliderSettingDialog.h"

#include "dialog/frame/DialogItems.h"

#include <algorithm>

namespace Dialog {

SliderSettingDialog::SliderSettingDialog(int32_t mode, int32_t ratio)
    : DialogTemplate("スライダーの移動量の設定"), moveMode(std::clamp(mode, 0, 2)),
      moveRatio(std::clamp(ratio, 1, 1000)) {
    modeRow_ = addListBox("スライダーの移動量の基準", moveMode);
    // An item's index is the mode it stands for, so these three must keep their order.
    modeRow_->addItem("固定の移動量");
    modeRow_->addItem("数値の範囲とスクリーンの幅");
    modeRow_->addItem("数値の範囲とスライダーの幅");
    ratioRow_ = addInteger("スライダーの移動量の感度", moveRatio, 1, 1000);
}

bool SliderSettingDialog::show() {
    if (!create())
        return false;
    moveMode = std::clamp(modeRow_->selectedIndex, 0, 2);
    moveRatio = std::clamp(ratioRow_->value, 1, 1000);
    return true;
}

} // namespace Dialog
